// ZTWow64FsRedirectionGuard: switches WOW64 file-system redirection off for a scope. Every user
// calls revert() on every path out of the scope it opened with disable(). Without WOW64 (always,
// for this native process) both calls do nothing.
#pragma once

#include "runtime/core/ZTResultCodes.h"

class ZTKernel32Wow64Api;

class ZTWow64FsRedirectionGuard {
 public:
  ZTWow64FsRedirectionGuard() = default;
  ZTWow64FsRedirectionGuard(const ZTWow64FsRedirectionGuard&) = delete;
  ZTWow64FsRedirectionGuard& operator=(const ZTWow64FsRedirectionGuard&) = delete;

  // eNoError (also without WOW64), eNotInitialized without a usable API table, eSomeError when
  // the system refuses.
  ZTResultCode disable();
  // eNoError when nothing was switched off or it was switched back; eUnexpected (after an
  // assertion report) when the system refuses.
  ZTResultCode revert();

 private:
  ZTKernel32Wow64Api* table_ = nullptr;  // null while nothing is switched off
  void* saved_ = nullptr;
};
