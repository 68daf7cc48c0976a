// ZTWinProcess: a process this manager launched or opened, over a process handle. A launched one
// that started suspended waits at its start gate until resume. ZTCurrentProcess stands for the
// caller's own process with the same interface.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/wait/PalHandle.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/processes/ZTProcessManager.h"

class ZTWinNtProcessManager;

class ZTWinProcess final : public IProcess {
 public:
  // Takes the handle; status() is eBadParameter for an id of 0 or a null handle.
  ZTWinProcess(std::shared_ptr<ZTWinNtProcessManager> manager, uint32_t processId, pal::Handle process,
               bool createdSuspended);
  ~ZTWinProcess() override;

  const ZTResult& status() const { return status_; }

  ZTResult resume() override;
  uint32_t getId() override { return processId_; }
  ZTResult getSessionId(uint32_t& sessionId) override;
  ZTResult isInCurrentSession() override;
  ZTResult isLocalSystem() override;
  ZTResult isAdministrator() override;
  ZTResult getWaitable(std::shared_ptr<ZTSync>& waitable) override;
  ZTResult wait(int32_t ms) override;
  ZTResult terminate(uint32_t exitCode) override;
  ZTResult kill() override;
  ZTResult getExitCode(uint32_t& exitCode) override;
  ZTResult countThreads(uint32_t& count) override;

 private:
  ZTResult status_;
  std::shared_ptr<ZTWinNtProcessManager> manager_;
  uint32_t processId_;
  pal::Handle process_;
  ZTCriticalSection lock_;
  bool createdSuspended_;
};

class ZTCurrentProcess final : public IProcess {
 public:
  explicit ZTCurrentProcess(std::shared_ptr<ZTWinNtProcessManager> manager) : manager_(std::move(manager)) {}

  ZTResult resume() override { return ZTProcessError::eCurrentProcess; }
  uint32_t getId() override;
  ZTResult getSessionId(uint32_t& sessionId) override;
  ZTResult isInCurrentSession() override { return ZTStatus::eYes; }
  ZTResult isLocalSystem() override;
  ZTResult isAdministrator() override;
  ZTResult getWaitable(std::shared_ptr<ZTSync>&) override { return ZTProcessError::eCurrentProcess; }
  ZTResult wait(int32_t) override { return ZTProcessError::eCurrentProcess; }
  ZTResult terminate(uint32_t) override { return ZTError::eNotImplemented; }
  ZTResult kill() override { return ZTProcessError::eCurrentProcess; }
  ZTResult getExitCode(uint32_t&) override { return ZTProcessError::eCurrentProcess; }
  ZTResult countThreads(uint32_t& count) override;

 private:
  std::shared_ptr<ZTWinNtProcessManager> manager_;
};

// Waits of a process handle, as results: eNoError when it ended, eTimeout, the error of
// "WaitForSingleObject", or eUnexpected.
ZTResult ztWaitForProcessHandle(pal::Handle process, int32_t ms);
