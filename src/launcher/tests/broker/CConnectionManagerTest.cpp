// The gateway link from the launcher's side: the connection test's 60-second window of retried
// time-outs, the configuration from the stored gateway values on the InitConnection thread, and
// the saved values with their defaults.
#include "launcher/broker/CConnectionManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "launcher/storage/Preferences.h"
#include "launcher/tests/broker/FakeBroker.h"
#include "pal/clock/PalClock.h"
#include "pal/tests/PalFakeSessions.h"
#include "pal/wait/PalWait.h"
#include "pal/text/PalResources.h"
#include "runtime/desktop/ZTBrowser.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

class Listener : public IConnectionListener {
 public:
  void connectionInitializedEvent() override { ++initialized; }
  void connectionStoppedEvent(int32_t code) override { stopped = code; }
  std::atomic<int> initialized{0};
  std::atomic<int32_t> stopped{0};
};

class CConnectionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { pal::setClock(clock_); }
  void TearDown() override { pal::setClock(nullptr); }
  std::shared_ptr<pal::ManualClock> clock_ = std::make_shared<pal::ManualClock>();
  tvqtest::SysRoot root_;
  launchertest::FakeBrokerScope scope_;
};

TEST_F(CConnectionManagerTest, TimeOutsAreRetriedForSixtySeconds) {
  int calls = 0;
  scope_.broker->on(u"test", [&](const ZTContainer&, ZTContainer&, ZTMemBlock&) {
    ++calls;
    clock_->advanceMillis(15000);
    return ZTResult(ZTError::eTimeout);
  });
  zttest::LogCaptureScope logs;
  EXPECT_EQ(CConnectionManager::test(nullptr).getCode(), ZTError::eTimeout);
  EXPECT_EQ(calls, 4);
  EXPECT_TRUE(logs.capture->contains(u"the test took 60.000 seconds (Failed)"));
  EXPECT_EQ(scope_.broker->requests().front().timeoutMs, 15000);
}

TEST_F(CConnectionManagerTest, OtherFailuresEndTheTestAtOnce) {
  int calls = 0;
  scope_.broker->on(u"test", [&](const ZTContainer&, ZTContainer&, ZTMemBlock&) {
    return ++calls < 3 ? ZTResult(ZTError::eTimeout) : ZTResult(7001);
  });
  EXPECT_EQ(CConnectionManager::test(nullptr).getCode(), ZTError::eSomeError);
  EXPECT_EQ(calls, 3);
  scope_.broker->on(u"test", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
  EXPECT_FALSE(CConnectionManager::test(nullptr).isError());
}

TEST_F(CConnectionManagerTest, ConnectConfiguresContextZeroFromTheStoredValues) {
  CConnectionManager::setSavedInfo(u"10.0.0.1", u"443", u"gw.example.org");
  Listener listener;
  {
    CConnectionManager manager;
    ASSERT_FALSE(manager.connect(&listener, 0, 1).isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return listener.stopped != 0; }));
    EXPECT_EQ(listener.initialized, 1);
    EXPECT_EQ(listener.stopped, ZTError::eNoError);
  }
  ASSERT_EQ(scope_.broker->configured.size(), 1u);
  EXPECT_EQ(scope_.broker->configured[0], u"10.0.0.1|443|gw.example.org|120000");
}

TEST_F(CConnectionManagerTest, AFailedConfigurationStopsWithItsCode) {
  scope_.broker->configureResult = ZTResult(8200);
  Listener listener;
  CConnectionManager manager;
  ASSERT_FALSE(manager.connect(&listener, 0, 1).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener.stopped != 0; }));
  EXPECT_EQ(listener.stopped, 8200);
  EXPECT_EQ(listener.initialized, 0);
  EXPECT_TRUE(scope_.broker->requests().empty());
  // Nothing stored: the defaults are configured.
  EXPECT_EQ(scope_.broker->configured[0].find(u"8200,80,443"), scope_.broker->configured[0].find(u"|") + 1);
}

// The test's outcomes in the user's words: the resource library's strings where it has them.
TEST_F(CConnectionManagerTest, StatusTextsComeFromTheResourceLibraryElseAreBuiltIn) {
  struct Row {
    int32_t code;
    const char16_t* builtIn;
    const char16_t* fromLibrary;
  };
  const Row rows[] = {{2000, u"Successful", u"Connected"},    {2007, u"Not Tested", u"Not Tested"},
                      {2028, u"Cancelled", u"Stopped"},       {9000, u"Security Error", u"Untrusted server"},
                      {9001, u"Expired Certificate", u"Old"}, {2024, u"Failed", u"No connection"},
                      {7001, u"Failed", u"No connection"}};
  for (const Row& row : rows) EXPECT_EQ(CConnectionManager::statusText(row.code), row.builtIn) << row.code;
  // The library has no text for 221: that one stays built in.
  const auto library = pal::ResourceModule::fromText("222=Connected\n223=Stopped\n224=No connection\n"
                                                     "250=Untrusted server\n251=Old\n");
  ASSERT_TRUE(library);
  ZTString::setInstance(library.get());
  for (const Row& row : rows) EXPECT_EQ(CConnectionManager::statusText(row.code), row.fromLibrary) << row.code;
  zttest::LogCaptureScope logs;
  scope_.broker->on(u"test", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(7001); });
  CConnectionManager::test(nullptr);
  ZTString::setInstance(nullptr);
  EXPECT_TRUE(logs.capture->contains(u"(No connection)"));
}

// The page opens through the desktop's opener, here one that writes down the address it got.
TEST_F(CConnectionManagerTest, TheConnectionFailedPageIsTheWebSitesOwn) {
  pal::testing::FakeSessionsScope sessions;
  // The user's process, not the service's.
  sessions.sessions->processes[static_cast<int32_t>(pal::currentProcessId())] = 2;
  std::filesystem::create_directories(root_ / "bin");
  const std::string opened = root_ / "opened";
  std::ofstream(root_ / "bin/rec") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << opened << ".part && mv " << opened
                                   << ".part " << opened << "\n";
  std::filesystem::permissions(root_ / "bin/rec", static_cast<std::filesystem::perms>(0755));
  ZTBrowser::setOpenerForTesting(u"C:\\bin\\rec");
  ASSERT_FALSE(Preferences::setWebsiteUrl(u"https://help.example.org").isError());
  EXPECT_FALSE(CConnectionManager::showConnectionFailedPage().isError());
  const bool seen = tvqtest::eventually([&] { return std::filesystem::exists(opened); });
  ZTBrowser::setOpenerForTesting(nullptr);
  ASSERT_TRUE(seen);
  std::stringstream text;
  text << std::ifstream(opened).rdbuf();
  EXPECT_EQ(text.str(), "https://help.example.org/endpoint/connectionFailed\n");
}

}  // namespace
