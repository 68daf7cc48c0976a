#include "runtime/platform/ZTWow64FsRedirectionGuard.h"

#include "runtime/crash/ZTDebug.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/core/ZTString.h"
#include "runtime/platform/ZTSystemApi.h"

ZTResultCode ZTWow64FsRedirectionGuard::disable() {
  if (!ZTPlatform::isWow64()) return ZTError::eNoError;
  ZTKernel32Wow64Api* api = ztKernel32Wow64Api();
  if (api == nullptr || !api->isUsable()) return ZTError::eNotInitialized;
  if (!api->Wow64DisableWow64FsRedirection(&saved_)) return ZTError::eSomeError;
  table_ = api;
  return ZTError::eNoError;
}

ZTResultCode ZTWow64FsRedirectionGuard::revert() {
  if (table_ == nullptr) return ZTError::eNoError;
  if (table_->Wow64RevertWow64FsRedirection(saved_)) {
    table_ = nullptr;
    return ZTError::eNoError;
  }
  ztAssertFailed(u"Failed to revert WOW64 FS redirection", ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str());
  return ZTError::eUnexpected;
}
