#include "GatewayStandIn.h"

#include <chrono>
#include <cstdio>
#include <fstream>

#include "comm/stack/StackPacket.h"
#include "crypto/primitives/ZTHash.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTNarrowString.h"
#include "comm/rpc/RpcCallRecords.h"
#include "session/rpc/RpcConnectAnswer.h"
#include "session/rpc/RpcConvert.h"
#include "session/rpc/RpcEngineBinding.h"

namespace standin {

namespace sr = comm::session::rpc;
namespace net = pal::net;

namespace {

constexpr uint32_t kGatewayReadBlock = 16384;

// The frames' bytes as they go on the wire.
void appendFrames(const comm::stack::PacketList& packets, std::vector<uint8_t>& out) {
  for (const auto& packet : packets) {
    if (!packet) continue;
    if (packet->hasContent()) {
      const size_t at = out.size();
      out.resize(at + packet->serializedSize());
      packet->serializeTo(out.data() + at);
    }
    if (packet->payloadSize())
      out.insert(out.end(), packet->payloadData(), packet->payloadData() + packet->payloadSize());
  }
}

void pushBytes(GatewayChain& chain, const uint8_t* data, uint32_t size) {
  comm::stack::PacketList up;
  auto packet = std::make_shared<comm::stack::StackPacket>();
  packet->setPayload(std::make_shared<ZTMemBlock>(data, size));
  up.push_back(std::move(packet));
  chain.push(up);
}

}  // namespace

GatewayStandIn::GatewayStandIn(GatewayOptions options)
    : options_(std::move(options)), handlers_([this] {
        GatewayScript script = options_.script;
        script.record = [this](const std::string& line) { record(line); };
        return script;
      }()) {}

GatewayStandIn::~GatewayStandIn() {
  for (auto& entry : connections_) net::closeSocket(entry.first);
  if (listener_ != net::kInvalidSocket) net::closeSocket(listener_);
}

bool GatewayStandIn::startTls() {
  return serverTls(options_.certFile, options_.keyFile, "gateway stand-in", tls_);
}

bool GatewayStandIn::start() {
  if (!startTls()) return false;
  uint32_t loopback = 0;
  net::parseDottedQuad("127.0.0.1", loopback);
  listener_ = net::listenTcp(loopback, options_.port, 16);
  if (listener_ == net::kInvalidSocket) return false;
  net::setNonBlocking(listener_, true);
  uint32_t address = 0;
  if (!net::localName(listener_, address, port_)) return false;
  if (!options_.readyFile.empty()) {
    const std::string temporary = options_.readyFile + ".part";
    std::ofstream(temporary) << port_ << "\n";
    std::rename(temporary.c_str(), options_.readyFile.c_str());
  }
  std::fprintf(stderr, "gateway stand-in %d listening on 127.0.0.1:%u\n", options_.serverId, port_);
  return true;
}

void GatewayStandIn::record(const std::string& line) const {
  if (options_.recordFile.empty()) return;
  std::ofstream out(options_.recordFile, std::ios::app);
  out << line << "\n";
}

ZTMemBlock GatewayStandIn::token(const ZTString& connectionName) const {
  ZTString text;
  text.fromUTF8(options_.secret.c_str());
  text += u":";
  text += connectionName;
  ZTMemBlock digest;
  ZTHash::md5(text, digest);
  return digest;
}

sr::ConnectResponse GatewayStandIn::answer(const sr::ConnectProperties& request) {
  sr::ConnectResponse response = sr::ConnectResponse::seededFrom(request);
  if (request.kind == 2) {
    const bool known = request.serverToken.size() != 0 && request.serverToken == token(request.serverConnection);
    response.result = known ? ZTError::eNoError : ZTError::eVerifyFailed;
    response.serverConnection = request.serverConnection;
    return response;
  }
  response.result = ZTError::eNoError;
  response.serverConnection = ZTString::formatFromString(u"gw%d-%d", options_.serverId, nextConnection_++);
  response.serverToken = token(response.serverConnection);
  return response;
}

void GatewayStandIn::accept() {
  for (;;) {
    const int32_t socket = net::accept(listener_);
    if (socket == net::kInvalidSocket) return;
    net::setNonBlocking(socket, true);
    net::setOption(socket, net::Option::NoDelay, 1);
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    connection->front = std::make_unique<WireFront>(tls_);
    connections_[socket] = std::move(connection);
  }
}

bool GatewayStandIn::exchange(Connection& connection) {
  ZTMemReader reader(&connection.received);
  const ZTResultCode signature = comm::session::handler::readJoinSignature(reader);
  if (signature == ZTStatus::eInProgress) return true;
  if (signature != ZTStatus::eYes) return false;
  sr::ConnectProperties request;
  ZTResult result = sr::readConnectRequest(reader, request);
  if (result.getCode() == ZTStatus::eInProgress) return true;
  if (result.isError()) {
    std::fprintf(stderr, "gateway stand-in: unreadable connect request (%d)\n", result.getCode());
    return false;
  }
  const sr::ConnectResponse response = answer(request);
  auto bytes = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(bytes);
  result = comm::session::handler::writeJoinSignature(writer);
  if (!result.isError()) result = sr::writeConnectResponse(request, response, writer);
  if (result.isError()) return false;
  if (!queue(connection, bytes->data(), bytes->size())) return false;
  std::fprintf(stderr, "gateway stand-in %d: kind %d answered %d (%s)\n", options_.serverId, request.kind,
               response.result, ZTUTF8String(response.serverConnection).data());
  if (response.result != ZTError::eNoError) {
    connection.closing = true;
    return true;
  }
  connection.name = ZTUTF8String(response.serverConnection).data();
  connection.chain = std::make_unique<GatewayChain>();
  if (connection.chain->init(options_.authors).isError()) return false;
  // Whatever came behind the request is already transport traffic.
  const uint32_t used = reader.position();
  if (used < connection.received.size())
    pushBytes(*connection.chain, connection.received.data() + used, connection.received.size() - used);
  connection.received = ZTMemBlock();
  return true;
}

bool GatewayStandIn::consume(Connection& connection, const uint8_t* data, uint32_t size) {
  if (connection.closing || size == 0) return true;
  if (connection.chain) {
    pushBytes(*connection.chain, data, size);
    return connection.chain->errors() == 0;
  }
  ZTMemWriter writer(&connection.received, 0, 0);
  writer.setPosition(connection.received.size());
  writer.writeBytes(data, size);
  return exchange(connection);
}

bool GatewayStandIn::receive(Connection& connection) {
  uint8_t buffer[kGatewayReadBlock];
  for (;;) {
    const int64_t got = net::receive(connection.socket, buffer, sizeof buffer);
    if (got == 0) return false;
    if (got < 0) return net::lastError() == net::kWsaWouldBlock;
    if (connection.closing) continue;
    std::vector<uint8_t> plain;
    const bool kept = connection.front->receive(buffer, static_cast<uint32_t>(got), plain, connection.pending);
    if (!consume(connection, plain.data(), static_cast<uint32_t>(plain.size()))) return false;
    if (!kept) connection.closing = true;
  }
}

// Answers what arrived, then takes what the chain has to send (keep-alives among it).
void GatewayStandIn::serve(Connection& connection) {
  if (!connection.chain || connection.closing) return;
  for (const auto& [address, user] : connection.chain->channels()) {
    std::vector<std::shared_ptr<sr::RpcMessage>> arrived;
    arrived.swap(user->received);
    for (const auto& message : arrived) {
      if (message->getType() == 2 && address.number == static_cast<uint32_t>(sr::kServiceChannel)) {
        ZTContainer body;
        message->getXmlBody(body);
        const auto& header = static_cast<const sr::RpcResponseMessage&>(*message).header;
        record("pushed answer " + std::to_string(header.rpcResult.getCode()) + " " +
               std::to_string(header.rpcError.getCode()));
        continue;
      }
      if (message->getType() != 1 || address.number < static_cast<uint32_t>(sr::kFirstClientChannel)) continue;
      connection.rpcVersion = message->getRpcVersion();
      connection.speaking.insert(address.author);
      auto response = handlers_.answer(connection.name, static_cast<const sr::RpcRequestMessage&>(*message));
      if (response) user->send(std::move(response));
    }
  }
  comm::stack::PacketList frames;
  connection.chain->pull(frames);
  std::vector<uint8_t> plain;
  appendFrames(frames, plain);
  if (!queue(connection, plain.data(), plain.size())) connection.closing = true;
  if (connection.chain->errors()) connection.closing = true;
}

size_t GatewayStandIn::pushRequest(const ZTString& service, const ZTString& procedure, const ZTContainer& params) {
  size_t sent = 0;
  for (auto& entry : connections_) {
    Connection& connection = *entry.second;
    if (!connection.chain || connection.closing) continue;
    for (const auto& [address, user] : connection.chain->channels()) {
      if (address.number != static_cast<uint32_t>(sr::kServiceChannel) || !connection.speaking.count(address.author))
        continue;
      const comm::rpc::RpcCallRequest call(service, procedure, params, nullptr, 60, 1, 0);
      std::shared_ptr<sr::RpcRequestMessage> message;
      if (sr::toRequestMessage(nextPushId_++, call, connection.rpcVersion, message).isError()) continue;
      user->send(std::move(message));
      ++sent;
    }
  }
  record("pushed " + std::string(ZTUTF8String(procedure).data()) + " to " + std::to_string(sent) + " channel(s)");
  return sent;
}

bool GatewayStandIn::queue(Connection& connection, const uint8_t* data, size_t size) {
  return connection.front->send(data, size, connection.pending);
}

bool GatewayStandIn::send(Connection& connection) {
  while (!connection.pending.empty()) {
    const int64_t sent = net::send(connection.socket, connection.pending.data(), connection.pending.size());
    if (sent < 0) return net::lastError() == net::kWsaWouldBlock;
    connection.pending.erase(connection.pending.begin(), connection.pending.begin() + sent);
  }
  return !connection.closing;
}

void GatewayStandIn::runOnce(int32_t waitMs) {
  std::vector<net::PollEntry> entries;
  entries.push_back({listener_, net::kReadable, 0});
  for (auto& entry : connections_) {
    serve(*entry.second);
    const uint32_t wanted = net::kReadable | (entry.second->pending.empty() ? 0 : net::kWritable);
    entries.push_back({entry.first, wanted, 0});
  }
  net::poll(entries.data(), static_cast<uint32_t>(entries.size()), waitMs);
  if (entries[0].ready & net::kReadable) accept();
  for (size_t i = 1; i < entries.size(); ++i) {
    auto found = connections_.find(entries[i].socket);
    if (found == connections_.end()) continue;
    Connection& connection = *found->second;
    bool keep = true;
    if (entries[i].ready & (net::kReadable | net::kFailed)) keep = receive(connection);
    if (keep) serve(connection);
    if (keep) keep = send(connection);
    if (!keep) {
      net::closeSocket(connection.socket);
      connections_.erase(found);
    }
  }
}

}  // namespace standin
