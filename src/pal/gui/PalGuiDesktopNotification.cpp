#include "pal/gui/PalGuiDesktopNotification.h"

#include <systemd/sd-bus.h>

#include "pal/gui/PalGuiBusInternal.h"
#include "pal/text/PalText.h"

namespace pal {

namespace {

// A service that does not answer soon must not hold the caller's window thread long.
constexpr uint64_t kCallTimeoutUsec = 5'000'000;

const char* iconOf(int32_t kind) {
  if (kind == 0) return "dialog-information";
  if (kind == 1) return "dialog-warning";
  return "";
}

}  // namespace

sd_bus* openSessionBusAt(const std::string& address) {
  sd_bus* bus = nullptr;
  int r = 0;
  if (address.empty()) {
    r = sd_bus_open_user(&bus);
  } else {
    r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
  }
  if (r >= 0) return bus;
  sd_bus_flush_close_unref(bus);
  return nullptr;
}

bool showDesktopNotification(const std::string& busAddress, const DesktopNotification& notice, uint32_t* id) {
  sd_bus* bus = openSessionBusAt(busAddress);
  if (bus == nullptr) return false;
  const std::string app = utf16ToUtf8(notice.appName);
  const std::string summary = utf16ToUtf8(notice.summary);
  const std::string body = utf16ToUtf8(notice.body);
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                         "org.freedesktop.Notifications", "Notify");
  // app name, replaced id (0: a new notice), icon, summary, body, actions, hints, time-out
  if (r >= 0)
    r = sd_bus_message_append(call, "susssasa{sv}i", app.c_str(), 0u, iconOf(notice.kind), summary.c_str(),
                              body.c_str(), 0, 0, notice.timeoutMs);
  if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutUsec, &error, &reply);
  uint32_t given = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "u", &given);
  if (r >= 0 && id) *id = given;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
  return r >= 0;
}

}  // namespace pal
