#include "ipc/core/RpcComPtr.h"

#include "pal/PalException.h"
#include "runtime/ZTDebug.h"

void safeRelease(pal::IUnknown* object) {
  if (!object) return;
  pal::guardedCall([object] { object->Release(); },
                   [](pal::ExceptionPointers* pointers) {
                     ZTDebug::writeCrashDump(0, pointers);
                     return pal::kExceptionExecuteHandler;
                   });
}
