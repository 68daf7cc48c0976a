// A bus of a test's own with logind on it as far as locking, ending sessions, rebooting and
// inhibiting sleep go: a private dbus-daemon and a stand-in org.freedesktop.login1 manager that
// knows sessions 7 and 12, records the ids it was asked to lock, and hands out each inhibitor as
// the write end of a pipe whose read end it keeps, so a test sees when the inhibitor is released.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqTempFolder.h"

namespace pal::testing {

inline sd_bus* connectBus(const std::string& address) {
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

// A dbus-daemon on a socket in `folder`, with no services to start on demand.
class PrivateBus {
 public:
  explicit PrivateBus(const tvqtest::TempFolder& folder) : address_("unix:path=" + folder.file("bus")) {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon")) return;
    const std::string config = std::string("<busconfig><type>session</type><listen>") + address_ +
                               "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                               "<allow send_destination=\"*\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
                               "</policy></busconfig>";
    folder.write("bus.conf", std::vector<uint8_t>(config.begin(), config.end()));
    daemon_ = tvqtest::spawnProgram("/usr/bin/dbus-daemon",
                                    {"--config-file=" + folder.file("bus.conf"), "--nofork", "--nopidfile"})
                  .pid;
    // The socket appears at bind, a moment before the daemon listens: wait for a connection.
    ready_ = daemon_ > 0 && tvqtest::eventually([&] {
               sd_bus* bus = connectBus(address_);
               if (bus) sd_bus_flush_close_unref(bus);
               return bus != nullptr;
             });
  }
  ~PrivateBus() {
    if (daemon_ <= 0) return;
    tvqtest::killProcess(daemon_);
    tvqtest::reapChild(daemon_);
  }
  static bool available() { return std::filesystem::exists("/usr/bin/dbus-daemon"); }
  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  int32_t daemon_ = -1;
  bool ready_ = false;
};

// org.freedesktop.login1's manager as far as locking goes.
class StandInLogind {
 public:
  explicit StandInLogind(const std::string& address) : bus_(connectBus(address)) {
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
    for (int end : inhibitors_) ::close(end);
  }
  bool ok() const { return ok_; }
  std::vector<std::string> locked() {
    std::lock_guard<std::mutex> hold(lock_);
    return locked_;
  }
  // Inhibit calls are refused (access denied) from now on.
  void refuseInhibit(bool refuse) { refuseInhibit_ = refuse; }
  // How many inhibitors were handed out.
  size_t inhibitors() {
    std::lock_guard<std::mutex> hold(lock_);
    return inhibitors_.size();
  }
  // Whether every copy of the `n`th inhibitor handed out has been closed.
  bool released(size_t n) {
    int end = -1;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (n >= inhibitors_.size()) return false;
      end = inhibitors_[n];
    }
    pollfd p{end, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
  }
  // The other calls, as "TerminateSession <id>", "Reboot <interactive>" and
  // "Inhibit <what> <who> <why> <mode>".
  std::vector<std::string> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

 private:
  static const sd_bus_vtable* table() {
    static const sd_bus_vtable t[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("LockSession", "s", "", &StandInLogind::onLock, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("TerminateSession", "s", "", &StandInLogind::onTerminate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Reboot", "b", "", &StandInLogind::onReboot, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Inhibit", "ssss", "h", &StandInLogind::onInhibit, SD_BUS_VTABLE_UNPRIVILEGED), SD_BUS_VTABLE_END};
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

  static int onTerminate(sd_bus_message* call, void* data, sd_bus_error* error) {
    const char* id = nullptr;
    if (sd_bus_message_read(call, "s", &id) < 0) return -EINVAL;
    auto* self = static_cast<StandInLogind*>(data);
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->calls_.push_back(std::string("TerminateSession ") + id);
    }
    const std::string session = id;
    if (session != "7" && session != "12")
      return sd_bus_error_setf(error, "org.freedesktop.login1.NoSuchSession", "No session '%s' known", id);
    return sd_bus_reply_method_return(call, "");
  }
  static int onReboot(sd_bus_message* call, void* data, sd_bus_error*) {
    int interactive = 0;
    if (sd_bus_message_read(call, "b", &interactive) < 0) return -EINVAL;
    auto* self = static_cast<StandInLogind*>(data);
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->calls_.push_back(std::string("Reboot ") + (interactive ? "true" : "false"));
    }
    return sd_bus_reply_method_return(call, "");
  }

  static int onInhibit(sd_bus_message* call, void* data, sd_bus_error* error) {
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    if (sd_bus_message_read(call, "ssss", &what, &who, &why, &mode) < 0) return -EINVAL;
    auto* self = static_cast<StandInLogind*>(data);
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->calls_.push_back(std::string("Inhibit ") + what + " " + who + " " + why + " " + mode);
    }
    if (self->refuseInhibit_)
      return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "Permission denied");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) < 0) return -errno;
    {
      // Counted before the reply: the caller may look as soon as it has its answer.
      std::lock_guard<std::mutex> hold(self->lock_);
      self->inhibitors_.push_back(ends[0]);
    }
    // The reply carries a copy of the write end.
    const int r = sd_bus_reply_method_return(call, "h", ends[1]);
    ::close(ends[1]);
    return r;
  }

  sd_bus* bus_;
  std::atomic<bool> refuseInhibit_{false};
  std::vector<int> inhibitors_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> locked_;
  std::vector<std::string> calls_;
  std::thread thread_;
};

}  // namespace pal::testing
