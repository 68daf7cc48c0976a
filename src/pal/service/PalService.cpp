// The choice of backend and the helpers the own manager's files share. The own manager is in
// PalServiceDatabase.cpp, PalServiceRunFolder.cpp, PalServiceStart.cpp and PalServiceControl.cpp;
// the systemd backend, in PalServiceSystemd.cpp, builds on it (PalServiceInternal.h).
#include "pal/service/PalService.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalLocations.h"
#include "pal/service/PalServiceInternal.h"

namespace pal {

namespace detail {

bool serviceFail(uint32_t error) {
  setLastError(error);
  return false;
}

bool isRoot() { return ::geteuid() == 0; }

uint32_t serviceErrno(int e) {
  switch (e) {
    case ENOENT: return win32::ERROR_FILE_NOT_FOUND_;
    case EACCES:
    case EPERM: return win32::ERROR_ACCESS_DENIED_;
    case ENOSPC: return win32::ERROR_DISK_FULL_;
    case ENAMETOOLONG: return win32::ERROR_FILENAME_EXCED_RANGE_;
    default: return win32::ERROR_INVALID_DATA_;
  }
}

bool readFully(int fd, void* data, size_t size, int timeoutMs) {
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    pollfd pfd{fd, POLLIN, 0};
    const int r = ::poll(&pfd, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeFully(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::send(fd, p + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

OwnServiceManager::~OwnServiceManager() {
  std::lock_guard lock(startedLock_);
  for (Handle h : started_) closeHandle(h);
}

}  // namespace detail

// ---- the choice of backend ----

namespace {

std::mutex& choiceLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<ServiceManager>& installed() {
  static auto* manager = new std::shared_ptr<ServiceManager>();
  return *manager;
}

}  // namespace

std::shared_ptr<ServiceManager> makeOwnServiceManager() { return std::make_shared<detail::OwnServiceManager>(); }

std::shared_ptr<ServiceManager> serviceManager() {
  std::lock_guard lock(choiceLock());
  if (installed()) return installed();
  static auto* own = new std::shared_ptr<ServiceManager>(makeOwnServiceManager());
  static auto* systemd = new std::shared_ptr<ServiceManager>();
  struct stat st {};
  if (!systemRoot().empty() || ::stat("/run/systemd/system", &st) != 0 || !S_ISDIR(st.st_mode)) return *own;
  if (!*systemd) *systemd = makeSystemdServiceManager();
  return *systemd;
}

void setServiceManager(std::shared_ptr<ServiceManager> manager) {
  std::lock_guard lock(choiceLock());
  installed() = std::move(manager);
}

}  // namespace pal
