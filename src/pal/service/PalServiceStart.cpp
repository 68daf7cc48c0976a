// Starting services and reading their status.
#include <fcntl.h>
#include <unistd.h>

#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/service/PalServiceInternal.h"
#include "pal/wait/PalWait.h"

namespace pal::detail {

using namespace svc;

namespace {

constexpr uint32_t kStartWaitHintMs = 2000;

// The service's process, waiting at its start gate. Its standard streams are /dev/null, as a
// service has no console: it must not hold the starter's terminal or pipe for as long as it runs.
bool startSuspended(const std::u16string& commandLine, const Credentials& account, Handle& process, uint32_t& pid) {
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ProcessStart start;
  start.commandLine = commandLine;
  start.suspended = true;  // so the first report is ours, not a race with the service's
  start.newProcessGroup = true;
  for (int& fd : start.standardFds) fd = devNull;
  if (account.uid != ::geteuid()) start.user = account;
  const bool started = createProcess(start, process, pid);
  if (devNull >= 0) ::close(devNull);
  return started;
}

}  // namespace

bool OwnServiceManager::readStatus(std::u16string_view name, ServiceStatus& status) {
  RegKey key;
  if (!openKey(name, false, key)) return false;
  Credentials account;
  ServiceFolder folder;
  // No folder of the service's account: it has not run since boot.
  if (!serviceAccount(key, account) || !folder.open(name, account.uid)) {
    if (lastError() != win32::ERROR_FILE_NOT_FOUND_ && lastError() != ERROR_SERVICE_LOGON_FAILED_) return false;
    status = ServiceStatus{};
    return true;
  }
  return folder.readStatus(status);
}

void OwnServiceManager::reapStarted() {
  std::lock_guard lock(startedLock_);
  std::erase_if(started_, [](Handle h) {
    if (waitOne(h, 0) != win32::WAIT_OBJECT_0_) return false;
    closeHandle(h);
    return true;
  });
}

bool OwnServiceManager::queryStatus(const ServiceHandle& service, ServiceStatus& status) {
  if (!check(service, SERVICE_QUERY_STATUS_)) return false;
  reapStarted();
  return readStatus(service.name, status);
}

bool OwnServiceManager::startService(const ServiceHandle& service) {
  if (!check(service, SERVICE_START_)) return false;
  reapStarted();
  RegKey key;
  if (!openKey(service.name, false, key)) return false;
  if (markedForDelete(key)) return serviceFail(ERROR_SERVICE_MARKED_FOR_DELETE_);
  if (readDword(key, u"Start", SERVICE_DEMAND_START_) == SERVICE_DISABLED_) return serviceFail(ERROR_SERVICE_DISABLED_);
  Credentials account;
  if (!serviceAccount(key, account)) return false;
  // Only root can start a process as another user.
  if (!isRoot() && account.uid != ::geteuid()) return serviceFail(win32::ERROR_ACCESS_DENIED_);
  return launch(service.name, readString(key, u"ImagePath"), account);
}

bool OwnServiceManager::launch(std::u16string_view name, const std::u16string& commandLine,
                               const Credentials& account) {
  // Under the folder's lock, so of two starters only one finds the service stopped.
  ServiceFolder folder;
  if (!folder.prepare(name, account) || !folder.lock()) return false;
  uint32_t livePid = 0;
  if (folder.liveInstance(livePid)) return serviceFail(win32::ERROR_SERVICE_ALREADY_RUNNING_);
  Handle process;
  uint32_t pid = 0;
  if (!startSuspended(commandLine, account, process, pid)) return false;
  ServiceStatus status;
  status.currentState = SERVICE_START_PENDING_;
  status.waitHint = kStartWaitHintMs;
  status.processId = pid;
  if (!folder.writeStatus(status)) {
    const uint32_t e = lastError();
    terminateProcess(process, e);
    closeHandle(process);
    return serviceFail(e);
  }
  uint32_t previous = 0;
  resumeProcess(process, previous);
  std::lock_guard lock(startedLock_);
  started_.push_back(process);
  return true;
}

}  // namespace pal::detail
