// The dispatcher over the in-memory session: delivery by channel and registration order, the
// handler list's corner cases, the process-wide error back-off, and that neither the back-off nor
// a handler's removal during a pass can block or call freed handlers.
#include "screenshare/channels/MDispatcher.h"

#include "runtime/core/ZTLog.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqEventually.h"

namespace dispatchertest {

using namespace channeltest;

// Recorders of one test append their tags to one shared log under one shared mutex, so the log
// shows the order of calls across handlers, which a counter in each handler could not.
class Recorder : public IChannelEventHandler {
 public:
  Recorder(std::vector<int>& log, std::mutex& mutex, int tag) : log_(log), mutex_(mutex), tag_(tag) {}
  void handleEvent(const MChannelEvent&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(tag_);
    // Runs with the mutex still held. The mutex is not recursive, so a callback that called seen()
    // or another recorder's handleEvent() would lock it a second time on the same thread.
    if (then) then();
  }
  std::function<void()> then;

 private:
  // Held by reference: the log and the mutex must outlive the recorder.
  std::vector<int>& log_;
  std::mutex& mutex_;
  int tag_;
};

// Waits that record their lengths and return at once.
struct WaitLog {
  std::mutex mutex;
  std::vector<int32_t> waits;
  // The returned function keeps a pointer to this object, so a WaitLog must outlive the dispatcher
  // it is given to; the tests declare it first for that reason. Because the hook doesn't sleep, a
  // sequence that adds up to more than half a minute of back-off runs through at once.
  MDispatcher::ErrorWait hook() {
    return [this](MDispatcher&, int32_t ms) {
      std::lock_guard<std::mutex> lock(mutex);
      waits.push_back(ms);
    };
  }
  // Returns a copy made under the lock, since the dispatcher may append a wait while the test
  // compares.
  std::vector<int32_t> now() {
    std::lock_guard<std::mutex> lock(mutex);
    return waits;
  }
};

// The log lines written while it is installed.
class LogLines : public ZTLogLineSink {
 public:
  int32_t writeLine(const char16_t* line) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
    return 0;
  }
  int count(const std::u16string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // Adds 0 or 1 per line, so a line that holds the text twice still counts once.
    for (const auto& line : lines_) n += line.find(text) != std::u16string::npos;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::u16string> lines_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // The back-off belongs to the process and not to a dispatcher. Without the reset, a test that
  // ended after three errors would make the next one start at 800 instead of 100; TearDown does
  // the same for whatever runs afterwards.
  void SetUp() override { MDispatcher::resetErrorBackoff(); }
  void TearDown() override { MDispatcher::resetErrorBackoff(); }

  std::shared_ptr<FakeLeaf> leaf(const ChannelUUId& id) {
    std::shared_ptr<IMCastChannelLeaf> made;
    session->createMCastChannelLeaf(id, 1, made);
    return std::static_pointer_cast<FakeLeaf>(made);
  }
  void inject(const ChannelUUId& id, int32_t epoch) { session->inject(std::make_shared<MEpochEvent>(id, epoch)); }
  std::vector<int> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
  }
  // Passes at n or more calls. The tests therefore compare the whole log afterwards, which also
  // shows a wrong order or a surplus call made by then.
  bool seenCount(size_t n) {
    return tvqtest::eventually([&] { return seen().size() >= n; });
  }
  // A dispatcher without handlers does not receive: the scripted answers need a channel to ask on.
  void listen(MDispatcher& dispatcher) { dispatcher.addHandler(leaf({5, 9}), &listener); }

  FakeNet net;
  // Built from net, so it has to be declared after it; members are initialized in the order of
  // declaration.
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>(net, 7);
  std::vector<int> log;
  std::mutex mutex;
  Recorder listener{log, mutex, 0};
};

TEST_F(DispatcherTest, HandsEachEventToItsChannelsHandlersInRegistrationOrder) {
  auto a = leaf({5, 1});
  auto b = leaf({5, 2});
  Recorder first(log, mutex, 1), second(log, mutex, 2), other(log, mutex, 3);
  MDispatcher dispatcher(session, u"Test");
  dispatcher.addHandler(a, &first);
  ASSERT_FALSE(dispatcher.start().isError());
  // Added after start(), unlike the first handler: a running dispatcher must take up new handlers
  // too, and still call them after the earlier ones.
  dispatcher.addHandler(a, &second);
  dispatcher.addHandler(b, &other);
  inject({5, 1}, 1);
  // Waits for both calls before the event for the other channel goes in, so the 3 at the end of
  // the log cannot come from an overlap of the two.
  ASSERT_TRUE(seenCount(2));
  inject({5, 2}, 1);
  ASSERT_TRUE(seenCount(3));
  EXPECT_EQ(seen(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(dispatcher.threadName(), ZTString(u"Test::MDispatcher"));
}

TEST_F(DispatcherTest, HandlerAddedTwiceIsCalledTwiceAndOneRemovalRemovesBoth) {
  auto a = leaf({5, 1});
  auto b = leaf({5, 2});
  Recorder twice(log, mutex, 1), marker(log, mutex, 9), never(log, mutex, 4);
  MDispatcher dispatcher(session, u"Test");
  dispatcher.addHandler(a, &twice);
  dispatcher.addHandler(a, &twice);
  dispatcher.addHandler(b, &marker);
  dispatcher.removeHandler(b, &never);  // never added: changes nothing
  ASSERT_FALSE(dispatcher.start().isError());
  inject({5, 1}, 1);
  ASSERT_TRUE(seenCount(2));
  // Only removed once both calls for the first event are logged; an earlier removal could suppress
  // the second of them.
  dispatcher.removeHandler(a, &twice);
  inject({5, 1}, 2);
  // The channel left the receive set; the marker's event after it proves the pass went on.
  inject({5, 2}, 1);
  ASSERT_TRUE(seenCount(3));
  // Had one of the two registrations survived the removal, the event with epoch 2 would have
  // logged a third 1 ahead of the 9.
  EXPECT_EQ(seen(), (std::vector<int>{1, 1, 9}));
}

TEST_F(DispatcherTest, HandlerRemovedByAnotherDuringThePassIsNotCalled) {
  auto a = leaf({5, 1});
  auto b = leaf({5, 2});
  MDispatcher dispatcher(session, u"Test");
  Recorder remover(log, mutex, 1), marker(log, mutex, 9);
  // Owned by a pointer so that the callback can destroy it in the middle of the pass. A pass that
  // went on to call it from an earlier copy of the handler list would use freed memory.
  auto victim = std::make_unique<Recorder>(log, mutex, 2);
  remover.then = [&] {
    dispatcher.removeHandler(a, victim.get());
    victim.reset();  // what an owner does once its handler is removed
  };
  dispatcher.addHandler(a, &remover);
  dispatcher.addHandler(a, victim.get());
  dispatcher.addHandler(b, &marker);
  ASSERT_FALSE(dispatcher.start().isError());
  inject({5, 1}, 1);
  inject({5, 2}, 1);
  ASSERT_TRUE(seenCount(2));
  EXPECT_EQ(seen(), (std::vector<int>{1, 9}));
}

TEST_F(DispatcherTest, ErrorsBackOffFrom100To12800AndASuccessStartsAgain) {
  WaitLog waits;
  const ZTResultCode e = ZTError::eRPC;
  // Nine errors double the wait from 100 up to 12800 at the eighth, and the ninth stays at that
  // limit. The timeout counts as a success and ends the streak, so the last error waits 100 again:
  // ten waits from eleven answers.
  session->addScript({e, e, e, e, e, e, e, e, e, ZTError::eTimeout, e});
  MDispatcher dispatcher(session, u"Test", waits.hook());
  listen(dispatcher);
  ASSERT_FALSE(dispatcher.start().isError());
  ASSERT_TRUE(session->waitScriptDone());
  ASSERT_TRUE(tvqtest::eventually([&] { return waits.now().size() == 10; }));
  EXPECT_EQ(waits.now(), (std::vector<int32_t>{100, 200, 400, 800, 1600, 3200, 6400, 12800, 12800, 100}));
}

TEST_F(DispatcherTest, DispatchersOfAProcessShareOneBackOff) {
  WaitLog waits;
  auto other = std::make_shared<FakeSession>(net, 8);
  session->addScript({ZTError::eRPC, ZTError::eRPC, ZTError::eRPC});
  {
    MDispatcher first(session, u"First", waits.hook());
    listen(first);
    ASSERT_FALSE(first.start().isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return waits.now().size() == 3; }));
  }
  other->addScript({ZTError::eRPC, ZTError::eRPC});
  MDispatcher second(other, u"Second", waits.hook());
  listen(second);
  ASSERT_FALSE(second.start().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return waits.now().size() == 5; }));
  // The second dispatcher's errors continue at 800 and 1600; a back-off of its own would have
  // given 100 and 200 again.
  EXPECT_EQ(waits.now(), (std::vector<int32_t>{100, 200, 400, 800, 1600}));
}

TEST_F(DispatcherTest, OnlyTheFirstErrorOfAStreakIsLogged) {
  auto lines = std::make_shared<LogLines>();
  ztUninstallLogLineSink();
  ztInstallLogLineSink(lines, 0);
  WaitLog waits;
  const ZTResultCode e = ZTError::eRPC;
  // Two streaks, of three and of two errors, parted by a timeout: five waits but only two log
  // lines.
  session->addScript({e, e, e, ZTError::eTimeout, e, e});
  {
    MDispatcher dispatcher(session, u"Test", waits.hook());
    listen(dispatcher);
    ASSERT_FALSE(dispatcher.start().isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return waits.now().size() == 5; }));
  }
  ztUninstallLogLineSink();
  EXPECT_EQ(lines->count(u"ZTError::eRPC"), 2) << "one line per streak";
}

TEST_F(DispatcherTest, SuccessWithoutEventIsRetriedWithoutBackOff) {
  WaitLog waits;
  // The closing error is the marker: its single wait of 100 shows that the three empty successes
  // before it neither waited nor raised the back-off.
  session->addScript({ZTError::eNoError, ZTError::eNoError, ZTError::eNoError, ZTError::eRPC});
  MDispatcher dispatcher(session, u"Test", waits.hook());
  listen(dispatcher);
  ASSERT_FALSE(dispatcher.start().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return waits.now().size() == 1; }));
  EXPECT_EQ(waits.now(), (std::vector<int32_t>{100}));
}

TEST_F(DispatcherTest, HandlersCanBeChangedWhileABackOffWaits) {
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  session->addScript({ZTError::eRPC});
  MDispatcher dispatcher(session, u"Test", [&](MDispatcher&, int32_t) {
    // A promise can be set only once, so the script holds exactly one error; a second back-off
    // would throw here.
    entered.set_value();
    released.wait();
  });
  listen(dispatcher);
  ASSERT_FALSE(dispatcher.start().isError());
  entered.get_future().wait();
  auto a = leaf({5, 1});
  Recorder handler(log, mutex, 1);
  // Runs on a thread of its own, so that a blocked addHandler shows up as a timeout below and does
  // not hang the test thread.
  auto added = std::async(std::launch::async, [&] {
    dispatcher.addHandler(a, &handler);
    dispatcher.removeHandler(a, &handler);
  });
  const bool done = added.wait_for(std::chrono::milliseconds(tvqtest::kLongMs)) == std::future_status::ready;
  // Must come before the end of the test whatever the result was: the destructor of a future from
  // std::async waits for its task, which could not finish if it were stuck behind the back-off.
  release.set_value();
  EXPECT_TRUE(done) << "addHandler waited for the back-off";
}

TEST_F(DispatcherTest, StopDuringABackOffEndsTheThreadWithoutAnotherReceive) {
  std::promise<void> entered;
  session->addScript({ZTError::eRPC});
  auto dispatcher = std::make_unique<MDispatcher>(session, u"Test", [&](MDispatcher& self, int32_t) {
    entered.set_value();
    // Uses the dispatcher's own wait, the one stop() has to interrupt, with the longest back-off
    // as its length.
    self.waitForInterrupt(12800);
  });
  listen(*dispatcher);
  ASSERT_FALSE(dispatcher->start().isError());
  entered.get_future().wait();
  dispatcher->stop();
  // Destroyed before the count is read, so a receive made on the way out would be included. The
  // one expected receive is the one that returned the error.
  dispatcher.reset();
  std::lock_guard<std::mutex> lock(net.mutex);
  EXPECT_EQ(session->receives, 1);
}

// A dispatcher waits for its first handler without asking the session: neither answer a session
// gives an empty channel set (success without an event in process, a null-pointer error across
// processes) may cost a log line or a back-off that delays the first event.
TEST_F(DispatcherTest, WithoutHandlersItDoesNotReceiveAndTheFirstEventIsNotDelayed) {
  for (const ZTResultCode answer : {ZTResultCode(ZTError::eNoError), ZTResultCode(ZTError::eNullPointer)}) {
    SCOPED_TRACE(answer);
    // SetUp runs once per test and not once per round, so the loop resets the back-off itself.
    MDispatcher::resetErrorBackoff();
    auto lines = std::make_shared<LogLines>();
    ztUninstallLogLineSink();
    ztInstallLogLineSink(lines, 0);
    session->emptySetAnswer = answer;
    WaitLog waits;
    // The answer's code doubles as the channel number, which gives each round a channel of its
    // own.
    auto a = leaf({5, answer});
    Recorder handler(log, mutex, 1);
    {
      MDispatcher dispatcher(session, u"Test", waits.hook());
      ASSERT_FALSE(dispatcher.start().isError());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it idle a few rounds
      dispatcher.addHandler(a, &handler);
      inject({5, answer}, 1);
      ASSERT_TRUE(seenCount(log.size() + 1));
    }
    ztUninstallLogLineSink();
    EXPECT_TRUE(waits.now().empty()) << "backed off while it had no handler";
    EXPECT_EQ(lines->count(u"receive returned NULL event"), 0);
    std::lock_guard<std::mutex> lock(net.mutex);
    EXPECT_EQ(session->emptyReceives, 0);
    // Cleared so that a failure in the first round is not reported again in the second.
    session->emptyReceives = 0;
  }
}

}  // namespace dispatchertest
