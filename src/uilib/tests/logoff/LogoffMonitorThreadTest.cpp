/*
 * The tests start a real monitor thread, simulate the end of a session with pal::endSession() and
 * watch when that call returns. The monitor's window tells the handler, then holds its answer back
 * until the process reports that it is ready or the wait limit passes. The handler's fields are
 * atomic because the test reads them while other threads are at work.
 */
#include "uilib/logoff/CLogoffMonitorThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "pal/gui/PalGuiSession.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "testsupport/TvqEventually.h"

namespace {

// The time endSession() is given in tests where the answer should come quickly.
constexpr uint32_t kSendMs = 20000;

// Records what it heard; answers readiness at once unless told to hold.
class RecordingHandler : public ILogoffHandler {
 public:
  explicit RecordingHandler(IProcessExitHandler* ready) : ready_(ready) {}
  void onLoggingOff() override { heard("logoff"); }
  void onShuttingDown() override { heard("shutdown"); }
  std::atomic<bool> hold{false};
  std::atomic<int32_t> calls{0};
  std::atomic<const char*> last{nullptr};

 private:
  void heard(const char* what) {
    // The order matters: the name is stored before the count that tests wait for, and readiness
    // comes last, because it can release endSession() and let the test read both.
    last = what;
    ++calls;
    if (!hold) ready_->onProcessReadyToExit();
  }
  // Not owned. It points at the monitor, which each test creates before its handler.
  IProcessExitHandler* ready_;
};

struct LogoffMonitorThreadTest : ::testing::Test {
  // A started monitor whose window exists.
  std::unique_ptr<CLogoffMonitorThread> startMonitor(int32_t readyWaitMs) {
    auto monitor = std::make_unique<CLogoffMonitorThread>(readyWaitMs);
    EXPECT_EQ(monitor->start().getCode(), ZTError::eNoError);
    // The thread creates its window after start(), so a session end sent too early would find no
    // window to answer it.
    EXPECT_TRUE(tvqtest::eventually([&] { return monitor->window() != 0; }));
    return monitor;
  }
  ZTRuntimeInit runtime_;
};

TEST_F(LogoffMonitorThreadTest, ALogOffAndAShutDownReachTheirOwnHandlerCall) {
  const auto monitor = startMonitor(CLogoffMonitorThread::kReadyWaitMs);
  const auto handler = std::make_shared<RecordingHandler>(monitor.get());
  monitor->setHandler(handler);
  const struct {
    bool logoff;
    const char* heard;
  } cases[] = {{true, "logoff"}, {false, "shutdown"}};
  for (const auto& c : cases) {
    // The result counts answers, so at least one window must have replied.
    EXPECT_GE(pal::endSession(c.logoff, kSendMs), 1);
    EXPECT_STREQ(handler->last.load(), c.heard);
  }
  EXPECT_EQ(handler->calls.load(), 2);
}

TEST_F(LogoffMonitorThreadTest, TheSessionEndIsHeldBackUntilTheProcessIsReady) {
  // Ten minutes here and in endSession() below, so that only the ready signal can end the wait
  // during the test.
  const auto monitor = startMonitor(600000);
  const auto handler = std::make_shared<RecordingHandler>(monitor.get());
  handler->hold = true;
  monitor->setHandler(handler);
  std::atomic<bool> signalled{false};
  std::atomic<bool> returned{false};
  std::atomic<bool> returnedBeforeSignal{false};
  std::thread session([&] {
    pal::endSession(true, 600000);
    returnedBeforeSignal = !signalled.load();
    returned = true;
  });
  // Once the handler has been called, the session end has reached the window and is being held.
  ASSERT_TRUE(tvqtest::eventually([&] { return handler->calls.load() == 1; }));
  EXPECT_FALSE(returned.load());
  // Set before the signal is given; otherwise a quick return of endSession() could be mistaken for
  // an early one.
  signalled = true;
  monitor->onProcessReadyToExit();
  session.join();
  EXPECT_FALSE(returnedBeforeSignal.load()) << "the window answered before the process was ready";
}

TEST_F(LogoffMonitorThreadTest, WithoutAReadySignalOrAHandlerTheHoldEndsAtItsLimit) {
  const auto monitor = startMonitor(100);
  {
    const auto gone = std::make_shared<RecordingHandler>(monitor.get());
    // The test's own reference ends with this block, so nobody in the test reports readiness; the
    // limit of 100 ms has to end the hold, well within kSendMs.
    monitor->setHandler(gone);
  }
  EXPECT_GE(pal::endSession(false, kSendMs), 1) << "the window answers once the hold's limit has passed";
}

TEST_F(LogoffMonitorThreadTest, AStopEndsTheLoopAtOnceEvenBeforeTheWindowExists) {
  // The second round stops right after start(), when the window may not exist yet; the stop must
  // not get lost then.
  for (const bool waitForWindow : {true, false}) {
    CLogoffMonitorThread monitor;
    ASSERT_EQ(monitor.start().getCode(), ZTError::eNoError);
    if (waitForWindow) {
      ASSERT_TRUE(tvqtest::eventually([&] { return monitor.window() != 0; }));
    }
    EXPECT_EQ(monitor.stop().getCode(), ZTError::eNoError);
    EXPECT_EQ(monitor.join(CLogoffMonitorThread::kJoinMs, true, false).getCode(), ZTError::eNoError)
        << (waitForWindow ? "with" : "before") << " the window";
    EXPECT_EQ(monitor.getResult().getCode(), ZTError::eNoError);
  }
}

TEST_F(LogoffMonitorThreadTest, OtherMessagesAreLeftToTheWindow) {
  CLogoffMonitorThread monitor;
  // An arbitrary value that must survive, which shows that a message left alone does not touch the
  // result.
  int64_t result = 7;
  EXPECT_EQ(monitor.onMessage(0, pal::win32::WM_USER_, 0, 0, &result).getCode(), ZTError::eNotImplemented);
  EXPECT_EQ(result, 7);
}

}  // namespace
