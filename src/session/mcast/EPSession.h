// EPSession: the local endpoint's membership in one multicast session. It owns the session core
// (neighbours, events, routing) and the join driver, keeps the session's state (1 joining, 2
// joined, 4 leaving cleanly, 5 ending, 6 transient, 7 finished; states only move forward) and
// turns the outcome of every connection attempt into session progress: a join response assigns
// the participant id, an end code (6009, 6011, 6016, 6018) ends the session.
//
// It is the host of everything below it: the neighbours read the session's identity from it, the
// neighbour manager hands it connect outcomes, the join driver reads its state.
//
// Runs on the session agent thread (quanta) or under the session's service guard (calls of the
// session API); the two never overlap, so nothing here is locked.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/logging/LogTag.h"
#include "comm/stats/CoreStats.h"
#include "runtime/containers/ZTContainer.h"
#include "session/dstate/StateEvents.h"
#include "session/mcast/CoreComponentStats.h"
#include "session/mcast/EPSessionHelper.h"
#include "session/base/EventMgr.h"
#include "session/mcast/IEPSession.h"
#include "session/mcast/NeighborMgr.h"

namespace comm::session::mcast {

// What the session API hands a new session.
struct EPSessionInfo {
  int64_t sessionId = 0;
  int32_t role = 0;
  ZTMemBlock credential;
  ZTMemBlock sessionToken;
  // The session's statistics records; null: the core makes its own.
  std::shared_ptr<stats::ScheduleStats> schedulerStats;
  std::shared_ptr<CoreComponentStats> componentStats;
};

namespace SessionState {
inline constexpr int32_t eJoining = 1;
inline constexpr int32_t eJoined = 2;
inline constexpr int32_t eLeaving = 4;
inline constexpr int32_t eEnding = 5;
inline constexpr int32_t eTerminating = 6;
inline constexpr int32_t eFinished = 7;
}  // namespace SessionState

class IConnectionMgr;
class IGroupStateMgr;
class IChannelStateMgr;
class IParticipantStateMgr;

// The components the session drives; EPSessionCore is the production one.
class IEPSessionCore {
 public:
  virtual ~IEPSessionCore() = default;
  virtual ZTResult init() = 0;
  virtual ZTResult activate() = 0;
  // The neighbour manager's quantum first (its failure answers at once), then the events.
  virtual ZTResult runQuantum() = 0;
  virtual INeighborMgr& neighborMgr() = 0;
  virtual IEventMgr& eventMgr() = 0;
  // The session scheduler's quantum brackets; nothing without a scheduler.
  virtual ZTResult beginQuantum() { return ZTError::eNoError; }
  virtual ZTResult endQuantum() { return ZTError::eNoError; }
  virtual schedule::SessionScheduler* scheduler() { return nullptr; }
  // Null in a core without them: connections then need no bookkeeping, dismissal is the
  // session's own flag and channel numbers come from the session's own counter.
  virtual IConnectionMgr* connectionMgr() { return nullptr; }
  virtual IGroupStateMgr* groupStateMgr() { return nullptr; }
  virtual IChannelStateMgr* channelStateMgr() { return nullptr; }
  virtual IParticipantStateMgr* participantStates() { return nullptr; }
  // Appends the current replicated state as events: commands, sessions, participants, channels.
  virtual ZTResult collectStateEvents(EventList& out) {
    (void)out;
    return ZTError::eNoError;
  }
};

class EPSession;

class IEPSessionCoreFactory {
 public:
  virtual ~IEPSessionCoreFactory() = default;
  // 2004 when it cannot.
  virtual ZTResult createCore(EPSession& owner, std::unique_ptr<IEPSessionCore>& out) = 0;
};

class EPSession : public IEPSession,
                  public INeighborHost,
                  public INeighborMgrHost,
                  public IJoinDriverHost,
                  public IMCEventListener {
 public:
  static constexpr int32_t kVersion = 15;
  static constexpr int32_t kEntityType = 5;
  static constexpr int32_t kDismissedGroup = 4;

  // The core factory is not owned and must outlive init.
  EPSession(int32_t joinValue, const ZTMemBlock& joinBlock, const EPSessionInfo& info, IEPSessionCoreFactory& cores);
  ~EPSession() override;
  EPSession(const EPSession&) = delete;
  EPSession& operator=(const EPSession&) = delete;

  // The core (its failure, 2004 without one), its init, the join driver, the event listener.
  ZTResult init();
  // 2021 before a successful init; nothing (2000) once finished.
  ZTResult runQuantum() override;
  // Only in state 1 with join result 1000, else 2021; a start failure above 2000 is answered.
  ZTResult join(const MulticastServerList& servers, const ZTContainer& params);
  // Below state 4: to 4 when joined, else to 5.
  ZTResult leave();
  ZTResult terminate();
  ZTResult disconnectNeighbors();
  ZTResult disconnectNeighbor(int32_t participantId);
  ZTResult connectNeighbor(int32_t participantId, const MCSDefinition& definition);
  // A neighbour's finished attempt, from the neighbour manager.
  ZTResult handleConnect(const ConnectProperties& request, const ConnectResponse& response);
  // Empties `out`, then the current state as events (a listener's replay); 2000.
  ZTResult collectStateEvents(EventList& out);
  void handleEvents(const EventList& events) override;

  int32_t getVersion() const { return kVersion; }
  int32_t getStateMode() const { return 2; }
  int32_t getState() const { return state_; }
  int32_t getParticipantId() const { return participantId_; }
  int32_t getEntityType() const { return kEntityType; }
  int32_t getJoinValue() const { return joinValue_; }
  const ZTMemBlock& getJoinBlock() const { return joinBlock_; }
  const ZTMemBlock& getResponseBlock() const { return responseBlock_; }
  const EPSessionInfo& getSessionInfo() const { return info_; }
  IEPSessionCore* getCore() { return core_.get(); }
  // 1000 without a join driver.
  int32_t getJoinResult() const;
  int32_t getLeaveResult() const;
  bool hasNeighborAtConnectivityZero() const;
  // Told dismissed (6016) by a server: the local participant is in group 4.
  bool isDismissed() const;
  EPSessionHelper* joinDriver() { return helper_.get(); }

  // IEPSession / IBaseSession
  int64_t sessionId() const override { return info_.sessionId; }
  INeighbourConnectSink* neighbourMgr() override;

  // INeighborHost
  int32_t participantId() const override { return participantId_; }
  int32_t participantRole() const override { return info_.role; }
  const ZTMemBlock& credential() const override { return info_.credential; }
  // After the join, the block of the join response stands for the session's token.
  const ZTMemBlock& sessionToken() const override {
    return responseBlock_.size() ? responseBlock_ : info_.sessionToken;
  }
  ZTResult nextChannelNumber(int32_t& number) override;
  schedule::SessionScheduler* scheduler() override { return core_ ? core_->scheduler() : nullptr; }

  // INeighborMgrHost
  ZTResult handleSessionConnect(const ConnectProperties& request, const ConnectResponse& response) override {
    return handleConnect(request, response);
  }
  ZTResult forgetPeer(int32_t participantId) override;

  // IJoinDriverHost
  INeighborMgr& neighborMgr() override { return core_->neighborMgr(); }
  IEventMgr* eventMgr() override { return core_ ? &core_->eventMgr() : nullptr; }
  int32_t sessionState() const override { return state_; }
  // The own participant registered again with value 3, so that the servers see the clean leave.
  ZTResult registerLocalLeaving() override;

 private:
  ZTResult advanceState(int32_t target);
  void handleSessionEvent(const Event& event);
  ZTResult handleEndCode(const ConnectProperties& request, const ConnectResponse& response);
  ZTResult handleAccepted(const ConnectProperties& request, const ConnectResponse& response);
  // Steps 6 to 8 of a quantum: joined, all gone, fatal results.
  void checkProgress();
  // The connection manager's bookkeeping of a finished attempt; 2000 without one.
  ZTResult tellConnections(const ConnectProperties& request, const ConnectResponse& response);
  ZTResult markDismissed();

  int32_t joinValue_;
  ZTMemBlock joinBlock_;
  EPSessionInfo info_;
  IEPSessionCoreFactory& cores_;
  int32_t state_ = SessionState::eJoining;
  int32_t participantId_ = 0;
  ZTMemBlock responseBlock_;
  int32_t nextChannel_ = 0;
  bool dismissed_ = false;
  std::unique_ptr<IEPSessionCore> core_;
  std::unique_ptr<EPSessionHelper> helper_;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast
