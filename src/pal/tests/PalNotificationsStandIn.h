// A freedesktop notification service of a test's own, on a private bus (PalLogindStandIn.h's
// PrivateBus): it records each Notify call and answers with the next id, and tells a notice's
// sender, as desktop services do, that it was clicked or closed.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pal/tests/PalLogindStandIn.h"

namespace pal::testing {

// One recorded Notify call. The strings are copies, so a record stays usable after the message it
// came from is gone.
struct NotifyCall {
  std::string appName;
  // Only recorded: a second call that asks to replace notice 1 is still answered with the new id
  // 2.
  uint32_t replacesId = 0;
  std::string icon;
  std::string summary;
  std::string body;
  int32_t timeoutMs = 0;
  std::vector<std::string> actions;  // key, label, key, label ...
  std::string sender;                // the caller's unique name
};

// Sends the service's signal about notice `id` from `bus`; to `destination` alone when given.
inline bool emitNoticeSignal(sd_bus* bus, const char* member, uint32_t id, const std::string& detail, uint32_t reason,
                             const std::string& destination) {
  // Each step runs only while r is not negative, so the first failure skips the rest and decides
  // the result.
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_signal(bus, &m, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", member);
  if (r >= 0 && !destination.empty()) r = sd_bus_message_set_destination(m, destination.c_str());
  // The argument types depend on the member: ActionInvoked carries the id and the action key, any
  // other member the id and the reason number. The value that does not fit the member is ignored.
  if (r >= 0) r = std::string(member) == "ActionInvoked" ? sd_bus_message_append(m, "us", id, detail.c_str())
                                                          : sd_bus_message_append(m, "uu", id, reason);
  if (r >= 0) r = sd_bus_send(bus, m, nullptr);
  sd_bus_message_unref(m);
  // Sending may only queue the signal; the flush pushes it out before the caller goes on.
  if (r >= 0) sd_bus_flush(bus);
  return r >= 0;
}

// The service runs on a thread of its own while the test calls in from another. busLock_ covers
// message handling and sending, lock_ covers calls_.
class StandInNotifications {
 public:
  explicit StandInNotifications(const std::string& address) : bus_(connectBus(address)) {
    // Stops at the first step that fails. With flags 0 the name request neither queues nor
    // replaces, so a name that already has an owner leaves ok() false and the thread ends at once.
    ok_ = bus_ &&
          sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                   table(), this) >= 0 &&
          sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) >= 0;
    thread_ = std::thread([this] {
      while (ok_ && !stop_) {
        {
          std::lock_guard<std::mutex> hold(busLock_);
          // Handles the waiting messages until none is left; onNotify runs inside this call, with
          // busLock_ held.
          while (sd_bus_process(bus_, nullptr) > 0) {
          }
        }
        // The limit is in microseconds, so a quiet bus still lets the loop look at stop_ about
        // every 20 ms.
        sd_bus_wait(bus_, 20000);
      }
    });
  }
  ~StandInNotifications() {
    stop_ = true;
    // The thread uses bus_, so it has to end before the connection is closed.
    thread_.join();
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return ok_; }
  std::vector<NotifyCall> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  // The user clicks notice `id` (action "default") or another of its actions.
  bool invoke(uint32_t id, const std::string& action = "default") { return tellSender(id, "ActionInvoked", action, 0); }
  // Notice `id` closes: 1 expired, 2 dismissed, 3 closed by a call, 4 other.
  bool close(uint32_t id, uint32_t reason) { return tellSender(id, "NotificationClosed", "", reason); }

 private:
  static const sd_bus_vtable* table() {
    static const sd_bus_vtable t[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &StandInNotifications::onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END};
    return t;
  }
  static int onNotify(sd_bus_message* call, void* data, sd_bus_error*) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    NotifyCall got;
    if (sd_bus_message_read(call, "susss", &app, &got.replacesId, &icon, &summary, &body) < 0) return -EINVAL;
    char** actions = nullptr;
    if (sd_bus_message_read_strv(call, &actions) < 0) return -EINVAL;
    // The array and each string in it belong to the reader, so each is freed once copied.
    for (char** a = actions; a && *a; ++a) {
      got.actions.push_back(*a);
      free(*a);
    }
    free(actions);
    // A message is read in order: the hints are not recorded, but must be stepped over to reach
    // the timeout behind them.
    if (sd_bus_message_skip(call, "a{sv}") < 0 || sd_bus_message_read(call, "i", &got.timeoutMs) < 0) return -EINVAL;
    got.appName = app;
    got.icon = icon;
    got.summary = summary;
    got.body = body;
    got.sender = sd_bus_message_get_sender(call) ? sd_bus_message_get_sender(call) : "";
    auto* self = static_cast<StandInNotifications*>(data);
    uint32_t id = 0;
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->calls_.push_back(got);
      // The id is the count after adding, so the first notice gets 1 and lies at index 0; 0 never
      // names a notice.
      id = static_cast<uint32_t>(self->calls_.size());
    }
    return sd_bus_reply_method_return(call, "u", id);
  }

  bool tellSender(uint32_t id, const char* member, const std::string& action, uint32_t reason) {
    std::string to;
    {
      // lock_ is released before busLock_ is taken. The service thread takes them the other way
      // round, busLock_ and then lock_ in onNotify, so holding both here could deadlock.
      std::lock_guard<std::mutex> hold(lock_);
      if (id == 0 || id > calls_.size()) return false;
      to = calls_[id - 1].sender;
    }
    std::lock_guard<std::mutex> hold(busLock_);
    return emitNoticeSignal(bus_, member, id, action, reason, to);
  }

  sd_bus* bus_;
  std::mutex busLock_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<NotifyCall> calls_;
  std::thread thread_;
};

}  // namespace pal::testing
