// The host's threads over fake owners: the plug-in thread's init and term, the desktop watcher
// over scripted desktops and platform facts, and the logon-scenario monitor over the credential
// provider's named events and over fake logon dialogs.
#include "screenshare/host/CHostThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTClock.h"
#include "pal/window/PalDesktop.h"
#include "runtime/core/ZTNarrowString.h"
#include "testsupport/TvqEventually.h"

namespace hostthreadstest {

struct PluginOwner : IPluginThreadOwner {
  ZTResult initHostThread() override {
    initThread = pal::currentThreadId();
    return initAnswer;
  }
  void term() override { termThread = pal::currentThreadId(); }
  ZTResult initAnswer = ZTError::eNoError;
  std::atomic<uint32_t> initThread{0}, termThread{0};
};

struct WatcherOwner : IDesktopWatcherOwner {
  void onDesktopActivated(int32_t kind) override {
    std::lock_guard<std::mutex> guard(mutex);
    kinds.push_back(kind);
  }
  ZTResult sendCtrlAltDel() override {
    ++ctrlAltDels;
    return ZTError::eNoError;
  }
  std::vector<int32_t> seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return kinds;
  }
  std::mutex mutex;
  std::vector<int32_t> kinds;
  std::atomic<int32_t> ctrlAltDels{0};
};

struct ScenarioOwner : ILogonScenarioOwner {
  void setLogonScenario(int32_t scenario) override {
    std::lock_guard<std::mutex> guard(mutex);
    scenarios.push_back(scenario);
  }
  ZTMutex& logonDialogDetectionMutex() override { return detection; }
  bool isLogonDialogShown() override { return dialog; }
  bool isWelcomeScreenShown() override { return welcome; }
  std::vector<int32_t> seen() {
    std::lock_guard<std::mutex> guard(mutex);
    return scenarios;
  }
  std::mutex mutex;
  std::vector<int32_t> scenarios;
  ZTMutex detection{u"test detection"};
  std::atomic<bool> dialog{false}, welcome{false};
};

// The desktop that receives input, changed by the test while the watcher reads it.
struct ScriptedDesktop {
  ZTResult read(ZTString& name) {
    std::lock_guard<std::mutex> guard(mutex);
    ++reads;
    name = ZTString(current.c_str());
    return ZTError::eNoError;
  }
  void set(const std::u16string& name) {
    std::lock_guard<std::mutex> guard(mutex);
    current = name;
  }
  std::mutex mutex;
  std::u16string current = u"Default";
  int32_t reads = 0;
};

}  // namespace hostthreadstest

using hostthreadstest::PluginOwner;
using hostthreadstest::ScenarioOwner;
using hostthreadstest::ScriptedDesktop;
using hostthreadstest::WatcherOwner;

TEST(CPluginThreadTest, InitAndTermRunOnThePluginThreadWhichEndsOnStop) {
  PluginOwner owner;
  auto thread = std::make_unique<CPluginThread>(&owner);
  ASSERT_EQ(thread->start().getCode(), ZTError::eNoError);
  thread->waitForReady();
  EXPECT_NE(owner.initThread.load(), 0u);
  EXPECT_NE(owner.initThread.load(), pal::currentThreadId());
  EXPECT_EQ(owner.termThread.load(), 0u) << "the thread pumps until stopped";
  thread->stop();
  EXPECT_EQ(thread->join(tvqtest::kLongMs, false, false).getCode(), ZTError::eNoError);
  EXPECT_EQ(owner.termThread.load(), owner.initThread.load());
  EXPECT_EQ(thread->getResult().getCode(), ZTError::eNoError);
}

TEST(CPluginThreadTest, AFailedInitStillSetsReadyAndEndsTheThreadAtOnce) {
  PluginOwner owner;
  owner.initAnswer = ZTError::eNoMemory;
  CPluginThread thread(&owner);
  ASSERT_EQ(thread.start().getCode(), ZTError::eNoError);
  thread.waitForReady();
  EXPECT_EQ(thread.join(tvqtest::kLongMs, false, false).getCode(), ZTError::eNoError);
  EXPECT_NE(owner.termThread.load(), 0u);
  EXPECT_EQ(thread.getResult().getCode(), ZTError::eNoMemory);
}

TEST(CPluginThreadTest, WithoutAnOwnerTheThreadAnswersPrecondition) {
  CPluginThread thread(nullptr);
  ASSERT_EQ(thread.start().getCode(), ZTError::eNoError);
  thread.waitForReady();
  EXPECT_EQ(thread.join(tvqtest::kLongMs, false, false).getCode(), ZTError::eNoError);
  EXPECT_EQ(thread.getResult().getCode(), ZTError::ePreconditionFailed);
}

class CDesktopWatcherTest : public ::testing::Test {
 protected:
  ZTDesktopWatcherFacts facts() {
    ZTDesktopWatcherFacts f;
    f.isConsoleSession = [] { return true; };
    f.inputDesktopName = [this](ZTString& name) { return desktop_.read(name); };
    f.readMachineDword = [this](const ZTString& path, const ZTString& name, uint32_t& value) {
      const std::u16string key = std::u16string(path.c_str()) + u"|" + name.c_str();
      auto it = registry_.find(key);
      if (it == registry_.end()) return false;
      value = it->second;
      return true;
    };
    return f;
  }
  // Facts of an XP host running as LocalSystem.
  ZTDesktopWatcherFacts xpSystem() {
    ZTDesktopWatcherFacts f = facts();
    f.vistaOrLater = false;
    f.localSystem = true;
    return f;
  }
  bool seesKinds(const std::vector<int32_t>& kinds) {
    return tvqtest::eventually([&] { return owner_.seen() == kinds; });
  }

  WatcherOwner owner_;
  ScriptedDesktop desktop_;
  std::map<std::u16string, uint32_t> registry_;
};

TEST_F(CDesktopWatcherTest, EachChangeOfTheInputDesktopIsReportedOnce) {
  CDesktopWatcherThread watcher(&owner_, facts());
  ASSERT_EQ(watcher.start().getCode(), ZTError::eNoError);
  ASSERT_TRUE(seesKinds({1}));
  desktop_.set(u"Winlogon");
  ASSERT_TRUE(seesKinds({1, 3}));
  desktop_.set(u"Screen-saver");
  ASSERT_TRUE(seesKinds({1, 3, 2}));
  desktop_.set(u"winlogon");  // names compare exactly
  ASSERT_TRUE(seesKinds({1, 3, 2, 4}));
  desktop_.set(u"Default");
  ASSERT_TRUE(seesKinds({1, 3, 2, 4, 1}));
  EXPECT_EQ(watcher.currentKind(), 1);
  watcher.stop();
  EXPECT_EQ(watcher.join(tvqtest::kLongMs, false, false).getCode(), ZTError::eNoError);
  EXPECT_EQ(owner_.ctrlAltDels.load(), 0) << "never sent on Vista or later";
}

TEST_F(CDesktopWatcherTest, TheInputDesktopIsReadThroughThePlatform) {
  const pal::InputDesktopOverride winlogon{u"Winlogon", 0};
  pal::setInputDesktopForTesting(&winlogon);
  ZTDesktopWatcherFacts f = facts();
  f.inputDesktopName = nullptr;
  CDesktopWatcherThread watcher(&owner_, f);
  int32_t kind = 0;
  EXPECT_EQ(watcher.readDesktopKind(kind).getCode(), ZTError::eNoError);
  EXPECT_EQ(kind, 3);
  const pal::InputDesktopOverride none{nullptr, 5};
  pal::setInputDesktopForTesting(&none);
  EXPECT_TRUE(watcher.readDesktopKind(kind).isError()) << "an input desktop that cannot be opened";
  pal::setInputDesktopForTesting(nullptr);
  EXPECT_EQ(watcher.readDesktopKind(kind).getCode(), ZTError::eNoError);
  EXPECT_EQ(kind, 1);
}

TEST_F(CDesktopWatcherTest, AnXpHostOutsideTheConsoleAndRdpNeverLooks) {
  ZTDesktopWatcherFacts f = facts();
  f.vistaOrLater = false;
  f.isConsoleSession = [] { return false; };
  desktop_.set(u"Winlogon");
  CDesktopWatcherThread watcher(&owner_, f);
  int32_t kind = 0;
  EXPECT_EQ(watcher.readDesktopKind(kind).getCode(), ZTError::eNoError);
  EXPECT_EQ(kind, 4);
  f.remoteSession = true;
  CDesktopWatcherThread remote(&owner_, f);
  EXPECT_EQ(remote.readDesktopKind(kind).getCode(), ZTError::eNoError);
  EXPECT_EQ(kind, 3) << "an RDP session looks";
  EXPECT_EQ(desktop_.reads, 1);
}

TEST_F(CDesktopWatcherTest, CtrlAltDelFollowsTheWinlogonValues) {
  struct Case {
    std::vector<std::pair<std::u16string, uint32_t>> values;
    bool multipleOff, required;
  };
  const std::u16string policies = u"SOFTWARE/Microsoft/Windows/CurrentVersion/policies/system|DisableCAD";
  const std::u16string winlogon = u"SOFTWARE/Microsoft/Windows NT/CurrentVersion/Winlogon|DisableCAD";
  const std::u16string multiple = u"SOFTWARE/Microsoft/Windows NT/CurrentVersion/Winlogon|AllowMultipleTSSessions";
  const Case cases[] = {
      {{}, true, false},
      {{{policies, 0}, {multiple, 0}}, true, true},
      {{{policies, 1}, {winlogon, 0}}, true, false},  // policies win
      {{{winlogon, 0}, {multiple, 1}}, false, true},
      {{{winlogon, 2}}, true, false},
  };
  for (const Case& c : cases) {
    registry_.clear();
    for (const auto& [key, value] : c.values) registry_[key] = value;
    CDesktopWatcherThread watcher(&owner_, xpSystem());
    EXPECT_EQ(watcher.multipleSessionsOff(), c.multipleOff);
    EXPECT_EQ(watcher.ctrlAltDelRequired(), c.required);
  }
  registry_.clear();
  registry_[multiple] = 1;
  ZTDesktopWatcherFacts vista = facts();
  vista.localSystem = true;
  EXPECT_TRUE(CDesktopWatcherThread(&owner_, vista).multipleSessionsOff()) << "only XP reads the value";
}

TEST_F(CDesktopWatcherTest, AnXpSystemHostSendsCtrlAltDelEachTimeWinlogonComesUp) {
  registry_[u"SOFTWARE/Microsoft/Windows/CurrentVersion/policies/system|DisableCAD"] = 0;
  registry_[u"SOFTWARE/Microsoft/Windows NT/CurrentVersion/Winlogon|AllowMultipleTSSessions"] = 0;
  CDesktopWatcherThread watcher(&owner_, xpSystem());
  ASSERT_EQ(watcher.start().getCode(), ZTError::eNoError);
  ASSERT_TRUE(seesKinds({1}));
  for (int i = 1; i <= 2; ++i) {
    desktop_.set(u"Winlogon");
    ASSERT_TRUE(tvqtest::eventually([&] { return owner_.ctrlAltDels.load() == i; }));
    desktop_.set(u"Default");
    ASSERT_TRUE(tvqtest::eventually([&] { return watcher.currentKind() == 1; }));
  }
}

TEST_F(CDesktopWatcherTest, MultipleSessionsKeepCtrlAltDelUnsent) {
  registry_[u"SOFTWARE/Microsoft/Windows/CurrentVersion/policies/system|DisableCAD"] = 0;
  registry_[u"SOFTWARE/Microsoft/Windows NT/CurrentVersion/Winlogon|AllowMultipleTSSessions"] = 1;
  desktop_.set(u"Winlogon");
  CDesktopWatcherThread watcher(&owner_, xpSystem());
  ASSERT_EQ(watcher.start().getCode(), ZTError::eNoError);
  ASSERT_TRUE(seesKinds({3}));
  watcher.stop();
  ASSERT_EQ(watcher.join(tvqtest::kLongMs, false, false).getCode(), ZTError::eNoError);
  EXPECT_EQ(owner_.ctrlAltDels.load(), 0);
}

class CLogonScenarioMonitorTest : public ::testing::Test {
 protected:
  bool seesScenarios(const std::vector<int32_t>& scenarios) {
    return tvqtest::eventually([&] { return owner_.seen() == scenarios; });
  }
  static pal::Handle makeEvent(const ZTString& name) {
    ZTUTF8String utf8(name);
    return pal::makeNamedEvent(std::string_view(utf8.data(), static_cast<size_t>(utf8.byteLength())),
                               pal::EventReset::Auto, false);
  }
  ScenarioOwner owner_;
};

TEST_F(CLogonScenarioMonitorTest, TheCredentialProviderStagesAreReportedAsTheirEventsFire) {
  EXPECT_EQ(CWinlogonUsageScenarioMonitor::logonEventName(),
            u"Global\\QEL_CPLogon_{D025C57A-763E-4B14-B580-9B5B161F08BB}");
  EXPECT_EQ(CWinlogonUsageScenarioMonitor::unlockEventName(),
            u"Global\\QEL_CPUnlockWrkstn_{D025C57A-763E-4B14-B580-9B5B161F08BB}");
  CWinlogonUsageScenarioMonitor monitor(&owner_, {true});
  ASSERT_EQ(monitor.start().getCode(), ZTError::eNoError);
  ASSERT_TRUE(seesScenarios({0})) << "no credential provider: reported once";
  const pal::Handle logon = makeEvent(CWinlogonUsageScenarioMonitor::logonEventName());
  const pal::Handle unlock = makeEvent(CWinlogonUsageScenarioMonitor::unlockEventName());
  ASSERT_TRUE(logon && unlock);
  pal::setEvent(logon);
  ASSERT_TRUE(seesScenarios({0, 2}));
  pal::setEvent(unlock);
  ASSERT_TRUE(seesScenarios({0, 2, 1}));
  pal::setEvent(unlock);  // the same stage again is no news
  // Two of its rounds to take it; then no unlock is left pending, since with both set at once
  // the monitor may take the logon first and report the unlock after it.
  ZTSleep(300);
  pal::waitOne(unlock, 0);
  pal::setEvent(logon);
  ASSERT_TRUE(seesScenarios({0, 2, 1, 2}));
  monitor.stop();
  EXPECT_EQ(monitor.join(tvqtest::kLongMs, false, false).getCode(), ZTError::eNoError);
  pal::closeHandle(logon);
  pal::closeHandle(unlock);
}

TEST_F(CLogonScenarioMonitorTest, BeforeVistaTheVisibleDialogsTellTheStage) {
  CWinlogonUsageScenarioMonitor monitor(&owner_, {false});
  ASSERT_EQ(monitor.start().getCode(), ZTError::eNoError);
  ASSERT_TRUE(seesScenarios({0}));
  owner_.welcome = true;
  ASSERT_TRUE(seesScenarios({0, 3}));
  owner_.dialog = true;  // a logon dialog wins over the Welcome screen
  ASSERT_TRUE(seesScenarios({0, 3, 2}));
  owner_.dialog = false;
  owner_.welcome = false;
  ASSERT_TRUE(seesScenarios({0, 3, 2, 0}));
}
