/*
 * Turns completed connect attempts into carried channels: each server that answers gets a peer
 * entry, a route and a link, and the router's verdict on it decides how many of its channels flow.
 * handleConnect drives that path through connectServer and then reports the answer to the router.
 * The router calls back into the same object to copy or cut carries when the active server
 * changes, so both share the server table. Channel work goes through the host's channel carry
 * interface, fetched anew for each operation because it may be absent. init has to succeed before
 * anything else is called.
 */
#include "session/mcast/ConnectionMgr.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::mcast {

namespace {

// The endpoint's entity type, which decides what counts as a sensing channel.
constexpr int32_t kLocalEntityType = EntityType::eEp;

// The answering server, or the one asked when a failed attempt got no answer.
int32_t serverOf(const ConnectProperties& request, const ConnectResponse& response) {
  // 0 is what a ConnectResponse starts with, so it counts as no answer.
  return response.serverId != 0 ? response.serverId : request.serverId;
}

// Keeps the earliest failure of a loop that goes on after errors; later failures and successes
// leave it alone.
void keepFirst(ZTResult& first, const ZTResult& next) {
  if (!first.isError() && next.isError()) first = next;
}

}  // namespace

// The router receives a reference to this object, so it is built in the body, once the tables
// exist. A failed allocation leaves router_ null, which init reports.
ConnectionMgr::ConnectionMgr(IConnectionMgrHost& host)
    : host_(host), tag_(logging::SessionTag(host.sessionId(), u"ConnectionMgr::")) {
  router_.reset(new (std::nothrow) EPConnectionRouter(host, *this));
}

// The listener goes first so that no event reaches a half-destroyed object. The router is reset by
// hand because it refers back here as its carrier: declared ahead of the tables, it would
// otherwise outlive them.
ConnectionMgr::~ConnectionMgr() {
  if (registered_ && host_.eventMgr()) host_.eventMgr()->removeListener(this);
  router_.reset();
}

ZTResult ConnectionMgr::init() {
  IEventMgr* events = host_.eventMgr();
  if (!events || !router_) return ZTError::eNoMemory;
  events->addListener(this, EventType::eChannelBlock);
  // Set before the router's init, so the destructor unregisters even when that init fails.
  registered_ = true;
  ZTResult result = router_->init();
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, tag_, u"init: failed to initialize router");
  return result;
}

// Uses router_ unchecked, like the calls below, and so relies on init having succeeded. A routing
// failure does not reach the caller.
ZTResult ConnectionMgr::runQuantum() {
  router_->runQuantum();
  return ZTError::eNoError;
}

// Channel block events pass without action and null entries are skipped; only other types leave a
// warning.
void ConnectionMgr::handleEvents(const EventList& events) {
  for (const auto& event : events)
    if (event && event->type() != EventType::eChannelBlock)
      logging::logLevel(ZTLogLevel::eWarning, tag_, u"handleEvents: received an unexpected event of type %d",
                        event->type());
}

ZTResult ConnectionMgr::getConnectivity(int32_t participantId, int32_t& state) {
  return router_->getRouteState(participantId, state);
}

// Writes `result` only on failure, so callers must hand in a value that is already a success.
IChannelCarry* ConnectionMgr::carry(ZTResult& result) {
  IChannelCarry* channels = host_.channelCarry();
  if (!channels) result = ZTError::eNoMemory;
  return channels;
}

// A null return always comes with an error in `result`, either the missing interface or the failed
// listing; callers need to test only the pointer.
IChannelCarry* ConnectionMgr::peerChannels(int32_t peerId, std::vector<ChannelElement>& out, ZTResult& result) {
  IChannelCarry* channels = carry(result);
  if (channels) result = channels->getPeerChannels(peerId, out);
  return result.isError() ? nullptr : channels;
}

// The pointer leads into the table itself. Inserting other entries does not invalidate it, but
// erasing the entry would.
const ConnectionMgr::PeerEntry* ConnectionMgr::findPeer(int32_t participantId) const {
  auto at = servers_.find(participantId);
  if (at != servers_.end()) return &at->second;
  at = peers_.find(participantId);
  return at != peers_.end() ? &at->second : nullptr;
}

// Codes up to 2000 count as success, anything above as failure: 2000 runs connectServer, 2022
// skips it and becomes the return value. A local processing failure takes precedence over the
// server's code in what is returned.
ZTResult ConnectionMgr::handleConnect(const ConnectProperties& request, const ConnectResponse& response) {
  const int32_t server = serverOf(request, response);
  ZTResult result = ZTError::eNoError;
  if (response.result <= ZTError::eNoError) {
    result = connectServer(request, response);
    if (result.isError())
      logging::logResult(result, ZTLogLevel::eError, tag_, u"handleConnect: processing failed for server %d", server);
  }
  // Must follow connectServer, whose addRouteNeighbor creates the route entry that a success
  // report looks up. The router gets the server's own code, not the outcome of the local steps.
  router_->notifyConnectResult(server, response.result);
  if (result.isError()) return result;
  return response.result > ZTError::eNoError ? ZTResult(response.result) : ZTResult(ZTError::eNoError);
}

// Runs the steps of a new connection in order and stops at the first essential failure; steps
// already done are not undone. Joining the server group and recording the server time are not
// essential: their failures are logged and the connection carries on.
ZTResult ConnectionMgr::connectServer(const ConnectProperties& request, const ConnectResponse& response) {
  const int32_t server = serverOf(request, response);
  int32_t peerId = 0;
  ZTResult result = host_.getPeerOfParticipant(server, peerId);
  if (result.isError()) return result;
  // Overwrites an entry left from an earlier connection, so a forgotten server becomes connected
  // again with its current peer id.
  servers_[server] = PeerEntry{peerId, PeerState::eConnected};
  result = router_->addRouteNeighbor(server);
  if (result.isError()) return result;
  result = host_.registerSource(server);
  if (result.isError()) return result;
  ZTResult step = host_.addConnectedServer(server);
  if (step.isError())
    logging::logResult(step, ZTLogLevel::eWarning, tag_, u"handleConnect: failed to add server %d to its group",
                       server);
  step = host_.recordServerTime(server, response.serverValue);
  if (step.isError())
    logging::logResult(step, ZTLogLevel::eWarning, tag_, u"handleConnect: failed to record the time of server %d",
                       server);
  IChannelCarry* channels = carry(result);
  if (!channels) return result;
  // Pairs the endpoint's channel, as sent in the request, with the server's channel, whose author
  // is the server and whose number came in the response.
  const ServerLink link{
      server, peerId, {request.channelAuthor, request.channelNumber}, {server, response.channelValue}};
  result = channels->connectPeer(link);
  if (result.isError()) return result;
  // Preset because getRouteState leaves the value untouched for an unknown server; eInvalid then
  // leads to the sensing-only branch.
  int32_t connectivity = RouteState::eInvalid;
  router_->getRouteState(server, connectivity);
  // Relies on the route added above. The active server gets all its infrastructure channels; a
  // standby one gets just the sensing part, which keeps it observable without doubling the rest.
  result =
      connectivity == RouteState::eActive ? carryInfraChannels(server, peerId) : carrySensingChannels(server, peerId);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u" handleConnect: failed to carry sensing/infrastructure channels");
  return result;
}

// Narrows the server's infrastructure list to two groups: any author's channel numbered from
// kFirstSensingNumber up, and the server's own channels that count as sensing for an endpoint. A
// lower-numbered sensing channel of another author is left out.
ZTResult ConnectionMgr::carrySensingChannels(int32_t serverId, int32_t peerId) {
  ChannelIdList infra;
  ZTResult result = host_.getInfraChannels(serverId, infra);
  if (result.isError()) return result;
  IChannelCarry* channels = carry(result);
  if (!channels) return result;
  ChannelIdList sensing;
  for (const auto& channel : infra)
    if (channel.channel >= kFirstSensingNumber ||
        (channel.author == serverId && isSensingChannel(kLocalEntityType, channel.channel)))
      sensing.push_back(channel);
  return channels->carryUnblock(peerId, sensing);
}

// Unlike the sensing variant, passes the host's list on unfiltered.
ZTResult ConnectionMgr::carryInfraChannels(int32_t serverId, int32_t peerId) {
  ChannelIdList infra;
  ZTResult result = host_.getInfraChannels(serverId, infra);
  if (result.isError()) return result;
  IChannelCarry* channels = carry(result);
  return channels ? channels->carryUnblock(peerId, infra) : result;
}

// Marks the entry instead of erasing it, in whichever table holds it. The peer id stays available
// to findPeer, and isPeerKnown still answers eYes. An unknown participant is no error.
ZTResult ConnectionMgr::forgetPeer(int32_t participantId) {
  for (PeerTable* table : {&servers_, &peers_}) {
    auto at = table->find(participantId);
    if (at != table->end()) at->second.state = PeerState::eForgotten;
  }
  return ZTError::eNoError;
}

// Answers with a status code, not an error, so callers compare getCode() with eYes; isError()
// would not tell the two answers apart.
ZTResult ConnectionMgr::isPeerKnown(int32_t participantId) {
  return findPeer(participantId) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult ConnectionMgr::isPeerActive(int32_t participantId) {
  const PeerEntry* entry = findPeer(participantId);
  if (!entry) return ZTError::eNotFound;
  return entry->state == PeerState::eActive ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult ConnectionMgr::activateChannel(const types::ChannelUUId& channel, int32_t mode, bool advertise,
                                        const IdSet* list1, const IdSet* list2) {
  ZTResult result = ZTError::eNoError;
  IChannelCarry* channels = carry(result);
  if (!channels) return result;
  const ChannelElement element(channel, mode, list1, list2);
  result = channels->activateChannel(element);
  // A channel is advertised only once its activation has succeeded.
  if (result.isError() || !advertise) return result;
  return channels->advertise(element);
}

ZTResult ConnectionMgr::subscribeChannel(const types::ChannelUUId& channel, int32_t mode) {
  ZTResult result = ZTError::eNoError;
  IChannelCarry* channels = carry(result);
  return channels ? channels->subscribe(channel, mode) : result;
}

// Both id lists are ignored here.
ZTResult ConnectionMgr::setupChannel(const types::ChannelUUId& channel, int32_t mode, const IdSet*, const IdSet*) {
  // The channel state's own set-up step has nothing to do on an endpoint.
  return subscribeChannel(channel, mode);
}

// Blocks on every server in the table, standby ones included, and does not stop at a peer that
// fails. Such failures are logged, yet the answer is 2000; the caller sees an error only when no
// server is listed or the carry interface is missing.
ZTResult ConnectionMgr::blockChannel(const types::ChannelUUId& channel) {
  if (servers_.empty()) return ZTError::eNotFound;
  ZTResult result = ZTError::eNoError;
  IChannelCarry* channels = carry(result);
  if (!channels) return result;
  ZTResult first = ZTError::eNoError;
  for (const auto& entry : servers_) keepFirst(first, channels->carryBlock(entry.second.peerId, channel));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_,
                       u"_EP_blockChannel(): failed to block channel %d:%d on one or more peers", channel.author,
                       channel.channel);
  return ZTError::eNoError;
}

// Not the mirror of blockChannel: the channel is opened on the active route alone, so it does not
// arrive over several servers at once. As there, a failed carry call is logged and 2000 returned.
ZTResult ConnectionMgr::unblockChannel(const types::ChannelUUId& channel) {
  if (servers_.empty()) return ZTError::eNotFound;
  IdSet neighbors;
  ZTResult result = router_->getRouteNeighborsForChuu(channel.author, channel.channel, neighbors);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"_EP_unblockChannel: failed to find routable neighbors for channel %d:%d", channel.author,
                       channel.channel);
    return result;
  }
  if (neighbors.empty()) return ZTError::eNotFound;
  // The router adds at most one id, the active server, so the first one is the whole answer.
  const int32_t lowest = *neighbors.begin();
  auto at = servers_.find(lowest);
  if (at == servers_.end()) {
    logging::logLevel(ZTLogLevel::eError, tag_, u"_EP_unblockChannel: no connection found for neighbor %d", lowest);
    return ZTError::eNotFound;
  }
  IChannelCarry* channels = carry(result);
  if (!channels) return result;
  result = channels->carryUnblock(at->second.peerId, channel);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"_EP_unblockChannel(): failed to unblock channel %d:%d on one or more peers", channel.author,
                       channel.channel);
  return ZTError::eNoError;
}

// Makes the destination carry what the source carries now, used when the active route moves. It
// only reads the source, so it has to run before the source's channels are blocked. A failure on
// one channel does not stop the others; the first one is returned.
ZTResult ConnectionMgr::duplicateNeighborCarryState(int32_t destination, int32_t source) {
  const PeerEntry* to = findPeer(destination);
  const PeerEntry* from = findPeer(source);
  if (!to || !from) {
    logging::logLevel(ZTLogLevel::eError, tag_,
                      u"duplicateNeighborCarryState: one or both peers not found (dst=%d src=%d)", to ? to->peerId : 0,
                      from ? from->peerId : 0);
    return ZTError::eNotFound;
  }
  std::vector<ChannelElement> carried;
  ZTResult result = ZTError::eNoError;
  IChannelCarry* channels = peerChannels(from->peerId, carried, result);
  if (!channels) return result;
  ZTResult first = ZTError::eNoError;
  for (const auto& element : carried) {
    const types::ChannelUUId channel = element.channel();
    // Sensing channels are left as they are on both peers, since a standby server carries them
    // too.
    if (isSensingChannel(kLocalEntityType, channel.channel) || channel.channel >= kFirstSensingNumber) continue;
    if (isInfrastructureChannel(channel.channel)) {
      // The destination's own copy of the infrastructure channel, not the source's.
      keepFirst(first, channels->carryUnblock(to->peerId, {destination, channel.channel}));
      continue;
    }
    bool blocked = false;
    int32_t mode = CarryMode::eNone;
    ZTResult step = channels->isCarryBlocked(from->peerId, channel, blocked);
    if (!step.isError()) step = channels->getCarryMode(from->peerId, channel, mode);
    if (step.isError()) {
      keepFirst(first, step);
      continue;
    }
    // A pending change outranks the present state. Blocked with mode 2 (unblock pending) gives an
    // unblock; blocked with mode 0 gives a block; not blocked with mode 1 gives a block as well.
    const bool block = mode == CarryMode::eBlock || (blocked && mode != CarryMode::eUnblock);
    keepFirst(first, block ? channels->carryBlock(to->peerId, channel) : channels->carryUnblock(to->peerId, channel));
  }
  return first;
}

// Collects every channel on the peer's link that fails the keep test and blocks them in one call.
// `missingText` must be a format with exactly one %d, which receives the participant id.
ZTResult ConnectionMgr::blockAllExcept(int32_t participantId, bool keepInfra, const char16_t* missingText) {
  const PeerEntry* entry = findPeer(participantId);
  if (!entry) {
    logging::logLevel(ZTLogLevel::eError, tag_, missingText, participantId);
    return ZTError::eNotFound;
  }
  std::vector<ChannelElement> carried;
  ZTResult result = ZTError::eNoError;
  IChannelCarry* channels = peerChannels(entry->peerId, carried, result);
  if (!channels) return result;
  ChannelIdList blocked;
  for (const auto& element : carried) {
    const int32_t number = element.channelNumber;
    // The two tests differ in more than infrastructure: with keepInfra, numbers from
    // kFirstSensingNumber up are kept outright; without it, isSensingChannel alone decides.
    const bool keep = keepInfra ? (isInfrastructureChannel(number) || number >= kFirstSensingNumber)
                                : isSensingChannel(kLocalEntityType, number);
    if (!keep) blocked.push_back(element.channel());
  }
  // With nothing to block, the carry interface is not called and the result is success.
  return blocked.empty() ? ZTResult(ZTError::eNoError) : channels->carryBlock(entry->peerId, blocked);
}

ZTResult ConnectionMgr::blockAllExceptInfraChans(int32_t participantId) {
  return blockAllExcept(participantId, true, u"blockAllExceptInfraChans: no peer found for participant %d");
}

ZTResult ConnectionMgr::blockAllExceptSensingChans(int32_t participantId) {
  return blockAllExcept(participantId, false, u"blockAllExceptSensingChans: no peer found for participant %d");
}

// Appends behind whatever `out` already holds. The moved-from pointers are then cleared away, so a
// second call adds nothing.
ZTResult ConnectionMgr::drainPending(std::deque<std::shared_ptr<const Event>>& out) {
  for (auto& entry : pending_) out.push_back(std::move(entry));
  pending_.clear();
  return ZTError::eNoError;
}

}  // namespace comm::session::mcast
