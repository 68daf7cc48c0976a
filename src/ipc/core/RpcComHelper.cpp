#include "ipc/core/RpcComHelper.h"

#include <exception>

#include "ipc/core/RpcProxyLiveManager.h"
#include "pal/exception/PalException.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/crash/ZTExceptionCodes.h"

ZTResult rpcCallResult(pal::HRESULT h, int32_t code, pal::BSTR message, const char16_t* method) {
  if (pal::hrFailed(h)) return ztResultAt(ztResultFromHRESULT(method, h), ZT_HERE);
  ZTResult r(code, u"%s", message ? message : u"");
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

bool rpcPeerGone(pal::HRESULT h, int32_t code) {
  if (pal::hrFailed(h)) return RpcComHelper::isConnectionError(h) == ZTStatus::eYes;
  return code == ZTCCLError::eDeadObject;
}

void rpcReportDead(const IRemotable* proxy) {
  if (CRpcProxyLiveManagers::exists()) CRpcProxyLiveManagers::instance().proxyDied(proxy);
}

ZTString rpcStubName(const char16_t* interfaceName, const char16_t* method) {
  ZTString name;
  name.format(u"RPCThread:%s.%s", interfaceName, method);
  return name;
}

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

pal::HRESULT rpcStubAnswer(const ZTResult& result, int32_t* code, pal::BSTR* message) {
  if (code) *code = result.getCode();
  if (message) *message = pal::sysAllocString(result.getMessage() ? result.getMessage() : u"");
  return pal::hr::S_OK_;
}
