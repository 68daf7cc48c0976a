#include "screenshare/viewer/HandleDisplayChangeContainer.h"

#include "runtime/core/ZTLog.h"

int32_t HandleDisplayChangeContainer::get(const char16_t* name) const {
  int32_t value = 0;
  ZTResult r = getInt32(name, value);
  if (r.getCode() != ZTError::eNoError) {
    ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return 0;
  }
  return value;
}
