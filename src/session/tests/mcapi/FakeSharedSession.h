// A stand-in for a session's shared channels: sessions on one bus hand every shared-channel packet
// to each other session as a slotted-packet event, and each session keeps what it was asked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "processes/rpc/IRemotable.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/MChannel.h"

namespace sharedtest {

using namespace comm::mcapi;

// Declared ahead because the bus stores pointers to sessions and the leaf keeps a reference, while
// the session class in turn uses both. The two bodies that call into a session,
// FakeSharedLeaf::send and FakeBus::post, therefore stand below the full class.
class FakeSharedSession;

// One send as the session saw it. The bytes are held in a vector of their own, so the record does
// not depend on the sender's block staying alive or unchanged.
struct SentPacket {
  int32_t slot = 0;
  std::vector<uint8_t> bytes;
};

// Links the sessions of one test. It holds raw pointers and owns none of them: a session attaches
// in its constructor and detaches in its destructor, so the bus has to outlive every session built
// on it.
class FakeBus {
 public:
  void attach(FakeSharedSession* session) {
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.push_back(session);
  }
  void detach(FakeSharedSession* session) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(sessions_, session);
  }
  void post(FakeSharedSession* from, int32_t channelNumber, int32_t slot, const ZTMemBlockPtr& data);

 private:
  // Held for the whole of post, which takes each receiver's own mutex inside it. The order is bus
  // first, then session, so a session must not call the bus while holding its own mutex_.
  std::mutex mutex_;
  std::vector<FakeSharedSession*> sessions_;
};

// Holds a plain reference to its session, so a leaf kept by a test must not send once that session
// is destroyed.
class FakeSharedLeaf : public CRemotableObject<IMSharedChannelLeaf> {
 public:
  FakeSharedLeaf(FakeSharedSession& session, int32_t number) : session_(session), number_(number) {}
  ZTResult getType(int32_t& type) override { type = ChannelKind::eSharedLeaf; return ZTError::eNoError; }
  // The id is the fixed shared author plus the number, so leaves of different sessions with the
  // same number carry the same id. FakeBus::post builds its events with that same pair.
  ZTResult getUUID(comm::types::ChannelUUId& id) override {
    id = {MSharedChannelLeaf::kAuthor, number_};
    return ZTError::eNoError;
  }
  ZTResult getAuthor(int32_t& author) override { author = MSharedChannelLeaf::kAuthor; return ZTError::eNoError; }
  ZTResult getChNum(int32_t& number) override { number = number_; return ZTError::eNoError; }
  // The same mode number that the real shared leaf passes on subscribing, as MChannelTest expects
  // in "leaf 2000000000:12 m6".
  ZTResult getMode(int32_t& mode) override { mode = 6; return ZTError::eNoError; }
  // No epochs are tracked here: the active set reads as empty and the epoch as 0, whatever has
  // been sent.
  ZTResult getActiveSet(IdSet& set) override { set = IdSet(); return ZTError::eNoError; }
  ZTResult getEpoch(int32_t& epoch) override { epoch = 0; return ZTError::eNoError; }
  // Only sets the flag. Delivery does not look at it, since post hands packets to sessions and not
  // to leaves.
  ZTResult subscribe() override { subscribed = true; return ZTError::eNoError; }
  ZTResult unsubscribe() override { subscribed = false; return ZTError::eNoError; }
  ZTResult isSubscribed() override { return subscribed ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override;
  ZTResult sendInsec(const ZTMemBlockPtr&, int32_t, int32_t&) override { return ZTError::eNotImplemented; }

  // Public so that a test can read it directly, and atomic so that it may do so while another
  // thread subscribes or unsubscribes.
  std::atomic<bool> subscribed{false};

 private:
  FakeSharedSession& session_;
  int32_t number_;
};

class FakeSharedSession : public CRemotableObject<IMSession> {
 public:
  // Attaching happens in the body, after the mutex and the inbox are constructed, because another
  // session may deliver from that moment on. Packets posted earlier are not replayed.
  FakeSharedSession(FakeBus& bus, int32_t id, uint32_t joinValue) : bus_(bus), id_(id), joinValue_(joinValue) {
    bus_.attach(this);
  }
  // Detaching takes the bus lock, so it waits for a post in progress. After it returns, the bus
  // has no pointer left to this session.
  ~FakeSharedSession() override { bus_.detach(this); }

  ZTResult getParticipantId(int32_t& id) override { id = id_; return ZTError::eNoError; }
  // Fills only these two fields; the others stay as the caller passed them.
  ZTResult getParticipant(MParticipantInfo& info) override {
    info.participantId = id_;
    info.joinValue = joinValue_;
    return ZTError::eNoError;
  }
  ZTResult activateSharedChannel(int32_t number, const IdSet& first, const IdSet& second) override {
    std::lock_guard<std::mutex> lock(mutex_);
    activated.push_back(number);
    // Replaced on each call, while activated grows. After activating 5 and then 6, activated is
    // {5, 6} but accessLists holds just the two lists given for 6.
    accessLists = {first, second};
    return ZTError::eNoError;
  }
  // Makes a new leaf on each call, even for a number already used, and keeps it in leaves so a
  // test can reach the concrete type and its subscribed flag.
  ZTResult createMSharedChannelLeaf(int32_t number, std::shared_ptr<IMSharedChannelLeaf>& leaf) override {
    std::lock_guard<std::mutex> lock(mutex_);
    leaves.push_back(std::make_shared<FakeSharedLeaf>(*this, number));
    leaf = leaves.back();
    return ZTError::eNoError;
  }
  // Only records the request. The leaf stays in leaves and keeps its state.
  ZTResult destroyMChannel(const std::shared_ptr<IMChannel>& channel) override {
    std::lock_guard<std::mutex> lock(mutex_);
    destroyed.push_back(channel);
    return ZTError::eNoError;
  }
  // A counter, not real time: the first call answers 1001, the next 1002, so two readings are
  // never equal and tests do not depend on the machine's clock.
  ZTResult getTime(int64_t& time) override { time = ++clock_; return ZTError::eNoError; }
  // Takes the oldest event from the inbox, waiting up to the timeout for one to arrive. The lock
  // is released during the wait, which is what lets deliver get in.
  ZTResult receive(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ++receives;
    // Checked before waiting, so a set failure answers at once and leaves the inbox untouched. The
    // call has already been counted.
    if (failWith != ZTError::eNoError) return failWith;
    // Converted to microseconds so that a fraction of a millisecond survives: 2.5 becomes 2500.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeoutMs * 1000));
    // The predicate covers wake-ups without an event and events queued before the call; in the
    // latter case there is no wait, even with a timeout of zero.
    if (!wake_.wait_until(lock, until, [&] { return !inbox_.empty(); })) return ZTError::eTimeout;
    event = std::move(inbox_.front());
    inbox_.pop_front();
    // The event has already left the inbox and been handed out at this point. Asking with a set
    // that lacks its channel therefore shows up as an error, and the event is not offered again.
    if (!channels.contains(event->channel())) return ZTError::eBadParameter;
    return ZTError::eNoError;
  }
  // Called by FakeBus::post on the sender's thread with the bus lock held, so it only queues and
  // wakes.
  void deliver(std::shared_ptr<MReceiveEvent> event) {
    std::lock_guard<std::mutex> lock(mutex_);
    inbox_.push_back(std::move(event));
    wake_.notify_all();
  }
  // Needs a non-null block; FakeSharedLeaf::send checks that before calling.
  void recordSend(int32_t slot, const ZTMemBlockPtr& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    sent.push_back({slot, std::vector<uint8_t>(data->data(), data->data() + data->size())});
  }
  // Returns a copy made under the lock, so a test can look at the sends while another thread is
  // still sending.
  std::vector<SentPacket> sentPackets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent;
  }
  int32_t id() const { return id_; }

  // The recorded fields are written under mutex_ but are open to tests without it. Read them
  // directly only when no other thread is using the session.
  std::vector<int32_t> activated;
  std::vector<IdSet> accessLists;
  std::vector<std::shared_ptr<FakeSharedLeaf>> leaves;
  std::vector<std::shared_ptr<IMChannel>> destroyed;
  std::vector<SentPacket> sent;
  // Counts every receive call, including those that time out or fail through failWith.
  int32_t receives = 0;
  ZTResultCode failWith = ZTError::eNoError;
  FakeBus& bus() { return bus_; }

  // Everything else a shared space never asks.
  ZTResult join(int32_t& participantId) override { return ZTError::eNotImplemented; }
  ZTResult leave() override { return ZTError::eNotImplemented; }
  ZTResult setCommParams(const ZTContainer& commParams) override { return ZTError::eNotImplemented; }
  ZTResult registerListener(const std::shared_ptr<IMSessionListener>& listener) override { return ZTError::eNotImplemented; }
  ZTResult unregisterListener(const std::shared_ptr<IMSessionListener>& listener) override { return ZTError::eNotImplemented; }
  ZTResult createMCastChannelRoot(int32_t channelNumber, int32_t mode, int32_t weight, bool preserve, const IdSet& accessGroups, std::shared_ptr<IMCastChannelRoot>& root) override { return ZTError::eNotImplemented; }
  ZTResult createMCastChannelLeaf(const comm::types::ChannelUUId& channel, int32_t mode, std::shared_ptr<IMCastChannelLeaf>& leaf) override { return ZTError::eNotImplemented; }
  ZTResult createMFanInChannelRoot(int32_t channelNumber, int32_t weight, const IdSet& accessGroups, std::shared_ptr<IMFanInChannelRoot>& root) override { return ZTError::eNotImplemented; }
  ZTResult createMFanInChannelLeaf(const comm::types::ChannelUUId& channel, std::shared_ptr<IMFanInChannelLeaf>& leaf) override { return ZTError::eNotImplemented; }
  ZTResult isMChannelCreated(const comm::types::ChannelUUId& channel) override { return ZTError::eNotImplemented; }
  ZTResult getMCastChannelRoot(int32_t channelNumber, std::shared_ptr<IMCastChannelRoot>& root) override { return ZTError::eNotImplemented; }
  ZTResult getMCastChannelLeaf(const comm::types::ChannelUUId& channel, std::shared_ptr<IMCastChannelLeaf>& leaf) override { return ZTError::eNotImplemented; }
  ZTResult getMFanInChannelRoot(int32_t channelNumber, std::shared_ptr<IMFanInChannelRoot>& root) override { return ZTError::eNotImplemented; }
  ZTResult getMFanInChannelLeaf(const comm::types::ChannelUUId& channel, std::shared_ptr<IMFanInChannelLeaf>& leaf) override { return ZTError::eNotImplemented; }
  ZTResult getMSharedChannelLeaf(int32_t channelNumber, std::shared_ptr<IMSharedChannelLeaf>& leaf) override { return ZTError::eNotImplemented; }
  ZTResult receiveInsec(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) override { return ZTError::eNotImplemented; }
  ZTResult createPacket(const ZTMemBlockPtr& data, int32_t& packetId) override { return ZTError::eNotImplemented; }
  ZTResult createPacketInsec(const ZTMemBlockPtr& data, int32_t& packetId) override { return ZTError::eNotImplemented; }
  ZTResult createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) override { return ZTError::eNotImplemented; }
  ZTResult destroyPacket(int32_t packetId) override { return ZTError::eNotImplemented; }
  ZTResult destroyPackets(const IdSet& packetIds) override { return ZTError::eNotImplemented; }
  ZTResult getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override { return ZTError::eNotImplemented; }
  ZTResult getPacketInsec(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override { return ZTError::eNotImplemented; }
  ZTResult getPackets(int32_t author, const std::vector<int32_t>& packetIds, std::vector<ZTMemBlockPtr>& data) override { return ZTError::eNotImplemented; }
  ZTResult destroyGroup(const std::shared_ptr<IMGroup>& group) override { return ZTError::eNotImplemented; }
  ZTResult getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) override { return ZTError::eNotImplemented; }
  ZTResult getIdentityGroupId(int32_t participantId, int32_t& groupId) override { return ZTError::eNotImplemented; }
  ZTResult notifyValidInteraction(const ZTString& interaction) override { return ZTError::eNotImplemented; }
  ZTResult promoteParticipant(int32_t participantId) override { return ZTError::eNotImplemented; }
  ZTResult dumpInternalSetSync() override { return ZTError::eNotImplemented; }
  ZTResult inSession() override { return ZTError::eNotImplemented; }
  ZTResult getId(int64_t& sessionId) override { return ZTError::eNotImplemented; }
  ZTResult createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlockPtr& encryptionKey, uint32_t integrityPolicy, const ZTMemBlockPtr& integrityKey) override { return ZTError::eNotImplemented; }
  ZTResult getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlockPtr& encryptionKey, uint32_t& integrityPolicy, ZTMemBlockPtr& integrityKey) override { return ZTError::eNotImplemented; }
  ZTResult getSPIs(std::vector<uint8_t>& spis) override { return ZTError::eNotImplemented; }
  ZTResult setDefaultSAs(int32_t epochSpi, int32_t packetSpi) override { return ZTError::eNotImplemented; }
  ZTResult setChannelSAs(int32_t channelNumber, int32_t epochSpi, int32_t packetSpi) override { return ZTError::eNotImplemented; }

 private:
  FakeBus& bus_;
  int32_t id_;
  uint32_t joinValue_;
  // Atomic so that getTime needs no lock.
  std::atomic<int64_t> clock_{1000};
  std::mutex mutex_;
  std::condition_variable wake_;
  // Events in the order they were delivered, taken from the front; guarded by mutex_ and announced
  // through wake_.
  std::deque<std::shared_ptr<MReceiveEvent>> inbox_;
};

inline ZTResult FakeSharedLeaf::send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) {
  // Refused before anything is recorded or posted. Slot 1 is the lowest accepted, and the code is
  // the one the real shared leaf gives for slot 0.
  if (!data || slot < 1) return ZTError::eSomeError;
  // Recorded first, so the packet is already in sent when another session receives it. recordSend
  // also lets go of the session lock before post takes the bus lock, which keeps the lock order.
  session_.recordSend(slot, data);
  session_.bus().post(&session_, number_, slot, data);
  epoch = 0;
  return ZTError::eNoError;
}

// With three sessions attached, one send makes two deliveries. Holding the lock through the loop
// keeps every receiver alive until its delivery is done.
inline void FakeBus::post(FakeSharedSession* from, int32_t channelNumber, int32_t slot, const ZTMemBlockPtr& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (FakeSharedSession* to : sessions_) {
    if (to == from) continue;
    // Each receiver gets a block object of its own instead of sharing the sender's pointer.
    auto copy = std::make_shared<ZTMemBlock>(*data);
    to->deliver(std::make_shared<MSlottedPacketEvent>(comm::types::ChannelUUId{MSharedChannelLeaf::kAuthor, channelNumber},
                                                      from->id(), slot, copy));
  }
}

}  // namespace sharedtest
