// The runtime's process-wide state: the global object made during static initialisation (crash
// handler, first-chance tracker, switches), and the flags several parts read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "pal/exception/PalException.h"
#include "pal/wait/PalHandle.h"

// A lock word with an event made only when two threads meet; ownership passes through the event.
class ZTLightMutex {
 public:
  ZTLightMutex() = default;
  ~ZTLightMutex();
  ZTLightMutex(const ZTLightMutex&) = delete;
  ZTLightMutex& operator=(const ZTLightMutex&) = delete;

  void lock();
  void unlock();
  // Closes the event; only while nobody holds or waits for the lock.
  void closeEvent();

 private:
  pal::Handle event();

  std::atomic<int32_t> lockers_{0};  // the owner plus the waiters
  std::atomic<pal::Handle> event_{pal::Handle{}};
};

class ZTRuntimeGlobals {
 public:
  // Installs the pure-call handler and the crash handler, reads "DisableDeadlockDetection".
  ZTRuntimeGlobals();
  // Removes the first-chance tracker, restores the filter found at start and tears down the
  // logger core.
  ~ZTRuntimeGlobals();
  ZTRuntimeGlobals(const ZTRuntimeGlobals&) = delete;
  ZTRuntimeGlobals& operator=(const ZTRuntimeGlobals&) = delete;

  pal::ExceptionFilter previousFilter = nullptr;
  ZTLightMutex crashDumpLock;  // one crash dump at a time
};

// The process's instance (exists from load to exit).
ZTRuntimeGlobals& ztRuntimeGlobals();

// The first-chance suppression flag: set while an incoming inter-process call runs and while the
// logging service works, so that no first-chance exception lines are written then. Answers the
// previous value.
bool ztExchangeFirstChanceSuppressed(bool suppressed);
bool ztIsFirstChanceSuppressed();

// Per-thread flags of the crash handler: it is running on this thread; this thread is probing
// memory for a crash report (its access violations are expected).
bool ztIsInCrashHandler();
void ztSetInCrashHandler(bool on);
bool ztIsProbingMemory();
void ztSetProbingMemory(bool on);

// Removes the first-chance tracker when installed (the runtime's exit does this).
void ztUninstallFirstChanceHandler();
bool ztIsFirstChanceHandlerInstalled();

// Called where an exception would be thrown but must not be: logs, writes the text to stderr and
// ends the process through the crash handler.
[[noreturn]] void ztUnexpectedException(const std::exception& exception);
