// The listener list: slots and ids, weak holding, and the order of delivery per listener.
#include "processes/listeners/ListenersManagerBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"

namespace {

// The two callbacks differ in argument count and types, so the tests drive notify with one
// argument and with two.
class ITextListener {
 public:
  virtual ~ITextListener() = default;
  virtual ZTResult textEvent(const ZTString& text) = 0;
  virtual ZTResult numberEvent(int32_t number, const ZTString& from) = 0;
};

// Records what arrives and whether two of its calls ever ran at once.
class Recorder : public ITextListener {
 public:
  // With the default of 0 no call sleeps. A positive value slows only the event numbered 0, not
  // whichever event happens to arrive first.
  explicit Recorder(int slowFirstMs = 0) : slowFirstMs_(slowFirstMs) {}
  ZTResult textEvent(const ZTString& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    texts.push_back(zttest::narrow(text.c_str()));
    return ZTError::eNoError;
  }
  ZTResult numberEvent(int32_t number, const ZTString&) override {
    // fetch_add returns the value before the increment, so a nonzero result means another call is
    // still between here and the matching fetch_sub. The count and the sleep stay outside mutex_:
    // under the lock two calls would queue up and the overlap would never show.
    if (inside_.fetch_add(1) != 0) overlapped = true;
    if (number == 0 && slowFirstMs_) std::this_thread::sleep_for(std::chrono::milliseconds(slowFirstMs_));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      numbers.push_back(number);
    }
    inside_.fetch_sub(1);
    // The failure is decided after the number is stored, so a refused event still counts as
    // received. The default failOn of -1 matches no number these tests post.
    return number == failOn ? ZTResult(ZTError::eBadParameter, u"refused %d", number) : ZTResult(ZTError::eNoError);
  }
  size_t numberCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return numbers.size();
  }
  std::vector<std::string> textsSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts;
  }
  // Returns a copy made under the lock, so the test thread can walk it while pool threads go on
  // appending.
  std::vector<int32_t> numbersSeen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return numbers;
  }

  std::vector<std::string> texts;
  std::vector<int32_t> numbers;
  // Atomic because numberEvent sets it without holding mutex_ and the test thread reads it.
  std::atomic<bool> overlapped{false};
  int32_t failOn = -1;

 private:
  int slowFirstMs_;
  std::mutex mutex_;
  std::atomic<int> inside_{0};
};

using Manager = ListenersManagerBase<ITextListener>;

class ListenersManagerTest : public ::testing::Test {
 protected:
  // The pool stops while manager_ and the fixture are still alive, so its threads are finished
  // before any member is destroyed.
  void TearDown() override { pool_->stop(); }
  // Must stay declared before manager_, whose initialiser takes pool_; members are initialised in
  // the order of declaration.
  std::shared_ptr<ZTDynamicThreadPool> pool_ = std::make_shared<ZTDynamicThreadPool>(u"ListenersTest", 3, 10, 30);
  Manager manager_{ZTString(u"Test::_listenersManager"), pool_};
};

TEST_F(ListenersManagerTest, AFreedSlotIsReusedLowestFirstAndIdsOutsideTheListAnswer2008) {
  std::vector<std::shared_ptr<Recorder>> listeners;
  for (int i = 0; i < 5; ++i) listeners.push_back(std::make_shared<Recorder>());
  int32_t id = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(manager_.addListener(listeners[i], id).isError());
    // Ids are the slot position plus one, so the first listener gets 1 and 0 never names a slot.
    EXPECT_EQ(id, i + 1);
  }
  ASSERT_FALSE(manager_.removeListener(2).isError());
  // Slots 1 and 3 are taken and slot 2 is free, so the answer is 1 although two listeners remain.
  EXPECT_EQ(manager_.getListenerCount(), 1) << "counting stops at the first free slot";
  ASSERT_FALSE(manager_.addListener(listeners[3], id).isError());
  EXPECT_EQ(id, 2) << "the freed slot is taken, and its id with it";
  ASSERT_FALSE(manager_.addListener(listeners[4], id).isError());
  EXPECT_EQ(id, 4);

  // Four slots exist by now, so 5 is the first id past the end. INT32_MIN is here because turning
  // an id into a position by subtracting 1 would overflow if done before the range check.
  for (int32_t bad : {0, -1, 5, INT32_MAX, INT32_MIN}) EXPECT_EQ(manager_.removeListener(bad).getCode(), ZTError::eNotFound) << bad;
  // Slot 2 now belongs to listeners[3]. Removal by pointer has to compare the listener itself and
  // must not take out the new owner of the old slot.
  EXPECT_EQ(manager_.removeListener(listeners[1]).getCode(), ZTError::eNotFound) << "removed by id before";
  EXPECT_FALSE(manager_.removeListener(listeners[3]).isError());
  // A lookup answers through its status code, eYes or eNo; a null listener gets an error instead
  // of eNo.
  EXPECT_EQ(manager_.findListener(listeners[3]).getCode(), ZTStatus::eNo);
  EXPECT_EQ(manager_.findListener(listeners[4]).getCode(), ZTStatus::eYes);
  EXPECT_EQ(manager_.findListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(manager_.addListener(nullptr, id).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(ListenersManagerTest, RegisteringAListenerTwiceAnswers2009AndKeepsOneSlot) {
  auto listener = std::make_shared<Recorder>();
  ASSERT_FALSE(manager_.registerListener(listener).isError());
  // The refused second call must leave the list as it was, which the count of 1 confirms.
  EXPECT_EQ(manager_.registerListener(listener).getCode(), ZTError::eExists);
  EXPECT_EQ(manager_.getListenerCount(), 1);
  EXPECT_EQ(manager_.registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(ListenersManagerTest, EventsArriveInPostingOrderPerListenerAndNeverTwoAtOnce) {
  // The first event of each listener is slow, so the later ones pile up while it runs: a batch
  // started beside the running one would overtake it.
  constexpr int kEvents = 300;
  std::vector<std::shared_ptr<Recorder>> listeners;
  int32_t id = 0;
  for (int i = 0; i < 3; ++i) {
    listeners.push_back(std::make_shared<Recorder>(100));
    ASSERT_FALSE(manager_.addListener(listeners.back(), id).isError());
  }
  for (int32_t n = 0; n < kEvents; ++n) {
    manager_.notify(&ITextListener::numberEvent, n, ZTString(u"poster"));
    // The pauses come at 0, 50, 100, 150, 200 and 250, nominally 30 ms in all. That is well inside
    // the 100 ms each listener spends on event 0, so later events are posted both in bursts and
    // with gaps while the first one still runs.
    if (n % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto& listener : listeners) {
    // Waiting for the full count first makes the copy below complete, so indexing it up to kEvents
    // - 1 stays in range.
    ASSERT_TRUE(tvqtest::eventually([&] { return listener->numberCount() == kEvents; }));
    const std::vector<int32_t> seen = listener->numbersSeen();
    for (int32_t n = 0; n < kEvents; ++n) ASSERT_EQ(seen[static_cast<size_t>(n)], n) << "out of order at " << n;
    EXPECT_FALSE(listener->overlapped) << "two events of one listener ran at once";
  }
}

TEST_F(ListenersManagerTest, AReleasedListenerReceivesNothingAndAFailedAnswerIsLoggedAsAWarning) {
  zttest::LogCaptureScope log;
  auto kept = std::make_shared<Recorder>();
  auto released = std::make_shared<Recorder>();
  kept->failOn = 7;
  int32_t id = 0;
  // The listener to be released takes the first slot, so delivery has to pass over an expired
  // entry to reach the kept one behind it.
  ASSERT_FALSE(manager_.addListener(released, id).isError());
  ASSERT_FALSE(manager_.addListener(kept, id).isError());
  std::weak_ptr<Recorder> watch = released;
  // This was the test's only strong reference; the object can expire here only if the manager took
  // none of its own.
  released.reset();
  EXPECT_TRUE(watch.expired()) << "the manager holds listeners weakly";

  manager_.notify(&ITextListener::numberEvent, 7, ZTString(u"x"));
  manager_.notify(&ITextListener::textEvent, ZTString(u"after"));
  // Both conditions are needed: the number is stored inside the call, while the warning can be
  // written only after the call has returned its error.
  ASSERT_TRUE(tvqtest::eventually([&] { return kept->numberCount() == 1 && log.capture->contains(u"refused 7"); }));
  ASSERT_TRUE(tvqtest::eventually([&] { return !kept->textsSeen().empty(); }));
  EXPECT_EQ(kept->textsSeen()[0], "after");
  int warnings = 0;
  for (const auto& line : log.capture->lines())
    if (line.find(u"refused 7") != std::u16string::npos) {
      ++warnings;
      EXPECT_NE(line.find(u" W: "), std::u16string::npos) << zttest::narrow(line);
    }
  EXPECT_EQ(warnings, 1) << "one line for the one failure, none for the released listener";
  // Unlike a slot freed by removeListener, an expired one does not end the count.
  EXPECT_EQ(manager_.getListenerCount(), 2) << "an expired listener keeps its slot until removed";
}

TEST(ListenersManagerWithoutExecutor, NotificationsAreDroppedAndNothingRuns) {
  Manager manager(ZTString(u"NoPool"), nullptr);
  auto listener = std::make_shared<Recorder>();
  int32_t id = 0;
  // Adding needs no executor; it is delivery that depends on one.
  ASSERT_FALSE(manager.addListener(listener, id).isError());
  manager.notify(&ITextListener::textEvent, ZTString(u"lost"));
  // No wait is needed: a direct call from notify would already have left its text here.
  EXPECT_TRUE(listener->textsSeen().empty());
}

}  // namespace
