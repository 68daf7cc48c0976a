// EPSessionCore: every component of one endpoint session: the routing engine, the neighbour
// factory and manager, the session database, the user pool, the event manager, the
// session scheduler, the access-control, connection and heartbeat managers and the five
// replicated-state managers.
// Neighbours get real peer controllers whose io stacks come from the session agent's io stack
// maker. CoreComponents is what the managers see of the core.
//
// Built by EPSessionCoreFactory for its session and owned by it; runs on the session's thread.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "session/mcast/AccessControlMgr.h"
#include "session/mcast/ChannelStateMgr.h"
#include "session/mcast/ConnectionMgr.h"
#include "session/mcast/CoreComponentStats.h"
#include "session/mcast/EPSession.h"
#include "session/mcast/GroupStateMgr.h"
#include "session/mcast/HeartbeatMgr.h"
#include "session/mcast/MCastEngine.h"
#include "session/mcast/PeerController.h"
#include "session/mcast/SessionDB.h"
#include "session/mcast/StateMgrs.h"
#include "session/mcast/UserPeerChannelService.h"
#include "session/mcast/UserPool.h"
#include "session/schedule/SessionScheduler.h"
#include "session/schedule/SessionTimer.h"

class ZTRng;

namespace comm::session::mcast {

class EPSessionCore;

// The core as its managers see it: the session's identity, clock and channels, the other
// managers, and the source operations over every networked manager in list order.
class CoreComponents : public IChannelSessionCore,
                       public IAccessControlCore,
                       public IConnectionMgrHost,
                       public IHeartbeatHost,
                       public ISourceRegistry {
 public:
  // Null statistics: a record of its own.
  CoreComponents(EPSessionCore& core, std::shared_ptr<CoreComponentStats> stats);
  ~CoreComponents() override;
  CoreComponents(const CoreComponents&) = delete;
  CoreComponents& operator=(const CoreComponents&) = delete;

  static constexpr int64_t kMaintenanceSeconds = 45;

  // The channel service over the primary user peer; the maintenance timer on the session
  // scheduler, whose wake target the primary user peer gets.
  ZTResult init();
  void addNetworked(INetworkedCoreMgr* manager) { networked_.push_back(manager); }
  const std::vector<INetworkedCoreMgr*>& networked() const { return networked_; }
  // The user pool for the local participant, then every networked manager.
  ZTResult activate();
  // Timed: the engine's maintenance when due, the access-control and connection managers, every
  // networked manager, the event dispatch.
  ZTResult runQuantum();
  CoreComponentStats& stats() { return *stats_; }
  // 2008 for a participant of unknown type.
  ZTResult entityTypeOf(int32_t participantId, int32_t& type);
  ZTResult includeSource(int32_t participantId);
  ZTResult excludeSource(int32_t participantId);

  // Shared by several of the interfaces.
  int64_t sessionId() const override;
  int32_t participantId() const override;
  IEventMgr* eventMgr() override;
  std::shared_ptr<dstate::IStateChannelService> channelService() override { return channels_; }
  schedule::SessionScheduler* scheduler() override;
  AdjustedTime& clock() override;
  AdjustedTime& sessionClock() override;

  // IStateSessionCore / IChannelSessionCore
  int32_t entityType() const override { return EPSession::kEntityType; }
  uint16_t getVersion() const override { return EPSession::kVersion; }
  notify::AbstractNet<int64_t>::Target createNotifyTarget() override;
  ZTResult subscribeChannel(const ChannelElement& channel) override;
  ZTResult activateChannel(const ChannelElement& channel) override;
  ZTResult unblockChannel(const types::ChannelUUId& channel) override;
  UserPool* userPool() override;
  bool engineHasChannel(const types::ChannelUUId& channel) const override;
  std::shared_ptr<routing::mcast::IAcl> getAclExcluding(const IdSet& groups) override;
  ZTResult blockChannel(const types::ChannelUUId& channel) override;
  ZTResult getNetworkPeer(int32_t participantId, IChannelCarrier*& out) override;
  ZTResult getNeighborEntityType(int32_t participantId, int32_t& out) override;
  int64_t nowSeconds() override;

  // IAccessControlCore
  const IGroupStateMgr* groupStateMgr() const override;

  // IConnectionMgrHost / IRouterHost
  ZTResult connectNeighbor(int32_t participantId, const MCSDefinition& definition) override;
  ZTResult disconnectNeighbor(int32_t participantId) override;
  int64_t nowMs() override;
  bool random32(uint32_t& out) override;
  IChannelCarry* channelCarry() override;
  ZTResult getPeerOfParticipant(int32_t participantId, int32_t& peerId) override;
  ZTResult registerSource(int32_t participantId) override;
  ZTResult getInfraChannels(int32_t participantId, ChannelIdList& out) override;
  ZTResult addConnectedServer(int32_t serverId) override;
  ZTResult recordServerTime(int32_t serverId, int64_t serverTime) override;

  // IHeartbeatHost
  ZTResult subscribeChannel(const types::ChannelUUId& channel, int32_t mode) override;

  // ISourceRegistry
  ZTResult unregisterSource(int32_t participantId) override;

 private:
  class PeerCarrier;

  EPSessionCore& core_;
  std::vector<INetworkedCoreMgr*> networked_;
  std::unique_ptr<EpochPublisher> publisher_;
  std::shared_ptr<UserPeerChannelService> channels_;
  std::shared_ptr<CoreComponentStats> stats_;
  schedule::SessionTimer timer_;
  std::map<int32_t, std::unique_ptr<PeerCarrier>> carriers_;
  std::shared_ptr<ZTRng> rng_;
};

class EPSessionCore : public IEPSessionCore {
 public:
  // `peers` without engine and session id: the core fills them in.
  EPSessionCore(EPSession& owner, PeerControllerContext peers);
  ~EPSessionCore() override;
  EPSessionCore(const EPSessionCore&) = delete;
  EPSessionCore& operator=(const EPSessionCore&) = delete;

  // Each component made and initialised before the next; 2004 for one that cannot be made.
  ZTResult init() override;
  ZTResult activate() override;
  ZTResult runQuantum() override;
  INeighborMgr& neighborMgr() override { return *neighbors_; }
  IEventMgr& eventMgr() override { return events_; }
  IConnectionMgr* connectionMgr() override { return connections_.get(); }
  ZTResult beginQuantum() override;
  ZTResult endQuantum() override;
  schedule::SessionScheduler* scheduler() override { return scheduler_.get(); }
  IGroupStateMgr* groupStateMgr() override { return groupState_.get(); }
  IChannelStateMgr* channelStateMgr() override { return channelState_.get(); }
  IParticipantStateMgr* participantStates() override { return participantState_.get(); }
  // 2004 at the first event that cannot be made, the events made so far staying.
  ZTResult collectStateEvents(EventList& out) override;

  EPSession& owner() { return owner_; }
  EventMgr& eventDispatch() { return events_; }
  routing::mcast::MCastEngine& engine() { return *engine_; }
  AdjustedTime& clock();
  AdjustedTime& sessionClock();
  ISessionDB* sessionDB() { return sessionDB_.get(); }
  UserPool* userPool() { return userPool_.get(); }
  CoreComponents* components() { return components_.get(); }
  AccessControlMgr* accessControlMgr() { return accessControl_.get(); }
  ConnectionMgr* connectionManager() { return connections_.get(); }
  HeartbeatMgr* heartbeatMgr() { return heartbeats_.get(); }
  dstate::SessionStateMgr* sessionStateMgr() { return sessionState_.get(); }
  dstate::MCSStateMgr* mcsStateMgr() { return mcsState_.get(); }
  dstate::ParticipantStateMgr* participantStateMgr() { return participantState_.get(); }
  dstate::GroupStateMgr* groupStateManager() { return groupState_.get(); }
  ChannelStateMgr* channelStateManager() { return channelState_.get(); }

 private:
  ZTResult initRouting();
  ZTResult initScheduler();
  ZTResult initManagers();
  template <class M>
  ZTResult initNetworked(std::unique_ptr<M>& manager, M* made);

  EPSession& owner_;
  PeerControllerContext peers_;
  std::unique_ptr<routing::mcast::MCastEngine> engine_;
  std::unique_ptr<NeighborFactory> factory_;
  std::unique_ptr<NeighborMgr> neighbors_;
  std::unique_ptr<SessionDB> sessionDB_;
  std::unique_ptr<UserPool> userPool_;
  schedule::SessionTaskFactory tasks_;
  std::unique_ptr<schedule::SessionScheduler> scheduler_;
  EventMgr events_;
  std::unique_ptr<CoreComponents> components_;
  std::unique_ptr<AccessControlMgr> accessControl_;
  std::unique_ptr<ConnectionMgr> connections_;
  std::unique_ptr<HeartbeatMgr> heartbeats_;
  std::unique_ptr<dstate::SessionStateMgr> sessionState_;
  std::unique_ptr<dstate::MCSStateMgr> mcsState_;
  std::unique_ptr<dstate::ParticipantStateMgr> participantState_;
  std::unique_ptr<dstate::GroupStateMgr> groupState_;
  std::unique_ptr<ChannelStateMgr> channelState_;
  logging::SimpleTag tag_;
};

class EPSessionCoreFactory : public IEPSessionCoreFactory {
 public:
  explicit EPSessionCoreFactory(PeerControllerContext peers) : peers_(std::move(peers)) {}
  ZTResult createCore(EPSession& owner, std::unique_ptr<IEPSessionCore>& out) override;

 private:
  PeerControllerContext peers_;
};

}  // namespace comm::session::mcast
