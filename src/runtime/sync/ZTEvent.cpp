/*
 * Wraps a kernel event behind ZTResult codes, so a failed pal call comes back as a translated
 * Win32 error instead of a bare false. The constructor makes an unnamed or a named event depending
 * on whether ztsync::buildNames produced a kernel name, and keeps the outcome in status_. set,
 * reset and wait need a live handle_ and answer ePreconditionFailed once close has run or if
 * creation failed. The static open and setNamed start from a name alone and work on a separate
 * handle, not on a ZTEvent object.
 */
#include "runtime/sync/ZTEvent.h"

#include <string>

#include "pal/base/PalLastError.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/sync/ZTSyncInternal.h"
#include "runtime/sync/ZTTimeout.h"


ZTEvent::ZTEvent(const char16_t* name, int32_t manualReset, int32_t scope, int32_t securityMode)
    : status_(ZTError::eNoError), manualReset_(manualReset == 1) {
  std::string kernelName;
  ztsync::buildNames(name, scope, name_, kernelName);
  const pal::EventReset reset = manualReset_ ? pal::EventReset::Manual : pal::EventReset::Auto;
  // The last error is read below even when a named creation succeeds, so a value left by an
  // earlier call could pass for ERROR_ALREADY_EXISTS_.
  pal::setLastError(0);
  handle_ = kernelName.empty() ? pal::makeEvent(reset, false) : pal::makeNamedEvent(kernelName, reset, false, ztsync::namedAccess(securityMode));
  const uint32_t error = kernelName.empty() ? (handle_ ? 0 : pal::lastError()) : pal::lastError();
  if (!handle_)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Failed to create ZTEvent \"%s\". Last error = %d", name_.c_str(),
          static_cast<int32_t>(error));
  if (!handle_ || error == pal::win32::ERROR_ALREADY_EXISTS_)
    status_ = ztResultFromWin32(u"CreateEvent", static_cast<int32_t>(error));
}

ZTEvent::~ZTEvent() { close(); }

ZTResult ZTEvent::set() {
  if (!handle_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!pal::setEvent(handle_)) return ztResultFromWin32(u"SetEvent", static_cast<int32_t>(pal::lastError()));
  return ZTError::eNoError;
}

ZTResult ZTEvent::reset() {
  if (!handle_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!pal::resetEvent(handle_)) return ztResultFromWin32(u"ResetEvent", static_cast<int32_t>(pal::lastError()));
  return ZTError::eNoError;
}

ZTResult ZTEvent::wait(int32_t ms) {
  if (!handle_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t outcome = pal::waitOne(handle_, ztPalWaitTime(ms));
  if (outcome == pal::win32::WAIT_OBJECT_0_) return ZTError::eNoError;
  if (outcome == pal::win32::WAIT_TIMEOUT_) return ZTError::eTimeout;
  return ztResultFromWin32(u"WaitForSingleObject", static_cast<int32_t>(pal::lastError()));
}

// A missing handle or a failed wait also reads as eNo, so eNo alone does not prove that the event
// exists and is unset.
ZTResultCode ZTEvent::isSet() { return wait(0).getCode() == ZTError::eNoError ? ZTStatus::eYes : ZTStatus::eNo; }

ZTResult ZTEvent::close() {
  if (!handle_) return ZTError::eNotInitialized;
  const pal::Handle h = handle_;
  // Cleared before the close is tried, so a second close, or the destructor after an explicit one,
  // finds nothing left to close even if this attempt fails.
  handle_ = pal::Handle();
  if (!pal::closeHandle(h)) return ztResultFromWin32(u"CloseHandle", static_cast<int32_t>(pal::lastError()));
  return ZTError::eNoError;
}

ZTResult ZTEvent::open(const ZTString& name, int32_t scope, bool modify, pal::Handle& holder) {
  // Handles here carry no access rights, so modify and synchronise opens look alike.
  (void)modify;
  const ZTString kernelName = makeEventName(name, scope);
  ZTUTF8String utf8(kernelName);
  // The old handle goes before the open is tried, so a failed open leaves holder empty rather than
  // with its former event.
  if (holder) pal::closeHandle(holder);
  holder = pal::openNamedEvent(std::string_view(utf8.data(), static_cast<size_t>(utf8.byteLength())));
  if (!holder) {
    ZTResult r = ztResultFromWin32(u"OpenEvent", static_cast<int32_t>(pal::lastError()));
    r.appendMessage(u"Event name: \"%s\"", kernelName.c_str());
    return r;
  }
  return ZTError::eNoError;
}

ZTResult ZTEvent::setNamed(const ZTString& name, int32_t scope) {
  pal::Handle h;
  ZTResult r = open(name, scope, true, h);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTResult out = ZTError::eNoError;
  if (!pal::setEvent(h)) out = ztResultFromWin32(u"SetEvent", static_cast<int32_t>(pal::lastError()));
  pal::closeHandle(h);
  return out;
}
