#include "runtime/core/ZTGuid.h"

#include "pal/base/PalGuid.h"

ZTResult ztGuidResult(uint32_t status) {
  if (status == pal::win32::ERROR_SUCCESS_) return ZTError::eNoError;
  if (status == pal::win32::RPC_S_UUID_LOCAL_ONLY_) return ZTResult(ZTError::eIncomplete, u"Local GUID only");
  return ZTResult(ZTError::eNotFound, u"Failed to create GUID");
}

ZTResult ztCreateGuid(pal::GUID* guid) {
  if (guid == nullptr) return ztGuidResult(pal::win32::ERROR_INVALID_PARAMETER_);
  return ztGuidResult(pal::createGuid(*guid));
}
