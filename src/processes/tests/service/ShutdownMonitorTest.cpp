// The shutdown monitor's window: the end of the session, the "logon" mode's notice from another
// process, and what the service does with both while it runs as an ordinary process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/gui/PalGuiSession.h"
#include "pal/window/PalMessageQueue.h"
#include "pal/window/PalWindowDirectory.h"
#include "processes/service/CService.h"
#include "processes/tests/service/RecordingServiceListener.h"
#include "processes/service/WindowsShutDownMonitorThread.h"
#include "processes/tests/support/ProcessesTestSupport.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqSysRoot.h"

namespace {

class RecordingShutDownListener final : public IWindowsShutDownListener {
 public:
  void onLoggingOff() override { ++loggingOff; }
  void onShuttingDown() override { ++shuttingDown; }
  void onLogon() override { ++logons; }
  std::atomic<int> loggingOff{0}, shuttingDown{0}, logons{0};
};

class ShutdownMonitorTest : public ::testing::Test {
 protected:
  // A running monitor whose window exists and can be found: the window is made before it is
  // published, so a harmless message tells when both are done.
  std::unique_ptr<WindowsShutDownMonitorThread> startMonitor(bool localSystem) {
    auto monitor = std::make_unique<WindowsShutDownMonitorThread>(&listener_, localSystem);
    EXPECT_FALSE(monitor->start().isError());
    EXPECT_TRUE(tvqtest::eventually([&] { return monitor->window() != 0; }));
    const ZTString name = WindowsShutDownMonitorThread::windowClassName(localSystem);
    EXPECT_TRUE(tvqtest::eventually(
        [&] { return pal::postToPublishedWindow(name.c_str(), pal::win32::WM_NULL_, 0, 0); }));
    return monitor;
  }

  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;  // the windows' doors are per system root
  RecordingShutDownListener listener_;
};

struct EndSessionCase {
  uint64_t wParam;
  int64_t lParam;
  bool logoff;
  const char* line;
};

// The session's end reaches the listener as a log-off or a shut-down, also when wParam says the
// session is not ending after all.
TEST_F(ShutdownMonitorTest, EndOfSessionReachesTheListenerAsLogoffOrShutdown) {
  const EndSessionCase cases[] = {
      {1, pal::win32::ENDSESSION_LOGOFF_, true, "Session is being ended, logoff (wParam = 0x1, lParam = 0x80000000)"},
      {1, 0, false, "Session is being ended, shutdown (wParam = 0x1, lParam = 0x0)"},
      {0, pal::win32::ENDSESSION_LOGOFF_, true, "Session is not being ended, logoff (wParam = 0x0"},
      {0, 0, false, "Session is not being ended, shutdown"},
  };
  proctest::LogCapture log;
  auto monitor = startMonitor(false);
  for (const EndSessionCase& c : cases) {
    const int before = c.logoff ? listener_.loggingOff.load() : listener_.shuttingDown.load();
    ASSERT_TRUE(pal::postWindowMessage(monitor->window(), pal::win32::WM_ENDSESSION_, c.wParam, c.lParam));
    EXPECT_TRUE(tvqtest::eventually([&] {
      return (c.logoff ? listener_.loggingOff.load() : listener_.shuttingDown.load()) == before + 1;
    })) << c.line;
    EXPECT_TRUE(log.contains(std::string("WM_ENDSESSION - ") + c.line)) << c.line;
  }
  EXPECT_EQ(listener_.logons.load(), 0);
  // Sent as the session backends send it, the window answers.
  EXPECT_EQ(pal::endSession(false, 5000), 1);
}

TEST_F(ShutdownMonitorTest, TheLogonNoticeReachesOnlyTheServiceNamedWindow) {
  {
    auto plain = startMonitor(false);
    EXPECT_FALSE(CService::sendLogonMessage(300)) << "a window without \"_Service\" is not the logon mode's";
    EXPECT_EQ(listener_.logons.load(), 0);
  }
  proctest::LogCapture log;
  auto service = startMonitor(true);
  EXPECT_TRUE(CService::sendLogonMessage(2000));
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_.logons.load() == 1; }));
  EXPECT_TRUE(log.contains("Logon message successfully sent."));
}

TEST_F(ShutdownMonitorTest, ALogonNoticeWithoutARunningServiceIsRetriedAndGivenUpSilently) {
  proctest::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CService::sendLogonMessage(400));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_FALSE(log.contains("Logon message"));
}

// The window is found only by processes of its own user.
TEST_F(ShutdownMonitorTest, AnotherUserCannotPostToTheWindow) {
  if (!tvqtest::canBecomeNobody()) GTEST_SKIP() << "needs root and the nobody account";
  auto monitor = startMonitor(true);
  const ZTString name = WindowsShutDownMonitorThread::windowClassName(true);
  const int answer = tvqtest::asNobody([&] {
    if (pal::postToPublishedWindow(name.c_str(), WindowsShutDownMonitorThread::kLogonMessage, 0, 0)) return 1;
    return pal::lastError() == pal::win32::ERROR_FILE_NOT_FOUND_ ? 0 : 2;
  });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(listener_.logons.load(), 0);
  EXPECT_TRUE(pal::postToPublishedWindow(name.c_str(), WindowsShutDownMonitorThread::kLogonMessage, 0, 0));
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_.logons.load() == 1; }));
}

TEST_F(ShutdownMonitorTest, ASecondWindowOfTheSameClassCannotBePublished) {
  auto first = startMonitor(true);
  EXPECT_FALSE(pal::publishWindow(first->window(), WindowsShutDownMonitorThread::windowClassName(true).c_str()));
  EXPECT_EQ(pal::lastError(), pal::win32::ERROR_CLASS_ALREADY_EXISTS_);
}

class ServiceShutdownMonitorTest : public ::testing::Test {
 protected:
  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
  RecordingServiceListener listener_;  // before the service, which releases it as it goes
};

// The "logon" mode of another service process reaches the launcher as the logon of session 0.
TEST_F(ServiceShutdownMonitorTest, TheLogonModeReachesTheListenersAsSessionZeroLogon) {
  if (ZTProcess::isLocalSystem().getCode() != ZTStatus::eYes) GTEST_SKIP() << "the logon mode's window needs root";
  CService service(u"res.strings", u"tvq_service \"Start=here\"");
  int32_t cookie = 0;
  ASSERT_EQ(service.loader().registerListener(&listener_, &cookie), pal::hr::S_OK_);
  service.startShutdownMonitor();
  CService logon(u"res.strings", u"tvq_service \"Start=LOGON\"");
  logon.run();
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_.logons.load() == 1; }));
  EXPECT_EQ(listener_.lastLogon.load(), 0);
}

// A log-off relays the log-off of session 0 and holds the session's end until the run is over.
TEST_F(ServiceShutdownMonitorTest, ALogoffIsRelayedAndHeldUntilTheRunEnds) {
  proctest::LogCapture log;
  ztEnableDebugLines(true);  // the trace of the handler's end
  {
    CService service(u"res.strings", u"tvq_service \"Start=here\"");
    int32_t cookie = 0;
    ASSERT_EQ(service.loader().registerListener(&listener_, &cookie), pal::hr::S_OK_);
    service.startShutdownMonitor();
    ASSERT_TRUE(tvqtest::eventually([] { return !pal::topLevelWindows().empty(); }));
    EXPECT_EQ(pal::endSession(true, 300), 0) << "the window answered while the run went on";
    EXPECT_TRUE(tvqtest::eventually([&] { return listener_.logoffs.load() == 1; }));
    EXPECT_EQ(listener_.lastLogoff.load(), 0);
  }
  ztEnableDebugLines(false);
  EXPECT_TRUE(log.contains("<<< CService::onLoggingOff()")) << "the teardown let the held log-off return";
}

}  // namespace
