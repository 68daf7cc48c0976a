// Controls: a controller's side (sending a control to a service's endpoint) and the service's
// side (the dispatcher, its endpoint, the handler and the status it reports).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/service/PalServiceInternal.h"
#include "pal/text/PalText.h"

namespace pal::detail {

using namespace svc;

namespace {

constexpr int kControlTimeoutMs = 30000;
constexpr int kRequestReadTimeoutMs = 5000;

// Which accept bit a control needs; 0 for controls no service can accept through this path.
uint32_t acceptBitFor(uint32_t control) {
  switch (control) {
    case SERVICE_CONTROL_STOP_: return SERVICE_ACCEPT_STOP_;
    case SERVICE_CONTROL_PAUSE_:
    case SERVICE_CONTROL_CONTINUE_: return SERVICE_ACCEPT_PAUSE_CONTINUE_;
    case SERVICE_CONTROL_SHUTDOWN_: return SERVICE_ACCEPT_SHUTDOWN_;
    case SERVICE_CONTROL_PARAMCHANGE_: return SERVICE_ACCEPT_PARAMCHANGE_;
    case 7:
    case 8:
    case 9:
    case 10: return 0x10;  // SERVICE_ACCEPT_NETBINDCHANGE
    case 12: return 0x20;  // SERVICE_ACCEPT_HARDWAREPROFILECHANGE
    case 13: return 0x40;  // SERVICE_ACCEPT_POWEREVENT
    case SERVICE_CONTROL_SESSIONCHANGE_: return SERVICE_ACCEPT_SESSIONCHANGE_;
    default: return 0;
  }
}

// The right a controller needs to send a control.
uint32_t rightFor(uint32_t control) {
  switch (control) {
    case SERVICE_CONTROL_STOP_:
    case SERVICE_CONTROL_SHUTDOWN_: return SERVICE_STOP_;
    case SERVICE_CONTROL_INTERROGATE_: return SERVICE_INTERROGATE_;
    default: return control >= 128 && control <= 255 ? SERVICE_USER_DEFINED_CONTROL_ : SERVICE_PAUSE_CONTINUE_;
  }
}

bool socketAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return serviceFail(win32::ERROR_FILENAME_EXCED_RANGE_);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

// ---- the controller's side ----

bool OwnServiceManager::deliver(std::u16string_view name, const ControlRequest& request, uint32_t& answer) {
  ServiceStatus status;
  if (!readStatus(name, status)) return false;
  if (status.currentState == SERVICE_STOPPED_) return serviceFail(ERROR_SERVICE_NOT_ACTIVE_);
  sockaddr_un address;
  if (!socketAddress(serviceFolder(name) + "/" + kControlSocketName, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return serviceFail(serviceErrno(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    ::close(fd);
    // Only root and the service's own user may send; otherwise the dispatcher is not listening (yet).
    return serviceFail(e == EACCES ? win32::ERROR_ACCESS_DENIED_ : ERROR_SERVICE_CANNOT_ACCEPT_CTRL_);
  }
  const bool sent = writeFully(fd, &request, sizeof request);
  const bool answered = sent && readFully(fd, &answer, sizeof answer, kControlTimeoutMs);
  ::close(fd);
  if (!answered) return serviceFail(ERROR_SERVICE_REQUEST_TIMEOUT_);
  return true;
}

bool OwnServiceManager::controlService(const ServiceHandle& service, uint32_t control, ServiceStatus& status) {
  if (control == SERVICE_CONTROL_SESSIONCHANGE_ || control == 11 || control == 0 || control > 255)
    return serviceFail(win32::ERROR_INVALID_PARAMETER_);
  if (!check(service, rightFor(control))) return false;
  uint32_t answer = 0;
  if (!deliver(service.name, ControlRequest{control, 0, 0}, answer)) return false;
  if (!readStatus(service.name, status)) return false;
  return answer == 0 || serviceFail(answer);
}

bool OwnServiceManager::sendSessionChange(std::u16string_view name, uint32_t eventType, uint32_t sessionId) {
  uint32_t answer = 0;
  if (!deliver(name, ControlRequest{SERVICE_CONTROL_SESSIONCHANGE_, eventType, sessionId}, answer)) return false;
  return answer == 0 || serviceFail(answer);
}

// ---- the dispatcher ----

bool OwnServiceManager::mayRestart(std::u16string_view name) {
  RegKey key;
  if (!openKey(name, false, key)) return false;
  if (markedForDelete(key)) return serviceFail(ERROR_SERVICE_MARKED_FOR_DELETE_);
  if (readDword(key, u"Start", SERVICE_DEMAND_START_) == SERVICE_DISABLED_) return serviceFail(ERROR_SERVICE_DISABLED_);
  return true;
}

void OwnServiceManager::armKeeper(std::u16string_view name) {
  RegKey key;
  ServiceFailureActions actions;
  if (!takesFailureActions() || !openKey(name, false, key) ||
      !queryFailureActions(ServiceHandle{std::u16string(name), SERVICE_QUERY_CONFIG_}, actions))
    return;
  dispatcher_.failsOnNonCrash = readDword(key, u"FailureActionsOnNonCrashFailures", 0) != 0;
  dispatcher_.keeper.arm(readString(key, u"ImagePath"), actions);
}

int OwnServiceManager::openEndpoint(std::u16string_view name, bool& launched) {
  RegKey key;
  Credentials account;
  if (!openKey(name, false, key) || !serviceAccount(key, account)) return -1;
  key.close();
  ServiceFolder& folder = dispatcher_.folder;
  // Under the folder's lock: a live instance keeps its endpoint, and no starter slips in between.
  if (!folder.prepare(name, account) || !folder.lock()) return -1;
  const uint32_t self = static_cast<uint32_t>(::getpid());
  uint32_t pid = 0;
  launched = false;
  if (folder.liveInstance(pid) && pid != self) {
    folder.unlock();
    serviceFail(win32::ERROR_SERVICE_ALREADY_RUNNING_);
    return -1;
  }
  ServiceStatus claim;
  claim.currentState = SERVICE_START_PENDING_;
  claim.processId = self;
  sockaddr_un address;
  int listener = -1;
  // Not started by a manager: the process claims the instance itself.
  launched = pid == self;
  if ((launched || folder.writeStatus(claim)) && socketAddress(folder.path() + "/" + kControlSocketName, address)) {
    ::unlinkat(folder.fd(), kControlSocketName, 0);
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener >= 0 && (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                          ::fchmodat(folder.fd(), kControlSocketName, 0600, 0) != 0 || ::listen(listener, 8) != 0)) {
      ::close(listener);
      listener = -1;
    }
  }
  folder.unlock();
  return listener;
}

void OwnServiceManager::serveControls(int listener, int wake) {
  const int extra = dispatcherExtraFd();
  for (;;) {
    pollfd fds[3] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}, {extra, POLLIN, 0}};
    if (::poll(fds, extra >= 0 ? 3 : 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    if (extra >= 0 && fds[2].revents != 0) onDispatcherExtraFd(extra);
    if (fds[0].revents & POLLIN) {
      const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        serveConnection(connection);
        ::close(connection);
      }
    }
  }
}

bool OwnServiceManager::runDispatcher(std::u16string_view name, std::function<void()> serviceMain) {
  {
    std::lock_guard lock(dispatcher_.lock);
    if (dispatcher_.running) return serviceFail(win32::ERROR_SERVICE_ALREADY_RUNNING_);
    dispatcher_.running = true;
    dispatcher_.name = std::u16string(name);
    dispatcher_.handler = nullptr;
    dispatcher_.last = ServiceStatus{};
    dispatcher_.last.currentState = SERVICE_START_PENDING_;
  }
  // The folder goes with the dispatcher: a process that ran one holds nothing of the service after.
  const auto finish = [this](bool ok) {
    std::lock_guard lock(dispatcher_.lock);
    dispatcher_.running = false;
    dispatcher_.handler = nullptr;
    dispatcher_.folder.close();
    return ok;
  };
  bool launched = false;
  const bool restarted = dispatcher_.keeper.takeRestart();
  // A restart finds the service as it is now: one disabled or deleted meanwhile does not run.
  if (restarted && !mayRestart(name)) return finish(false);
  const int listener = openEndpoint(name, launched);
  int wake[2] = {-1, -1};
  if (listener < 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    const uint32_t e = lastError();
    if (listener >= 0) ::close(listener);
    return finish(serviceFail(e == win32::ERROR_SERVICE_ALREADY_RUNNING_ ? e : ERROR_FAILED_SERVICE_CONTROLLER_CONNECT_));
  }
  if (launched || restarted) armKeeper(name);
  std::thread mainThread([&] {
    serviceMain();
    const char byte = 1;
    while (::write(wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
  });
  serveControls(listener, wake[0]);
  mainThread.join();
  ::close(wake[0]);
  ::close(wake[1]);
  ::close(listener);
  {
    std::lock_guard lock(dispatcher_.lock);
    const ServiceStatus& last = dispatcher_.last;
    // Anything else is a failure, which the keeper hears of when this process has gone.
    if (last.currentState == SERVICE_STOPPED_ && (last.win32ExitCode == 0 || !dispatcher_.failsOnNonCrash))
      dispatcher_.keeper.release();
  }
  // The endpoint goes with the instance, unless a new instance has been started meanwhile.
  uint32_t pid = 0;
  if (dispatcher_.folder.lock()) {
    if (!dispatcher_.folder.liveInstance(pid) || pid == static_cast<uint32_t>(::getpid()))
      ::unlinkat(dispatcher_.folder.fd(), kControlSocketName, 0);
    dispatcher_.folder.unlock();
  }
  return finish(true);
}

void OwnServiceManager::serveConnection(int connection) {
  ucred peer{};
  socklen_t length = sizeof peer;
  uint32_t answer = win32::ERROR_ACCESS_DENIED_;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      (peer.uid != 0 && peer.uid != ::geteuid())) {
    writeFully(connection, &answer, sizeof answer);
    return;
  }
  ControlRequest request;
  if (!readFully(connection, &request, sizeof request, kRequestReadTimeoutMs)) return;
  answer = handleControl(request.control, request.eventType, request.sessionId);
  writeFully(connection, &answer, sizeof answer);
}

uint32_t OwnServiceManager::handleControl(uint32_t control, uint32_t eventType, uint32_t sessionId) {
  ServiceControlHandler handler;
  {
    std::lock_guard lock(dispatcher_.lock);
    const uint32_t state = dispatcher_.last.currentState;
    if (!dispatcher_.handler || state == SERVICE_START_PENDING_ || state == SERVICE_STOP_PENDING_ ||
        state == SERVICE_STOPPED_)
      return ERROR_SERVICE_CANNOT_ACCEPT_CTRL_;
    const bool userDefined = control >= 128 && control <= 255;
    if (control != SERVICE_CONTROL_INTERROGATE_ && !userDefined) {
      const uint32_t bit = acceptBitFor(control);
      if (bit == 0 || (dispatcher_.last.controlsAccepted & bit) == 0) return ERROR_INVALID_SERVICE_CONTROL_;
    }
    handler = dispatcher_.handler;
  }
  return handler(control, eventType, sessionId);
}

bool OwnServiceManager::registerControlHandler(std::u16string_view name, ServiceControlHandler handler) {
  std::lock_guard lock(dispatcher_.lock);
  std::u16string a(name), b(dispatcher_.name);
  for (auto& c : a) c = toUpperUnit(c);
  for (auto& c : b) c = toUpperUnit(c);
  if (!dispatcher_.running || a != b || !handler) return serviceFail(win32::ERROR_SERVICE_DOES_NOT_EXIST_);
  dispatcher_.handler = std::move(handler);
  return true;
}

bool OwnServiceManager::setStatus(const ServiceStatus& status) {
  ServiceStatus reported = status;
  reported.processId = static_cast<uint32_t>(::getpid());
  {
    std::lock_guard lock(dispatcher_.lock);
    if (!dispatcher_.running || !dispatcher_.handler) return serviceFail(win32::ERROR_INVALID_HANDLE_);
    if (status.currentState < SERVICE_STOPPED_ || status.currentState > SERVICE_PAUSED_)
      return serviceFail(win32::ERROR_INVALID_DATA_);
    dispatcher_.last = reported;
  }
  if (!dispatcher_.folder.writeStatus(reported)) return false;
  afterStatus(reported);
  return true;
}

}  // namespace pal::detail
