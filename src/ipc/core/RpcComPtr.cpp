#include "ipc/core/RpcComPtr.h"

#include "pal/exception/PalException.h"
#include "runtime/crash/ZTDebug.h"

void safeRelease(pal::IUnknown* object) {
  if (!object) return;
  pal::guardedCall([object] { object->Release(); },
                   [](pal::ExceptionPointers* pointers) {
                     ZTDebug::writeCrashDump(0, pointers);
                     return pal::kExceptionExecuteHandler;
                   });
}
