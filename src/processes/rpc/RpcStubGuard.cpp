#include "processes/rpc/RpcStubGuard.h"

#include <exception>

#include "pal/exception/PalException.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "processes/rpc/RpcObjectId.h"
#include "runtime/core/ZTResult.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/crash/ZTExceptionCodes.h"

void rpcRunStub(const std::function<void()>& body) {
  pal::guardedCall(
      [&body] {
        try {
          body();
        } catch (const std::exception&) {
          pal::raiseException(ztex::kUnexpectedException, 0, 0, nullptr);
        }
      },
      [](pal::ExceptionPointers* pointers) -> int32_t {
        const uint32_t code = pointers && pointers->record ? pointers->record->code : ztex::kUnexpectedException;
        ztCallCrashFilter(pointers);
        if (ztIsDebuggerPresent()) return pal::kExceptionContinueSearch;
        pal::terminateProcess(pal::openProcess(rpcCurrentProcessId()), code);
        pal::exitProcess(code);  // not reached: the process is gone
      });
}
