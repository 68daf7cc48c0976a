#include "pal/security/PalLockSession.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/security/PalSecurity.h"

namespace pal {
namespace {

std::mutex gBusLock;
std::string gBusAddress;

bool fail(uint32_t error) {
  setLastError(error);
  return false;
}

// The session of this process: its own, else the one it was started in; 0 for none.
uint32_t ownSession() {
  uint32_t id = 0;
  if (sessionProvider()->sessionOfProcess(static_cast<int32_t>(::getpid()), id) && id != 0) return id;
  const char* started = std::getenv("XDG_SESSION_ID");
  if (started == nullptr || *started == '\0') return 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(started, &end, 10);
  return *end == '\0' && v <= 0xFFFFFFFEul ? static_cast<uint32_t>(v) : 0;
}

sd_bus* openBus() {
  std::string address;
  {
    std::lock_guard<std::mutex> hold(gBusLock);
    address = gBusAddress;
  }
  sd_bus* bus = nullptr;
  if (address.empty()) return sd_bus_open_system(&bus) >= 0 ? bus : nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_flush_close_unref(bus);
    return nullptr;
  }
  return bus;
}

uint32_t errorOf(const sd_bus_error& error) {
  if (sd_bus_error_has_name(&error, "org.freedesktop.login1.NoSuchSession"))
    return win32::ERROR_CTX_WINSTATION_NOT_FOUND_;
  if (sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED) ||
      sd_bus_error_has_name(&error, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED))
    return win32::ERROR_ACCESS_DENIED_;
  return win32::ERROR_NOT_SUPPORTED_;
}

// One call of logind's manager with a session id or a flag as its only argument.
bool callManager(const char* method, const char* signature, const std::string& id, int flag) {
  sd_bus* bus = openBus();
  if (bus == nullptr) return fail(win32::ERROR_NOT_SUPPORTED_);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = *signature == 's'
                    ? sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", method, &error, nullptr, "s", id.c_str())
                    : sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", method, &error, nullptr, "b", flag);
  const uint32_t failure = r < 0 ? errorOf(error) : 0;
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return failure == 0 ? true : fail(failure);
}

}  // namespace

bool lockWorkStation() {
  const uint32_t session = ownSession();
  if (session == 0) return fail(win32::ERROR_CTX_WINSTATION_NOT_FOUND_);
  return callManager("LockSession", "s", std::to_string(session), 0);
}

bool terminateSession(uint32_t sessionId) {
  if (sessionId == 0) return fail(win32::ERROR_CTX_WINSTATION_NOT_FOUND_);
  return callManager("TerminateSession", "s", std::to_string(sessionId), 0);
}

bool rebootMachine() { return callManager("Reboot", "b", {}, 0); }

int inhibitSleep(const std::string& who, const std::string& why) {
  sd_bus* bus = openBus();
  if (bus == nullptr) {
    setLastError(win32::ERROR_NOT_SUPPORTED_);
    return -1;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                   "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss", "sleep:idle",
                                   who.c_str(), why.c_str(), "block");
  uint32_t failure = r < 0 ? errorOf(error) : 0;
  int held = -1;
  int descriptor = -1;
  // The reply owns the descriptor it carries: the caller gets a copy of its own.
  if (failure == 0 && (sd_bus_message_read(reply, "h", &descriptor) < 0 ||
                       (held = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3)) < 0))
    failure = win32::ERROR_NOT_SUPPORTED_;
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  if (failure != 0) setLastError(failure);
  return failure == 0 ? held : -1;
}

void releaseInhibitor(int descriptor) {
  if (descriptor >= 0) ::close(descriptor);
}

void setLockSessionBusForTesting(const std::string& address) {
  std::lock_guard<std::mutex> hold(gBusLock);
  gBusAddress = address;
}

}  // namespace pal
