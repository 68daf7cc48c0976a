// MSession: one multicast session as the plug-ins see it, in the comm process. It owns the
// session agent (and through it the endpoint session), the session gate its operations are
// guarded by, the security adaptor, the listener table and the join state. Made by the session
// provider and reached through its adaptor.
//
// join reads the servers of the comm parameters, orders them (a random active server first, the
// other active ones after it in list order, the standby ones from a random start of their own,
// then the rest) and waits, releasing the guard every 20 ms, until the endpoint session has
// joined, failed or 300 s have passed. leave ends the membership and stops the agent: from then
// on every guarded operation answers 2019.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pal/clock/PalClock.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTCondition.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "session/mcapi/ChannelAdaptors.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/IMSessionListener.h"
#include "session/mcapi/MChannelTable.h"
#include "session/mcapi/MGroup.h"
#include "session/mcapi/MListenerStruct.h"
#include "session/mcapi/MParticipantInfo.h"
#include "session/mcapi/MSessionHelper.h"
#include "session/mcapi/PacketStore.h"
#include "session/mcapi/SessionAgent.h"
#include "session/mcapi/SessionRouting.h"
#include "session/mcast/MulticastServerList.h"
#include "session/security/SecurityAdaptor.h"

namespace comm::mcapi {

struct MSessionOptions {
  SessionAgentOptions agent;
  // The join's time-out clock; null: the process clock.
  std::shared_ptr<pal::Clock> clock;
  // The draw that picks the first active and standby server; null: the runtime's random source
  // (0 when it has none).
  std::function<bool(uint32_t&)> random;
};

// The servers of the comm parameters by role, in the order they were parsed.
struct ServerRoles {
  std::vector<int32_t> active;
  std::vector<int32_t> standby;
  std::vector<int32_t> none;
};

// Reading and ordering the comm parameters' server list.
struct JoinParams {
  static constexpr int64_t kJoinTimeoutMs = 300000;
  static constexpr int32_t kJoinPollMs = 20;

  // One "mcsList" entry: 2014 without an address pair or port, 2022 when not strictly valid.
  static ZTResult parseServer(const ZTContainer& server, int32_t& participantId, mcast::MCSDefinition& definition);
  static void classifyServer(const ZTContainer& server, int32_t participantId, ServerRoles& roles);
  static std::vector<int32_t> orderServers(const ServerRoles& roles, uint32_t random);
  static ZTResult parseServers(const ZTContainer& commParams, uint32_t random,
                               std::map<int32_t, mcast::MCSDefinition>& servers, std::vector<int32_t>& order);
  // The whole list with the ISP order applied and checked (2022 when unusable).
  static ZTResult parse(const ZTContainer& commParams, uint32_t random, mcast::MulticastServerList& list);
};

class MSession {
 public:
  MSession(int64_t sessionId, const MParticipantInfo& participant, MSessionOptions options = {});
  virtual ~MSession();
  MSession(const MSession&) = delete;
  MSession& operator=(const MSession&) = delete;

  // The agent, the gate, the helper's registration, the security adaptor and its E2ESec.
  ZTResult init();

  ZTResult join(int32_t& participantId);
  // join, and on a failure the endpoint session is terminated.
  ZTResult joinAndCleanUp(int32_t& participantId);
  ZTResult leave();
  // A join that waits now, or starts later, ends with 2014; nothing else changes. The comm
  // process's orderly stop uses it, so that no plug-in stays blocked in a join.
  void cancelJoin() { joinCancelled_ = true; }
  ZTResult setCommParams(const ZTContainer& commParams);
  ZTResult registerListener(const std::shared_ptr<IMSessionListener>& listener);
  ZTResult unregisterListener(const std::shared_ptr<IMSessionListener>& listener);
  ZTResult getTime(int64_t& time);
  ZTResult getParticipant(MParticipantInfo& participant);
  ZTResult getParticipantId(int32_t& participantId);
  ZTResult inSession() { return joined_ ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult getId(int64_t& sessionId) {
    sessionId = sessionId_;
    return ZTError::eNoError;
  }

  // Channels (the table's rules), answering 2021 unless joined and not ended, 2019 without guard.
  ZTResult createMCastChannelRoot(int32_t number, int32_t mode, int32_t weight, bool preserve, const IdSet& groups,
                                  std::shared_ptr<MCastChannelRoot>& out);
  ZTResult createMCastChannelLeaf(const types::ChannelUUId& id, int32_t mode, std::shared_ptr<MCastChannelLeaf>& out);
  ZTResult createMFanInChannelRoot(int32_t number, int32_t weight, const IdSet& groups,
                                   std::shared_ptr<MFanInChannelRoot>& out);
  ZTResult createMFanInChannelLeaf(const types::ChannelUUId& id, std::shared_ptr<MFanInChannelLeaf>& out);
  ZTResult createMSharedChannelLeaf(int32_t number, std::shared_ptr<MSharedChannelLeaf>& out);
  ZTResult activateSharedChannel(int32_t number, const IdSet& first, const IdSet& second);
  ZTResult destroyMChannel(const IMChannel* channel);
  ZTResult isMChannelCreated(const types::ChannelUUId& id);
  template <class Kind>
  ZTResult getMChannel(const types::ChannelUUId& id, std::shared_ptr<Kind>& out);
  // The own participant id and the number: the key of a root.
  types::ChannelUUId ownChannel(int32_t number) const { return {participant_.participantId, number}; }

  // The next receive event of the channels; `secure` takes packets out of their protection.
  ZTResult receive(const ChannelIdSet& channels, float timeoutMs, bool secure, std::shared_ptr<MReceiveEvent>& event);

  ZTResult createPacket(const ZTMemBlockPtr& data, int32_t& packetId);
  ZTResult createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds);
  ZTResult destroyPackets(const IdSet& packetIds);
  // 6007 for a packet the store lacks; `secure`: another author's packet is unprotected.
  ZTResult getPacket(int32_t author, int32_t packetId, bool secure, ZTMemBlockPtr& data);
  ZTResult getPackets(int32_t author, const std::vector<int32_t>& packetIds, std::vector<ZTMemBlockPtr>& data);

  // The group object of the id, made on first use; 2021 unless joined and not ended.
  ZTResult getGroup(int32_t groupId, std::shared_ptr<MGroup>& group);
  ZTResult destroyGroup();
  // The interaction flags gain the name's bit and go to the participant state.
  ZTResult notifyValidInteraction(const ZTString& interaction);

  // Queues the events on every registered listener, or on `target` alone (under the guard or on
  // the agent thread).
  void deliverToListeners(const ListenerEventList& events, const IMSessionListener* target = nullptr);
  // The session time without the guard (the caller holds it or runs a quantum); 2008 without a
  // heartbeat offset.
  ZTResult sessionTime(int64_t& time) { return readTime(time); }
  // A group's membership changed (group events of the replicated state).
  void groupChanged(int32_t groupId, int32_t version);
  bool isEnded() const { return ended_; }
  bool isJoined() const { return joined_; }
  SessionGate* gate() { return gate_.get(); }
  mcast::EPSession* endpoint() { return endpoint_; }
  SessionAgent* agent() { return agent_.get(); }
  adapt::SecurityAdaptor* securityAdaptor() { return security_.get(); }

 private:
  class Monitor;
  friend class Monitor;
  class ChannelHost;
  class GroupHost;
  class ReceiveWaker;
  ZTResult receiveLocked(ServiceGuard& guard, const ChannelIdSet& channels, float timeoutMs, bool secure,
                         std::shared_ptr<MReceiveEvent>& event);
  template <class Body>
  ZTResult channelOp(Body&& body);
  ZTResult channelCheck() const {
    return ended_ || !joined_ ? ZTResult(ZTError::ePreconditionFailed) : ZTResult(ZTError::eNoError);
  }
  ZTResult getPacketLocked(int32_t author, int32_t packetId, bool secure, ZTMemBlockPtr& data);
  static constexpr int32_t kLeaveRounds = 20;
  static constexpr int32_t kLeaveRoundMs = 1000;

  ZTResult waitForJoin(ServiceGuard& guard);
  ZTResult startEndpointJoin(const mcast::MulticastServerList& servers);
  // The receive adaptor over the local user peer, woken through the session's net.
  ZTResult attachReceivePath();
  // Under the gate's critical section: the agent stopped, the gate detached, the E2ESec dropped.
  void stopAgent();
  ZTResult finishJoin(ServiceGuard& guard, int32_t& participantId);
  ZTResult readTime(int64_t& time);
  void deliverOne(int32_t kind, int32_t a, int32_t b, bool timed = false);
  // The endpoint session's current state as events, for a new listener alone.
  void catchUp(const std::shared_ptr<IMSessionListener>& listener);
  // Whether a waiting receive was woken.
  bool wakeReceivers();
  uint32_t drawRandom();

  int64_t sessionId_;
  MParticipantInfo participant_;
  MSessionOptions options_;
  std::shared_ptr<pal::Clock> clock_;
  std::unique_ptr<MSessionHelper> helper_;
  std::unique_ptr<IMonitorListener> monitor_;
  // Told by the user peer whenever a channel has events; outlives the agent that owns the peer.
  std::unique_ptr<ReceiveWaker> waker_;
  std::unique_ptr<SessionAgent> agent_;
  mcast::EPSession* endpoint_ = nullptr;
  std::unique_ptr<SessionGate> gate_;
  std::unique_ptr<adapt::SecurityAdaptor> security_;
  ZTCondition receiveCondition_;
  ZTCriticalSection receiveLock_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> joined_{false};
  std::atomic<bool> leaving_{false};
  std::atomic<bool> joining_{false};
  std::atomic<bool> joinCancelled_{false};
  int64_t joinTime_ = 0;
  int64_t lastTime_ = 0;
  ZTContainer commParams_;
  std::map<std::shared_ptr<IMSessionListener>, std::unique_ptr<MSessionListenerStruct>> listeners_;
  PacketStore store_;
  NoRouting noRouting_;
  std::unique_ptr<SessionRouting> routing_;
  std::unique_ptr<adapt::ReceiveAdaptor> receiver_;
  std::unique_ptr<ChannelHost> channelHost_;
  std::map<types::ChannelUUId, MChannel*> activatedRoots_;
  std::unique_ptr<MChannelTable> channels_;
  std::unique_ptr<GroupHost> groupHost_;
  std::map<int32_t, std::shared_ptr<MGroup>> groups_;
  uint32_t interactionFlags_ = 0;
  logging::SessionTag tag_;
};

template <class Kind>
ZTResult MSession::getMChannel(const types::ChannelUUId& id, std::shared_ptr<Kind>& out) {
  ZTResult r = channelCheck();
  if (r.isError()) return r;
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  return channels_->get(id, out);
}

}  // namespace comm::mcapi
