#include "runtime/processes/ZTWinProcess.h"

#include "pal/base/PalLastError.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "runtime/sync/ZTSync.h"
#include "runtime/processes/ZTWinNtProcessManager.h"

namespace {

ZTResult win32Error(const char16_t* method) {
  return ztResultFromWin32(method, static_cast<int32_t>(pal::lastError()));
}

// A process handle of its own in the wait wrappers' form.
class ZTProcessWaitable final : public ZTSync {
 public:
  explicit ZTProcessWaitable(pal::Handle handle) { handle_ = handle; }
  ~ZTProcessWaitable() override { pal::closeHandle(handle_); }
};

}  // namespace

ZTResult ztWaitForProcessHandle(pal::Handle process, int32_t ms) {
  const uint32_t r = pal::waitOne(process, ms < 0 ? pal::win32::INFINITE_ : static_cast<uint32_t>(ms));
  if (r == pal::win32::WAIT_OBJECT_0_) return ZTError::eNoError;
  if (r == pal::win32::WAIT_TIMEOUT_) return ZTError::eTimeout;
  if (r == pal::win32::WAIT_FAILED_) return win32Error(u"WaitForSingleObject");
  return ZTError::eUnexpected;
}

ZTWinProcess::ZTWinProcess(std::shared_ptr<ZTWinNtProcessManager> manager, uint32_t processId, pal::Handle process,
                           bool createdSuspended)
    : status_(processId == 0 || static_cast<int32_t>(processId) < 0 || !process ? ZTError::eBadParameter
                                                                                : ZTError::eNoError),
      manager_(std::move(manager)),
      processId_(processId),
      process_(process),
      createdSuspended_(createdSuspended) {}

ZTWinProcess::~ZTWinProcess() {
  if (process_) pal::closeHandle(process_);
}

ZTResult ZTWinProcess::resume() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (!createdSuspended_) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  createdSuspended_ = false;
  uint32_t previous = 0;
  if (!pal::resumeProcess(process_, previous)) return win32Error(u"ResumeThread");
  if (previous == 1) return ZTError::eNoError;
  if (previous == 0) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
}

ZTResult ZTWinProcess::getSessionId(uint32_t& sessionId) { return manager_->getSessionId(processId_, sessionId); }
ZTResult ZTWinProcess::isInCurrentSession() { return manager_->isInCurrentSession(processId_); }
ZTResult ZTWinProcess::isLocalSystem() { return manager_->isLocalSystem(process_); }
ZTResult ZTWinProcess::isAdministrator() { return manager_->isAdministrator(process_); }

ZTResult ZTWinProcess::getWaitable(std::shared_ptr<ZTSync>& waitable) {
  const pal::Handle copy = pal::duplicateHandle(process_);
  if (!copy) return ztResultAt(win32Error(u"DuplicateHandle"), ZT_HERE);
  waitable = std::make_shared<ZTProcessWaitable>(copy);
  return ZTError::eNoError;
}

ZTResult ZTWinProcess::wait(int32_t ms) { return ztWaitForProcessHandle(process_, ms); }

ZTResult ZTWinProcess::terminate(uint32_t exitCode) {
  const pal::Handle copy = pal::duplicateHandle(process_);
  if (!copy) return ztResultAt(win32Error(u"DuplicateHandle"), ZT_HERE);
  ZTResult r = ZTError::eNoError;
  if (!pal::terminateProcess(copy, exitCode)) {
    r = win32Error(u"TerminateProcess");
  } else {
    r = ztWaitForProcessHandle(copy, -1);
    if (r.isError()) r = ztResultAt(r, ZT_HERE);
  }
  pal::closeHandle(copy);
  return r;
}

ZTResult ZTWinProcess::kill() { return terminate(0xFFFFFFFFu); }

ZTResult ZTWinProcess::getExitCode(uint32_t& exitCode) {
  uint32_t code = 0;
  if (!pal::processExitCode(process_, code)) return win32Error(u"GetExitCodeProcess");
  if (code == pal::win32::STILL_ACTIVE_) return ZTProcessError::eStillRunning;
  exitCode = code;
  return ZTError::eNoError;
}

ZTResult ZTWinProcess::countThreads(uint32_t& count) {
  ZTResult r = manager_->countThreads(processId_, count);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

uint32_t ZTCurrentProcess::getId() { return manager_->getCurrentProcessId(); }
ZTResult ZTCurrentProcess::getSessionId(uint32_t& sessionId) {
  return manager_->getSessionId(manager_->getCurrentProcessId(), sessionId);
}
ZTResult ZTCurrentProcess::isLocalSystem() { return manager_->isLocalSystem(); }
ZTResult ZTCurrentProcess::isAdministrator() { return manager_->isAdministrator(); }
ZTResult ZTCurrentProcess::countThreads(uint32_t& count) { return manager_->countThreads(count); }
