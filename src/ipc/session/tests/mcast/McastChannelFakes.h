// Channel objects of a stand-in session: the seven channel operations answer set values, every
// other operation records "<name>(<arguments>)" in `calls` and answers `answer`.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "processes/rpc/IRemotable.h"
#include "session/mcapi/IMChannel.h"

namespace mcasttest {

using comm::mcapi::IdSet;
using comm::types::ChannelUUId;

// Gives tests channel objects that log the calls they get, so a test can check what reached the
// far end of a binding. FakeChannel holds the identity, the log and its lock; the five classes
// below it turn a call's arguments into text and pass it to record(), which returns the answer set
// by the test. A test sets `activeSet` and `answer`, makes its calls, then empties the log with
// takeCalls(). Output arguments get fixed numbers, so a value that was lost or mixed up on the way
// shows.
inline std::string idsText(const IdSet& set) {
  std::string text;
  // The comma depends on the text so far, so none leads: ids 2 and 5 give "{2,5}" and an empty set
  // gives "{}".
  for (const int32_t id : set) text += (text.empty() ? "" : ",") + std::to_string(id);
  return "{" + text + "}";
}

// The length comes from the block, so zero bytes inside it are kept. A null pointer gives the text
// "null", which differs from the empty text of an empty block.
inline std::string blockText(const ZTMemBlockPtr& block) {
  if (!block) return "null";
  return std::string(reinterpret_cast<const char*>(block->data()), block->size());
}

// Kind and id are fixed at construction. The getters here neither write to the log nor look at
// `answer`, so they succeed even while a test makes the other operations fail.
template <class I>
class FakeChannel : public CRemotableObject<I> {
 public:
  FakeChannel(int32_t kind, ChannelUUId id) : kind_(kind), id_(id) {}
  ZTResult getType(int32_t& type) override {
    type = kind_;
    return ZTError::eNoError;
  }
  ZTResult getUUID(ChannelUUId& id) override {
    id = id_;
    return ZTError::eNoError;
  }
  ZTResult getAuthor(int32_t& author) override {
    author = id_.author;
    return ZTError::eNoError;
  }
  ZTResult getChNum(int32_t& number) override {
    number = id_.channel;
    return ZTError::eNoError;
  }
  ZTResult getMode(int32_t& mode) override {
    mode = 7;
    return ZTError::eNoError;
  }
  ZTResult getActiveSet(IdSet& set) override {
    set = activeSet;
    return ZTError::eNoError;
  }
  ZTResult getEpoch(int32_t& epoch) override {
    epoch = 11;
    return ZTError::eNoError;
  }

  // Moving the vector out leaves the log empty, so each take returns just the calls made since the
  // one before. The lock is held until the returned vector has been built.
  std::vector<std::string> takeCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(calls_);
  }

  // Plain members that a test writes directly, outside the mutex; set them before making the calls
  // that should see them.
  IdSet activeSet;
  ZTResultCode answer = ZTError::eNoError;

 protected:
  // The call is logged before the answer is given, so a call answered with an error is in the log
  // too.
  ZTResult record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    return answer;
  }

 private:
  int32_t kind_;
  ChannelUUId id_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class FakeRoot : public FakeChannel<comm::mcapi::IMCastChannelRoot> {
 public:
  explicit FakeRoot(ChannelUUId id) : FakeChannel(comm::mcapi::ChannelKind::eMCastRoot, id) {}
  // to_string promotes the bool to an int, so true is logged as "setPreserve(1)".
  ZTResult setPreserve(bool preserve) override { return record("setPreserve(" + std::to_string(preserve) + ")"); }
  ZTResult getPreserve(bool& preserve) override {
    preserve = true;
    return record("getPreserve");
  }
  ZTResult activate() override { return record("activate"); }
  ZTResult deactivate() override { return record("deactivate"); }
  // The result of record() is dropped: this answers eNo whatever `answer` holds, while
  // FakeFanInRoot answers eYes to the same question.
  ZTResult isActivated() override {
    record("isActivated");
    return ZTStatus::eNo;
  }
  ZTResult setWeight(int32_t weight) override { return record("setWeight(" + std::to_string(weight) + ")"); }
  ZTResult getWeight(int32_t& weight) override {
    weight = 5;
    return record("getWeight");
  }
  // The four send operations hand out epochs 1 to 4, so the number tells which overload was
  // reached. The log tells them apart too: one set gives "send{1,2}", a removed and an added set
  // give "send{1}{2}".
  ZTResult send(const IdSet& active, int32_t& epoch) override {
    epoch = 1;
    return record("send" + idsText(active));
  }
  ZTResult send(const IdSet& removed, const IdSet& added, int32_t& epoch) override {
    epoch = 2;
    return record("send" + idsText(removed) + idsText(added));
  }
  ZTResult sendInsec(const IdSet& active, int32_t& epoch) override {
    epoch = 3;
    return record("sendInsec" + idsText(active));
  }
  ZTResult sendInsec(const IdSet& removed, const IdSet& added, int32_t& epoch) override {
    epoch = 4;
    return record("sendInsec" + idsText(removed) + idsText(added));
  }
};

class FakeLeaf : public FakeChannel<comm::mcapi::IMCastChannelLeaf> {
 public:
  explicit FakeLeaf(ChannelUUId id) : FakeChannel(comm::mcapi::ChannelKind::eMCastLeaf, id) {}
  ZTResult subscribe() override { return record("subscribe"); }
  ZTResult unsubscribe() override { return record("unsubscribe"); }
  ZTResult isSubscribed() override {
    record("isSubscribed");
    return ZTStatus::eYes;
  }
  ZTResult pull(int32_t value) override { return record("pull(" + std::to_string(value) + ")"); }
  ZTResult releaseEpoch(int32_t epoch) override { return record("releaseEpoch(" + std::to_string(epoch) + ")"); }
};

class FakeFanInRoot : public FakeChannel<comm::mcapi::IMFanInChannelRoot> {
 public:
  explicit FakeFanInRoot(ChannelUUId id) : FakeChannel(comm::mcapi::ChannelKind::eFanInRoot, id) {}
  ZTResult activate() override { return record("activate"); }
  ZTResult deactivate() override { return record("deactivate"); }
  ZTResult isActivated() override {
    record("isActivated");
    return ZTStatus::eYes;
  }
  ZTResult setWeight(int32_t weight) override { return record("setWeight(" + std::to_string(weight) + ")"); }
  ZTResult getWeight(int32_t& weight) override {
    weight = 9;
    return record("getWeight");
  }
};

class FakeFanInLeaf : public FakeChannel<comm::mcapi::IMFanInChannelLeaf> {
 public:
  explicit FakeFanInLeaf(ChannelUUId id) : FakeChannel(comm::mcapi::ChannelKind::eFanInLeaf, id) {}
  ZTResult subscribe() override { return record("subscribe"); }
  ZTResult unsubscribe() override { return record("unsubscribe"); }
  ZTResult isSubscribed() override {
    record("isSubscribed");
    return ZTStatus::eNo;
  }
  // Leaves `epoch` as the caller passed it, unlike the sends of FakeRoot.
  ZTResult send(const ZTMemBlockPtr& data, int32_t& epoch) override { return record("send(" + blockText(data) + ")"); }
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t& epoch) override {
    return record("sendInsec(" + blockText(data) + ")");
  }
};

class FakeSharedLeaf : public FakeChannel<comm::mcapi::IMSharedChannelLeaf> {
 public:
  explicit FakeSharedLeaf(ChannelUUId id) : FakeChannel(comm::mcapi::ChannelKind::eSharedLeaf, id) {}
  ZTResult subscribe() override { return record("subscribe"); }
  ZTResult unsubscribe() override { return record("unsubscribe"); }
  ZTResult isSubscribed() override {
    record("isSubscribed");
    return ZTStatus::eYes;
  }
  // Refuses slots below 1 as the session does.
  ZTResult send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override {
    // Logged before the slot is judged, so a refused call shows as well: slot 0 logs "send(...,0)"
    // and answers eSomeError even when `answer` is a success. sendInsec below takes any slot.
    record("send(" + blockText(data) + "," + std::to_string(slot) + ")");
    return slot > 0 ? ZTResult(answer) : ZTResult(ZTError::eSomeError);
  }
  ZTResult sendInsec(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) override {
    return record("sendInsec(" + blockText(data) + "," + std::to_string(slot) + ")");
  }
};

}  // namespace mcasttest
