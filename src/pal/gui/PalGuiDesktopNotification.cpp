#include "pal/gui/PalGuiDesktopNotification.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "pal/gui/PalGuiBusInternal.h"
#include "pal/text/PalText.h"

namespace pal {

namespace {

// A service that does not answer soon must not hold the caller's window thread long.
constexpr uint64_t kCallTimeoutUsec = 5'000'000;
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

const char* iconOf(int32_t kind) {
  if (kind == 0) return "dialog-information";
  if (kind == 1) return "dialog-warning";
  return "";
}

// Notify on `bus`; with `clickable` the notice has a default action, which a click invokes.
// `from`: the unique name of the service that answered.
bool notify(sd_bus* bus, const DesktopNotification& notice, bool clickable, uint32_t* id, std::string* from = nullptr) {
  const std::string app = utf16ToUtf8(notice.appName);
  const std::string summary = utf16ToUtf8(notice.summary);
  const std::string body = utf16ToUtf8(notice.body);
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kService, "Notify");
  // app name, replaced id (0: a new notice), icon, summary, body, actions, hints, time-out
  if (r >= 0) r = sd_bus_message_append(call, "susss", app.c_str(), 0u, iconOf(notice.kind), summary.c_str(), body.c_str());
  if (r >= 0) r = clickable ? sd_bus_message_append(call, "as", 2, "default", "") : sd_bus_message_append(call, "as", 0);
  if (r >= 0) r = sd_bus_message_append(call, "a{sv}i", 0, notice.timeoutMs);
  if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutUsec, &error, &reply);
  uint32_t given = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "u", &given);
  if (r >= 0 && id) *id = given;
  if (r >= 0 && from) *from = sd_bus_message_get_sender(reply) ? sd_bus_message_get_sender(reply) : "";
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return r >= 0;
}

class SdBusNotifier final : public DesktopNotifier {
 public:
  SdBusNotifier(sd_bus* bus, WindowHandle window, uint32_t iconId, uint32_t message)
      : bus_(bus), window_(window), iconId_(iconId), message_(message) {}
  ~SdBusNotifier() override {
    server_.stop();
    sd_bus_slot_unref(invoked_);
    sd_bus_slot_unref(closed_);
    sd_bus_flush_close_unref(bus_);
  }

  bool start() {
    if (sd_bus_match_signal(bus_, &invoked_, nullptr, kPath, kService, "ActionInvoked", &SdBusNotifier::onInvoked,
                            this) < 0 ||
        sd_bus_match_signal(bus_, &closed_, nullptr, kPath, kService, "NotificationClosed", &SdBusNotifier::onClosed,
                            this) < 0)
      return false;
    server_.start(bus_);
    return true;
  }

  bool show(const DesktopNotification& notice, uint32_t* id) override {
    uint32_t given = 0;
    {
      // The id is noted before the serving thread can see a signal about it.
      std::lock_guard guard(server_.lock);
      std::string from;
      if (!notify(bus_, notice, true, &given, &from)) return false;
      std::lock_guard hold(idsLock_);
      if (from != service_) ids_.clear();  // another service took over: its numbers are its own
      service_ = from;
      ids_.insert(given);
    }
    if (id) *id = given;
    tell(win32::NIN_BALLOONSHOW_);
    return true;
  }

 private:
  static SdBusNotifier* self(void* data) { return static_cast<SdBusNotifier*>(data); }

  // Only the signals of the service that took the notices, about this notifier's own, count:
  // any program on the bus can send these signals.
  bool ours(sd_bus_message* m, uint32_t id, bool forget) {
    const char* sender = sd_bus_message_get_sender(m);
    std::lock_guard hold(idsLock_);
    if (!sender || service_.empty() || service_ != sender) return false;
    const auto it = ids_.find(id);
    if (it == ids_.end()) return false;
    if (forget) ids_.erase(it);
    return true;
  }

  static int onInvoked(sd_bus_message* m, void* data, sd_bus_error*) {
    uint32_t id = 0;
    const char* action = nullptr;
    if (sd_bus_message_read(m, "us", &id, &action) < 0 || !action) return 0;
    if (std::strcmp(action, "default") == 0 && self(data)->ours(m, id, false))
      self(data)->tell(win32::NIN_BALLOONUSERCLICK_);
    return 0;
  }

  static int onClosed(sd_bus_message* m, void* data, sd_bus_error*) {
    uint32_t id = 0, reason = 0;
    if (sd_bus_message_read(m, "uu", &id, &reason) < 0 || !self(data)->ours(m, id, true)) return 0;
    // 1 expired, 2 dismissed by the user, 3 closed by a call, 4 anything else
    self(data)->tell(reason == 1 || reason == 2 ? win32::NIN_BALLOONTIMEOUT_ : win32::NIN_BALLOONHIDE_);
    return 0;
  }

  void tell(uint32_t event) { postWindowMessage(window_, message_, iconId_, static_cast<int64_t>(event)); }

  sd_bus* bus_;
  sd_bus_slot* invoked_ = nullptr;
  sd_bus_slot* closed_ = nullptr;
  WindowHandle window_;
  uint32_t iconId_;
  uint32_t message_;
  std::mutex idsLock_;
  std::string service_;  // the unique name of the service that answered the last Notify
  std::set<uint32_t> ids_;
  BusServer server_;
};

}  // namespace

void BusServer::start(sd_bus* bus) {
  thread_ = std::thread([this, bus] {
    const int fd = sd_bus_get_fd(bus);
    while (!stop_) {
      {
        std::lock_guard guard(lock);
        while (sd_bus_process(bus, nullptr) > 0) {
        }
      }
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 50);  // short, so that a stop and what a call queued meanwhile are seen soon
    }
  });
}

void BusServer::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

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
  const bool shown = notify(bus, notice, false, id);
  sd_bus_flush_close_unref(bus);
  return shown;
}

std::unique_ptr<DesktopNotifier> DesktopNotifier::open(const std::string& busAddress, WindowHandle window,
                                                       uint32_t iconId, uint32_t callbackMessage) {
  sd_bus* bus = openSessionBusAt(busAddress);
  if (bus == nullptr) return nullptr;
  auto notifier = std::make_unique<SdBusNotifier>(bus, window, iconId, callbackMessage);
  if (!notifier->start()) return nullptr;
  return notifier;
}

}  // namespace pal
