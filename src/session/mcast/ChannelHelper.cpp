/*
 * Ties the session's channel state to the routing engine: it caches one record per channel,
 * creates engine channels from such records and keeps one helper per neighbor for blocking and
 * unblocking. Records arrive from state view changes, local activations and neighbors'
 * advertisements given to route, and all pass through cacheDefinitive, where the first one for an
 * id wins. A carry request for an unknown channel waits in a queue until a view change brings the
 * record. init must succeed first, since later calls use the core unchecked.
 */
#include "session/mcast/ChannelHelper.h"

#include <atomic>
#include <new>

#include "comm/logging/CommLog.h"
#include "session/dstate/StateEvents.h"

namespace comm::session::mcast {

namespace {

std::atomic<int32_t> gDstateDebugLevel{0};

// Called from the constructor's initialisers, before init can refuse a null core; such a core
// gives session id 0.
std::shared_ptr<logging::deprecated::MCLogTag> channelHelperTag(IChannelSessionCore* core, const char16_t* text) {
  const logging::SessionTag tag(core ? core->sessionId() : 0, text);
  return std::make_shared<logging::deprecated::MCLogTag>(tag.text());
}

// Groups 1 (the servers) joins every list that is not empty.
void withServers(IdSet& list) {
  // An empty list has to stay empty: prepareParams then asks for no access list, and CarryState
  // lets everyone through where the list is missing. With group 1 put in, the same list would
  // admit the servers only. A list {7} becomes {1, 7}.
  if (!list.empty()) list.insert(1);
}

}  // namespace

int32_t dstateDebugLevel() { return gDstateDebugLevel.load(std::memory_order_relaxed); }
void setDstateDebugLevel(int32_t level) { gDstateDebugLevel.store(level, std::memory_order_relaxed); }

// The mode is the row index; rows 0 and 4 are never read, since those modes are refused. Mode 5
// gives d0 = 1 and d1 = 0, so CarryState tests pushes against the second list and, relays aside,
// lets only the channel's author receive. On a refusal params stays untouched.
ZTResult flagsForMode(int32_t mode, routing::mcast::ChannelParams& params) {
  static constexpr uint8_t kFlags[7][4] = {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 0, 0}, {0, 1, 0, 1},
                                           {0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
  if (mode < 1 || mode > 6 || mode == 4) return ZTError::eBadParameter;
  params.d0 = kFlags[mode][0];
  params.d1 = kFlags[mode][1];
  params.d2 = kFlags[mode][2];
  params.d3 = kFlags[mode][3];
  return ZTError::eNoError;
}

// 999 passes whatever isSystemChannel says of it; advertise refuses the other system channels.
bool isAdvertisableChannel(int32_t number) { return number == 999 || !isSystemChannel(number); }

ChannelHelper::ChannelHelper(IChannelSessionCore* core, ChannelStateHelper& state)
    : core_(core),
      state_(state),
      engine_(state.stats(), channelHelperTag(core, u"ChannelHelper/")),
      opTag_(channelHelperTag(core, u"ChannelHelper::")),
      outTag_(channelHelperTag(core, u"ChannelHelper/")) {}

ChannelHelper::~ChannelHelper() {
  // Each flag is set only after its registration was made, so a helper whose init stopped halfway
  // undoes just what was done. The core and the state must still exist here.
  if (listening_ && core_ && core_->eventMgr()) core_->eventMgr()->removeListener(this);
  if (registered_) state_.unregisterListener(this);
  // The helpers take their collections out of the engine, which outlives them.
  peers_.clear();
}

ZTResult ChannelHelper::init() {
  if (!core_) return ZTError::eNotInitialized;
  ZTResult r = state_.registerListener(this);
  if (r.isError()) return r;
  registered_ = true;
  if (IEventMgr* events = core_->eventMgr()) {
    events->addListener(this, EventType::eChannelNotify | EventType::eChannelBlock);
    listening_ = true;
  }
  const auto target = core_->createNotifyTarget();
  if (!target) return ZTError::eNoMemory;
  engine_.net().addForward(target);
  return ZTError::eNoError;
}

// Members of group 3, less the excluded groups, may create shared channels. Until this has
// succeeded, validateAdvertisement turns down shared channels advertised by anyone but their
// author.
ZTResult ChannelHelper::activate() {
  sharedAcl_ = core_->getAclExcluding(IdSet{3});
  return sharedAcl_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

ZTResult ChannelHelper::runQuantum() {
  const ZTResult r = engine_.process();
  if (r.isError()) logging::logResult(r, ZTLogLevel::eError, *opTag_, u"runQuantum: failed to process P2P channels");
  return r;
}

ZTResult ChannelHelper::advertise(const ChannelElement& channel) {
  if (!isAdvertisableChannel(channel.channelNumber)) return ZTError::eBadParameter;
  if (state_.hasChannel(channel.channel())) return ZTError::eNoError;
  const ZTResult r = state_.addLocalElement(channel);
  return r.getCode() == ZTError::eExists ? ZTResult(ZTError::eNoError) : r;
}

// A channel is activated on the user peer of its author, which must be local; mode 6 takes the
// primary peer instead, whoever the author is. The record is cached before the test for an earlier
// activation, so a repeated call still makes sure that it is there.
ZTResult ChannelHelper::activate(const ChannelElement& channel) {
  UserPool* pool = core_->userPool();
  if (!pool) return ZTError::eNotInitialized;
  UserPeer* peer = nullptr;
  if (channel.mode == 6) {
    peer = pool->primaryUserPeer();
  } else if (pool->getUserPeer(channel.author, peer).isError()) {
    peer = nullptr;
  }
  if (!peer) {
    logging::logLevel(ZTLogLevel::eError, *opTag_, u"activate: local participant %d is not the author of channel %d:%d",
                      core_->participantId(), channel.author, channel.channelNumber);
    return ZTError::eBadParameter;
  }
  ZTResult r = cacheChannel(channel);
  if (r.isError()) return r;
  if (peer->isActivated(channel.channel())) return ZTError::eNoError;
  routing::mcast::ChannelParams params;
  r = flagsForMode(channel.mode, params);
  if (!r.isError()) {
    prepareParams(channel, params);
    // Shared channels have no single root on an endpoint; they are only known.
    if (channel.mode != 6) r = peer->activate(channel.channel(), params);
  }
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u"activate: failed to activate channel %d:%d", channel.author,
                       channel.channelNumber);
  return r;
}

// Passes on the mode's flags only; activate and create also look up the access lists, this does
// not. A call for a channel already subscribed succeeds without doing anything.
ZTResult ChannelHelper::subscribe(const ChannelElement& channel) {
  UserPool* pool = core_->userPool();
  UserPeer* peer = pool ? pool->primaryUserPeer() : nullptr;
  if (!peer) return ZTError::eNotInitialized;
  if (peer->isSubscribed(channel.channel())) return ZTError::eNoError;
  routing::mcast::ChannelParams params;
  ZTResult r = flagsForMode(channel.mode, params);
  if (!r.isError()) r = peer->subscribe(channel.channel(), params);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u" subscribe: subscribe failed for channel %d:%d",
                       channel.author, channel.channelNumber);
  return r;
}

ZTResult ChannelHelper::create(const ChannelElement& channel) {
  if (core_->engineHasChannel(channel.channel())) return ZTError::eNoError;
  UserPool* pool = core_->userPool();
  UserPeer* peer = pool ? pool->primaryUserPeer() : nullptr;
  routing::mcast::ChannelParams params;
  ZTResult r = peer ? flagsForMode(channel.mode, params) : ZTResult(ZTError::eNotInitialized);
  if (!r.isError()) {
    prepareParams(channel, params);
    r = peer->createChannel(channel.channel(), params);
  }
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u"create: failed to create channel %d:%d", channel.author,
                       channel.channelNumber);
  return r;
}

// Picks the lists that count for the mode: the second alone for 5, both for 6, the first alone for
// the rest. Mode 5 with list1 {7} and list2 {9} gives an empty first and {1, 9} as second.
void ChannelHelper::getACLs(const ChannelElement& channel, IdSet& first, IdSet& second) const {
  first.clear();
  second.clear();
  if (channel.mode != 5 && channel.list1) first = *channel.list1;
  if ((channel.mode == 5 || channel.mode == 6) && channel.list2) second = *channel.list2;
  withServers(first);
  withServers(second);
}

void ChannelHelper::prepareParams(const ChannelElement& channel, routing::mcast::ChannelParams& params) {
  // Pointers left by an earlier use go first, so an empty list ends as null and not as an old
  // list.
  params.first.reset();
  params.second.reset();
  IdSet first;
  IdSet second;
  getACLs(channel, first, second);
  if (!first.empty()) params.first = core_->getAclExcluding(first);
  if (!second.empty()) params.second = core_->getAclExcluding(second);
}

ZTResult ChannelHelper::cacheChannel(const ChannelElement& channel) {
  // The cache shares ownership of its records, while the caller's element may be a temporary, as
  // it is in route.
  std::shared_ptr<ChannelElement> copy(new (std::nothrow) ChannelElement(channel));
  if (!copy) return ZTError::eNoMemory;
  return cacheDefinitive(copy);
}

ZTResult ChannelHelper::cacheDefinitive(const std::shared_ptr<ChannelElement>& channel) {
  if (!channel) return ZTError::ePreconditionFailed;
  const types::ChannelUUId id = channel->channel();
  // The first record stays. Later ones for the same id are ignored, whatever mode or lists they
  // bring, and post no second event.
  if (cache_.count(id) != 0) return ZTError::eNoError;
  cache_[id] = channel;
  IEventMgr* events = core_->eventMgr();
  std::shared_ptr<const Event> event(new (std::nothrow) ChannelNotifyEvent(*channel, 0));
  // The record is in the cache by now, so a missing event manager or event is no failure.
  if (!events || !event) return ZTError::eNoError;
  return events->postEvent(event);
}

ZTResult ChannelHelper::findCached(const types::ChannelUUId& channel, std::shared_ptr<ChannelElement>& out) const {
  auto at = cache_.find(channel);
  out = at == cache_.end() ? nullptr : at->second;
  return out ? ZTError::eNoError : ZTError::eNotFound;
}

void ChannelHelper::handleViewChange(int32_t, const ChannelStateHelper::View& view,
                                     const dstate::KeySet<ChannelElement>& keys) {
  // A key the view no longer holds is passed over, and its record stays cached. The queue comes
  // second because it serves only requests whose channel is in the cache.
  for (const int64_t key : keys)
    if (const std::shared_ptr<ChannelElement> element = view.find(key)) cacheDefinitive(element);
  processCarryQueue();
}

ZTResult ChannelHelper::carryBlock(int32_t neighborId, const types::ChannelUUId& channel) {
  return carryLogged(neighborId, channel, CarryKind::eBlock);
}

ZTResult ChannelHelper::carryUnblock(int32_t neighborId, const types::ChannelUUId& channel) {
  return carryLogged(neighborId, channel, CarryKind::eUnblock);
}

ZTResult ChannelHelper::carryLogged(int32_t neighborId, const types::ChannelUUId& channel, int32_t kind) {
  const ZTResult r = carry(neighborId, channel, kind);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_,
                       kind == CarryKind::eBlock ? u"carryBlock: failed to carry channel %d:%d for peer %d"
                                                 : u"carryUnblock: failed to carry channel %d:%d for peer %d",
                       channel.author, channel.channel, neighborId);
  return r;
}

// Takes the record from the cache, else builds it for an infrastructure channel, else queues the
// request. A queued request answers eNoError although nothing has been blocked or unblocked yet,
// and neither its neighbor nor its kind has been checked.
ZTResult ChannelHelper::carry(int32_t neighborId, const types::ChannelUUId& channel, int32_t kind) {
  std::shared_ptr<ChannelElement> cached;
  ChannelElement built;
  const ChannelElement* record = nullptr;
  if (!findCached(channel, cached).isError())
    record = cached.get();
  else if (!dstate::buildInfrastructureChannel(channel, built).isError())
    record = &built;
  if (!record) {
    queueCarryRequest({neighborId, channel, kind});
    return ZTError::eNoError;
  }
  P2PChannelHelper* peer = p2pHelper(neighborId);
  if (!peer) return ZTError::eNotFound;
  const bool advertised = state_.hasLocalChannel(channel);
  if (kind == CarryKind::eBlock) return peer->carryBlock(*record, advertised);
  if (kind == CarryKind::eUnblock) return peer->carryUnblock(*record, advertised);
  logging::logLevel(ZTLogLevel::eError, *opTag_, u"_carry: invalid block request for channel %d:%d for peer %d",
                    channel.author, channel.channel, neighborId);
  return ZTError::eBadParameter;
}

void ChannelHelper::queueCarryRequest(const CarryRequest& request) {
  carryQueue_.push_back(request);
  // The threshold only warns; no request is dropped, and each one added above it warns again.
  if (carryQueue_.size() > kCarryQueueWarning)
    logging::logLevel(ZTLogLevel::eWarning, *opTag_, u"_queueCarryRequest: queue size (%d) is getting large",
                      static_cast<int32_t>(carryQueue_.size()));
}

void ChannelHelper::queueRouteRequest(const RouteRequest& request) {
  routeQueue_.push_back(request);
  if (routeQueue_.size() > kRouteQueueWarning)
    logging::logLevel(ZTLogLevel::eWarning, *opTag_, u"_queueRouteRequest: queue size (%d) is getting large",
                      static_cast<int32_t>(routeQueue_.size()));
}

// Serves the waiting requests whose channel has become known, through the session's own block and
// unblock. A served request leaves the queue whether or not it succeeded, so a failure is logged
// and not tried again. Of three requests with only the second one's channel cached, the second
// goes and the other two keep their order.
void ChannelHelper::processCarryQueue() {
  for (auto it = carryQueue_.begin(); it != carryQueue_.end();) {
    if (cache_.count(it->channel) == 0) {
      ++it;
      continue;
    }
    ZTResult r = ZTError::eUnexpected;
    if (it->kind == CarryKind::eBlock) r = core_->blockChannel(it->channel);
    if (it->kind == CarryKind::eUnblock) r = core_->unblockChannel(it->channel);
    if (r.isError())
      logging::logResult(r, ZTLogLevel::eError, *opTag_,
                         u"_processCarryQueue: failed to process carry request %d for channel %d:%d on peer %d",
                         it->kind, it->channel.author, it->channel.channel, it->neighborId);
    it = carryQueue_.erase(it);
  }
}

// A cached or infrastructure channel is used as recorded, and the mode and lists of the
// advertisement are ignored. An unknown channel that is not advertised is queued: the answer is
// eNoError with out null, so callers must test out. An unknown advertised one must pass
// validateAdvertisement before its mode and lists become the record.
ZTResult ChannelHelper::route(int32_t participantId, int32_t neighborId, const P2PChannelElement& advertisement,
                              std::shared_ptr<ChannelElement>& out) {
  out.reset();
  const types::ChannelUUId channel = advertisement.channel();
  std::shared_ptr<ChannelElement> record;
  if (findCached(channel, record).isError()) {
    ChannelElement built;
    if (!dstate::buildInfrastructureChannel(channel, built).isError()) {
      record.reset(new (std::nothrow) ChannelElement(built));
      if (!record) return ZTError::eNoMemory;
    }
  }
  if (record) {
    const ZTResult r = cacheDefinitive(record);
    if (r.isError()) return r;
    out = record;
    return routeKnown(record, advertisement.advertised);
  }
  if (!advertisement.advertised) {
    queueRouteRequest({neighborId, channel, core_->nowSeconds()});
    return ZTError::eNoError;
  }
  ZTResult r = validateAdvertisement(participantId, advertisement);
  if (r.isError()) {
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u"route: cannot advertise channel %d:%d for participant %d",
                       channel.author, channel.channel, participantId);
    return r;
  }
  IdSet first;
  IdSet second;
  getACLs(advertisement, first, second);
  r = cacheChannel(ChannelElement(channel, advertisement.mode, &first, &second));
  if (r.isError()) return r;
  findCached(channel, out);
  return routeKnown(out, true);
}

// A failed advertise does not stop the route, as system channels other than 999 are refused there
// as a matter of course. Only create decides the answer.
ZTResult ChannelHelper::routeKnown(const std::shared_ptr<ChannelElement>& channel, bool advertised) {
  if (advertised && advertise(*channel).isError())
    logging::logLevel(ZTLogLevel::eDebug, *opTag_, u"_route: failed to advertise channel %d:%d", channel->author,
                      channel->channelNumber);
  const ZTResult r = create(*channel);
  if (r.isError())
    logging::logResult(r, ZTLogLevel::eError, *opTag_, u"_route: failed to create channel %d:%d", channel->author,
                       channel->channelNumber);
  return r;
}

// Participants may advertise their own channels. Another author's channel passes only in mode 6,
// with an author of at least kSharedChannelAuthor and a sender on the shared list. Participant 42
// may announce a channel of author 42 in mode 1 but gets eNoAccess for one of author 43.
ZTResult ChannelHelper::validateAdvertisement(int32_t participantId, const P2PChannelElement& advertisement) const {
  if (advertisement.mode < 1 || advertisement.mode > 6) return ZTError::eBadParameter;
  if (participantId == advertisement.author) return ZTError::eNoError;
  const bool shared = advertisement.mode == 6 && advertisement.author >= kSharedChannelAuthor;
  if (!shared) return ZTError::eNoAccess;
  if (sharedAcl_ && sharedAcl_->admits(participantId)) return ZTError::eNoError;
  logging::logLevel(ZTLogLevel::eError, *opTag_,
                    u"_validateAdvertisement: participant %d attempted to create a shared channel, but is not in the "
                    u"ACL",
                    participantId);
  return ZTError::eNoAccess;
}

// Keeps one helper for each neighbor. If neighbor 5 is held for participant 42, a request naming
// participant 43 gets eExists, and one naming 42 again gets the existing helper with a warning.
ZTResult ChannelHelper::createP2PHelper(const P2PLinkRecord& link, P2PChannelHelper*& out) {
  out = nullptr;
  auto at = peers_.find(link.neighborId);
  if (at != peers_.end()) {
    const int32_t held = at->second->link().participantId;
    if (held != link.participantId) {
      logging::logLevel(ZTLogLevel::eError, *opTag_,
                        u"_createP2PHelper: attempt to recreate p2p for peer %d with differing participant %d => %d",
                        link.neighborId, held, link.participantId);
      return ZTError::eExists;
    }
    logging::logLevel(ZTLogLevel::eWarning, *opTag_, u"_createP2PHelper: ignoring attempt to recreate p2p for peer %d",
                      link.neighborId);
    out = at->second.get();
    return ZTError::eNoError;
  }
  P2PLinkRecord completed = link;
  // An author of 0 is filled in: the local channel gets this session's participant, the peer's
  // channel the participant at the other end.
  if (completed.localChannel.author == 0) completed.localChannel.author = core_->participantId();
  if (completed.peerChannel.author == 0) completed.peerChannel.author = completed.participantId;
  std::unique_ptr<P2PChannelHelper> made(new (std::nothrow) P2PChannelHelper(core_, *this, completed));
  if (!made) return ZTError::eNoMemory;
  out = made.get();
  peers_[link.neighborId] = std::move(made);
  return ZTError::eNoError;
}

ZTResult ChannelHelper::connectPeer(const P2PLinkRecord& link) {
  P2PChannelHelper* helper = nullptr;
  ZTResult r = createP2PHelper(link, helper);
  if (!r.isError()) r = helper->init(true);
  if (!r.isError()) return r;
  // A helper whose init failed must not stay in the map, or p2pHelper would go on finding it.
  peers_.erase(link.neighborId);
  logging::logResult(r, ZTLogLevel::eError, *opTag_,
                     u"connectPeer: failed to initialize P2P helper partId=%d, peerId=%d", link.participantId,
                     link.neighborId);
  return r;
}

ZTResult ChannelHelper::newChannelId(types::ChannelUUId& out) {
  UserPool* pool = core_->userPool();
  if (!pool) return ZTError::eNotInitialized;
  // The counter moves on with each id, so ids from this helper differ in the channel number even
  // under the same participant.
  out = {pool->nextParticipantId(), nextPrivate_++};
  return ZTError::eNoError;
}

// Lends a plain pointer; peers_ owns the helper, which is gone once connectPeer erases it.
P2PChannelHelper* ChannelHelper::p2pHelper(int32_t neighborId) const {
  auto at = peers_.find(neighborId);
  return at == peers_.end() ? nullptr : at->second.get();
}

ZTResult ChannelHelper::getLocalP2PChannel(int32_t neighborId, types::ChannelUUId& out) const {
  const P2PChannelHelper* peer = p2pHelper(neighborId);
  if (!peer) return ZTError::eNotFound;
  out = peer->localChannel();
  return ZTError::eNoError;
}

ZTResult ChannelHelper::getPeerP2PChannel(int32_t neighborId, types::ChannelUUId& out) const {
  const P2PChannelHelper* peer = p2pHelper(neighborId);
  if (!peer) return ZTError::eNotFound;
  out = peer->peerChannel();
  return ZTError::eNoError;
}

ZTResult ChannelHelper::isCarryBlocked(int32_t neighborId, const types::ChannelUUId& channel, bool& out) const {
  const P2PChannelHelper* peer = p2pHelper(neighborId);
  // out stays as the caller had it, so a missing helper shows only in the result and must not be
  // read as unblocked.
  if (!peer) return ZTError::eNotFound;
  out = peer->isCarryBlocked(channel);
  return ZTError::eNoError;
}

ZTResult ChannelHelper::getCarryMode(int32_t neighborId, const types::ChannelUUId& channel, int32_t& out) const {
  const P2PChannelHelper* peer = p2pHelper(neighborId);
  if (!peer) return ZTError::eNotFound;
  out = peer->getCarryMode(channel);
  return ZTError::eNoError;
}

ZTResult ChannelHelper::getPeerChannels(int32_t neighborId, P2PChannelHelper::View& out) const {
  const P2PChannelHelper* peer = p2pHelper(neighborId);
  if (!peer) return ZTError::eNotFound;
  out.clear();
  peer->getPeerChannels(out);
  return ZTError::eNoError;
}

// Only writes to the log. Notifications appear from debug level 3 and block events from level 5;
// testing the type first is what makes the static casts valid.
void ChannelHelper::handleEvents(const EventList& events) {
  for (const auto& event : events) {
    if (!event) continue;
    if (event->type() == EventType::eChannelNotify) {
      if (dstateDebugLevel() <= 2) continue;
      const ChannelElement& c = static_cast<const ChannelNotifyEvent&>(*event).element();
      logging::logLevel(ZTLogLevel::eDebug, *opTag_, u" --> chan notify event: %d:%d, mode=%d", c.author,
                        c.channelNumber, c.mode);
    } else if (event->type() == EventType::eChannelBlock) {
      if (dstateDebugLevel() <= 4) continue;
      const auto& block = static_cast<const ChannelBlockEvent&>(*event);
      const ChannelElement& c = block.channel();
      logging::logLevel(ZTLogLevel::eDebug, *opTag_, u" --> chan block event: %d:%d, mode=%d, send=%s, recv=%s",
                        c.author, c.channelNumber, c.mode, block.sendUnblocked() ? u"unblocked" : u"blocked",
                        block.receiveUnblocked() ? u"unblocked" : u"blocked");
    } else {
      logging::logLevel(ZTLogLevel::eWarning, *opTag_, u"handleEvents: received an unregistered event of type %d",
                        event->type());
    }
  }
}

}  // namespace comm::session::mcast
