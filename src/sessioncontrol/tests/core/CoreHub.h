// An in-process multicast session of N participants behind the session API's interfaces, for the
// core's tests: participant status reports, versioned groups with their members reports, packets
// and epochs on multicast and fan-in channels, shared channels (so a real MSharedSpace runs on
// it), a receive that answers at once when asked for 0 ms, and a session clock the test sets.
//
// Listener calls leave on one delivery thread of the hub, in the order they were made, never
// under the hub's lock, as a real session calls its listeners on threads of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "processes/rpc/IRemotable.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/IMSessionProvider.h"
#include "sessioncontrol/core/ICoreCoordinator.h"

namespace corehub {

using namespace comm::mcapi;
namespace types = comm::types;

class Hub;
class HubSession;

class HubGroup : public CRemotableObject<IMGroup> {
 public:
  HubGroup(Hub& hub, int32_t id) : hub_(hub), id_(id) {}
  ZTResult registerListener(const std::shared_ptr<IMGroupListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IMGroupListener>& listener) override;
  ZTResult getId(int32_t& groupId) override { groupId = id_; return ZTError::eNoError; }
  ZTResult isMonotonic() override { return ZTStatus::eNo; }
  ZTResult setMembers(const IdSet& members, int32_t versionValue, int32_t& version) override;
  ZTResult addMember(int32_t participantId) override;
  ZTResult getMembers(IdSet& members, int32_t& version) override;
  ZTResult isMember(int32_t participantId) override;

  int32_t setMembersCalls() { return setMembersCalls_; }
  size_t listenerCount();

 private:
  void changed();

  Hub& hub_;
  int32_t id_;
  std::mutex mutex_;
  IdSet members_;
  int32_t version_ = 1;
  std::vector<std::shared_ptr<IMGroupListener>> listeners_;
  std::atomic<int32_t> setMembersCalls_{0};
};

// What a test wants of one session, set before the core uses it.
struct SessionFaults {
  ZTResultCode join = ZTError::eNoError;
  std::atomic<bool> time{false};
};

class Hub {
 public:
  Hub();
  ~Hub();

  // A provider whose sessions join this hub.
  std::shared_ptr<IMSessionProvider> provider();
  // The sessions created so far, in creation order.
  std::vector<std::shared_ptr<HubSession>> sessions();
  std::shared_ptr<HubGroup> group(int32_t groupId);

  // The session clock: without freeze, every read answers one millisecond more.
  void setTime(int64_t ms) { time_ = ms; }
  void freezeTime(bool frozen) { frozen_ = frozen; }
  int64_t readTime() { return frozen_ ? time_.load() : ++time_; }

  // Reports the parallel lists to every session listener.
  void reportStatus(const std::vector<int32_t>& ids, const std::vector<int32_t>& statuses,
                    const std::vector<int32_t>& flags, const std::vector<int64_t>& stamps);
  void reportSessionStatus(int32_t status);
  void reportFatalError();
  void reportEndpointSecurity(int32_t code);

  // Runs `call` on the delivery thread after everything queued before it.
  void deliver(std::function<void()> call);
  // Waits until the delivery thread is idle.
  void drain();

  // Channel traffic between sessions.
  void sendShared(HubSession* from, int32_t channelNumber, int32_t slot, const ZTMemBlockPtr& data);
  void sendEpoch(HubSession* from, int32_t channelNumber, int32_t epoch, const IdSet& removed, const IdSet& added);
  void sendFanIn(HubSession* from, const types::ChannelUUId& channel, const ZTMemBlockPtr& data);
  ZTResult findPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data);

  void adopt(const std::shared_ptr<HubSession>& session);
  int32_t nextParticipantId() { return ++lastId_; }
  void joined(HubSession* session);
  void left(HubSession* session);

 private:
  friend class HubSession;
  void run();

  std::atomic<int64_t> time_{1000};
  std::atomic<bool> frozen_{false};
  std::atomic<int32_t> lastId_{0};
  std::mutex mutex_;
  std::vector<std::shared_ptr<HubSession>> sessions_;
  std::map<int32_t, std::shared_ptr<HubGroup>> groups_;
  std::shared_ptr<IMSessionProvider> provider_;

  std::mutex queueMutex_;
  std::condition_variable queueWake_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

class HubSession : public CRemotableObject<IMSession> {
 public:
  HubSession(Hub& hub, const MParticipantInfo& info) : hub_(hub), info_(info) {}

  ZTResult join(int32_t& participantId) override;
  ZTResult leave() override;
  ZTResult setCommParams(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult registerListener(const std::shared_ptr<IMSessionListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IMSessionListener>& listener) override;

  ZTResult createMCastChannelRoot(int32_t channelNumber, int32_t mode, int32_t weight, bool preserve,
                                  const IdSet& accessGroups, std::shared_ptr<IMCastChannelRoot>& root) override;
  ZTResult createMCastChannelLeaf(const types::ChannelUUId& channel, int32_t mode,
                                  std::shared_ptr<IMCastChannelLeaf>& leaf) override;
  ZTResult createMFanInChannelRoot(int32_t channelNumber, int32_t weight, const IdSet& accessGroups,
                                   std::shared_ptr<IMFanInChannelRoot>& root) override;
  ZTResult createMFanInChannelLeaf(const types::ChannelUUId& channel,
                                   std::shared_ptr<IMFanInChannelLeaf>& leaf) override;
  ZTResult createMSharedChannelLeaf(int32_t channelNumber, std::shared_ptr<IMSharedChannelLeaf>& leaf) override;
  ZTResult activateSharedChannel(int32_t, const IdSet&, const IdSet&) override { return ZTError::eNoError; }
  ZTResult destroyMChannel(const std::shared_ptr<IMChannel>& channel) override;
  ZTResult isMChannelCreated(const types::ChannelUUId&) override { return ZTError::eNotImplemented; }
  ZTResult getMCastChannelRoot(int32_t, std::shared_ptr<IMCastChannelRoot>&) override { return ZTError::eNotImplemented; }
  ZTResult getMCastChannelLeaf(const types::ChannelUUId&, std::shared_ptr<IMCastChannelLeaf>&) override {
    return ZTError::eNotImplemented;
  }
  ZTResult getMFanInChannelRoot(int32_t, std::shared_ptr<IMFanInChannelRoot>&) override { return ZTError::eNotImplemented; }
  ZTResult getMFanInChannelLeaf(const types::ChannelUUId&, std::shared_ptr<IMFanInChannelLeaf>&) override {
    return ZTError::eNotImplemented;
  }
  ZTResult getMSharedChannelLeaf(int32_t, std::shared_ptr<IMSharedChannelLeaf>&) override {
    return ZTError::eNotImplemented;
  }

  ZTResult receive(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) override;
  ZTResult receiveInsec(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) override {
    return receive(channels, timeoutMs, event);
  }
  ZTResult createPacket(const ZTMemBlockPtr& data, int32_t& packetId) override;
  ZTResult createPacketInsec(const ZTMemBlockPtr& data, int32_t& packetId) override { return createPacket(data, packetId); }
  ZTResult createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) override;
  ZTResult destroyPacket(int32_t packetId) override;
  ZTResult destroyPackets(const IdSet& packetIds) override;
  ZTResult getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override;
  ZTResult getPacketInsec(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override {
    return getPacket(author, packetId, data);
  }
  ZTResult getPackets(int32_t author, const std::vector<int32_t>& packetIds, std::vector<ZTMemBlockPtr>& data) override;
  ZTResult getTime(int64_t& time) override;

  ZTResult destroyGroup(const std::shared_ptr<IMGroup>&) override { return ZTError::eNotImplemented; }
  ZTResult getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) override;
  ZTResult getIdentityGroupId(int32_t, int32_t&) override { return ZTError::eNotImplemented; }
  ZTResult notifyValidInteraction(const ZTString&) override { return ZTError::eNoError; }
  ZTResult promoteParticipant(int32_t) override { return ZTError::eNotImplemented; }
  ZTResult getParticipant(MParticipantInfo& participant) override;
  ZTResult getParticipantId(int32_t& participantId) override;
  ZTResult dumpInternalSetSync() override { return ZTError::eNoError; }
  ZTResult inSession() override { return joined_ ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult getId(int64_t& sessionId) override { sessionId = 1; return ZTError::eNoError; }
  ZTResult createSA(int32_t, uint32_t, const ZTMemBlockPtr&, uint32_t, const ZTMemBlockPtr&) override {
    return ZTError::eNotImplemented;
  }
  ZTResult getSA(int32_t, uint32_t&, ZTMemBlockPtr&, uint32_t&, ZTMemBlockPtr&) override { return ZTError::eNotImplemented; }
  ZTResult getSPIs(std::vector<uint8_t>&) override { return ZTError::eNotImplemented; }
  ZTResult setDefaultSAs(int32_t, int32_t) override { return ZTError::eNotImplemented; }
  ZTResult setChannelSAs(int32_t, int32_t, int32_t) override { return ZTError::eNotImplemented; }

  // For the hub.
  void push(std::shared_ptr<MReceiveEvent> event);
  std::vector<std::shared_ptr<IMSessionListener>> listeners();
  bool subscribedTo(const types::ChannelUUId& channel, int32_t kind);
  int32_t id() const { return id_; }
  // What the joining participant handed to the provider.
  const MParticipantInfo& info() const { return info_; }

  SessionFaults faults;
  std::atomic<int32_t> joinCalls{0};
  std::atomic<int32_t> leaveCalls{0};
  // Channels destroyed once the session was left: the real session refuses those (2019).
  std::atomic<int32_t> destroyedAfterLeave{0};
  // Runs inside leave and unregisterListener, as a session's in-flight deliveries do.
  std::function<void()> whileLeaving;

 private:
  friend class Hub;
  Hub& hub_;
  MParticipantInfo info_;
  int32_t id_ = 0;
  std::atomic<bool> joined_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<MReceiveEvent>> inbox_;
  std::vector<std::shared_ptr<IMSessionListener>> listeners_;
  std::vector<std::shared_ptr<IMChannel>> channels_;
  std::map<int32_t, ZTMemBlockPtr> packets_;
  int32_t lastPacket_ = 0;
};

// A security coordinator that records what it was asked and answers what the test sets.
class FakeCoordinator : public ICoreCoordinator {
 public:
  ZTResult init(const std::shared_ptr<IMSession>&) override { return record("init", initResult); }
  ZTResult registerListener(const std::shared_ptr<IAuthenticationAttemptListener>& listener) override {
    attempts = listener;
    return record("registerListener", ZTError::eNoError);
  }
  ZTResult unregisterListener(const std::shared_ptr<IAuthenticationAttemptListener>&) override {
    return record("unregisterListener", ZTError::eNoError);
  }
  ZTResult afterJoin(int32_t) override { return record("afterJoin", ZTError::eNoError); }
  ZTResult beforeLeave() override { return record("beforeLeave", ZTError::eNoError); }
  ZTResult createKeys(const ZTContainer&) override { return record("createKeys", secureResult); }
  ZTResult authenticate(const ZTContainer&) override { return record("authenticate", secureResult); }
  ZTResult becomeAuthenticator(const ZTContainer&) override { return record("becomeAuthenticator", ZTError::eNoError); }
  std::vector<std::string> callsMade() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  ZTResultCode initResult = ZTError::eNoError;
  ZTResultCode secureResult = ZTError::eNoError;
  std::shared_ptr<IAuthenticationAttemptListener> attempts;

 protected:
  ZTResult record(const char* call, ZTResultCode answer) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(call);
    return answer;
  }

 private:
  std::mutex mutex;
  std::vector<std::string> calls;
};

}  // namespace corehub
