#include "ipc/core/RpcComHelper.h"

#include "ipc/core/RpcProxyLiveManager.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"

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

pal::HRESULT rpcStubAnswer(const ZTResult& result, int32_t* code, pal::BSTR* message) {
  if (code) *code = result.getCode();
  if (message) *message = pal::sysAllocString(result.getMessage() ? result.getMessage() : u"");
  return pal::hr::S_OK_;
}
