// Locking the session against a real bus: a private dbus-daemon with a stand-in logind that
// takes LockSession calls, and the session the calling process belongs to.
#include "pal/security/PalLockSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/tests/PalFakeSessions.h"
#include "pal/tests/PalLogindStandIn.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqTempFolder.h"

namespace pal {
namespace {

using testing::StandInLogind;

// Points the lock and inhibit calls at a private bus and fakes the session lookup, so the tests do
// not touch the desktop they run on. folder_ must be declared before bus_, which is built from it.
class PalLockSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(bus_.ready());
    address_ = bus_.address();
    setLockSessionBusForTesting(address_);
    // Copied into a string before the unsetenv below, since the pointer from getenv need not stay
    // valid after it. The variable is cleared so that a session the test run was started in cannot
    // act as the fallback.
    if (const char* started = std::getenv("XDG_SESSION_ID")) started_ = started;
    ::unsetenv("XDG_SESSION_ID");
  }
  void TearDown() override {
    setLockSessionBusForTesting("");
    if (started_) ::setenv("XDG_SESSION_ID", started_->c_str(), 1);
  }
  // Maps this process to a session in the fake provider; the tests pass 0 for "in no session".
  void inSession(uint32_t id) { sessions_.sessions->processes[static_cast<int32_t>(::getpid())] = id; }

  tvqtest::TempFolder folder_{"tvq-lock-session"};
  testing::PrivateBus bus_{folder_};
  std::string address_;
  std::optional<std::string> started_;
  testing::FakeSessionsScope sessions_;
};

TEST_F(PalLockSessionTest, TheProcesssOwnSessionIsLockedElseTheOneItWasStartedIn) {
  StandInLogind logind(address_);
  ASSERT_TRUE(logind.ok());
  // Both sources are set, and the process's own session 7 wins. With 0 the call falls back to the
  // variable, so logind sees 7 and then 12.
  inSession(7);
  ::setenv("XDG_SESSION_ID", "12", 1);
  EXPECT_TRUE(lockWorkStation());
  inSession(0);
  EXPECT_TRUE(lockWorkStation());
  EXPECT_EQ(logind.locked(), (std::vector<std::string>{"7", "12"}));
}

TEST_F(PalLockSessionTest, NoSessionOrAnUnknownOneOrNoLogindFails) {
  // asked lists the ids logind should have received: an empty list means the call gave up before
  // reaching it, while 404 is sent and turned down there.
  struct Case {
    const char* name;
    std::optional<uint32_t> session;  // none: the process is in no session and was started in none
    const char* started;
    bool logind;
    uint32_t error;
    std::vector<std::string> asked;
  } cases[] = {
      {"no session", std::nullopt, nullptr, true, win32::ERROR_CTX_WINSTATION_NOT_FOUND_, {}},
      {"a started-in id that is no number", std::nullopt, "c1", true, win32::ERROR_CTX_WINSTATION_NOT_FOUND_, {}},
      {"a session logind does not know", 404, nullptr, true, win32::ERROR_CTX_WINSTATION_NOT_FOUND_, {"404"}},
      {"nobody serves logind", 7, nullptr, false, win32::ERROR_NOT_SUPPORTED_, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row and gone at its end, so the last row finds the bus running but
    // nobody answering for logind.
    std::optional<StandInLogind> logind;
    if (c.logind) {
      logind.emplace(address_);
      ASSERT_TRUE(logind->ok());
    }
    inSession(c.session.value_or(0));
    if (c.started) {
      ::setenv("XDG_SESSION_ID", c.started, 1);
    } else {
      ::unsetenv("XDG_SESSION_ID");
    }
    // Several rows expect the same error, so a code left from the row before could pass for this
    // one's.
    setLastError(0);
    EXPECT_FALSE(lockWorkStation());
    EXPECT_EQ(lastError(), c.error);
    if (logind) {
      EXPECT_EQ(logind->locked(), c.asked);
    }
  }
  // Without a bus at all.
  setLockSessionBusForTesting("unix:path=" + folder_.file("nothing-here"));
  // The session is a usable one, so the failure can only come from the bus address.
  inSession(7);
  EXPECT_FALSE(lockWorkStation());
  EXPECT_EQ(lastError(), win32::ERROR_NOT_SUPPORTED_);
}

// The inhibitor lasts as long as the descriptor it came as: logind sees it go when it is released.
TEST_F(PalLockSessionTest, SleepIsInhibitedUntilTheDescriptorIsReleased) {
  StandInLogind logind(address_);
  ASSERT_TRUE(logind.ok());
  const int held = inhibitSleep("Product", "an expert may connect");
  ASSERT_GE(held, 0);
  // The recorded text joins logind's arguments in order: what to inhibit, who asks, why, and the
  // mode.
  EXPECT_EQ(logind.calls(), std::vector<std::string>{"Inhibit sleep:idle Product an expert may connect block"});
  ASSERT_EQ(logind.inhibitors(), 1u);
  EXPECT_FALSE(logind.released(0));
  releaseInhibitor(held);
  EXPECT_TRUE(tvqtest::eventually([&] { return logind.released(0); }));
}

TEST_F(PalLockSessionTest, ARefusedOrUnservedInhibitorFails) {
  {
    StandInLogind logind(address_);
    ASSERT_TRUE(logind.ok());
    logind.refuseInhibit(true);
    setLastError(0);
    EXPECT_EQ(inhibitSleep("Product", "why"), -1);
    EXPECT_EQ(lastError(), win32::ERROR_ACCESS_DENIED_);
    EXPECT_EQ(logind.inhibitors(), 0u);
  }
  setLastError(0);
  EXPECT_EQ(inhibitSleep("Product", "why"), -1) << "nobody serves logind";
  EXPECT_EQ(lastError(), win32::ERROR_NOT_SUPPORTED_);
}

}  // namespace
}  // namespace pal
