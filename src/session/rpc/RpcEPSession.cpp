/*
 * Carries one client's calls between local callers and its neighbours over an in-process routing
 * engine. Outgoing messages pass through push, which may first wake an idle connection and then
 * queues the message for the other members of the channel; pullMessages collects what came back
 * and settles the matching entry of pending_. runQuantum drives the neighbours and, on timers, the
 * resending of pending requests and the statistics log. init has to succeed before messages are
 * pushed or pulled, and addNeighbor has to run before a channel of that neighbour can be used.
 */
#include "session/rpc/RpcEPSession.h"

#include <algorithm>
#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::rpc {

using routing::rpc::CarryStats;
using routing::rpc::ChannelName;
using routing::rpc::EnginePeer;
using routing::rpc::MessageList;
using routing::rpc::MessagePtr;

namespace {
// Header time-outs and tracking intervals are whole seconds, while expiresAt and resendAt are
// microseconds.
constexpr int64_t kMicrosPerSecond = 1000000;
}  // namespace

// The initialisers read context_ and clock_, so both must stay declared ahead of timers_ and tag_
// in the class. The engine and its peers do not exist until init.
EPSession::EPSession(SessionContext context)
    : context_(std::move(context)),
      clock_(context_.clock ? context_.clock : &AdjustedTime::instance()),
      timers_(3, TimeUnit::eMilliseconds, clock_),
      tag_(ZTString::formatFromString(u"Session %I64d rpc::EPSession::", context_.sessionId)) {}

// Users go before what they use: the user peer refers to a peer the engine owns, and the
// neighbours' controllers were handed the engine and the factory. shutdown comes first because it
// still walks the neighbours.
EPSession::~EPSession() {
  shutdown();
  userPeer_.reset();
  neighbors_.reset();
  factory_.reset();
  engine_.reset();
}

ZTResult EPSession::init() {
  if (!context_.controllers) return ZTError::eNullPointer;
  engine_.reset(new (std::nothrow) routing::rpc::RpcEngine(clock_));
  factory_.reset(new (std::nothrow) routing::rpc::EngineFactory());
  if (!engine_ || !factory_) return ZTError::eNoMemory;
  // Captures this and dereferences the engine and the factory when a neighbour's controller is
  // made, so the session must stay at one address and keep both for as long as neighbors_ may call
  // the maker.
  auto maker = [this](int32_t id, std::unique_ptr<IRpcPeerController>& out) {
    return context_.controllers(id, *engine_, *factory_, out);
  };
  neighbors_.reset(new (std::nothrow) NeighborMgr(context_.sessionId, maker, context_.scheduler, clock_));
  if (!neighbors_) return ZTError::eNoMemory;
  const int32_t userId = factory_->nextPeerId();
  // The engine takes ownership of the peer. A peer that could not be allocated arrives as null and
  // ends init with eNullPointer.
  ZTResult result = engine_->addPeer(factory_->createPeer(userId));
  if (result.isError()) return result;
  EnginePeer* peer = nullptr;
  // The result needs no check, since addPeer has just stored this id; the lookup only gets back a
  // borrowed pointer to the peer that was moved away.
  engine_->findPeer(userId, peer);
  userPeer_.reset(new (std::nothrow) routing::rpc::UserPeer(*peer));
  if (!userPeer_) return ZTError::eNoMemory;
  timers_.attach(context_.scheduler);
  // Slot 0 paces the resend check, slot 2 the statistics. The first statistics come after 300000
  // ms (five minutes), later ones every 3600000 ms (an hour).
  timers_.set(0, kResendCheckMs);
  timers_.set(2, kFirstStatsMs);
  return ZTError::eNoError;
}

// A neighbour's error does not cut the quantum short: the timers are still served and endQuantum
// still pairs with beginQuantum, and only then is the error returned. A result that is no error
// comes back as plain eNoError.
ZTResult EPSession::runQuantum() {
  if (context_.scheduler) context_.scheduler->beginQuantum();
  ZTResult result = neighbors_ ? neighbors_->runQuantum() : ZTResult(ZTError::eNoError);
  if (timers_.expired(0)) {
    resendRequests();
    timers_.set(0, kResendCheckMs);
  }
  if (timers_.expired(2)) {
    logStatistics();
    timers_.set(2, kStatsPeriodMs);
  }
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"runQuantum: a quantum of trouble abounds");
  if (context_.scheduler) context_.scheduler->endQuantum();
  return result.isError() ? result : ZTResult(ZTError::eNoError);
}

ZTResult EPSession::handleConnect(int32_t peerId, const ConnectProperties& request, const ConnectResponse& response) {
  return neighbors_ ? neighbors_->handleConnect(peerId, request, response) : ZTResult(ZTError::eNotFound);
}

ZTResult EPSession::handleDisconnect(int32_t peerId) {
  return neighbors_ ? neighbors_->handleDisconnect(peerId) : ZTResult(ZTError::eNotFound);
}

ZTResult EPSession::disconnectNeighbors() {
  if (neighbors_)
    for (const auto& entry : neighbors_->getNeighbors()) entry.second->disconnect();
  return ZTError::eNoError;
}

ZTResult EPSession::disconnectNeighbor(int32_t id) {
  EPNeighbor* neighbor = neighbors_ ? neighbors_->findNeighbor(id) : nullptr;
  if (!neighbor) return ZTError::eNotFound;
  neighbor->disconnect();
  return ZTError::eNoError;
}

// Runs from the destructor too, so it must cope with a second call and with a session whose init
// failed or never ran. Pending requests are forgotten without telling their callers.
ZTResult EPSession::shutdown() {
  disconnectNeighbors();
  pending_.clear();
  for (size_t slot = 0; slot < 3; ++slot) timers_.clear(slot);
  return ZTError::eNoError;
}

// The neighbour has to be created first: subscribing looks up its channels in the engine by name
// and gives eNotFound when they are not there yet.
ZTResult EPSession::addNeighbor(int32_t id, const MCSDefinition& definition) {
  if (!neighbors_) return ZTError::ePreconditionFailed;
  EPNeighbor* neighbor = nullptr;
  ZTResult result = neighbors_->createNeighbor(id, definition, neighbor);
  if (result.isError()) return result;
  neighbor->setIdleTimeout(idleTimeout_);
  for (int32_t number = kServiceChannel; number <= kLastClientChannel; ++number) {
    std::shared_ptr<routing::rpc::CarryState> carry;
    result = userPeer_->peer().subscribe(ChannelName{id, number}, carry);
    // Only the client channels 3 to 5 are opened here; the service channel 2 is merely subscribed
    // and waits for enableService.
    if (!result.isError() && number >= kFirstClientChannel) result = carry->open();
    if (result.isError()) return result;
  }
  return ZTError::eNoError;
}

ZTResult EPSession::reconnectNeighbor(int32_t id) {
  EPNeighbor* neighbor = neighbors_ ? neighbors_->findNeighbor(id) : nullptr;
  return neighbor ? neighbor->reconnect() : ZTResult(ZTError::eNotFound);
}

// Takes the user peer out of the neighbour's channels before the neighbour itself goes. Channels
// already missing are passed over, and an unknown id is a success.
ZTResult EPSession::removeNeighbor(int32_t id) {
  if (!neighbors_) return ZTError::eNoError;
  for (int32_t number = kServiceChannel; number <= kLastClientChannel; ++number) {
    routing::rpc::EngineChannel* channel = nullptr;
    if (!engine_->findChannel(ChannelName{id, number}, channel).isError()) channel->leaveById(userPeer_->getId());
  }
  neighbors_->removeNeighbor(id);
  return ZTError::eNoError;
}

ZTResult EPSession::getNeighborStatus(int32_t id, bool stable, int32_t& status, int32_t& lastResult) const {
  EPNeighbor* neighbor = neighbors_ ? neighbors_->findNeighbor(id) : nullptr;
  if (!neighbor) return ZTError::eNotFound;
  status = neighbor->getStatus(stable);
  // For a neighbour that is up or was closed for idleness the stored result is not consulted, so
  // an error kept from earlier does not show beside a healthy status.
  lastResult = status == RpcNeighborStatus::eUp || status == RpcNeighborStatus::eIdleClosed
                   ? static_cast<int32_t>(ZTError::eNoError)
                   : neighbor->getLastResult();
  return ZTError::eNoError;
}

ZTResult EPSession::getNeighborServiceName(int32_t id, ZTString& out) const {
  EPNeighbor* neighbor = neighbors_ ? neighbors_->findNeighbor(id) : nullptr;
  if (!neighbor) return ZTError::eNotFound;
  out = neighbor->getServiceName();
  return ZTError::eNoError;
}

// The serving mark and the open channel come before the connection is woken, so requests arriving
// on it find the channel ready. Both stay in place when the reconnect fails.
ZTResult EPSession::enableService(int32_t id) {
  EPNeighbor* neighbor = neighbors_ ? neighbors_->findNeighbor(id) : nullptr;
  if (!neighbor) return ZTError::eNotFound;
  neighbor->setServing();
  userPeer_->openChannel(ChannelName{id, kServiceChannel});
  return activateConnection(*neighbor);
}

ZTResult EPSession::disableService(int32_t id) {
  EPNeighbor* neighbor = neighbors_ ? neighbors_->findNeighbor(id) : nullptr;
  if (!neighbor) return ZTError::eNotFound;
  neighbor->clearServing();
  userPeer_->closeChannel(ChannelName{id, kServiceChannel});
  return ZTError::eNoError;
}

// Acts only on a connection closed for idleness. In any other state, down included, it reports
// success, and push goes on to queue the message.
ZTResult EPSession::activateConnection(EPNeighbor& neighbor) {
  if (neighbor.getStatus(false) != RpcNeighborStatus::eIdleClosed) return ZTError::eNoError;
  logging::logLevel(ZTLogLevel::eInfo, tag_,
                    u"_activateConnection: activating idle connection of neighbor %d with connectivity %d",
                    neighbor.getId(), neighbor.getConnectivity());
  return neighbor.reconnect();
}

ZTResult EPSession::push(const ChannelName& channel, const MessagePtr& message) {
  EPNeighbor* neighbor = neighbors_ ? neighbors_->findNeighbor(channel.author) : nullptr;
  if (!neighbor) return ZTError::eNotFound;
  // Only channels at or above the threshold wake a connection. With the initial threshold of 4, a
  // push on channel 4 or 5 does, while one on 3, or a response on 2, is queued without touching
  // the connection. A failed wake-up returns before anything is queued.
  if (channel.channel >= idleThreshold_) {
    neighbor->setIdleTimeout(idleTimeout_);
    ZTResult woken = activateConnection(*neighbor);
    if (woken.isError()) return woken;
  }
  return userPeer_->push(channel, message);
}

ZTResult EPSession::pushRequest(const ChannelName& channel, const std::shared_ptr<RpcRequestMessage>& message,
                                TrackingPair tracking) {
  if (!message || message->getType() != 1 || channel.channel < kFirstClientChannel ||
      channel.channel > kLastClientChannel)
    return ZTError::eVerifyFailed;
  if (tracking.tracked()) {
    PendingRequest entry{channel, message, tracking, 0, 0};
    const int32_t timeout = message->getHeader().getTimeout();
    // Must read the caller's full time-out before the header is overwritten with the interval
    // below. A time-out of 0 leaves expiresAt at 0, so the request stays pending until answered or
    // cancelled.
    if (timeout != 0) entry.expiresAt = nowMicros() + int64_t{timeout} * kMicrosPerSecond;
    // The first interval is capped by the time-out: 5 s with a time-out of 30 gives 5, 10 s with a
    // time-out of 4 gives 4, and with time-out 0 the initial interval stands.
    const int32_t interval = timeout == 0 || tracking.initialInterval < timeout ? tracking.initialInterval : timeout;
    message->getHeader().setTimeout(interval);
    entry.resendAt = nowMicros() + int64_t{interval} * kMicrosPerSecond;
    // Stored before the push, because queueing may call listeners at once. A request with an id
    // already pending replaces the older entry.
    pending_[message->getId()] = std::move(entry);
  }
  ZTResult result = push(channel, message);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"pushRequest: failed to push message %d on channel %d:%d",
                       message->getId(), channel.author, channel.channel);
  return result;
}

void EPSession::cancelRequest(int32_t requestId) {
  auto at = pending_.find(requestId);
  if (at == pending_.end()) return;
  // The engine discards a queued copy only when the message's timestamp is later than the second
  // it was queued in. The extra second covers a request cancelled in that same second: queued at
  // 100 and touched at 101, it goes.
  at->second.message->touchAt(engine_->nowSeconds() + 1);
  pending_.erase(at);
}

// Responses get no pending entry, so a failed push is logged and returned but not repeated from
// here.
ZTResult EPSession::pushResponse(const ChannelName& channel, const MessagePtr& message) {
  if (!message || message->getType() != 2 || channel.channel != kServiceChannel) return ZTError::eVerifyFailed;
  ZTResult result = push(channel, message);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"pushResponse: failed to push message %d on channel %d:%d",
                       message->getId(), channel.author, channel.channel);
  return result;
}

void EPSession::resendRequests() {
  const int64_t now = nowMicros();
  for (auto at = pending_.begin(); at != pending_.end();) {
    PendingRequest& entry = at->second;
    const int64_t left = entry.expiresAt ? entry.expiresAt - now : INT64_MAX;
    // Intervals are whole seconds, so with less than one second left the next would round down to
    // 0; the request is given up instead. erase already yields the next entry, hence the continue
    // past the increment.
    if (entry.expiresAt && left < kMicrosPerSecond) {
      at = pending_.erase(at);
      continue;
    }
    if (entry.resendAt <= now) {
      RpcHeader& header = entry.message->getHeader();
      // Doubles the last interval, held in the header, then caps it by maxInterval and by the time
      // left. With time-out 30, first interval 5 and maximum 20, resends fall at 5 s (next in 10)
      // and 15 s (20 cut to the 15 left); at 30 s the entry is erased.
      int64_t interval = std::min<int64_t>(entry.tracking.maxInterval, int64_t{header.getTimeout()} * 2);
      if (entry.expiresAt) interval = std::min(interval, left / kMicrosPerSecond);
      header.setTimeout(static_cast<int32_t>(interval));
      // Has to precede the push. Queued copies share this one message, so the new timestamp marks
      // the earlier copy as overtaken, while the copy queued now, in the same second, does not
      // count as older and stays.
      entry.message->touchAt(engine_->nowSeconds());
      entry.resendAt = now + interval * kMicrosPerSecond;
      // A failure is only logged: the entry already has its next resendAt and is tried again then.
      ZTResult result = push(entry.channel, entry.message);
      if (result.isError())
        logging::logResult(result, ZTLogLevel::eWarning, tag_,
                           u"_resendRequests: failed to resend request %d on channel %d:%d", at->first,
                           entry.channel.author, entry.channel.channel);
    }
    ++at;
  }
}

ZTResult EPSession::pullMessages(const ChannelName& channel, MessageList& out) {
  MessageList pulled;
  ZTResult pullResult = userPeer_->pull(channel, pulled);
  if (pullResult.isError())
    logging::logResult(pullResult, ZTLogLevel::eError, tag_,
                       u"pullMessages: encountered an error pulling on channel %d:%d", channel.author, channel.channel);
  // Runs even after a failed pull, so messages moved out before the error still reach the caller.
  for (MessagePtr& message : pulled) {
    if (message->getType() == 1) {
      out.push_back(std::move(message));
    } else if (message->getType() == 2) {
      const auto& header = static_cast<const RpcResponseHeader&>(message->getHeader());
      // Must stand before the erase: with the entry gone, resendRequests would have nothing left
      // to send again.
      if (rpcErrorClass(header.rpcError) == 8100) continue;
      // Erasing an id that is not pending does nothing, so responses to untracked requests are
      // passed on as well.
      pending_.erase(message->getId());
      out.push_back(std::move(message));
    } else {
      logging::logLevel(ZTLogLevel::eWarning, tag_, u"pullMessages: received an invalid message %d with type %d",
                        message->getId(), message->getType());
    }
  }
  return pullResult;
}

// The stored time-out serves neighbours added later; those already present are updated here. The
// threshold is read at each push and needs no passing on.
void EPSession::setIdleParameters(int32_t threshold, int32_t timeout) {
  idleThreshold_ = threshold;
  idleTimeout_ = timeout;
  if (neighbors_)
    for (const auto& entry : neighbors_->getNeighbors()) entry.second->setIdleTimeout(timeout);
}

void EPSession::logChannel(int32_t neighbourId, int32_t peerId, const ChannelName& name,
                           const CarryStats& stats) const {
  logging::logLevel(ZTLogLevel::eInfo, tag_,
                    u"[neighId=%d peerId=%d chuu=%d:%d] routed=%I64d, delivered=%I64d, resubmitted=%I64d, "
                    u"dropped=%I64d queued=%I64d/%f",
                    neighbourId, peerId, name.author, name.channel, static_cast<int64_t>(stats.routed),
                    static_cast<int64_t>(stats.delivered), static_cast<int64_t>(stats.resubmitted),
                    static_cast<int64_t>(stats.dropped), static_cast<int64_t>(stats.queued),
                    static_cast<double>(stats.average));
}

// Writes two lines per channel, first the user peer's side and then the network peer's, so a queue
// building up can be placed on one side. A side without a subscription is logged as zeros.
void EPSession::logStatistics() const {
  if (!neighbors_ || !userPeer_) return;
  for (const auto& entry : neighbors_->getNeighbors()) {
    const int32_t networkId = entry.second->getPeerId();
    EnginePeer* network = nullptr;
    engine_->findPeer(networkId, network);
    for (int32_t number = kServiceChannel; number <= kLastClientChannel; ++number) {
      const ChannelName name{entry.first, number};
      CarryStats stats;
      userPeer_->getStats(name, stats);
      logChannel(entry.first, userPeer_->getId(), name, stats);
      auto carry = network ? network->findCarry(name) : nullptr;
      logChannel(entry.first, networkId, name, carry ? carry->stats() : CarryStats());
    }
  }
}

}  // namespace comm::session::rpc
