/*
 * Drives one server connection as a state machine over connectivity_. connect and reconnect send a
 * request through the controller and move to eConnecting; handleConnect later takes the answer and
 * ends in eConnected, in eIdle after a refused join, or in eWaitingToResume or eClosed after a
 * failed resume. runQuantum starts the steps nobody asks for: a resume whose timer has run out, or
 * an address switch the adaptor proposes. init must succeed first, since it makes the nonce and
 * attaches the timer. Apart from the destructor, teardown goes through disconnectTo, which keeps
 * controller, status, timer and adaptor in step.
 */
#include "session/mcast/MCNeighbor.h"

#include <algorithm>

#include "comm/config/TreeNode.h"
#include "comm/logging/CommLog.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "crypto/primitives/ZTRng.h"
#include "runtime/core/ZTMemWriter.h"
#include "session/mcast/DodivStatRows.h"

namespace comm::session::mcast {

namespace {

ZTString joinTexts(const std::vector<ZTString>& items) {
  ZTString out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += u", ";
    out += items[i];
  }
  return out;
}

// The separator goes in front of each port but the first, so {80, 443} gives "80, 443" and an
// empty list gives an empty text.
ZTString joinPorts(const std::vector<int32_t>& ports) {
  ZTString out;
  for (size_t i = 0; i < ports.size(); ++i) {
    ZTString one;
    one.format(i ? u", %d" : u"%d", ports[i]);
    out += one;
  }
  return out;
}

}  // namespace

// Consulted by handleFailure for resumes and switches only: one of these codes closes the
// neighbour instead of arming another resume.
bool isFatalNeighborCode(int32_t code) {
  return code == ZTError::eNoAccess || code == ZTError::eBadProtocol ||
         code == ZTMulticastError::eSessionDoesNotExist || code == ZTSecurityError::eBadCertificate ||
         code == ZTSecurityError::eCertificateExpired;
}

// host is kept by reference and must outlive the neighbour. Without a host clock, clock_ falls
// back to the shared instance, so joinRetryAt_ can be computed without a null test.
MCNeighbor::MCNeighbor(int32_t serverId, const MCSDefinition& definition, INeighborHost& host,
                       std::unique_ptr<IPeerController> controller, std::unique_ptr<IFFOAdaptor> adaptor)
    : serverId_(serverId),
      host_(host),
      controller_(std::move(controller)),
      adaptor_(std::move(adaptor)),
      definition_(definition),
      status_(host.clock()),
      clock_(host.clock() ? host.clock() : &AdjustedTime::instance()),
      timer_(1, TimeUnit::eMilliseconds, host.clock()) {
  logging::SessionTag session(host.sessionId());
  ZTString text = session.text();
  ZTString own;
  own.format(u"mcast::MCNeighbor[%d]::", serverId);
  text += own;
  tag_ = logging::SimpleTag(text);
}

// The adaptor may be null here, because a neighbour built without one is refused only by init.
MCNeighbor::~MCNeighbor() {
  timer_.clear(0);
  if (adaptor_) adaptor_->stop();
}

// The nonce is made once here and buildRequest puts the same one into each request, so joins,
// resumes and switches of this neighbour all carry it. The scheduler is attached last: an init
// that fails leaves the timer unattached.
ZTResult MCNeighbor::init() {
  if (definition_.ips.empty() || definition_.ports.empty()) return ZTError::ePreconditionFailed;
  if (!controller_ || !adaptor_) return ZTError::eVerifyFailed;
  std::shared_ptr<ZTRng> rng;
  ZTResult result = ZTRng::create(rng);
  if (result.isError()) return result;
  if (!rng) return ZTError::eNoMemory;
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  result = rng->getBytes(kNonceBytes, writer);
  if (result.isError()) return result;
  nonce_ = ZTMemBlock(block->data(), block->size());
  // A generator that reports success but delivers fewer bytes is caught here, before a short nonce
  // can reach a request.
  if (nonce_.size() != kNonceBytes) return ZTError::eNoMemory;
  timer_.attach(host_.scheduler());
  return ZTError::eNoError;
}

int32_t MCNeighbor::peerNumber() const { return controller_ ? controller_->peerNumber() : 0; }

INetworkPeer* MCNeighbor::networkPeer() { return controller_ ? controller_->networkPeer() : nullptr; }

// A new attempt may start only from eIdle or eWaitingToResume. eConnecting is refused so that two
// attempts never overlap, eClosed because a closed neighbour stays closed, and a running switch
// because its answer is still to come through handleSwitch.
bool MCNeighbor::canConnect() const {
  if (adaptor_ && adaptor_->switching()) return false;
  return connectivity_ == NeighborConnectivity::eIdle || connectivity_ == NeighborConnectivity::eWaitingToResume;
}

// Fills in what all requests share and leaves kind at eConnect; connect, reconnect and switchIP
// then set the kind they need. Each call asks the host for a fresh channel number, so a request
// should be built only when it is about to be sent.
ZTResult MCNeighbor::buildRequest(ConnectProperties& request) {
  request = ConnectProperties();
  request.kind = ConnectKind::eConnect;
  request.version = host_.protocolVersion();
  request.connectionOption = 1;
  request.serverId = serverId_;
  request.server = definition_;
  request.sessionId = host_.sessionId();
  request.participantId = host_.participantId();
  request.endpointKind = host_.entityKind();
  request.role = host_.participantRole();
  request.credential = host_.credential();
  request.sessionToken = host_.sessionToken();
  request.channelAuthor = host_.participantId();
  ZTResult result = host_.nextChannelNumber(request.channelNumber);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_buildRequest: failed to generate join request");
    return result;
  }
  request.nonce = nonce_;
  request.flags |= 1;
  return ZTError::eNoError;
}

// A failure in buildRequest returns with the state untouched. A failure in connectWith goes
// through disconnect, which leaves the neighbour eIdle with status eGone.
ZTResult MCNeighbor::connect() {
  if (!canConnect()) return ZTError::ePreconditionFailed;
  ConnectProperties request;
  ZTResult result = buildRequest(request);
  if (result.isError()) return result;
  request.kind = ConnectKind::eJoin;
  result = connectWith(request);
  if (result.isError()) disconnect();
  return result;
}

ZTResult MCNeighbor::reconnect() {
  if (!canConnect()) return ZTError::ePreconditionFailed;
  ConnectProperties request;
  ZTResult result = buildRequest(request);
  if (result.isError()) return result;
  // Only a neighbour that lost a connection has a server token to resume with; from eIdle the
  // request goes out as a plain eConnect.
  if (connectivity_ == NeighborConnectivity::eWaitingToResume) request.kind = ConnectKind::eResume;
  result = connectWith(request);
  if (result.isError()) disconnect();
  return result;
}

ZTResult MCNeighbor::connectWith(const ConnectProperties& request) {
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"_connect: connecting to the remote host [%s:%s]",
                    joinTexts(definition_.ips).c_str(), joinPorts(definition_.ports).c_str());
  ZTResult result = controller_->connect(request);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"_connect: failed to initiate connect, current connectivity=%d and status=%d", connectivity_,
                       status_.get(false));
    return result;
  }
  // The adaptor starts only when leaving eIdle. A resume finds it still running, since
  // disconnectTo stops it for eIdle and eClosed alone.
  if (connectivity_ == NeighborConnectivity::eIdle) adaptor_->start();
  connectivity_ = NeighborConnectivity::eConnecting;
  return ZTError::eNoError;
}

ZTResult MCNeighbor::runQuantum() {
  ZTResult result = ZTError::eNoError;
  int32_t index = -1;
  // At most one step is taken per quantum, and a due resume comes first. canConnect is tested too,
  // so an expired timer cannot start a second attempt while one is eConnecting.
  if (reconnectDue() && canConnect())
    result = reconnect();
  else if (connectivity_ == NeighborConnectivity::eConnected && adaptor_->proposeSwitch(index))
    result = switchIP(index);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"runQuantum: error in executing periodic quantum of tasks");
  return result;
}

ZTResult MCNeighbor::handleConnect(int32_t peerNumber, const ConnectProperties& request,
                                   const ConnectResponse& response) {
  // An answer that belongs to another peer number than the controller's current one must not
  // change this connection's state.
  if (peerNumber != this->peerNumber()) return ZTError::eVerifyFailed;
  // Bit 2 is set by switchIP alone and comes back with the request, which is how an answer to a
  // switch is told from one to a connect or resume.
  ZTResult result = (request.flags & 2) ? handleSwitch(request, response) : handleConnectAttempt(request, response);
  if (result.isError()) return result;
  // The adaptor learns which address is in use, or -1 when currentIndex cannot match it to the
  // definition.
  adaptor_->connected(currentIndex());
  if (request.kind == ConnectKind::eJoin) logConnectionStats();
  return ZTError::eNoError;
}

void MCNeighbor::logConnectionStats() const {
  config::TreeNode* node = controller_ ? controller_->connectionStatsNode() : nullptr;
  if (!node) return;
  stats::DescribePairs pairs;
  node->describePairs(pairs, stats::DescribeOptions());
  for (const auto& [key, value] : pairs)
    logging::logLevel(ZTLogLevel::eInfo, tag_, u"handleConnect: agent/io/dodiv/%s::%s = %s", node->name().c_str(),
                      key.c_str(), value.c_str());
  // A node of another type, or one without a record, still has its pairs logged above; only the
  // detailed rows are left out.
  if (auto* info = dynamic_cast<config::TypedNode<io::stats::ConnectionInfo>*>(node); info && info->record())
    logDodivStats(*info->record(), tag_);
}

// A server refusal and a local failure while wiring up take the same path through handleFailure,
// which picks the next state from the code and from whether this was a join. The result is still
// returned, so handleConnect does not report the adaptor as connected.
ZTResult MCNeighbor::handleConnectAttempt(const ConnectProperties& request, const ConnectResponse& response) {
  if (connectivity_ != NeighborConnectivity::eConnecting) return ZTError::ePreconditionFailed;
  ZTResult result = response.result > ZTError::eNoError ? ZTResult(response.result) : handleConnectSuccess(response);
  if (result.isError()) {
    handleFailure(result.getCode(), request.kind == ConnectKind::eJoin);
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"handleConnect: failed to complete connect, current connectivity=%d and status=%d",
                       connectivity_, status_.get(false));
  }
  return result;
}

ZTResult MCNeighbor::handleConnectSuccess(const ConnectResponse& response) {
  if (response.kind == ConnectKind::eResume) {
    // A resume must bring back the token stored at the earlier connect. Sizes are compared first,
    // so that std::equal never reads past the shorter block.
    if (response.serverToken.size() != serverToken_.size() ||
        !std::equal(response.serverToken.data(), response.serverToken.data() + serverToken_.size(),
                    serverToken_.data()))
      return ZTError::eVerifyFailed;
  } else {
    serverToken_ = response.serverToken;
  }
  ZTResult result = controller_->wireUp();
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_handleConnectSuccess: failed to wireup stack");
    return result;
  }
  // The neighbour is shown as up only after wireUp has succeeded. Clearing the back-off here means
  // the next loss waits one second again, however long the previous series of failures was.
  status_.set(NeighborState::eUp);
  connectivity_ = NeighborConnectivity::eConnected;
  timer_.clear(0);
  backoff_ = 0;
  joinRetryAt_ = 0;
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"handleConnectSuccess: successfully connected to the remote host");
  return ZTError::eNoError;
}

bool MCNeighbor::joinRetryDue() const {
  return joinRetryAt_ == 0 || clock_->now(TimeUnit::eMilliseconds) >= joinRetryAt_;
}

void MCNeighbor::growBackoff() {
  // The fraction is kept in backoff_ and dropped only when a wait is armed: the third failure
  // gives 1.69 and waits 1000 ms, the fourth 2.197 and waits 2000 ms. After 13.79 the product
  // would be 17.92, so the cap makes it 15.
  backoff_ = backoff_ == 0 ? 1.0 : std::min(backoff_ * kBackoffFactor, kMaxBackoffSeconds);
}

// A refused join returns to eIdle even for a fatal code, and the wait is kept in joinRetryAt_
// rather than in the timer, as a new join is started from outside and not by runQuantum.
void MCNeighbor::handleFailure(int32_t code, bool wasJoin) {
  lastFailure_ = code;
  if (wasJoin) {
    disconnectTo(NeighborConnectivity::eIdle, NeighborState::eDown);
    growBackoff();
    joinRetryAt_ = clock_->now(TimeUnit::eMilliseconds) + static_cast<int64_t>(backoff_) * 1000;
  } else if (isFatalNeighborCode(code)) {
    close();
  } else {
    scheduleReconnect();
  }
}

void MCNeighbor::scheduleReconnect() {
  // disconnectTo clears timer 0, so it has to run before the timer is set; the other way round the
  // resume would never come due.
  disconnectTo(NeighborConnectivity::eWaitingToResume, NeighborState::eDown);
  growBackoff();
  timer_.set(0, static_cast<int64_t>(backoff_) * 1000);
}

ZTResult MCNeighbor::handleDisconnect(int32_t peerNumber) {
  if (connectivity_ != NeighborConnectivity::eConnected) return ZTError::ePreconditionFailed;
  if (peerNumber != this->peerNumber()) return ZTError::eVerifyFailed;
  // A loss during a switch arms no timer: the neighbour waits in eConnecting for the switch's
  // answer, and the adaptor keeps running.
  if (adaptor_->switching())
    disconnectTo(NeighborConnectivity::eConnecting, NeighborState::eDown);
  else
    scheduleReconnect();
  return ZTError::eNoError;
}

void MCNeighbor::disconnect() { disconnectTo(NeighborConnectivity::eIdle, NeighborState::eGone); }

void MCNeighbor::close() { disconnectTo(NeighborConnectivity::eClosed, NeighborState::eGone); }

// Leaves backoff_ and joinRetryAt_ alone, so that repeated failures keep growing the wait. The
// adaptor stops only for eIdle and eClosed; eWaitingToResume and eConnecting expect the connection
// to come back.
void MCNeighbor::disconnectTo(int32_t connectivity, int32_t status) {
  if (controller_) controller_->disconnect(false);
  status_.set(status);
  timer_.clear(0);
  connectivity_ = connectivity;
  if ((connectivity == NeighborConnectivity::eIdle || connectivity == NeighborConnectivity::eClosed) && adaptor_)
    adaptor_->stop();
  logging::logLevel(ZTLogLevel::eInfo, tag_,
                    u"_disconnect: disconnecting from the remote host, current connectivity=%d and status=%d",
                    connectivity_, status_.get(false));
}

// connectivity_ stays eConnected while the switch is under way. The adaptor is told of the start
// only once the controller has accepted it, because switching() then blocks canConnect and routes
// a loss differently.
ZTResult MCNeighbor::switchIP(int32_t index) {
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"_switchIP: switching the ip index from %d index %d",
                    adaptor_->currentIndex(), index);
  ConnectProperties request;
  ZTResult result = buildRequest(request);
  if (result.isError()) return result;
  request.flags |= 2;
  request.kind = ConnectKind::eResume;
  result = controller_->switchIP(request, index);
  if (!result.isError()) {
    adaptor_->switchStarted();
    return result;
  }
  logging::logResult(result, ZTLogLevel::eError, tag_,
                     u"_switchIP: failed to switch to ip-index %d, current connectivity=%d and status=%d", index,
                     connectivity_, status_.get(false));
  return result;
}

// A refusal aborts the switch. An accepted one completes it and then passes through
// handleConnectAttempt as a resume, so the server token is checked and the stack wired up as after
// any resume.
ZTResult MCNeighbor::handleSwitch(const ConnectProperties& request, const ConnectResponse& response) {
  if (!adaptor_->switching()) return ZTError::ePreconditionFailed;
  ZTResult result = ZTError::eNoError;
  if (response.result > ZTError::eNoError) {
    controller_->abortSwitch();
    result = response.result;
  } else {
    controller_->completeSwitch();
    // handleConnectAttempt accepts an answer in eConnecting only; left at eConnected, a successful
    // switch would end in ePreconditionFailed.
    connectivity_ = NeighborConnectivity::eConnecting;
  }
  if (!result.isError() && connectivity_ == NeighborConnectivity::eConnecting)
    result = handleConnectAttempt(request, response);
  if (result.isError()) {
    // handleConnectAttempt may already have closed the neighbour for a fatal code, so the status
    // is read after it to tell the adaptor whether the neighbour is gone.
    adaptor_->switchFailed(result, status_.get(false) >= NeighborState::eGone);
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"_handleSwitch: failed switch IP, current connectivity=%d and status=%d", connectivity_,
                       status_.get(false));
  }
  return result;
}

// The address is matched as exact text, and the first match wins if the definition lists it twice.
int32_t MCNeighbor::currentIndex() const {
  const ZTString address = controller_->remoteAddress();
  if (address.empty()) {
    logging::logLevel(ZTLogLevel::eError, tag_, u"_getCurrentIndex: failed to get the descriptor");
    return -1;
  }
  for (size_t i = 0; i < definition_.ips.size(); ++i)
    if (definition_.ips[i] == address) return static_cast<int32_t>(i);
  logging::logLevel(ZTLogLevel::eError, tag_, u"_getCurrentIndex: invalid remote address %s", address.c_str());
  return -1;
}

}  // namespace comm::session::mcast
