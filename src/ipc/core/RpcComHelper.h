// The pieces of a call between processes that do not depend on the interface: what a returned
// HRESULT and code mean, how a stub answers, and the guard that ends the serving process when an
// incoming call raises (processes/rpc/RpcStubGuard.h).
#pragma once

#include <cstdint>
#include <functional>

#include "ipc/core/IRemotable.h"
#include "pal/objcall/PalOleAuto.h"
#include "processes/rpc/RpcStubGuard.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/platform/ZTCom.h"

// The result of a call that returned `h`: a failed HRESULT mapped with the method's name (12503
// for an unreachable peer), else the returned code with the returned message taken literally.
// Errors gain the location.
ZTResult rpcCallResult(pal::HRESULT h, int32_t code, pal::BSTR message, const char16_t* method);
// Whether a call's outcome means that an identified proxy's peer object or process is gone.
bool rpcPeerGone(pal::HRESULT h, int32_t code);
// Tells every live manager of the process that `proxy` died (nothing once the registry is gone).
void rpcReportDead(const IRemotable* proxy);

// "RPCThread:<interface>.<method>".
ZTString rpcStubName(const char16_t* interfaceName, const char16_t* method);
// Stores the result's code and a new BSTR of its message; S_OK.
pal::HRESULT rpcStubAnswer(const ZTResult& result, int32_t* code, pal::BSTR* message);
