/*
 * Runs the connection of each gateway neighbour as a small state machine and keeps the neighbours
 * in a map. reconnect sends a connect request, and the answer comes back through handleConnect,
 * which the manager routes by peer id. A loss goes through handleDisconnect, which arms timer 1;
 * runQuantum polls that timer and the idle timer, number 0, and retries or closes. The
 * disconnecting methods set connectivity_ before calling disconnectWith, because that method reads
 * it to decide whether the idle timer survives.
 */
#include "session/rpc/RpcNeighbor.h"

#include <algorithm>
#include <new>

#include "comm/logging/CommLog.h"
#include "crypto/primitives/ZTRng.h"
#include "runtime/core/ZTMemWriter.h"

namespace comm::session::rpc {

// clock_ is declared ahead of status_ and timers_, which both take the resolved pointer; moving it
// below them would hand them an uninitialised one.
EPNeighbor::EPNeighbor(int32_t id, int64_t sessionId, const MCSDefinition& definition,
                       std::unique_ptr<IRpcPeerController> controller, AdjustedTime* clock)
    : id_(id),
      sessionId_(sessionId),
      definition_(definition),
      controller_(std::move(controller)),
      clock_(clock ? clock : &AdjustedTime::instance()),
      status_(clock_),
      timers_(2, TimeUnit::eMilliseconds, clock_),
      tag_(ZTString::formatFromString(u"Session %I64d rpc::EPNeighbor[%d]::", sessionId, id)) {}

EPNeighbor::~EPNeighbor() {
  if (controller_) controller_->disconnect();
}

// Fills connectBlock_ with 16 random bytes, the token that connect requests carry until a server
// response of kind 1 supplies another.
ZTResult EPNeighbor::init(schedule::SessionScheduler* scheduler) {
  if (definition_.ips.empty() || definition_.ports.empty()) return ZTError::ePreconditionFailed;
  if (!controller_) return ZTError::eVerifyFailed;
  std::shared_ptr<ZTRng> rng;
  ZTResult result = ZTRng::create(rng);
  if (result.isError()) return result;
  if (!rng) return ZTError::eNoMemory;
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  result = rng->getBytes(kBlockBytes, writer);
  if (result.isError()) return result;
  connectBlock_ = ZTMemBlock(block->data(), block->size());
  timers_.attach(scheduler);
  return ZTError::eNoError;
}

ConnectProperties EPNeighbor::buildConnectProperties() const {
  ConnectProperties properties;
  // The request must be built before connectWith moves connectivity_ on to eConnecting, otherwise
  // a retry would go out as kind 1.
  properties.kind = connectivity_ == RpcConnectivity::eWaitingToReconnect ? 2 : 1;
  properties.version = ConnectProperties::kVersion;
  properties.sessionId = sessionId_;
  properties.serverId = id_;
  properties.server = definition_;
  properties.endpointKind = 5;
  properties.serverConnection = serviceName_;
  properties.serverToken = connectBlock_;
  properties.connectionOption = 1;
  return properties;
}

void EPNeighbor::disconnect() {
  connectivity_ = RpcConnectivity::eIdle;
  disconnectWith(RpcNeighborStatus::eDown);
}

void EPNeighbor::disconnectIdle() {
  connectivity_ = RpcConnectivity::eIdle;
  disconnectWith(RpcNeighborStatus::eIdleClosed);
}

void EPNeighbor::disconnectWith(int32_t status) {
  if (controller_) controller_->disconnect();
  status_.set(status);
  // The idle timer survives only while waiting to reconnect, so the idle period keeps running
  // through failed attempts. Timer 1 is cleared on every path, so a caller that wants a retry must
  // arm it afterwards.
  if (connectivity_ != RpcConnectivity::eWaitingToReconnect) timers_.clear(0);
  timers_.clear(1);
  logging::logLevel(ZTLogLevel::eInfo, tag_,
                    u"_disconnect: disconnecting from the remote host, current connectivity=%d and status=%d",
                    connectivity_, status_.get(false));
}

ZTResult EPNeighbor::reconnect() {
  if (connectivity_ != RpcConnectivity::eIdle && connectivity_ != RpcConnectivity::eWaitingToReconnect)
    return ZTError::ePreconditionFailed;
  ZTResult result = connectWith(buildConnectProperties());
  // A failure to start the attempt ends the automatic retries, because disconnect clears timer 1;
  // a refusal that arrives later is instead rescheduled by handleDisconnect.
  if (result.isError()) disconnect();
  return result;
}

ZTResult EPNeighbor::connectWith(const ConnectProperties& properties) {
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"_connect: connecting to the remote host [%s:%s]",
                    definition_.ip(0).c_str(),
                    ZTString::formatFromString(u"%d", definition_.ports.empty() ? 0 : definition_.ports[0]).c_str());
  ZTResult result(ZTError::eBadStatus);
  if (connectivity_ == RpcConnectivity::eIdle || connectivity_ == RpcConnectivity::eWaitingToReconnect) {
    status_.set(RpcNeighborStatus::eTrying);
    result = controller_->connect(properties);
    if (!result.isError()) {
      // Set only after connect succeeds, so a handleConnect made from inside that call would still
      // see the old state and be refused.
      connectivity_ = RpcConnectivity::eConnecting;
      return result;
    }
  }
  logging::logResult(result, ZTLogLevel::eError, tag_,
                     u"_connect: failed to initiate connect, current connectivity=%d and status=%d", connectivity_,
                     status_.get(false));
  return result;
}

ZTResult EPNeighbor::completeConnect(const ConnectResponse& response) {
  ZTResult result = controller_->wireUp();
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_handleConnect: failed to wireup stack");
    return result;
  }
  if (response.kind == 1) connectBlock_ = response.serverToken;
  serviceName_ = response.serverConnection;
  status_.set(RpcNeighborStatus::eUp);
  connectivity_ = RpcConnectivity::eConnected;
  setIdleTimeout(idleTimeout_);
  timers_.clear(1);
  reconnectDelay_ = 0;
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"handleConnect: successfully connected to the remote host");
  return ZTError::eNoError;
}

ZTResult EPNeighbor::handleConnect(int32_t peerId, const ConnectProperties&, const ConnectResponse& response) {
  if (connectivity_ != RpcConnectivity::eConnecting) return ZTError::ePreconditionFailed;
  if (peerId != getPeerId()) return ZTError::eVerifyFailed;
  ZTResult result = response.result <= ZTError::eNoError ? completeConnect(response) : ZTResult(response.result);
  if (!result.isError()) return ZTError::eNoError;
  lastResult_ = result.getCode();
  if (lastResult_ == 9000 || lastResult_ == 9001) {
    // reconnect does not accept eClosed, so no later attempt can start; setting it first also lets
    // disconnectWith clear the idle timer.
    connectivity_ = RpcConnectivity::eClosed;
    disconnectWith(RpcNeighborStatus::eDown);
  } else {
    handleDisconnect(getPeerId());
  }
  logging::logResult(result, ZTLogLevel::eError, tag_,
                     u"handleConnect: failed to complete connect, current connectivity=%d and status=%d", connectivity_,
                     status_.get(false));
  return result;
}

ZTResult EPNeighbor::handleDisconnect(int32_t peerId) {
  if (connectivity_ != RpcConnectivity::eConnecting && connectivity_ != RpcConnectivity::eConnected)
    return ZTError::ePreconditionFailed;
  if (peerId != getPeerId()) return ZTError::eVerifyFailed;
  connectivity_ = RpcConnectivity::eWaitingToReconnect;
  disconnectWith(RpcNeighborStatus::eTrying);
  // The delay doubles up to the cap: 16 doubles to 32, which becomes 30. The timer is armed after
  // disconnectWith, which would otherwise clear it.
  reconnectDelay_ = reconnectDelay_ == 0 ? 2 : std::min(reconnectDelay_ * 2, kMaxReconnectDelay);
  timers_.set(1, int64_t{reconnectDelay_} * 1000);
  return ZTError::eNoError;
}

// While serving, the idle timer may run out without effect, so it is restarted here; otherwise the
// neighbour could count as idle at once.
void EPNeighbor::clearServing() {
  serving_ = false;
  setIdleTimeout(idleTimeout_);
}

// Whole seconds, rounded down: 1,500,000 microseconds left gives 1. Zero also stands for a
// disabled or unarmed timer, so it does not by itself mean expiry.
int64_t EPNeighbor::getIdleRemaining() const {
  if (!isIdleEnabled() || timers_.deadline(0) == 0) return 0;
  const int64_t left = timers_.deadline(0) - clock_->now(TimeUnit::eMicroseconds);
  return left > 0 ? left / 1000000 : 0;
}

// Zero switches idle closing off; another value restarts the period, even if unchanged. The
// product is 64-bit, since 3,000,000 s is 3,000,000,000 ms, beyond int32_t.
void EPNeighbor::setIdleTimeout(int32_t seconds) {
  idleTimeout_ = seconds;
  if (seconds == 0)
    timers_.clear(0);
  else
    timers_.set(0, int64_t{seconds} * 1000);
}

ZTResult EPNeighbor::runQuantum() {
  // Idle expiry is checked first, so an unused neighbour that is waiting to reconnect is closed
  // instead of retried; disconnectIdle clears both timers.
  if (isIdleExpired()) {
    disconnectIdle();
    return ZTError::eNoError;
  }
  if (!isReconnectDue()) return ZTError::eNoError;
  // connectWith leaves timer 1 as it is, so this check keeps an attempt already under way from
  // being started again.
  if (connectivity_ != RpcConnectivity::eIdle && connectivity_ != RpcConnectivity::eWaitingToReconnect)
    return ZTError::eNoError;
  ZTResult result = reconnect();
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"runQuantum: error in reconnecting neighbor");
  return result;
}

NeighborMgr::NeighborMgr(int64_t sessionId, ControllerMaker controllers, schedule::SessionScheduler* scheduler,
                         AdjustedTime* clock)
    : sessionId_(sessionId), controllers_(std::move(controllers)), scheduler_(scheduler), clock_(clock) {}

NeighborMgr::~NeighborMgr() = default;

EPNeighbor* NeighborMgr::findNeighbor(int32_t id) const {
  auto at = neighbors_.find(id);
  return at == neighbors_.end() ? nullptr : at->second.get();
}

ZTResult NeighborMgr::getNeighbor(int32_t id, EPNeighbor*& out) const {
  out = findNeighbor(id);
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
}

// Scans, because the peer id comes from the controller and is not the map's key; on equal peer ids
// the lowest neighbour id wins.
EPNeighbor* NeighborMgr::findByPeer(int32_t peerId) const {
  for (const auto& entry : neighbors_)
    if (entry.second->getPeerId() == peerId) return entry.second.get();
  return nullptr;
}

ZTResult NeighborMgr::handleConnect(int32_t peerId, const ConnectProperties& request, const ConnectResponse& response) {
  EPNeighbor* neighbor = findByPeer(peerId);
  return neighbor ? neighbor->handleConnect(peerId, request, response) : ZTResult(ZTError::eNotFound);
}

ZTResult NeighborMgr::handleDisconnect(int32_t peerId) {
  EPNeighbor* neighbor = findByPeer(peerId);
  return neighbor ? neighbor->handleDisconnect(peerId) : ZTResult(ZTError::eNotFound);
}

// The neighbour enters the map only after init succeeds. On failure out stays null, and a
// neighbour already built disconnects its controller as it is destroyed.
ZTResult NeighborMgr::createNeighbor(int32_t id, const MCSDefinition& definition, EPNeighbor*& out) {
  out = nullptr;
  if (neighbors_.count(id)) return ZTError::eExists;
  std::unique_ptr<IRpcPeerController> controller;
  ZTResult result = controllers_ ? controllers_(id, controller) : ZTResult(ZTError::eNullPointer);
  if (result.isError()) return result;
  std::unique_ptr<EPNeighbor> neighbor(new (std::nothrow)
                                           EPNeighbor(id, sessionId_, definition, std::move(controller), clock_));
  if (!neighbor) return ZTError::eNoMemory;
  result = neighbor->init(scheduler_);
  if (result.isError()) return result;
  out = neighbor.get();
  neighbors_.emplace(id, std::move(neighbor));
  return ZTError::eNoError;
}

ZTResult NeighborMgr::runQuantum() {
  ZTResult first(ZTError::eNoError);
  for (const auto& entry : neighbors_) {
    ZTResult result = entry.second->runQuantum();
    // Later neighbours still run after a failure. An entry must not be removed during its own
    // quantum, as that would invalidate the loop's iterator.
    if (result.isError() && !first.isError()) first = result;
  }
  return first;
}

}  // namespace comm::session::rpc
