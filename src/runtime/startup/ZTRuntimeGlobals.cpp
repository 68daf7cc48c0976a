/*
 * Sets up the process's crash and fault reporting while static objects are being built, and undoes
 * it at exit. Constructing gRuntimeGlobals installs the crash filter through
 * ZTDebug::installExceptionHandler, which also hooks in firstChanceHandler to log processor faults
 * before the program's own handlers see them. Two start-up callbacks are only queued here, under
 * the same key, so their order in the code decides their order when a ZTRuntimeInit runs them. The
 * suppression flag is shared by all threads, whereas the crash-handler and probing flags belong to
 * one thread each.
 */
#include "runtime/startup/ZTRuntimeGlobals.h"

#include <cstdio>
#include <iostream>

#include "pal/thread/PalThread.h"
#include "pal/wait/PalWait.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/threads/ZTGlobalThreadPool.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/processes/ZTProcessManager.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTSync.h"
#include "runtime/platform/ZTSystemApi.h"

namespace {

std::atomic<bool> gFirstChanceSuppressed{false};
// Kept per thread so that one thread probing memory does not hide another thread's genuine access
// violation.
thread_local bool tInCrashHandler = false;
thread_local bool tProbingMemory = false;
std::atomic<void*> gFirstChanceHandle{nullptr};

// The text is used as a log format with the fault address as its one argument, so each entry needs
// exactly one %p.
struct FirstChanceName {
  uint32_t code;
  const char16_t* text;
};

// The faults worth a line even when the program handles them itself.
constexpr FirstChanceName kFirstChanceTexts[] = {
    {0x80000002, u"First chance EXCEPTION_DATATYPE_MISALIGNMENT at %p"},
    {0xC0000005, u"First chance EXCEPTION_ACCESS_VIOLATION at %p"},
    {0xC0000006, u"First chance EXCEPTION_IN_PAGE_ERROR at %p"},
    {0xC0000008, u"First chance EXCEPTION_INVALID_HANDLE at %p"},
    {0xC000001D, u"First chance EXCEPTION_ILLEGAL_INSTRUCTION at %p"},
    {0xC0000025, u"First chance EXCEPTION_NONCONTINUABLE_EXCEPTION at %p"},
    {0xC0000026, u"First chance EXCEPTION_INVALID_DISPOSITION at %p"},
    {0xC000008C, u"First chance ARRAY_BOUNDS_EXCEEDED at %p"},
    {0xC000008D, u"First chance EXCEPTION_FLT_DENORMAL_OPERAND at %p"},
    {0xC000008E, u"First chance EXCEPTION_FLT_DIVIDE_BY_ZERO at %p"},
    {0xC000008F, u"First chance EXCEPTION_FLT_INEXACT_RESULT at %p"},
    {0xC0000090, u"First chance EXCEPTION_FLT_INVALID_OPERATION at %p"},
    {0xC0000091, u"First chance EXCEPTION_FLT_OVERFLOW at %p"},
    {0xC0000092, u"First chance EXCEPTION_FLT_STACK_CHECK at %p"},
    {0xC0000093, u"First chance EXCEPTION_FLT_UNDERFLOW at %p"},
    {0xC0000094, u"First chance EXCEPTION_INT_DIVIDE_BY_ZERO at %p"},
    {0xC0000095, u"First chance EXCEPTION_INT_OVERFLOW at %p"},
    {0xC0000096, u"First chance EXCEPTION_PRIV_INSTRUCTION at %p"},
    {0xC00000FD, u"First chance EXCEPTION_STACK_OVERFLOW at %p"},
};

// Only observes: whatever it logs, the search for a handler goes on. Code 0xC0000094 matches the
// table and gives a warning with the address, while 0x80000003 is not listed and passes without a
// line.
int32_t firstChanceHandler(pal::ExceptionPointers* pointers) {
  if (gFirstChanceSuppressed.load()) return pal::kExceptionContinueSearch;
  // Raised before logging, so a fault inside the logger returns at the check above instead of
  // recursing. It also silences other threads meanwhile.
  const bool saved = gFirstChanceSuppressed.exchange(true);
  const pal::ExceptionRecord* record = pointers->record;
  for (const FirstChanceName& n : kFirstChanceTexts) {
    if (n.code != record->code) continue;
    // Leaves the loop rather than the function, because the suppression flag still has to be put
    // back.
    if (n.code == pal::kStatusAccessViolation && tProbingMemory) break;
    ztAdoptFaultingThreadLog();
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, n.text, record->address);
    break;
  }
  gFirstChanceSuppressed.store(saved);
  return pal::kExceptionContinueSearch;
}

void pureCallHandler() { pal::raiseException(ztex::kPureVirtualCall, pal::kExceptionNoncontinuable, 0, nullptr); }

// Made at load; lives until exit.
ZTRuntimeGlobals gRuntimeGlobals;

// The process manager is made by the runtime's start-up.
const bool gProcessManagerRegistered = (ZTRuntimeInit::registerStartup(3, &ZTProcessManager::init), true);
// Then the global thread pool, in this order.
const bool gGlobalThreadPoolRegistered = (ZTRuntimeInit::registerStartup(3, &ZTGlobalThreadPool::init), true);

}  // namespace

// ---- the lightweight lock ------------------------------------------------------------------------

ZTLightMutex::~ZTLightMutex() { closeEvent(); }

// Two threads may both find no event and make one. The exchange lets one win; the loser closes its
// own and takes the winner's, which the failed exchange wrote to `expected`. Waiter and unlocker
// must share one event, or the wake-up would be lost.
pal::Handle ZTLightMutex::event() {
  pal::Handle e = event_.load();
  if (e) return e;
  const pal::Handle made = pal::makeEvent(pal::EventReset::Auto, false);
  pal::Handle expected{};
  if (event_.compare_exchange_strong(expected, made)) return made;
  pal::closeHandle(made);
  return expected;
}

void ZTLightMutex::lock() {
  // Leaving this wait early would leave the locker count wrong for good.
  pal::ThreadTerminationDeferral defer;
  // The count before the add decides: 0 means the lock was free. If A holds it (1) and B arrives,
  // the count becomes 2 and B waits. The lock is not recursive: an owner locking again would wait
  // for its own unlock.
  if (lockers_.fetch_add(1) == 0) return;
  pal::waitOne(event(), pal::win32::INFINITE_);
}

void ZTLightMutex::unlock() {
  // With A owning and B waiting the old count is 2, so the event is set and B owns the lock with
  // the count at 1. If B has counted itself but not yet begun to wait, the auto-reset event stays
  // set until it does.
  if (lockers_.fetch_sub(1) > 1) pal::setEvent(event());
}

void ZTLightMutex::closeEvent() {
  // Swapping in an empty handle makes a repeated call harmless, as when the member's destructor
  // follows ~ZTRuntimeGlobals.
  const pal::Handle e = event_.exchange(pal::Handle{});
  if (e) pal::closeHandle(e);
}

// ---- the global state ----------------------------------------------------------------------------

ZTRuntimeGlobals::ZTRuntimeGlobals() {
  pal::setPureCallHandler(pureCallHandler);
  previousFilter = ZTDebug::installExceptionHandler(ZTDebugExceptionHandler);
  uint32_t disable = 0;
  ztReadRuntimeSwitch(u"DisableDeadlockDetection", disable, 0);
  if (disable != 0) ztSetDeadlockDetectionDisabled(true);
  // The late-bound tables the system offers, made now so later users find them ready.
  if (!ZTPlatform::isWindows2000(true)) return;
  ztPsapiApi();
  ztShlwapiApi();
  ztKernel32DiskApi();
  ztKernel32MemoryApi();
  ztAdvapi32Api();
  ztAdvapi32LsaApi();
  ztDbgHelpApi();
  if (ZTPlatform::isWindowsXP(true)) {
    ztWtsApi();
    ztKernel32SystemApi();
    ztPsapiImageApi();
  }
  if (ZTPlatform::isWindowsVista(true)) ztKernel32ProcessApi();
  if (ZTPlatform::isWow64()) {
    ztKernel32Wow64Api();
    ztAdvapi32RegistryApi();
  }
}

ZTRuntimeGlobals::~ZTRuntimeGlobals() {
  // Goes first because the tracker writes to the log, whose core is torn down below.
  ztUninstallFirstChanceHandler();
  if (previousFilter) ZTDebug::installExceptionHandler(previousFilter);
  // These calls run whatever the system version, although the constructor makes some tables only
  // on certain systems.
  ztDestroyPsapiApi();
  ztDestroyShlwapiApi();
  ztDestroyKernel32DiskApi();
  ztDestroyKernel32MemoryApi();
  ztDestroyAdvapi32Api();
  ztDestroyAdvapi32LsaApi();
  ztDestroyWtsApi();
  ztDestroyPsapiImageApi();
  ztDestroyKernel32SystemApi();
  ztDestroyKernel32ProcessApi();
  ztDestroyKernel32Wow64Api();
  ztDestroyAdvapi32RegistryApi();
  ztDestroyLogCore();
  ztDestroyDbgHelpApi();
  crashDumpLock.closeEvent();
}

ZTRuntimeGlobals& ztRuntimeGlobals() { return gRuntimeGlobals; }

bool ztExchangeFirstChanceSuppressed(bool suppressed) { return gFirstChanceSuppressed.exchange(suppressed); }
bool ztIsFirstChanceSuppressed() { return gFirstChanceSuppressed.load(); }

bool ztIsInCrashHandler() { return tInCrashHandler; }
void ztSetInCrashHandler(bool on) { tInCrashHandler = on; }
bool ztIsProbingMemory() { return tProbingMemory; }
void ztSetProbingMemory(bool on) { tProbingMemory = on; }

void ztUninstallFirstChanceHandler() {
  // The exchange hands the handle to one caller only, so it cannot be removed twice.
  if (void* handle = gFirstChanceHandle.exchange(nullptr)) pal::removeVectoredExceptionHandler(handle);
}

bool ztIsFirstChanceHandlerInstalled() { return gFirstChanceHandle.load() != nullptr; }

// ---- ZTDebug's filter installation ---------------------------------------------------------------

namespace {
// Defined after gRuntimeGlobals, yet its constant initialiser takes effect before any constructor
// runs, so the filter stored by that constructor is not overwritten.
std::atomic<pal::ExceptionFilter> gCrashFilter{nullptr};
}

pal::ExceptionFilter ZTDebug::installExceptionHandler(pal::ExceptionFilter filter) {
  const pal::ExceptionFilter replaced = pal::setUnhandledExceptionFilter(filter);
  if (filter == ZTDebugExceptionHandler) ZTDebug::prepareFaultReports();
  gCrashFilter.store(filter);
  // The tracker accompanies only the runtime's own filter, and is added once. Restoring an earlier
  // filter therefore stops here.
  if (filter != ZTDebugExceptionHandler || replaced == ZTDebugExceptionHandler || ztIsFirstChanceHandlerInstalled())
    return replaced;
  tInCrashHandler = false;
  tProbingMemory = false;
  gFirstChanceSuppressed.store(false);
  int32_t major = 0, minor = 0, servicePack = 0;
  // An unreadable version counts as too old: major 4 stops here, major 5 goes on.
  if (ZTPlatform::getVersion(major, minor, servicePack).isError() || major <= 4) return replaced;
  uint32_t disabled = 0;
  ztReadRuntimeSwitch(u"DisableFirstChanceExTracking", disabled, 0);
  if (disabled != 0) return replaced;
  void* handle = pal::addVectoredExceptionHandler(true, firstChanceHandler);
  void* expected = nullptr;
  // If another thread stored its handle since the check above, this one is withdrawn, leaving a
  // single tracker to log each fault.
  if (!gFirstChanceHandle.compare_exchange_strong(expected, handle)) pal::removeVectoredExceptionHandler(handle);
  return replaced;
}

int32_t ztCallCrashFilter(pal::ExceptionPointers* pointers) {
  // Inside a processor fault's handlers the report runs on the fault reporter.
  return pal::callFaultFilter(gCrashFilter.load(), pointers);
}

// ---- the rest ------------------------------------------------------------------------------------

void ztUnexpectedException(const std::exception& exception) {
  const char* what = exception.what();
  ZTString text;
  text.fromUTF8(what && *what ? what : "unknown");
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Unexpected exception: %s", text.c_str());
  // Buffered output is pushed out now, since ending through an exception or abort skips the
  // flushing of a normal exit.
  std::cout.flush();
  std::fflush(nullptr);
  std::cerr << "exception:" << (what && *what ? what : "unknown") << "\n";
  std::cerr.flush();
  pal::raiseException(ztex::kUnexpectedException, pal::kExceptionNoncontinuable, 0, nullptr);
  // A non-continuable exception cannot come back; should a filter try, the dispatch ends us.
  std::abort();
}
