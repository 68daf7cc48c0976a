#include "McastStandIn.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "comm/mcapi/ZTMulticastError.h"
#include "comm/stack/StackPacket.h"
#include "crypto/primitives/ZTHash.h"
#include "runtime/core/ZTNarrowString.h"
#include "pal/net/PalSocket.h"

namespace standin {

namespace mcast = comm::session::mcast;
namespace net = pal::net;
namespace tls = comm::dodiv::tls;

namespace {

constexpr uint32_t kReadBlock = 16384;

void logTlsFailure(const char* what, const ZTResult& result) {
  std::fprintf(stderr, "mcast stand-in: %s (%d) %s\n", what, result.getCode(),
               ZTUTF8String(result.getMessage()).data());
}

int64_t wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ZTString hexText(const ZTMemBlock& block) {
  ZTString out;
  for (uint32_t i = 0; i < block.size(); ++i) {
    ZTString one;
    one.format(u"%02x", block.data()[i]);
    out += one;
  }
  return out;
}

}  // namespace

McastStandIn::McastStandIn(McastOptions options) : options_(std::move(options)) {}

McastStandIn::~McastStandIn() {
  for (auto& [socket, connection] : connections_) net::closeSocket(socket);
  connections_.clear();
  if (listener_ != net::kInvalidSocket) net::closeSocket(listener_);
  if (plainListener_ != net::kInvalidSocket) net::closeSocket(plainListener_);
}

bool McastStandIn::startTls() {
  return serverTls(options_.certFile, options_.keyFile, "mcast stand-in", tlsMgr_);
}

bool McastStandIn::start() {
  if (!startTls()) return false;
  uint32_t loopback = 0;
  net::parseDottedQuad("127.0.0.1", loopback);
  listener_ = net::listenTcp(loopback, options_.port, 16);
  if (listener_ == net::kInvalidSocket) return false;
  net::setNonBlocking(listener_, true);
  uint32_t address = 0;
  if (!net::localName(listener_, address, port_)) return false;
  state_ = std::make_unique<ServerState>(StateOptions{options_.serverId, options_.sessionId, port_});
  const ZTResult made = state_->init();
  if (made.isError()) {
    logTlsFailure("no session state", made);
    return false;
  }
  uint16_t plainPort = 0;
  if (options_.plainPort >= 0) {
    plainListener_ = net::listenTcp(loopback, static_cast<uint16_t>(options_.plainPort), 16);
    if (plainListener_ == net::kInvalidSocket) return false;
    net::setNonBlocking(plainListener_, true);
    if (!net::localName(plainListener_, address, plainPort)) return false;
    writeReady(options_.plainReadyFile, plainPort);
  }
  writeReady(options_.readyFile, port_);
  std::fprintf(stderr, "mcast stand-in %d listening on 127.0.0.1:%u%s\n", options_.serverId, port_,
               tlsMgr_ ? " with TLS" : "");
  return true;
}

void McastStandIn::writeReady(const std::string& file, uint16_t port) {
  if (file.empty()) return;
  const std::string temporary = file + ".part";
  std::ofstream(temporary) << port << "\n";
  std::rename(temporary.c_str(), file.c_str());
}

std::vector<uint8_t> McastStandIn::serverToken(int32_t participant, const std::vector<uint8_t>& nonce) const {
  ZTString text;
  text.fromUTF8(options_.secret.c_str());
  ZTString rest;
  rest.format(u":%I64d:%d:", options_.sessionId, participant);
  text += rest;
  text += hexText(ZTMemBlock(nonce.data(), static_cast<uint32_t>(nonce.size())));
  ZTMemBlock digest;
  ZTHash::md5(text, digest);
  return std::vector<uint8_t>(digest.data(), digest.data() + digest.size());
}

// How many rounds an ended session's connections stay open to carry the end out.
constexpr int32_t kEndingRounds = 20;

JoinAnswer McastStandIn::answer(const JoinRequest& request) {
  JoinAnswer response;
  response.kind = request.kind;
  response.serverId = options_.serverId;
  const int32_t participant = request.participantId;
  if (request.sessionId != options_.sessionId) {
    response.result = ZTMulticastError::eSessionDoesNotExist;
  } else if (ended_) {
    response.result = ZTMulticastError::eSessionHasEnded;
  } else if (dismissed_.count(participant)) {
    response.result = ZTMulticastError::eParticipantIsDismissed;
  } else if (left_.count(participant) || (request.kind == kResumeKind && !links_.count(participant))) {
    // A resume keeps the link channels of its join; one the server never saw has none to keep.
    response.result = ZTMulticastError::eParticipantIsGone;
  }
  if (response.result != ZTError::eNoError) return response;
  if (request.kind == kResumeKind) {
    response.serverToken = serverToken(participant, request.nonce);
    return response;
  }
  // A join always gets a new participant; a connect keeps the one it names, once it has one.
  const int32_t assigned = request.kind == kJoinKind || participant == 0 ? nextParticipant_++ : participant;
  response.assignedParticipant = assigned;
  response.serverTime = state_ ? state_->serverTimeMs() : wallMillis();
  response.linkNumber = ServerLink::linkNumber(assigned);
  response.sessionToken = serverToken(0, {});
  response.serverToken = serverToken(assigned, request.nonce);
  return response;
}

void McastStandIn::accept(int32_t listener, bool plain) {
  for (;;) {
    const int32_t socket = net::accept(listener);
    if (socket == net::kInvalidSocket) return;
    net::setNonBlocking(socket, true);
    net::setOption(socket, net::Option::NoDelay, 1);
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    if (!plain && options_.wireFront) {
      connection->front = std::make_unique<WireFront>(tlsMgr_);
    } else if (!plain && tlsMgr_) {
      // The connection layer adds the version exchange that the client's crypto handler runs after the handshake.
      std::shared_ptr<tls::CBareConn> bare;
      ZTResult made = tlsMgr_->createConnection(ZTMemBlock(), std::string(), bare);
      if (!made.isError()) made = tls::CConn::create(std::move(bare), connection->tls);
      if (made.isError()) {
        logTlsFailure("no TLS connection", made);
        net::closeSocket(socket);
        continue;
      }
    }
    if (options_.relay) pairForRelay(*connection);
    connections_[socket] = std::move(connection);
  }
}

void McastStandIn::pairForRelay(Connection& connection) {
  for (auto& [socket, other] : connections_)
    if (other->partner < 0 && !other->closing) {
      other->partner = connection.socket;
      connection.partner = socket;
      return;
    }
}

bool McastStandIn::relay(Connection& connection, const uint8_t* data, uint32_t size) {
  auto found = connections_.find(connection.partner);
  // Bytes before the partner came, or after it went, have nowhere to go.
  if (found == connections_.end()) return connection.partner < 0;
  Connection& partner = *found->second;
  partner.pending.insert(partner.pending.end(), data, data + size);
  // A partner that cannot take them shows at its own turn of the loop.
  send(partner);
  return true;
}

bool McastStandIn::exchange(Connection& connection) {
  JoinRequest request;
  size_t used = 0;
  const int32_t read = readJoinRequest(connection.received.data(), connection.received.size(), request, used);
  if (read == ZTStatus::eInProgress) return true;
  if (read != ZTError::eNoError) {
    std::fprintf(stderr, "mcast stand-in: unreadable request (%d)\n", read);
    return false;
  }
  const JoinAnswer response = answer(request);
  const std::vector<uint8_t> bytes = writeJoinAnswer(response);
  if (!queue(connection, bytes.data(), bytes.size())) return false;
  std::fprintf(stderr, "mcast stand-in %d: kind %d from participant %d answered %d\n", options_.serverId, request.kind,
               request.participantId, response.result);
  if (response.result != ZTError::eNoError) {
    connection.closing = true;
    return true;
  }
  connection.participant = request.kind == kResumeKind ? request.participantId : response.assignedParticipant;
  if (!startLink(connection, request)) return false;
  // Whatever came behind the request is already transport traffic.
  if (used < connection.received.size()) {
    connection.link->transport().pushBytes(connection.received.data() + used,
                                           static_cast<uint32_t>(connection.received.size() - used));
  }
  connection.received = ZTMemBlock();
  return true;
}

bool McastStandIn::startLink(Connection& connection, const JoinRequest& request) {
  const int32_t participant = connection.participant;
  // A connection that replaces an older one of the participant takes over its link.
  for (auto& [socket, other] : connections_)
    if (other.get() != &connection && other->participant == participant) {
      other->link = nullptr;
      other->closing = true;
    }
  ZTResult result = state_->admit(participant, request.role);
  if (!result.isError()) connection.link = linkFor(participant, request, result);
  if (result.isError()) {
    std::fprintf(stderr, "mcast stand-in %d: no link for participant %d (%d)\n", options_.serverId, participant,
                 result.getCode());
    connection.link = nullptr;
    return false;
  }
  return true;
}

ServerLink* McastStandIn::linkFor(int32_t participant, const JoinRequest& request, ZTResult& result) {
  if (request.kind == kResumeKind) {
    ServerLink* kept = links_.at(participant).get();
    result = kept->transport().attach();
    return result.isError() ? nullptr : kept;
  }
  // The endpoint's link channel: an author of 0 stands for the participant it now is.
  const ChannelUUId peerLink{request.channelAuthor ? request.channelAuthor : participant, request.channelNumber};
  if (peerLink.author != participant) {
    result = ZTError::eBadParameter;
    return nullptr;
  }
  links_.erase(participant);
  auto link = std::make_unique<ServerLink>(*state_, participant, peerLink);
  result = link->init();
  if (result.isError()) return nullptr;
  ServerLink* made = link.get();
  links_[participant] = std::move(link);
  return made;
}

bool McastStandIn::consume(Connection& connection, const uint8_t* data, uint32_t size) {
  if (connection.closing || size == 0) return true;
  if (options_.relay) return relay(connection, data, size);
  if (connection.link) {
    connection.link->transport().pushBytes(data, size);
    return !connection.link->transport().errors();
  }
  ZTMemWriter writer(&connection.received, 0, 0);
  writer.setPosition(connection.received.size());
  writer.writeBytes(data, size);
  return exchange(connection);
}

bool McastStandIn::receiveTls(Connection& connection, const uint8_t* data, uint32_t size) {
  ZTMemBlock wire(data, size);
  ZTMemReader in(&wire);
  ZTMemBlock out;
  ZTMemWriter writer(&out, 0, 0);
  if (connection.tls->state() < tls::CConn::eDataTransfer) {
    const ZTResult result = connection.tls->handshake(in, writer);
    connection.pending.insert(connection.pending.end(), out.data(), out.data() + out.size());
    if (result.getCode() == ZTError::eIncomplete) return true;
    if (result.isError()) {
      // A plain client lands here: its first bytes are no TLS record. The alert still goes out.
      logTlsFailure("TLS handshake failed", result);
      connection.closing = true;
      return true;
    }
    // The plaintext that came behind the exchange stays in the connection; process hands it over.
  }
  ZTMemBlock plain;
  ZTMemWriter plainWriter(&plain, 0, 0);
  const ZTResult result = connection.tls->process(in, plainWriter);
  if (!consume(connection, plain.data(), plain.size())) return false;
  return !result.isError();
}

bool McastStandIn::receive(Connection& connection) {
  uint8_t buffer[kReadBlock];
  for (;;) {
    const int64_t got = net::receive(connection.socket, buffer, sizeof buffer);
    if (got == 0) return false;
    if (got < 0) return net::lastError() == net::kWsaWouldBlock;
    if (connection.closing) continue;
    if (connection.front) {
      std::vector<uint8_t> plain;
      const bool kept = connection.front->receive(buffer, static_cast<uint32_t>(got), plain, connection.pending);
      if (!consume(connection, plain.data(), static_cast<uint32_t>(plain.size())) || !kept) return false;
      continue;
    }
    const bool keep = connection.tls ? receiveTls(connection, buffer, static_cast<uint32_t>(got))
                                     : consume(connection, buffer, static_cast<uint32_t>(got));
    if (!keep) return false;
  }
}

bool McastStandIn::queue(Connection& connection, const uint8_t* data, size_t size) {
  if (size == 0) return true;
  if (connection.front) return connection.front->send(data, size, connection.pending);
  if (!connection.tls) {
    connection.pending.insert(connection.pending.end(), data, data + size);
    return true;
  }
  ZTMemBlock out;
  ZTMemWriter writer(&out, 0, 0);
  const ZTMemBlock plain(data, static_cast<uint32_t>(size));
  ZTMemReader reader(&plain);
  const ZTResult result = connection.tls->protect(reader, writer);
  connection.pending.insert(connection.pending.end(), out.data(), out.data() + out.size());
  return !result.isError();
}

void McastStandIn::pullTransport(Connection& connection) {
  if (!connection.link || connection.closing) return;
  std::vector<uint8_t> bytes;
  connection.link->transport().pullBytes(bytes);
  if (!queue(connection, bytes.data(), bytes.size())) connection.closing = true;
}

bool McastStandIn::send(Connection& connection) {
  while (!connection.pending.empty()) {
    const int64_t sent = net::send(connection.socket, connection.pending.data(), connection.pending.size());
    if (sent < 0) return net::lastError() == net::kWsaWouldBlock;
    connection.pending.erase(connection.pending.begin(), connection.pending.begin() + sent);
  }
  return !connection.closing;
}

void McastStandIn::closeParticipant(int32_t participant) {
  for (auto& [socket, connection] : connections_)
    if (participant == 0 || connection->participant == participant) connection->closing = true;
}

void McastStandIn::readControl() {
  if (options_.controlFile.empty()) return;
  std::ifstream in(options_.controlFile);
  std::string line;
  size_t index = 0;
  while (std::getline(in, line)) {
    if (index++ < controlRead_) continue;
    controlRead_ = index;
    control(line);
  }
}

void McastStandIn::control(const std::string& line) {
  if (!state_) return;
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  if (verb == "command") {
    std::string name;
    int64_t value = 0;
    if (words >> name >> value) state_->runCommand(name, value);
    return;
  }
  int32_t participant = 0;
  int32_t value = 0;
  words >> participant >> value;
  if (verb == "role") state_->setRole(participant, value);
  if (verb == "authority") state_->setAuthority(participant, value);
  // "group <gid> <pid>": here the group comes first.
  if (verb == "group") state_->setVersionedGroup(participant, value);
  if (verb == "leave") leaveParticipant(participant);
  if (verb == "dismiss") {
    dismissed_.insert(participant);
    state_->setDismissed(participant);
  }
  if (verb == "end") {
    // As a server ends a session: the session's end reaches the endpoints, then the connections
    // close (an endpoint that comes back hears that the session has ended).
    ended_ = true;
    state_->setSessionPhase(5);
    endingRounds_ = kEndingRounds;
  }
  // "drop" loses the connection and nothing else: the endpoint resumes.
  if (verb == "leave" || verb == "dismiss" || verb == "drop") closeParticipant(participant);
}

void McastStandIn::leaveParticipant(int32_t participant) {
  left_.insert(participant);
  state_->release(participant);
}

void McastStandIn::runOnce(int32_t waitMs) {
  readControl();
  if (endingRounds_ > 0 && --endingRounds_ == 0) closeParticipant(0);
  for (auto& [participant, link] : links_) link->runQuantum();
  if (state_) state_->runQuantum();
  // A clean leave is answered as the control file's: released, and the endpoint hears 6009 when it
  // comes back.
  for (auto& [socket, connection] : connections_) {
    const int32_t participant = connection->participant;
    if (!state_ || !participant || left_.count(participant) || !state_->asksToLeave(participant)) continue;
    leaveParticipant(participant);
    closeParticipant(participant);
  }
  std::vector<net::PollEntry> entries;
  entries.push_back({listener_, net::kReadable, 0});
  // Always an entry, so that the connections start at the same index.
  entries.push_back({plainListener_ != net::kInvalidSocket ? plainListener_ : listener_,
                     plainListener_ != net::kInvalidSocket ? net::kReadable : 0u, 0});
  for (auto& [socket, connection] : connections_) {
    pullTransport(*connection);
    const uint32_t wanted = net::kReadable | (connection->pending.empty() ? 0 : net::kWritable);
    entries.push_back({socket, wanted, 0});
  }
  net::poll(entries.data(), static_cast<uint32_t>(entries.size()), waitMs);
  if (entries[0].ready & net::kReadable) accept(listener_, false);
  if (plainListener_ != net::kInvalidSocket && (entries[1].ready & net::kReadable)) accept(plainListener_, true);
  for (size_t i = 2; i < entries.size(); ++i) {
    auto found = connections_.find(entries[i].socket);
    if (found == connections_.end()) continue;
    Connection& connection = *found->second;
    bool keep = true;
    if (entries[i].ready & (net::kReadable | net::kFailed)) keep = receive(connection);
    if (keep) keep = send(connection);
    if (!keep) {
      // A relay pair goes together: the socket number may come back for another connection.
      auto partner = connections_.find(connection.partner);
      if (partner != connections_.end()) partner->second->closing = true;
      net::closeSocket(connection.socket);
      connections_.erase(found);
    }
  }
}

}  // namespace standin
