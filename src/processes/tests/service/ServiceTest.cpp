// The service object: its run modes and the choice of its log file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "pal/files/PalFiles.h"
#include "pal/text/PalText.h"
#include "processes/logging/LogFolder.h"
#include "pal/service/PalService.h"
#include "processes/service/CService.h"
#include "processes/tests/service/RecordingServiceListener.h"
#include "runtime/services/ZTServiceManager.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "pal/security/PalSecurity.h"
#include "pal/security/PalSessionWatch.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"

namespace {

struct ModeCase {
  const char16_t* start;
  int32_t mode;
};

TEST(ServiceRunModeTest, ModesIgnoreCaseAndAnUnknownWordIsTen) {
  const ModeCase cases[] = {{u"logon", 0},          {u"LOGON", 0},          {u"Service", 1},
                            {u"install_auto", 2},   {u"INSTALL_MANUAL", 3}, {u"update", 4},
                            {u"remove", 5},         {u"UnInstall", 6},      {u"force_shutdown", 7},
                            {u"start_session", 8},  {u"", 9},               {u"whatever", 10}};
  for (const ModeCase& c : cases)
    EXPECT_EQ(CService::runModeOf(c.start), c.mode) << pal::utf16ToUtf8(c.start);
}

class ServiceLogTest : public ::testing::Test {
 protected:
  void TearDown() override { setLogRoot(nullptr); }
  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
};

TEST_F(ServiceLogTest, TheFirstFreeNumberIsTakenAndNinetyEightWhenAllExist) {
  std::filesystem::create_directories(root_ / "logs");
  std::u16string logs;
  ASSERT_TRUE(pal::unmapPath(root_ / "logs", logs));
  logs += u"\\";
  const ZTString line = ZTString::formatFromString(u"tvq_service \"Start=here&LogPath=%s\"", logs.c_str());
  for (int n = 0; n < 3; ++n) root_.write("logs/pqt_service-here_0" + std::to_string(n) + ".log", "");
  {
    CService service(u"res.strings", line);
    service.setupServiceLog();
    EXPECT_NE(pal::utf16ToUtf8(service.logFile().c_str()).find("pqt_service-here_03.log"), std::string::npos);
  }
  for (int n = 0; n < 99; ++n) {
    char name[64];
    snprintf(name, sizeof name, "logs/pqt_service-here_%02d.log", n);
    root_.write(name, "");
  }
  CService service(u"res.strings", line);
  service.setupServiceLog();
  EXPECT_NE(pal::utf16ToUtf8(service.logFile().c_str()).find("pqt_service-here_98.log"), std::string::npos);
}

// UserTemp names a log root; as root, one the user owns is passed over.
TEST_F(ServiceLogTest, UserTempOwnedByAnotherUserIsPassedOverAsRoot) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "needs root: the check is about root's logs";
  std::filesystem::create_directories(root_ / "usertemp");
  ASSERT_TRUE(tvqtest::shellRun("chown 65534:65534 '" + (root_ / "usertemp") + "'"));
  std::u16string userTemp;
  ASSERT_TRUE(pal::unmapPath(root_ / "usertemp", userTemp));
  const ZTString line = ZTString::formatFromString(u"tvq_service \"Start=here&UserTemp=%s\"", userTemp.c_str());
  CService service(u"res.strings", line);
  service.setupServiceLog();
  ASSERT_FALSE(service.logFile().empty());
  EXPECT_EQ(pal::utf16ToUtf8(service.logFile().c_str()).find("usertemp"), std::string::npos)
      << "root's log went into the user's folder";
}

}  // namespace

namespace {

// The unit the systemd backend installs for the service's command line passes systemd's own check.
TEST(ServiceUnitTest, TheInstalledUnitPassesSystemdAnalyzeVerify) {
  if (!tvqtest::shellRun("command -v systemd-analyze >/dev/null")) GTEST_SKIP() << "systemd-analyze is missing";
  tvqtest::SysRoot root;
  pal::ServiceConfig config;
  config.startType = pal::svc::SERVICE_AUTO_START_;
  config.binaryPathName = ZTServiceInfo::buildCommandLine(u"service", u"C:\\bin\\tvq_service").c_str();
  std::string text;
  ASSERT_TRUE(pal::systemdUnitText(CService::kServiceName, config, u"the support service", text));
  std::filesystem::create_directories(root / "bin");
  root.write("bin/tvq_service", "#!/bin/sh\n");
  std::filesystem::permissions(root / "bin/tvq_service", std::filesystem::perms::owner_all);
  const std::string unit = root / pal::systemdUnitName(CService::kServiceName);
  root.write(pal::systemdUnitName(CService::kServiceName), text);
  std::string out;
  EXPECT_TRUE(tvqtest::shellOutput("systemd-analyze verify '" + unit + "' 2>&1", out)) << text << "\n" << out;
}

}  // namespace

namespace {

class ServiceSessionWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { pal::setSessionSource(source_); }
  void TearDown() override { pal::setSessionSource(nullptr); }
  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
  std::shared_ptr<pal::FakeSessionSource> source_ = std::make_shared<pal::FakeSessionSource>();
  RecordingServiceListener listener_;  // before the service, which releases it as it goes
};

// A session that logs on reaches the listener once, however often the sessions are listed again;
// its log-off reaches the log-off notice.
TEST_F(ServiceSessionWatchTest, ANewSessionReachesTheLogonNoticeOnceAndItsEndTheLogoffNotice) {
  source_->setSessions({1});
  CService service(u"res.strings", u"tvq_service \"Start=here\"");
  int32_t cookie = 0;
  ASSERT_EQ(service.loader().registerListener(&listener_, &cookie), pal::hr::S_OK_);
  service.startSessionWatch();
  source_->setSessions({1, 4});
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_.logons.load() == 1; }));
  source_->setSessions({4, 1});
  source_->setSessions({1, 4});
  EXPECT_EQ(listener_.lastLogon.load(), 4);
  source_->setSessions({1});
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_.logoffs.load() == 1; }));
  EXPECT_EQ(listener_.lastLogoff.load(), 4);
  service.stopSessionWatch();
  EXPECT_EQ(listener_.logons.load(), 1) << "session 1 was there before the watch; 4 logged on once";
  EXPECT_EQ(listener_.logoffs.load(), 1);
}

}  // namespace

namespace {

class ServiceEndTest : public ::testing::Test {
 protected:
  // A fresh endpoint in this test's root: an earlier test may have stopped it (then nothing starts
  // it implicitly) or started it under another root, where the peer would not find the loader.
  void SetUp() override {
    pal::stopObjectCalls();
    ASSERT_FALSE(pal::hrFailed(pal::startObjectCalls()));
  }
  void TearDown() override { pal::stopObjectCalls(); }
  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
};

// The memory a service lived in, scrubbed once it is gone: a call that still reached the loader
// would crash here at once instead of reading what the service left.
struct ServiceStorage {
  alignas(CService) unsigned char bytes[sizeof(CService)];
};

// A peer that holds the loader across the service's end: its late call answers
// RPC_E_DISCONNECTED_ and this process stays alive; its release and its exit reach nothing.
TEST_F(ServiceEndTest, APeerHoldingTheLoaderPastTheServicesEndIsDisconnected) {
  const std::filesystem::path held = std::filesystem::path(root_.path()) / "held";
  const std::filesystem::path go = std::filesystem::path(root_.path()) / "go";
  auto storage = std::make_unique<ServiceStorage>();
  auto* service = new (storage->bytes) CService(u"res.strings", u"tvq_service \"Start=here\"");
  ASSERT_FALSE(service->loader().registerClassObject(true).isError());
  const std::string line = "Behaviour=holdloader&StartID=" + pal::utf16ToUtf8(service->loader().classIdText().c_str()) +
                           "&Held=" + held.string() + "&Go=" + go.string();
  const tvqtest::Child peer = tvqtest::spawnProgram(TVQ_PROCESSES_LAUNCH_CHILD, {line});
  ASSERT_GT(peer.pid, 0);
  const bool holding = tvqtest::eventually([&] { return std::filesystem::exists(held); });
  service->~CService();
  std::memset(storage->bytes, 0, sizeof(storage->bytes));
  ASSERT_TRUE(holding) << "the peer did not take the loader";
  std::ofstream(go.string()).put('\n');
  EXPECT_EQ(tvqtest::reapChild(peer.pid), 20) << "20: disconnected, 21: the late call was served";
}

}  // namespace
