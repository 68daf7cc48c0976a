// The medium user process's hand-over to the high process: the decision, the mutex and the waits,
// with the elevated start replaced, so that nothing is ever really elevated.
#include "combined/mains/MediumMain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "pal/process/PalProcess.h"
#include "pal/security/PalSecurity.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalWait.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/sync/ZTMutex.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqSysRoot.h"

namespace {

constexpr uint32_t kMediumId = 4711;
constexpr int kBodyExitCode = 2008;

std::string narrow(const ZTString& s) { return pal::utf16ToUtf8(s.c_str()); }

bool heldElsewhere(const ZTString& name) {
  bool held = false;
  std::thread other([&] {
    ZTMutex probe(name.c_str(), ZTSyncScope::eGlobal);
    const ZTResultCode got = probe.tryLock();
    held = got == ZTStatus::eNo;
    if (!held) probe.unlock();
  });
  other.join();
  return held;
}

// Holds the mutex on a thread of its own, as another process would, until it goes.
class OtherHolder {
 public:
  explicit OtherHolder(const ZTString& name) : thread_([this, name] {
    ZTMutex mutex(name.c_str(), ZTSyncScope::eGlobal);
    if (mutex.lock() == ZTError::eNoError) held_.set();
    release_.wait(kZTInfinite);
    mutex.unlock();
  }) {
    held_.wait(tvqtest::kLongMs);
  }
  ~OtherHolder() {
    release_.set();
    thread_.join();
  }

 private:
  ZTEvent held_{nullptr, 1};
  ZTEvent release_{nullptr, 1};
  std::thread thread_;
};

class MediumHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    steps_.mayElevate = [] { return true; };
    steps_.runBody = [this] {
      ++bodyRuns_;
      heldDuringBody_ = heldElsewhere(name_);
      return kBodyExitCode;
    };
    steps_.stopLogoffMonitor = [this] { ++stops_; };
    steps_.elevationWaitMs = 100;
    steps_.highProcessWaitMs = static_cast<int32_t>(tvqtest::kLongMs);
  }

  // An elevated start that answers `result` at once, or waits for its prompt until ended.
  void startAnswers(const ZTResult& result) {
    steps_.startElevated = [this, result](const ZTString& parameters, pal::Handle&) {
      ++starts_;
      passed_ = parameters;
      return result;
    };
  }
  void startNeverAnswers() {
    steps_.startElevated = [this](const ZTString&, pal::Handle&) {
      ++starts_;
      never_.wait(kZTInfinite);
      return ZTResult(ZTError::eNoError);
    };
  }
  int run(const ZTString& parameters = u"ResourceDll=res.strings") {
    return runMediumHandOver(steps_, logoff_, parameters, kMediumId);
  }

  ZTRuntimeInit runtime_;
  tvqtest::SysRoot root_;
  const ZTString name_ = handOverMutexName(kMediumId);
  ZTEvent logoff_{u"evLogoff", 1};
  ZTEvent never_{nullptr, 1};
  MediumHandOver steps_;
  std::atomic<int> starts_{0};
  int bodyRuns_ = 0;
  int stops_ = 0;
  bool heldDuringBody_ = false;
  ZTString passed_;
};

TEST_F(MediumHandOverTest, WithoutAReasonToElevateTheBodyRunsHere) {
  steps_.mayElevate = [] { return false; };
  startAnswers(ZTError::eNoError);
  EXPECT_EQ(run(), kBodyExitCode);
  EXPECT_EQ(bodyRuns_, 1);
  EXPECT_EQ(starts_.load(), 0);
  EXPECT_FALSE(heldDuringBody_) << "no hand-over, no mutex";
}

TEST_F(MediumHandOverTest, ADeclinedElevationLeavesTheWorkHereUnderTheMutex) {
  startAnswers(ztResultFromWin32(u"ShellExecuteEx", 1223));
  EXPECT_EQ(run(u"\"ResourceDll=res.strings&LogName=a b\""), kBodyExitCode);
  EXPECT_EQ(bodyRuns_, 1);
  EXPECT_TRUE(heldDuringBody_) << "a high process started late must find the mutex taken";
  EXPECT_FALSE(heldElsewhere(name_)) << "released after the body";
  EXPECT_EQ(narrow(passed_), "\"ResourceDll=res.strings&LogName=a b&FdCustomerSyncMutexName=FdCustomerProcessSync4711\"");
  EXPECT_EQ(stops_, 0) << "the main drops the monitor after the body";
}

// Elevation that fails or never answers, with the mutex free or held by another process.
TEST_F(MediumHandOverTest, TheWorkStaysHereOnlyWhenTheMutexIsFree) {
  const struct {
    bool answers;
    bool heldElsewhere;
    int exitCode;
  } cases[] = {
      {true, false, kBodyExitCode},
      {false, false, kBodyExitCode},
      {true, true, 2020},
      {false, true, 2020},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "answers " << c.answers << ", held elsewhere " << c.heldElsewhere);
    bodyRuns_ = stops_ = 0;
    starts_ = 0;
    if (c.answers)
      startAnswers(ztResultFromWin32(u"ShellExecuteEx", 5));
    else
      startNeverAnswers();
    std::unique_ptr<OtherHolder> other;
    if (c.heldElsewhere) other = std::make_unique<OtherHolder>(name_);
    EXPECT_EQ(run(), c.exitCode);
    EXPECT_EQ(bodyRuns_, c.heldElsewhere ? 0 : 1);
    EXPECT_EQ(stops_, c.heldElsewhere ? 1 : 0);
    EXPECT_EQ(starts_.load(), 1) << "one elevation, however long it takes";
  }
}

TEST_F(MediumHandOverTest, ALogoffWhileTheElevationWaitsEndsWith2000) {
  startNeverAnswers();
  steps_.elevationWaitMs = static_cast<int32_t>(tvqtest::kLongMs);
  std::thread user([this] {
    tvqtest::eventually([this] { return starts_ == 1; });
    logoff_.set();
  });
  EXPECT_EQ(run(), 2000);
  user.join();
  EXPECT_EQ(bodyRuns_, 0);
  EXPECT_EQ(stops_, 1);
}

// Root is no administrator who has to elevate: the medium process of an installed customer,
// started for the service, does the work itself (and ends as the high body does without its
// resources).
TEST_F(MediumHandOverTest, AnInstalledMediumProcessRunByRootWorksItself) {
  if (pal::effectiveUserId() != 0) GTEST_SKIP() << "only root is sure never to be asked to elevate";
  const std::string folder = root_ / "Program Files/Tessaly Ondrel/Customer";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(TVQ_E2E_MEDIUM, folder + "/tvq_user_medium_customer");
  pal::ProcessStart start;
  start.commandLine = u"\"C:\\Program Files\\Tessaly Ondrel\\Customer\\tvq_user_medium_customer\" Index=0&RunningAsService=YES";
  pal::Handle medium;
  uint32_t pid = 0;
  ASSERT_TRUE(pal::createProcess(start, medium, pid));
  uint32_t code = 0;
  EXPECT_EQ(pal::waitOne(medium, tvqtest::kLongMs), pal::win32::WAIT_OBJECT_0_);
  EXPECT_TRUE(pal::processExitCode(medium, code));
  pal::closeHandle(medium);
  EXPECT_EQ(code, 2008u);
}

class MediumHandOverToStandInTest : public MediumHandOverTest {
 protected:
  void SetUp() override {
    MediumHandOverTest::SetUp();
    // The stand-in's start must not race the first wait for the elevation.
    steps_.elevationWaitMs = static_cast<int32_t>(tvqtest::kLongMs);
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::copy_file(TVQ_E2E_HIGH_STANDIN, root_ / "bin/tvq_user_high_customer");
    // Answers once the stand-in runs and holds the mutex, as the synchronous elevated start does.
    steps_.startElevated = [this](const ZTString& parameters, pal::Handle& process) {
      ++starts_;
      pal::ProcessStart start;
      start.commandLine = u"C:\\bin\\tvq_user_high_customer.exe " + std::u16string(parameters.c_str());
      uint32_t pid = 0;
      if (!pal::createProcess(start, process, pid)) return ztResultFromWin32(u"ShellExecuteEx", 2);
      highPid_ = static_cast<int32_t>(pid);
      tvqtest::eventually([this] { return heldElsewhere(name_); });
      return ZTResult(ZTError::eNoError);
    };
  }
  bool highRuns() const {
    const pal::Handle h = pal::openProcess(highPid_);
    if (!h) return false;
    const bool runs = pal::waitOne(h, 0) == pal::win32::WAIT_TIMEOUT_;
    pal::closeHandle(h);
    return runs;
  }
  std::atomic<int32_t> highPid_{0};
};

TEST_F(MediumHandOverToStandInTest, ARunningHighProcessEndsTheMediumWith2000AfterItEnds) {
  EXPECT_EQ(run(u"ResourceDll=res.strings&StayMs=300"), 2000);
  EXPECT_EQ(bodyRuns_, 0);
  EXPECT_EQ(stops_, 1);
  EXPECT_FALSE(highRuns()) << "the medium waited for the high process";
  EXPECT_FALSE(heldElsewhere(name_));
}

TEST_F(MediumHandOverToStandInTest, TheWaitForTheHighProcessIsBounded) {
  steps_.highProcessWaitMs = 200;
  EXPECT_EQ(run(u"ResourceDll=res.strings&StayMs=60000"), 2000);
  EXPECT_EQ(bodyRuns_, 0);
  EXPECT_TRUE(highRuns());
  EXPECT_TRUE(heldElsewhere(name_)) << "the high process keeps its mutex";
  const pal::Handle h = pal::openProcess(highPid_);
  ASSERT_TRUE(h);
  EXPECT_TRUE(pal::terminateProcess(h, 0));
  pal::closeHandle(h);
}

TEST(MediumHandOverParts, TheMutexKeyGoesInsideAClosingQuote) {
  const struct {
    const char16_t* parameters;
    const char* changed;
  } cases[] = {
      {u"Index=0", "Index=0&FdCustomerSyncMutexName=FdCustomerProcessSync12"},
      {u"\"Index=0&LogName=a b\"", "\"Index=0&LogName=a b&FdCustomerSyncMutexName=FdCustomerProcessSync12\""},
      {u"", "&FdCustomerSyncMutexName=FdCustomerProcessSync12"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(narrow(withHandOverMutexName(c.parameters, handOverMutexName(12))), c.changed);
}

TEST(MediumHandOverParts, OnlyAnInstalledCustomerFolderCounts) {
  const struct {
    const char16_t* path;
    bool installed;
  } cases[] = {
      {u"C:\\Program Files\\Tessaly Ondrel\\Customer\\tvq_user_medium_customer.exe", true},
      {u"C:\\Tessaly Ondrel Customer\\tvq_user_medium_customer.exe", true},
      {u"C:\\Program Files\\Tessaly Ondrel\\Customer.exe", false},
      {u"C:\\program files\\tessaly ondrel\\customer\\tvq.exe", false},
      {u"C:\\Customer\\bin\\tvq.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isInstalledCustomerFolder(c.path), c.installed) << narrow(c.path);
}

TEST(MediumHandOverParts, OnlyAFilteredAdministratorStartedForTheServiceElevates) {
  pal::Token root, user, filtered;
  user.uid = user.gid = filtered.uid = filtered.gid = 4242;
  uint32_t sudo = 0;
  const bool haveSudo = pal::groupIdOfName("sudo", sudo);
  filtered.groups = {sudo};
  EXPECT_FALSE(shouldElevate(u"YES", root)) << "root needs nothing";
  EXPECT_FALSE(shouldElevate(u"YES", user)) << "not an administrator";
  if (!haveSudo) GTEST_SKIP() << "no sudo group";
  EXPECT_TRUE(shouldElevate(u"YES", filtered));
  EXPECT_TRUE(shouldElevate(u"yes", filtered));
  EXPECT_FALSE(shouldElevate(u"NO", filtered));
  EXPECT_FALSE(shouldElevate(u"", filtered));
}

}  // namespace
