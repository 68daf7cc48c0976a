/*
 * Joins the parts of the session core: it sets up the user peer's wake target, epoch publisher and
 * channel service, drives the managers in each quantum and gives them one place to reach the
 * clocks, the connections, the session database and the owning session. init() must succeed before
 * runQuantum(), and activate() follows once the session has its participant id. Calls about a
 * participant settle its entity type first where one is needed, then go to every manager in
 * networked_. A failing manager does not stop the others; the first error is the one answered.
 */
#include <new>

#include "comm/logging/CommLog.h"
#include "comm/stats/PerfGuard.h"
#include "crypto/primitives/ZTRng.h"
#include "session/mcast/EPSessionCore.h"

namespace comm::session::mcast {

namespace {

using ComponentGuard = stats::PerfGuard<stats::Moments<int64_t>>;

// The timer_ slot for the engine's maintenance: armed in init(), armed again by runQuantum() after
// each run.
constexpr size_t kMaintenanceSlot = 0;

// Callers pass the next call as the argument, so it runs even when an earlier one has failed. With
// the results ok, A, ok, B, where A and B are errors, `first` ends as A.
void keepFirstOf(ZTResult& first, const ZTResult& next) {
  if (!first.isError() && next.isError()) first = next;
}

}  // namespace

// A neighbour's network peer, looked up at every use: the neighbour may have been given a new
// peer since.
class CoreComponents::PeerCarrier : public IChannelCarrier {
 public:
  // Keeps the participant id, not the peer, so a carrier handed out earlier stays usable after the
  // neighbour's peer is replaced.
  PeerCarrier(EPSessionCore& core, int32_t participantId) : core_(core), participantId_(participantId) {}
  ZTResult carry(const types::ChannelUUId& channel) override {
    INetworkPeer* peer = nullptr;
    ZTResult result = find(peer);
    // The adaptor lives on in the transport stack; it is not kept here.
    std::shared_ptr<routing::mcast::PeerChannelAdaptor> adaptor;
    return result.isError() ? result : peer->carry(channel, adaptor);
  }
  ZTResult block(const types::ChannelUUId& channel) override {
    INetworkPeer* peer = nullptr;
    ZTResult result = find(peer);
    return result.isError() ? result : peer->block(channel);
  }
  ZTResult unblock(const types::ChannelUUId& channel) override {
    INetworkPeer* peer = nullptr;
    ZTResult result = find(peer);
    return result.isError() ? result : peer->unblock(channel);
  }

 private:
  // `out` is non-null exactly when the answer is no error, which lets the callers use the peer
  // after testing the result alone. A lookup error is passed on; a missing database, or a
  // neighbour without a peer, gives eNotFound.
  ZTResult find(INetworkPeer*& out) {
    IMCNeighbor* neighbor = nullptr;
    ISessionDB* db = core_.sessionDB();
    ZTResult result = db ? db->findNeighbor(participantId_, neighbor) : ZTResult(ZTError::eNotFound);
    out = result.isError() || !neighbor ? nullptr : neighbor->networkPeer();
    return out ? ZTResult(ZTError::eNoError) : (result.isError() ? result : ZTResult(ZTError::eNotFound));
  }

  EPSessionCore& core_;
  int32_t participantId_;
};

CoreComponents::CoreComponents(EPSessionCore& core, std::shared_ptr<CoreComponentStats> stats)
    : core_(core), stats_(std::move(stats)), timer_(1, TimeUnit::eSeconds, &core.clock()) {
  // A constructor cannot answer a failed allocation: stats_ then stays null and init() reports it.
  // runQuantum() uses stats_ unchecked and relies on that.
  if (!stats_) stats_.reset(new (std::nothrow) CoreComponentStats());
}

// Defined here because destroying carriers_ needs the complete PeerCarrier, which this file alone
// defines.
CoreComponents::~CoreComponents() = default;

ZTResult CoreComponents::init() {
  UserPeer* peer = core_.userPool() ? core_.userPool()->primaryUserPeer() : nullptr;
  schedule::SessionScheduler* scheduler = core_.scheduler();
  if (!peer || !scheduler || !stats_) return ZTError::eNoMemory;
  timer_.attach(scheduler);
  // The first maintenance run comes one full interval after init(), not in the first quantum.
  timer_.set(kMaintenanceSlot, kMaintenanceSeconds);
  notify::AbstractNet<int64_t>::Target wake = scheduler->createNotifyTarget();
  if (!wake) return ZTError::eNoMemory;
  peer->setWakeTarget(std::move(wake));
  // The channel service below is built on *publisher_, so the publisher has to exist first.
  publisher_.reset(new (std::nothrow) EpochPublisher(*peer, &clock()));
  if (!publisher_) return ZTError::eNoMemory;
  channels_.reset(new (std::nothrow) UserPeerChannelService(*peer, *publisher_));
  return channels_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoMemory);
}

// Needs the owner's participant id, which EPSession::handleAccepted stores before it activates the
// core.
ZTResult CoreComponents::activate() {
  UserPool* pool = core_.userPool();
  if (!pool) return ZTError::eNoMemory;
  const int32_t self = participantId();
  // A later join of the same participant finds the pool already set up.
  if (pool->primaryUserPeer()->participantId() != self) {
    // A failure here returns before any manager is activated, whereas a failing manager further
    // down does not keep the rest from being activated.
    ZTResult result = pool->setPrimaryParticipantId(self);
    if (result.isError()) return result;
  }
  ZTResult first = ZTError::eNoError;
  for (INetworkedCoreMgr* manager : networked_) keepFirstOf(first, manager->activate());
  return first;
}

ZTResult CoreComponents::runQuantum() {
  // `this->` is required: the local variable's name already hides the method clock() within its
  // own initialiser.
  pal::Clock* clock = &this->clock().clock();
  // Lives to the end of the function, so its time includes the maintenance and the event dispatch
  // that are also measured separately.
  ComponentGuard whole(stats_->core, TimeUnit::eMicroseconds, clock);
  ZTResult first = ZTError::eNoError;
  if (timer_.expired(kMaintenanceSlot)) {
    {
      // The inner braces end this measurement before the timer and the managers get their turn.
      ComponentGuard maintenance(stats_->engine, TimeUnit::eMicroseconds, clock);
      keepFirstOf(first, core_.engine().runQuantum());
    }
    // Armed after the run and whether or not it failed: the interval counts from the end of the
    // run, and a failed run is not repeated before the next interval is over.
    timer_.set(kMaintenanceSlot, kMaintenanceSeconds);
  }
  if (core_.accessControlMgr()) keepFirstOf(first, core_.accessControlMgr()->runQuantum());
  if (core_.connectionManager()) keepFirstOf(first, core_.connectionManager()->runQuantum());
  for (INetworkedCoreMgr* manager : networked_) keepFirstOf(first, manager->runQuantum());
  // The dispatch comes last, after the managers have had their turn. Declared this late, the guard
  // measures the dispatch and none of the managers' work.
  ComponentGuard dispatch(stats_->eventMgr, TimeUnit::eMicroseconds, clock);
  keepFirstOf(first, core_.eventDispatch().runQuantum());
  return first;
}

// Tries the cheapest and most direct source first: the session itself, then a connected neighbour,
// then the server records, then the participant records. `type` is meaningful only when the answer
// is no error.
ZTResult CoreComponents::entityTypeOf(int32_t participantId, int32_t& type) {
  // Id 0 stands for no participant. Without the first test, a lookup of 0 made before the join has
  // assigned an id would match the session itself.
  if (participantId != 0 && participantId == this->participantId()) {
    type = EPSession::kEntityType;
    return ZTError::eNoError;
  }
  if (getNeighborEntityType(participantId, type).getCode() == ZTError::eNoError) return ZTError::eNoError;
  std::shared_ptr<MCSElement> server;
  // Being found among the servers is enough; the type does not come from the record, as it does
  // for participants below.
  if (core_.mcsStateMgr() && !core_.mcsStateMgr()->getServer(participantId, server, StateView::eAggregate).isError()) {
    type = EntityType::eMcs;
    return ZTError::eNoError;
  }
  std::shared_ptr<ParticipantElement> participant;
  if (core_.participantStateMgr() &&
      !core_.participantStateMgr()->getParticipant(participantId, participant, StateView::eAggregate).isError() &&
      participant) {
    type = participant->participantType;
    return ZTError::eNoError;
  }
  return ZTError::eNotFound;
}

// A participant whose entity type cannot be found reaches no manager. Otherwise all of them are
// called, and the first failure is logged once, after the loop.
ZTResult CoreComponents::registerSource(int32_t participantId) {
  int32_t type = 0;
  ZTResult first = entityTypeOf(participantId, type);
  if (!first.isError())
    for (INetworkedCoreMgr* manager : networked_) keepFirstOf(first, manager->registerSource(participantId, type));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, u"registerSource: failed to register participant %d", participantId);
  return first;
}

// Resolves the type afresh instead of keeping it from registerSource(), so the participant must
// still be found in one of the sources at this point.
ZTResult CoreComponents::includeSource(int32_t participantId) {
  int32_t type = 0;
  ZTResult first = entityTypeOf(participantId, type);
  if (!first.isError())
    for (INetworkedCoreMgr* manager : networked_) keepFirstOf(first, manager->includeSource(participantId, type));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, u"includeSource: failed to include participant %d", participantId);
  return first;
}

// Takes no entity type, so a participant can still be excluded after its neighbour entry and
// records are gone.
ZTResult CoreComponents::excludeSource(int32_t participantId) {
  ZTResult first = ZTError::eNoError;
  for (INetworkedCoreMgr* manager : networked_) keepFirstOf(first, manager->excludeSource(participantId));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, u"excludeSource: failed to cleanly exclude participant %d",
                       participantId);
  return first;
}

// Like excludeSource(), works from the id alone and goes through all managers, so that one failure
// does not leave the participant registered with the rest.
ZTResult CoreComponents::unregisterSource(int32_t participantId) {
  ZTResult first = ZTError::eNoError;
  for (INetworkedCoreMgr* manager : networked_) keepFirstOf(first, manager->unregisterSource(participantId));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, u"unregisterSource: failed to cleanly unregister participant %d",
                       participantId);
  return first;
}

// The list is emptied once here and then passed from manager to manager, so each of them must
// append and not clear. After an error it may hold the channels of the managers that succeeded.
ZTResult CoreComponents::getInfraChannels(int32_t participantId, ChannelIdList& out) {
  out.clear();
  int32_t type = 0;
  ZTResult first = entityTypeOf(participantId, type);
  if (!first.isError())
    for (INetworkedCoreMgr* manager : networked_)
      keepFirstOf(first, manager->getInfraChannels(participantId, type, out));
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, u"getInfraChannels: failed to collect channels participant %d",
                       participantId);
  return first;
}

int64_t CoreComponents::sessionId() const { return core_.owner().sessionId(); }

int32_t CoreComponents::participantId() const { return core_.owner().getParticipantId(); }

IEventMgr* CoreComponents::eventMgr() { return &core_.eventMgr(); }

schedule::SessionScheduler* CoreComponents::scheduler() { return core_.scheduler(); }

// Null when there is no scheduler; callers have to test the target, as init() does with its own.
notify::AbstractNet<int64_t>::Target CoreComponents::createNotifyTarget() {
  schedule::SessionScheduler* scheduler = core_.scheduler();
  return scheduler ? scheduler->createNotifyTarget() : nullptr;
}

AdjustedTime& CoreComponents::clock() { return core_.clock(); }

AdjustedTime& CoreComponents::sessionClock() { return core_.sessionClock(); }

ZTResult CoreComponents::subscribeChannel(const ChannelElement& channel) {
  return subscribeChannel(channel.channel(), channel.mode);
}

ZTResult CoreComponents::subscribeChannel(const types::ChannelUUId& channel, int32_t mode) {
  ConnectionMgr* connections = core_.connectionManager();
  return connections ? connections->subscribeChannel(channel, mode) : ZTResult(ZTError::eNoMemory);
}

ZTResult CoreComponents::activateChannel(const ChannelElement& channel) {
  ConnectionMgr* connections = core_.connectionManager();
  if (!connections) return ZTError::eNoMemory;
  // The two lists are lent as raw pointers and may be null; the channel element keeps owning them.
  return connections->activateChannel(channel.channel(), channel.mode, false, channel.list1.get(), channel.list2.get());
}

ZTResult CoreComponents::unblockChannel(const types::ChannelUUId& channel) {
  ConnectionMgr* connections = core_.connectionManager();
  return connections ? connections->unblockChannel(channel) : ZTResult(ZTError::eNoMemory);
}

ZTResult CoreComponents::blockChannel(const types::ChannelUUId& channel) {
  ConnectionMgr* connections = core_.connectionManager();
  return connections ? connections->blockChannel(channel) : ZTResult(ZTError::eNoMemory);
}

UserPool* CoreComponents::userPool() { return core_.userPool(); }

// An engine error counts as "no": the caller cannot tell a failed lookup from an absent channel.
bool CoreComponents::engineHasChannel(const types::ChannelUUId& channel) const {
  routing::mcast::MCastChannel* found = nullptr;
  return !core_.engine().getChannel(channel, found).isError() && found != nullptr;
}

std::shared_ptr<routing::mcast::IAcl> CoreComponents::getAclExcluding(const IdSet& groups) {
  AccessControlMgr* acls = core_.accessControlMgr();
  return acls ? acls->getAcl(groups) : nullptr;
}

// `out` stays owned by carriers_, one carrier per participant, and later calls answer the same
// object. It is left untouched on failure.
ZTResult CoreComponents::getNetworkPeer(int32_t participantId, IChannelCarrier*& out) {
  IMCNeighbor* neighbor = nullptr;
  ISessionDB* db = core_.sessionDB();
  ZTResult result = db ? db->findNeighbor(participantId, neighbor) : ZTResult(ZTError::eNotFound);
  if (result.isError()) return result;
  // Tested before carriers_ is touched, so a neighbour without a peer leaves no entry behind.
  if (!neighbor || !neighbor->networkPeer()) return ZTError::eNotFound;
  // operator[] inserts an empty pointer for a new id. If the allocation below fails, that entry
  // stays empty and the next call tries again.
  std::unique_ptr<PeerCarrier>& carrier = carriers_[participantId];
  if (!carrier) carrier.reset(new (std::nothrow) PeerCarrier(core_, participantId));
  if (!carrier) return ZTError::eNoMemory;
  out = carrier.get();
  return ZTError::eNoError;
}

ZTResult CoreComponents::getNeighborEntityType(int32_t participantId, int32_t& out) {
  IMCNeighbor* neighbor = nullptr;
  ISessionDB* db = core_.sessionDB();
  ZTResult result = db ? db->findNeighbor(participantId, neighbor) : ZTResult(ZTError::eNotFound);
  if (result.isError()) return result;
  out = neighbor->entityType();
  return ZTError::eNoError;
}

int64_t CoreComponents::nowSeconds() { return clock().now(TimeUnit::eSeconds); }

int64_t CoreComponents::nowMs() { return clock().now(TimeUnit::eMilliseconds); }

const IGroupStateMgr* CoreComponents::groupStateMgr() const { return core_.groupStateManager(); }

ZTResult CoreComponents::connectNeighbor(int32_t participantId, const MCSDefinition& definition) {
  return core_.owner().connectNeighbor(participantId, definition);
}

ZTResult CoreComponents::disconnectNeighbor(int32_t participantId) {
  return core_.owner().disconnectNeighbor(participantId);
}

// The generator is made on first use and then kept. A failed creation answers false and is tried
// again at the next call.
bool CoreComponents::random32(uint32_t& out) {
  if (!rng_ && ZTRng::create(rng_).isError()) return false;
  return rng_ && !rng_->getUInt32(out).isError();
}

IChannelCarry* CoreComponents::channelCarry() { return core_.channelStateManager(); }

ZTResult CoreComponents::getPeerOfParticipant(int32_t participantId, int32_t& peerId) {
  ISessionDB* db = core_.sessionDB();
  return db ? db->getPeerOfParticipant(participantId, peerId) : ZTResult(ZTError::eNotFound);
}

// Membership in the built-in eServers group is how a connected server is made known to the group
// state.
ZTResult CoreComponents::addConnectedServer(int32_t serverId) {
  dstate::GroupStateMgr* groups = core_.groupStateManager();
  return groups ? groups->addMember(BuiltinGroup::eServers, serverId) : ZTResult(ZTError::eNoMemory);
}

ZTResult CoreComponents::recordServerTime(int32_t serverId, int64_t serverTime) {
  HeartbeatMgr* heartbeats = core_.heartbeatMgr();
  return heartbeats ? heartbeats->recordServerTime(serverId, serverTime) : ZTResult(ZTError::eNoMemory);
}

}  // namespace comm::session::mcast
