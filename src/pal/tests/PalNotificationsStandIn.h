// A freedesktop notification service of a test's own, on a private bus (PalLogindStandIn.h's
// PrivateBus): it records each Notify call and answers with the next id.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pal/tests/PalLogindStandIn.h"

namespace pal::testing {

struct NotifyCall {
  std::string appName;
  uint32_t replacesId = 0;
  std::string icon;
  std::string summary;
  std::string body;
  int32_t timeoutMs = 0;
};

class StandInNotifications {
 public:
  explicit StandInNotifications(const std::string& address) : bus_(connectBus(address)) {
    ok_ = bus_ &&
          sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                   table(), this) >= 0 &&
          sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) >= 0;
    thread_ = std::thread([this] {
      while (ok_ && !stop_) {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        sd_bus_wait(bus_, 20000);
      }
    });
  }
  ~StandInNotifications() {
    stop_ = true;
    thread_.join();
    if (bus_) sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return ok_; }
  std::vector<NotifyCall> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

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
    if (sd_bus_message_skip(call, "asa{sv}") < 0 || sd_bus_message_read(call, "i", &got.timeoutMs) < 0) return -EINVAL;
    got.appName = app;
    got.icon = icon;
    got.summary = summary;
    got.body = body;
    auto* self = static_cast<StandInNotifications*>(data);
    uint32_t id = 0;
    {
      std::lock_guard<std::mutex> hold(self->lock_);
      self->calls_.push_back(got);
      id = static_cast<uint32_t>(self->calls_.size());
    }
    return sd_bus_reply_method_return(call, "u", id);
  }

  sd_bus* bus_;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<NotifyCall> calls_;
  std::thread thread_;
};

}  // namespace pal::testing
