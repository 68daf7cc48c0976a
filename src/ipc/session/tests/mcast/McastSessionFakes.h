// A stand-in session, its groups and listeners, and the provider that makes it: enough behaviour
// for the bindings to be seen end to end (duplicate listeners 2005, channels and groups handed out
// once per id, packets numbered from 100), and a record of what reached them.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "comm/mcapi/ZTMulticastError.h"
#include "ipc/session/tests/mcast/McastChannelFakes.h"
#include "runtime/core/ZTLog.h"
#include "session/mcapi/IMSessionProvider.h"

namespace mcasttest {

using namespace comm::mcapi;

class FakeGroup : public CRemotableObject<IMGroup> {
 public:
  ZTResult registerListener(const std::shared_ptr<IMGroupListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!listeners_.insert(listener).second) return ZTError::eBadParameter;
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IMGroupListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.erase(listener) ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eBadParameter);
  }
  ZTResult getId(int32_t& groupId) override {
    groupId = 3;
    return ZTError::eNoError;
  }
  ZTResult isMonotonic() override { return ZTStatus::eNo; }
  ZTResult setMembers(const IdSet& newMembers, int32_t, int32_t& oldVersion) override {
    std::lock_guard<std::mutex> lock(mutex_);
    oldVersion = version++;
    members = newMembers;
    return ZTError::eNoError;
  }
  ZTResult addMember(int32_t participantId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    members.insert(participantId);
    return ZTError::eNoError;
  }
  ZTResult getMembers(IdSet& out, int32_t& outVersion) override {
    std::lock_guard<std::mutex> lock(mutex_);
    out = members;
    outVersion = version;
    return ZTError::eNoError;
  }
  ZTResult isMember(int32_t participantId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return members.contains(participantId) ? ZTStatus::eYes : ZTStatus::eNo;
  }
  size_t listenerCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.size();
  }

  IdSet members;
  int32_t version = 6;

 private:
  std::mutex mutex_;
  std::set<std::shared_ptr<IMGroupListener>> listeners_;
};

// Records each event as text.
class FakeSessionListener : public CRemotableObject<IMSessionListener> {
 public:
  ZTResult participantStatusEvent(const std::vector<int32_t>& ids, const std::vector<int32_t>& phases,
                                  const std::vector<int32_t>& actives, const std::vector<int64_t>& times) override {
    std::lock_guard<std::mutex> lock(mutex);
    participants = {ids, phases, actives};
    this->times = times;
    seen.insert(ids.begin(), ids.end());
    return ZTError::eNoError;
  }
  ZTResult channelStatusEvent(const std::vector<int32_t>& authors, const std::vector<int32_t>& numbers,
                              const std::vector<int32_t>& modes) override {
    std::lock_guard<std::mutex> lock(mutex);
    channels = {authors, numbers, modes};
    return ZTError::eNoError;
  }
  ZTResult sessionStatusEvent(int32_t status, int64_t time) override { return note(status, time); }
  ZTResult sessionEvent(int32_t code, int32_t value, int64_t time) override { return note(code * 1000 + value, time); }
  ZTResult lowMemoryEvent(int32_t a, int32_t b) override { return note(a, b); }
  ZTResult fatalErrorEvent(const ZTResult& error) override {
    std::lock_guard<std::mutex> lock(mutex);
    fatal = error;
    ++fatals;
    return ZTError::eNoError;
  }
  ZTResult connectionStatusEvent(int32_t status) override { return note(status, -1); }
  ZTResult endpointSecEvent(int32_t code, int32_t participantId) override { return note(code, participantId); }
  // How many notes are (a, b); b -1 are connection events, sessionEvent's a is code * 1000 + value.
  int count(int64_t a, int64_t b) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(notes.begin(), notes.end(), std::pair<int64_t, int64_t>{a, b}));
  }
  ZTResult genericMessageEvent(const ZTString& name, const ZTContainer& data) override {
    std::lock_guard<std::mutex> lock(mutex);
    genericName = name;
    data.toXML(genericData);
    return ZTError::eNoError;
  }

  std::mutex mutex;
  std::vector<std::vector<int32_t>> participants, channels;
  std::vector<int64_t> times;
  std::vector<std::pair<int64_t, int64_t>> notes;
  std::set<int32_t> seen;  // every participant an event named
  ZTResult fatal;
  int fatals = 0;
  ZTString genericName, genericData;

 private:
  ZTResult note(int64_t a, int64_t b) {
    std::lock_guard<std::mutex> lock(mutex);
    notes.emplace_back(a, b);
    return ZTError::eNoError;
  }
};

class FakeGroupListener : public CRemotableObject<IMGroupListener> {
 public:
  ZTResult setMembersEvent(int32_t groupId, int32_t version) override {
    seen = groupId * 100 + version;
    return ZTError::eNoError;
  }
  int32_t seen = 0;
};

class FakeSession;
std::shared_ptr<FakeSession> makeFakeSession(const MParticipantInfo& participant);

class FakeSession : public CRemotableObject<IMSession> {
 public:
  std::weak_ptr<FakeSession> self;
  MParticipantInfo participant;
  ZTString commParams;
  // What receive answers and hands out.
  ZTResultCode receiveAnswer = ZTError::eNoError;
  std::shared_ptr<MReceiveEvent> receiveEvent;
  ChannelIdSet receivedChannels;
  float receivedTimeout = 0;
  // The objects that destroyMChannel and destroyGroup were given.
  std::shared_ptr<IMChannel> destroyedChannel;
  std::shared_ptr<IMGroup> destroyedGroup;
  std::vector<std::string> packetsMade;
  std::map<int32_t, ZTMemBlockPtr> packets;
  IdSet lastIdSet, secondIdSet;
  ZTMemBlockPtr encryptionKey, integrityKey;
  std::mutex mutex;

  ZTResult join(int32_t& participantId) override {
    participantId = participant.participantId = 42;
    joined_ = true;
    return ZTError::eNoError;
  }
  ZTResult leave() override {
    joined_ = false;
    return ZTError::eNoError;
  }
  ZTResult setCommParams(const ZTContainer& params) override {
    params.toXML(commParams);
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<IMSessionListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (!listener) return ZTError::eNullPointer;
    return listeners_.insert(listener).second ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eBadParameter);
  }
  ZTResult unregisterListener(const std::shared_ptr<IMSessionListener>& listener) override {
    std::lock_guard<std::mutex> lock(mutex);
    return listeners_.erase(listener) ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eBadParameter);
  }
  std::vector<std::shared_ptr<IMSessionListener>> listeners() {
    std::lock_guard<std::mutex> lock(mutex);
    return {listeners_.begin(), listeners_.end()};
  }

  ZTResult createMCastChannelRoot(int32_t number, int32_t, int32_t, bool, const IdSet& groups,
                                  std::shared_ptr<IMCastChannelRoot>& root) override {
    lastIdSet = groups;
    return make<FakeRoot>({42, number}, root);
  }
  ZTResult createMCastChannelLeaf(const ChannelUUId& id, int32_t, std::shared_ptr<IMCastChannelLeaf>& leaf) override {
    return make<FakeLeaf>(id, leaf);
  }
  ZTResult createMFanInChannelRoot(int32_t number, int32_t, const IdSet&,
                                   std::shared_ptr<IMFanInChannelRoot>& root) override {
    return make<FakeFanInRoot>({42, number}, root);
  }
  ZTResult createMFanInChannelLeaf(const ChannelUUId& id, std::shared_ptr<IMFanInChannelLeaf>& leaf) override {
    return make<FakeFanInLeaf>(id, leaf);
  }
  ZTResult createMSharedChannelLeaf(int32_t number, std::shared_ptr<IMSharedChannelLeaf>& leaf) override {
    return make<FakeSharedLeaf>({2000000000, number}, leaf);
  }
  ZTResult activateSharedChannel(int32_t, const IdSet& first, const IdSet& second) override {
    lastIdSet = first;
    secondIdSet = second;
    return ZTError::eNoError;
  }
  ZTResult destroyMChannel(const std::shared_ptr<IMChannel>& channel) override {
    destroyedChannel = channel;
    return ZTError::eNoError;
  }
  ZTResult isMChannelCreated(const ChannelUUId& id) override {
    std::lock_guard<std::mutex> lock(mutex);
    return channels_.count(id) ? ZTStatus::eYes : ZTStatus::eNo;
  }
  ZTResult getMCastChannelRoot(int32_t number, std::shared_ptr<IMCastChannelRoot>& root) override {
    return find({42, number}, root);
  }
  ZTResult getMCastChannelLeaf(const ChannelUUId& id, std::shared_ptr<IMCastChannelLeaf>& leaf) override {
    return find(id, leaf);
  }
  ZTResult getMFanInChannelRoot(int32_t number, std::shared_ptr<IMFanInChannelRoot>& root) override {
    return find({42, number}, root);
  }
  ZTResult getMFanInChannelLeaf(const ChannelUUId& id, std::shared_ptr<IMFanInChannelLeaf>& leaf) override {
    return find(id, leaf);
  }
  ZTResult getMSharedChannelLeaf(int32_t number, std::shared_ptr<IMSharedChannelLeaf>& leaf) override {
    return find({2000000000, number}, leaf);
  }

  ZTResult receive(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) override {
    receivedChannels = channels;
    receivedTimeout = timeoutMs;
    event = receiveEvent;
    return receiveAnswer;
  }
  ZTResult receiveInsec(const ChannelIdSet& channels, float timeoutMs,
                        std::shared_ptr<MReceiveEvent>& event) override {
    return receive(channels, timeoutMs, event);
  }
  ZTResult createPacket(const ZTMemBlockPtr& data, int32_t& packetId) override {
    std::vector<int32_t> ids;
    const ZTResult r = createPackets({data}, ids);
    packetId = ids.empty() ? 0 : ids[0];
    return r;
  }
  ZTResult createPacketInsec(const ZTMemBlockPtr& data, int32_t& packetId) override {
    return createPacket(data, packetId);
  }
  ZTResult createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& block : data) {
      packetsMade.push_back(blockText(block));
      packets[nextPacket_] = block;
      packetIds.push_back(nextPacket_++);
    }
    return ZTError::eNoError;
  }
  ZTResult destroyPacket(int32_t packetId) override {
    std::lock_guard<std::mutex> lock(mutex);
    return packets.erase(packetId) ? ZTResult(ZTError::eNoError) : ZTResult(ZTMulticastError::eNoSuchPacket);
  }
  ZTResult destroyPackets(const IdSet& ids) override {
    lastIdSet = ids;
    return ZTError::eNoError;
  }
  ZTResult getPacket(int32_t, int32_t packetId, ZTMemBlockPtr& data) override {
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = packets.find(packetId);
    if (at == packets.end()) return ZTMulticastError::eNoSuchPacket;
    data = at->second;
    return ZTError::eNoError;
  }
  ZTResult getPacketInsec(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override {
    return getPacket(author, packetId, data);
  }
  ZTResult getPackets(int32_t, const std::vector<int32_t>& ids, std::vector<ZTMemBlockPtr>& data) override {
    std::lock_guard<std::mutex> lock(mutex);
    for (int32_t id : ids) {
      const auto at = packets.find(id);
      data.push_back(at == packets.end() ? nullptr : at->second);
    }
    return ZTError::eNoError;
  }
  ZTResult getTime(int64_t& time) override {
    time = 0x123456789ALL;
    return ZTError::eNoError;
  }
  ZTResult destroyGroup(const std::shared_ptr<IMGroup>& group) override {
    destroyedGroup = group;
    return ZTError::eNoError;
  }
  ZTResult getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (groupId <= 0) return ZTError::eNotFound;
    auto& held = groups_[groupId];
    if (!held) held = std::make_shared<FakeGroup>();
    group = held;
    return ZTError::eNoError;
  }
  // Participant -1: how many hold this session (its adapters among them).
  ZTResult getIdentityGroupId(int32_t participantId, int32_t& groupId) override {
    groupId = participantId == -1 ? static_cast<int32_t>(self.use_count()) : participantId + 1000;
    return ZTError::eNoError;
  }
  // Answers "<the serving thread's log context>|<text>".
  ZTResult notifyValidInteraction(const ZTString& text) override {
    ZTString seen;
    ztGetThreadLogContext(seen);
    return ZTResult(ZTError::eNoError, u"%s|%s", seen.c_str(), text.c_str());
  }
  ZTResult promoteParticipant(int32_t) override { return ZTError::eNoError; }
  ZTResult getParticipant(MParticipantInfo& out) override {
    out = participant;
    return ZTError::eNoError;
  }
  ZTResult getParticipantId(int32_t& participantId) override {
    participantId = participant.participantId;
    return ZTError::eNoError;
  }
  ZTResult dumpInternalSetSync() override { return ZTError::eNoError; }
  ZTResult inSession() override { return joined_ ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult getId(int64_t& sessionId) override {
    sessionId = 0x7000000000000001LL;
    return ZTError::eNoError;
  }
  ZTResult createSA(int32_t spi, uint32_t, const ZTMemBlockPtr& encryption, uint32_t,
                    const ZTMemBlockPtr& integrity) override {
    encryptionKey = encryption;
    integrityKey = integrity;
    return ZTResult(ZTError::eNoError, u"%d", spi);
  }
  ZTResult getSA(int32_t, uint32_t& encryptionPolicy, ZTMemBlockPtr& encryption, uint32_t& integrityPolicy,
                 ZTMemBlockPtr& integrity) override {
    encryptionPolicy = 1;
    integrityPolicy = 12288;
    encryption = encryptionKey;
    integrity = integrityKey;
    return ZTError::eNoError;
  }
  ZTResult getSPIs(std::vector<uint8_t>& spis) override {
    spis = {3, 1, 3};
    return ZTError::eNoError;
  }
  ZTResult setDefaultSAs(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult setChannelSAs(int32_t, int32_t, int32_t) override { return ZTError::eNoError; }

  template <class T>
  std::shared_ptr<T> channel(const ChannelUUId& id) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = channels_.find(id);
    return at == channels_.end() ? nullptr : std::dynamic_pointer_cast<T>(at->second);
  }

 private:
  template <class Fake, class I>
  ZTResult make(const ChannelUUId& id, std::shared_ptr<I>& out) {
    std::lock_guard<std::mutex> lock(mutex);
    if (channels_.count(id)) return ZTError::eBadParameter;
    auto made = std::make_shared<Fake>(id);
    channels_[id] = made;
    out = made;
    return ZTError::eNoError;
  }
  template <class I>
  ZTResult find(const ChannelUUId& id, std::shared_ptr<I>& out) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto at = channels_.find(id);
    if (at == channels_.end()) return ZTError::eNotFound;
    out = std::dynamic_pointer_cast<I>(at->second);
    return ZTError::eNoError;
  }

  bool joined_ = false;
  int32_t nextPacket_ = 100;
  std::set<std::shared_ptr<IMSessionListener>> listeners_;
  std::map<ChannelUUId, std::shared_ptr<IMChannel>> channels_;
  std::map<int32_t, std::shared_ptr<IMGroup>> groups_;
};

inline std::shared_ptr<FakeSession> makeFakeSession(const MParticipantInfo& participant) {
  auto session = std::make_shared<FakeSession>();
  session->self = session;
  session->participant = participant;
  return session;
}

// Refuses ids that are not positive (2021), as the session API does.
class FakeSessionProvider : public CRemotableObject<IMSessionProvider> {
 public:
  ZTResult createSession(int64_t sessionId, const MParticipantInfo& participant, const ZTContainer& commParams,
                         std::shared_ptr<IMSession>& session) override {
    if (sessionId <= 0) return ZTError::ePreconditionFailed;
    auto made = makeFakeSession(participant);
    made->setCommParams(commParams);
    std::lock_guard<std::mutex> lock(mutex_);
    last = made;
    session = made;
    return ZTError::eNoError;
  }
  std::shared_ptr<FakeSession> lastSession() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last.lock();
  }

 private:
  std::mutex mutex_;
  std::weak_ptr<FakeSession> last;
};

}  // namespace mcasttest
