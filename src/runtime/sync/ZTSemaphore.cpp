/*
 * Maps a counting kernel semaphore onto result codes: wait takes one unit from the count or gives
 * up after the time-out, and signal adds units. Both need the handle made by the constructor and
 * answer eNotInitialized without it.
 */
#include "runtime/sync/ZTSemaphore.h"

#include <string>

#include "pal/wait/PalHandle.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/sync/ZTSyncInternal.h"
#include "runtime/sync/ZTTimeout.h"


ZTSemaphore::ZTSemaphore(const char16_t* name, int32_t initialCount, int32_t scope, int32_t securityMode) {
  std::string kernelName;
  ztsync::buildNames(name, scope, name_, kernelName);
  handle_ = kernelName.empty() ? pal::makeSemaphore(initialCount, kMaximumCount)
                               : pal::makeNamedSemaphore(kernelName, initialCount, kMaximumCount,
                                                          ztsync::namedAccess(securityMode));
  // There is no status to query afterwards, so a caller notices a failed creation only through
  // this assertion or the codes of later calls.
  if (!handle_) ztAssertFailed(u"Failed to create semaphore \"%s\"", ZT_LOC, name_.c_str());
}

ZTSemaphore::~ZTSemaphore() {
  if (handle_) pal::closeHandle(handle_);
}

ZTResultCode ZTSemaphore::wait(int32_t ms) {
  if (!handle_) return ZTThreadError::eNotInitialized;
  const uint32_t outcome = pal::waitOne(handle_, ztPalWaitTime(ms));
  switch (outcome) {
    case pal::win32::WAIT_OBJECT_0_:
      return ZTError::eNoError;
    case pal::win32::WAIT_ABANDONED_0_:
      return ZTThreadError::eWaitAbandoned;
    case pal::win32::WAIT_TIMEOUT_:
      return ZTError::eTimeout;
    case pal::win32::WAIT_FAILED_:
      // Control can continue past the assertion, so callers still have to handle eWaitFailed.
      ztAssertFailed(u"Waiting on semaphore \"%s\" failed", ZT_LOC, name_.c_str());
      return ZTThreadError::eWaitFailed;
    default:
      return ZTError::eSomeError;
  }
}

// One call can add several units, enough to let that many waits through.
ZTResultCode ZTSemaphore::signal(int32_t count) {
  if (!handle_) return ZTThreadError::eNotInitialized;
  if (!pal::releaseSemaphore(handle_, count)) {
    ztAssertFailed(u"Signaling semaphore \"%s\" failed", ZT_LOC, name_.c_str());
    return ZTError::eSomeError;
  }
  return ZTError::eNoError;
}
