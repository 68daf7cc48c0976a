// Locking the session against a real bus: a private dbus-daemon with a stand-in logind that
// takes LockSession calls, and the session the calling process belongs to.
#include "pal/security/PalLockSession.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/process/PalProcess.h"
#include "pal/tests/PalFakeSessions.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqTempFolder.h"

namespace pal {
namespace {

sd_bus* connect(const std::string& address) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  sd_bus_set_address(bus, address.c_str());
  sd_bus_set_bus_client(bus, 1);
  if (sd_bus_start(bus) < 0) {
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  return bus;
}

// org.freedesktop.login1's manager as far as locking goes: it knows sessions 7 and 12 and
// records the ids it was asked to lock.
class StandInLogind {
 public:
  explicit StandInLogind(const std::string& address) : bus_(connect(address)) {
    ok_ = bus_ &&
          sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", table(),
                                   this) >= 0 &&
          sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
    thread_ = std::thread([this] {
      while (ok_ && !stop_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        sd_bus_wait(bus_, 20000);
      }
    });
  }
  ~StandInLogind() {
    stop_ = true;
    thread_.join();
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return ok_; }
  std::vector<std::string> locked() {
    std::lock_guard<std::mutex> hold(lock_);
    return locked_;
  }

 private:
  static const sd_bus_vtable* table() {
    static const sd_bus_vtable t[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("LockSession", "s", "", &StandInLogind::onLock, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};
    return t;
  }
  static int onLock(sd_bus_message* call, void* data, sd_bus_error* error) {
    const char* id = nullptr;
    if (sd_bus_message_read(call, "s", &id) < 0) return -EINVAL;
    auto* self = static_cast<StandInLogind*>(data);
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->locked_.push_back(id);
    }
    const std::string session = id;
    if (session != "7" && session != "12")
      return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession", "No session '%s' known", id);
    return sd_bus_reply_method_return(call, "");
  }

  sd_bus* bus_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> locked_;
  std::thread thread_;
};

class PalLockSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    address_ = "unix:path=" + folder_.file("bus");
    const std::string config = std::string("<busconfig><type>session</type><listen>") + address_ +
                               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
                               "</policy></busconfig>";
    folder_.write("bus.conf", std::vector<uint8_t>(config.begin(), config.end()));
    daemon_ = tvqtest::spawnProgram("/usr/bin/dbus-daemon",
                                    {"--config-file=" + folder_.file("bus.conf"), "--nofork", "--nopidfile"})
                  .pid;
    ASSERT_GT(daemon_, 0);
    ASSERT_TRUE(tvqtest::eventually([&] {
      sd_bus* bus = connect(address_);
      if (bus) sd_bus_flush_close_unref(bus);
      return bus != nullptr;
    }));
    setLockSessionBusForTesting(address_);
    if (const char* started = std::getenv("XDG_SESSION_ID")) started_ = started;
    ::unsetenv("XDG_SESSION_ID");
  }
  void TearDown() override {
    setLockSessionBusForTesting("");
    if (started_) ::setenv("XDG_SESSION_ID", started_->c_str(), 1);
    if (daemon_ > 0) {
      tvqtest::killProcess(daemon_);
      tvqtest::reapChild(daemon_);
    }
  }
  void inSession(uint32_t id) { sessions_.sessions->processes[static_cast<int32_t>(::getpid())] = id; }

  tvqtest::TempFolder folder_{"tvq-lock-session"};
  std::string address_;
  int32_t daemon_ = -1;
  std::optional<std::string> started_;
  pal::testing::FakeSessionsScope sessions_;
};

TEST_F(PalLockSessionTest, TheProcesssOwnSessionIsLockedElseTheOneItWasStartedIn) {
  StandInLogind logind(address_);
  ASSERT_TRUE(logind.ok());
  inSession(7);
  ::setenv("XDG_SESSION_ID", "12", 1);
  EXPECT_TRUE(lockWorkStation());
  inSession(0);
  EXPECT_TRUE(lockWorkStation());
  EXPECT_EQ(logind.locked(), (std::vector<std::string>{"7", "12"}));
}

TEST_F(PalLockSessionTest, NoSessionOrAnUnknownOneOrNoLogindFails) {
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
    setLastError(0);
    EXPECT_FALSE(lockWorkStation());
    EXPECT_EQ(lastError(), c.error);
    if (logind) {
      EXPECT_EQ(logind->locked(), c.asked);
    }
  }
  // Without a bus at all.
  setLockSessionBusForTesting("unix:path=" + folder_.file("nothing-here"));
  inSession(7);
  EXPECT_FALSE(lockWorkStation());
  EXPECT_EQ(lastError(), win32::ERROR_NOT_SUPPORTED_);
}

}  // namespace
}  // namespace pal
