/*
 * Checks how a process starts, reports and ends: the start-up and clean-up callbacks, the switches
 * in the registry, first-chance tracking, the crash reports and the exit code. The callback
 * tables, the exception handler and the tracker are shared by the whole process, so the fixtures
 * put them aside or reset them around each test. Whatever ends a process runs in a child: the
 * death tests send the child's log to standard error and match it there, and the exit test starts
 * a separate executable and reads its exit code and output.
 */
#include "runtime/startup/ZTRuntimeInit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pal/exception/PalException.h"
#include "pal/process/PalProcessInfo.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTSync.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqSysRoot.h"

namespace {

struct StderrSink : ZTLogLineSink {
  int32_t writeLine(const char16_t* line) override {
    fprintf(stderr, "%s\n", zttest::narrow(line).c_str());
    return 0;
  }
};

void logToStderr() {
  ztUninstallLogLineSink();
  ztInstallLogLineSink(std::make_shared<StderrSink>(), 0);
}

// Leaves the process's own registrations as they were.
class StartupTable : public ::testing::Test {
 protected:
  // The members are empty here, so the swap gives the test two empty tables and keeps the
  // process's own callbacks out of its runs.
  void SetUp() override {
    savedStartup_.swap(ZTRuntimeInit::startupCallbacks());
    savedCleanup_.swap(ZTRuntimeInit::cleanupCallbacks());
  }
  void TearDown() override {
    savedStartup_.swap(ZTRuntimeInit::startupCallbacks());
    savedCleanup_.swap(ZTRuntimeInit::cleanupCallbacks());
  }
  // A multimap keeps equal keys in the order they were inserted, which lets callbacks with one key
  // run as registered.
  std::multimap<uint32_t, ZTStartupCallback> savedStartup_;
  std::vector<ZTCleanupCallback> savedCleanup_;
};

TEST_F(StartupTable, RunsLowestKeyFirstAndEqualKeysInRegistrationOrder) {
  std::vector<std::string> ran;
  auto step = [&](const char* name) {
    return [&ran, name] {
      ran.push_back(name);
      return ZTResult(ZTError::eNoError);
    };
  };
  ZTRuntimeInit::registerStartup(5, step("five"));
  ZTRuntimeInit::registerStartup(3, step("three-a"));
  ZTRuntimeInit::registerStartup(1, step("one"));
  ZTRuntimeInit::registerStartup(3, step("three-b"));
  ZTRuntimeInit::registerStartup(3, nullptr);  // skipped
  ZTRuntimeInit::registerStartup(3, step("three-c"));
  // The constructor runs the table, so ran is final on the next line. The object is destroyed
  // before TearDown, so its clean-up meets the test's table and not the saved one.
  ZTRuntimeInit init;
  EXPECT_EQ(init.status().getCode(), ZTError::eNoError);
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "three-a", "three-b", "three-c", "five"}));
  EXPECT_TRUE(ZTRuntimeInit::startupCallbacks().empty());
}

// The first callback fails, so neither the second with the same key nor the one with key 4 runs.
TEST_F(StartupTable, FirstFailureStopsTheRestAndIsTheStatus) {
  std::vector<std::string> ran;
  ZTRuntimeInit::registerStartup(3, [&] {
    ran.push_back("first");
    return ZTResult(ZTError::eNotFound, u"no manager");
  });
  ZTRuntimeInit::registerStartup(3, [&] {
    ran.push_back("second");
    return ZTResult(ZTError::eNoError);
  });
  // Any code other than plain success stops, including the informational ones.
  ZTRuntimeInit::registerStartup(4, [&] {
    ran.push_back("third");
    return ZTResult(ZTError::eNoError);
  });
  {
    ZTRuntimeInit init;
    EXPECT_EQ(init.status().getCode(), ZTError::eNotFound);
    EXPECT_EQ(std::u16string(init.status().getMessage()).find(u"no manager") != std::u16string::npos, true);
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
  EXPECT_TRUE(ZTRuntimeInit::startupCallbacks().empty()) << "the table is cleared either way";

  // eYes is an answer and not an error, yet it stops the run too: the callback with key 2 is
  // dropped and ran stays at one entry.
  ZTRuntimeInit::registerStartup(1, [] { return ZTResult(ZTStatus::eYes); });
  ZTRuntimeInit::registerStartup(2, [&] {
    ran.push_back("after yes");
    return ZTResult(ZTError::eNoError);
  });
  ZTRuntimeInit again;
  EXPECT_EQ(again.status().getCode(), ZTStatus::eYes);
  EXPECT_EQ(ran.size(), 1u);
}

// Clean-up runs in the destructor of init, at the end of the inner block. The failure of pool is
// logged and does not keep registry from running.
TEST_F(StartupTable, CleanupRunsEveryCallbackAndLogsFailures) {
  zttest::LogCaptureScope log;
  std::vector<std::string> ran;
  {
    ZTRuntimeInit init;
    ZTRuntimeInit::cleanupCallbacks().push_back([&] {
      ran.push_back("pool");
      return ZTResult(ZTError::eSomeError, u"pool would not stop");
    });
    // This callback appends to the vector that is being run. The push may move the vector's
    // storage, so the clean-up loop cannot rely on iterators taken before the call.
    ZTRuntimeInit::cleanupCallbacks().push_back([&] {
      ran.push_back("registry");
      // Added while clean-up runs: still run.
      ZTRuntimeInit::cleanupCallbacks().push_back([&] {
        ran.push_back("late");
        return ZTResult(ZTError::eNoError);
      });
      return ZTResult(ZTError::eNoError);
    });
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"pool", "registry", "late"}));
  EXPECT_TRUE(ZTRuntimeInit::cleanupCallbacks().empty());
  EXPECT_TRUE(log.capture->contains(u"pool would not stop"));
  EXPECT_TRUE(log.capture->contains(u", ztruntimeinit.h:109"));
}

// In the threadsafe style the child is a fresh run of the test program that goes through this test
// up to the death statement. The handler turns the raise into exit code 3, and the pattern wants
// the assertion's report before it.
TEST(StartupTableDeathTest, KeyZeroIsReportedAndRaises) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        logToStderr();
        pal::addVectoredExceptionHandler(false, [](pal::ExceptionPointers* ep) -> int32_t {
          fprintf(stderr, "raised %08X\n", ep->record->code);
          std::_Exit(3);
        });
        ZTRuntimeInit::registerStartup(0, [] { return ZTResult(ZTError::eNoError); });
      },
      testing::ExitedWithCode(3), "Assertion failure at , ztruntimeinit.h:157(.|\n)*raised E000000A");
}

// ---- switches --------------------------------------------------------------------------------

class Switches : public ::testing::Test {
 protected:
  // Writes to the general key, or with ownKey to the one below it named after the executable's
  // file: for /x/app the path ends in ZTRT/app/. ASSERT_EQ leaves this function only, so after a
  // failed write the calling test goes on.
  static void put(pal::RegRoot root, bool ownKey, const char16_t* name, uint32_t value) {
    ZTString path(u"SOFTWARE/Orvane/ZTRT/");
    if (ownKey) {
      const std::string& exe = pal::executablePath();
      path += ZTString(exe.substr(exe.rfind('/') + 1).c_str());
      path += u"/";
    }
    ZTClearEntry entry(path, root, 0);
    ASSERT_EQ(entry.writeDWORD(ZTString(name), value).getCode(), ZTError::eNoError);
  }
  tvqtest::SysRoot root_;
};

TEST_F(Switches, PerUserPerExecutableKeyWinsThenUserThenMachine) {
  using pal::RegRoot;
  struct Placed {
    RegRoot root;
    bool own;
    uint32_t value;
  };
  struct Case {
    const char* name;
    std::vector<Placed> placed;
    bool found;
    uint32_t expected;
  };
  // The user's keys beat the machine's, and within each the executable's own key beats the general
  // one. The last row places 0 and expects it to be found, unlike a switch that is nowhere, which
  // gives the default 77.
  const Case cases[] = {
      {"nowhere", {}, false, 77},
      {"machine general", {{RegRoot::LocalMachine, false, 1}}, true, 1},
      {"machine own over general", {{RegRoot::LocalMachine, false, 1}, {RegRoot::LocalMachine, true, 2}}, true, 2},
      {"user general over machine own", {{RegRoot::LocalMachine, true, 2}, {RegRoot::CurrentUser, false, 3}}, true, 3},
      {"user own over all", {{RegRoot::LocalMachine, false, 1}, {RegRoot::CurrentUser, false, 3}, {RegRoot::CurrentUser, true, 0}}, true, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh name per case keeps the cases apart in one store.
    const std::u16string name = u"Switch" + std::u16string(1, static_cast<char16_t>(u'A' + n++));
    for (const Placed& p : c.placed) put(p.root, p.own, name.c_str(), p.value);
    uint32_t value = 0;
    EXPECT_EQ(ztReadRuntimeSwitch(name.c_str(), value, 77), c.found);
    EXPECT_EQ(value, c.expected);
  }
  // A value of another type does not count.
  ZTClearEntry entry(ZTString(u"SOFTWARE/Orvane/ZTRT/"), RegRoot::CurrentUser, 0);
  ASSERT_EQ(entry.writeString(ZTString(u"Texty"), u"1").getCode(), ZTError::eNoError);
  uint32_t value = 0;
  EXPECT_FALSE(ztReadRuntimeSwitch(u"Texty", value, 5));
  EXPECT_EQ(value, 5u);
  // SwitchB is left from the second case, where n was 1.
  EXPECT_TRUE(ztReadProductSwitch(u"ZTRT", u"SwitchB", value, 0));
}

// The process reads the switch while it loads: a re-executed child sees the value.
TEST_F(Switches, DeadlockDetectionSwitchIsReadAtLoad) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again with a root of its own, which _exit would leave behind.
  const auto childEnds = [this] {
    const int code = ztIsDeadlockDetectionDisabled() ? 5 : 6;
    std::error_code ec;
    std::filesystem::remove_all(root_.path(), ec);
    _exit(code);
  };
  EXPECT_EXIT(childEnds(), testing::ExitedWithCode(6), "");
  // The second child loads after this write and finds the 1 already there. Its own pass through
  // this line comes too late to matter, as the switch has been read by then.
  put(pal::RegRoot::LocalMachine, false, u"DisableDeadlockDetection", 1);
  EXPECT_EXIT(childEnds(), testing::ExitedWithCode(5), "");
}

// ---- first-chance tracking ---------------------------------------------------------------------

class FirstChance : public Switches {
 protected:
  // Both have to go, because installing the crash handler starts the tracker only when no crash
  // handler was in place. TearDown passes through nullptr for the same reason.
  void SetUp() override {
    ztUninstallFirstChanceHandler();
    ZTDebug::installExceptionHandler(nullptr);
  }
  void TearDown() override {
    ztUninstallFirstChanceHandler();
    ZTDebug::installExceptionHandler(nullptr);
    ZTDebug::installExceptionHandler(ZTDebugExceptionHandler);
  }
  // Raises `code` inside a region that takes it, as a program's own handler would.
  static void raiseHandled(uint32_t code) {
    // For an access violation these are the kind of access, 0 for a read, and the address. The
    // filter takes the exception, so the test goes on after the raise.
    const uintptr_t args[] = {0, 0x10};
    pal::guardedCall([&] { pal::raiseException(code, 0, 2, args); },
                     [](pal::ExceptionPointers*) { return pal::kExceptionExecuteHandler; });
  }
};

TEST_F(FirstChance, HandledFaultsAreLoggedOnceWithTheirName) {
  ZTDebug::installExceptionHandler(ZTDebugExceptionHandler);
  ASSERT_TRUE(ztIsFirstChanceHandlerInstalled());
  zttest::LogCaptureScope log;
  raiseHandled(0xC0000005);
  raiseHandled(0xC0000094);
  raiseHandled(0xC000008C);
  raiseHandled(0xE0000042);  // not a fault the tracker names
  const auto lines = log.capture->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find(u"First chance EXCEPTION_ACCESS_VIOLATION at "), std::u16string::npos);
  EXPECT_NE(lines[1].find(u"First chance EXCEPTION_INT_DIVIDE_BY_ZERO at "), std::u16string::npos);
  EXPECT_NE(lines[2].find(u"First chance ARRAY_BOUNDS_EXCEEDED at "), std::u16string::npos);

  // Not while memory is probed (access violations only), not during an incoming call.
  log.capture->clear();
  // Three raises follow and one line stays: the access violation under probing is silent, the
  // privileged instruction is logged in spite of it, and the access violation inside the call is
  // silent.
  ztSetProbingMemory(true);
  raiseHandled(0xC0000005);
  raiseHandled(0xC0000096);
  ztSetProbingMemory(false);
  bool saved = false, hadContext = false;
  ztEnterRpcCall(u"IHost::open", saved, hadContext);
  raiseHandled(0xC0000005);
  ztLeaveRpcCall(saved, hadContext);
  const auto quiet = log.capture->lines();
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_NE(quiet[0].find(u"EXCEPTION_PRIV_INSTRUCTION"), std::u16string::npos);
  EXPECT_FALSE(ztIsFirstChanceSuppressed());
}

TEST_F(FirstChance, SwitchTurnsTrackingOffAndThePerUserKeyWins) {
  put(pal::RegRoot::LocalMachine, false, u"DisableFirstChanceExTracking", 1);
  ZTDebug::installExceptionHandler(ZTDebugExceptionHandler);
  EXPECT_FALSE(ztIsFirstChanceHandlerInstalled());
  {
    zttest::LogCaptureScope log;
    raiseHandled(0xC0000005);
    EXPECT_TRUE(log.capture->lines().empty());
  }
  // Installing the crash handler twice does not start the tracker either.
  put(pal::RegRoot::CurrentUser, true, u"DisableFirstChanceExTracking", 0);
  ZTDebug::installExceptionHandler(ZTDebugExceptionHandler);
  EXPECT_FALSE(ztIsFirstChanceHandlerInstalled());
  // Only after the handler is taken out does an install look at the switch again, and the user's
  // own 0 now beats the machine's 1.
  ZTDebug::installExceptionHandler(nullptr);
  EXPECT_EQ(ZTDebug::installExceptionHandler(ZTDebugExceptionHandler), nullptr);
  EXPECT_TRUE(ztIsFirstChanceHandlerInstalled());
}

// Both the pointer and what it points to are volatile, so the compiler must load the null pointer
// and do the read instead of dropping it.
volatile int* volatile gNull = nullptr;

TEST_F(FirstChance, RealProcessorFaultIsLogged) {
  ZTDebug::installExceptionHandler(ZTDebugExceptionHandler);
  zttest::LogCaptureScope log;
  pal::guardedCall([] { (void)*gNull; }, [](pal::ExceptionPointers*) { return pal::kExceptionExecuteHandler; });
  EXPECT_TRUE(log.capture->contains(u"First chance EXCEPTION_ACCESS_VIOLATION at "));
}

// ---- crash paths -------------------------------------------------------------------------------

TEST(CrashDeathTest, UnhandledExceptionsAreReportedByTheCrashHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        logToStderr();
        pal::raiseException(0xE0000007, pal::kExceptionNoncontinuable, 0, nullptr);
      },
      "\\*\\*\\* Crash \\*\\*\\*.*\n.*Exception: E0000007 at .* in .*tvq_runtime_tests.*\n.*EX_NULL_PTR");
  EXPECT_DEATH(
      {
        logToStderr();
        (void)*gNull;
      },
      "ACCESS_VIOLATION while reading 0+");
}

TEST(CrashDeathTest, UnexpectedExceptionEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        logToStderr();
        ztUnexpectedException(std::runtime_error("bad date"));
      },
      "Unexpected exception: bad date(.|\n)*exception:bad date(.|\n)*Exception: E0000001");
}

}  // namespace

// Outside the anonymous namespace, so the compiler cannot see every override and skip the slot.
struct RuntimePureBase;
__attribute__((noinline)) void callRuntimePure(RuntimePureBase* b);
struct RuntimePureBase {
  // While this constructor runs the object is still a RuntimePureBase, even inside a
  // RuntimePureDerived, so the call finds no override of pure().
  RuntimePureBase() { callRuntimePure(this); }
  virtual ~RuntimePureBase() = default;
  virtual void pure() = 0;
};
void callRuntimePure(RuntimePureBase* b) { b->pure(); }
struct RuntimePureDerived : RuntimePureBase {
  void pure() override {}
};

TEST(CrashDeathTest, PureCallIsReportedAsSuch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        logToStderr();
        RuntimePureDerived d;
      },
      "Exception: E0000009(.|\n)*EX_PURE_VIRT_CALL");
}

// Ended through exit() while its threads run, a process stops the global pool while the log still
// has its sink, and nothing that logs afterwards (a thread still running, a global destroyed after
// the runtime's) reads the runtime's freed state: the exit code arrives as given.
TEST(RuntimeExit, ExitWhileThreadsRunStopsThePoolFirstAndEndsWithTheExitCode) {
  // Thread timing differs from run to run, so the exit is tried three times. The child itself
  // passes 42; a crash on the way out would show as a signal.
  for (int round = 0; round < 3; ++round) {
    const tvqtest::ChildRun run = tvqtest::runCollectingErrors(TVQ_EXIT_CHILD, {}, 60);
    ASSERT_FALSE(run.hung) << run.errorOutput;
    ASSERT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.errorOutput;
    EXPECT_EQ(run.exitCode, 42) << run.errorOutput;
    EXPECT_NE(run.errorOutput.find("exiting"), std::string::npos) << run.errorOutput;
    EXPECT_NE(run.errorOutput.find("pool task saw the stop"), std::string::npos) << run.errorOutput;
  }
}

// counter is a plain integer guarded by the lock alone: four threads of 20000 rounds must give
// 80000, and a lost update would give less.
TEST(LightMutex, SerialisesContendingThreads) {
  ZTLightMutex lock;
  int64_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        lock.lock();
        ++counter;
        lock.unlock();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 80000);
  lock.closeEvent();
  lock.lock();  // works again after the event was closed, making a new one when needed
  lock.unlock();
}
