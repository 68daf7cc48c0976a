// The rpc service's name-change listener across processes.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "ipc/session/rpc/RpcApi.h"

// Binds the one-method name-change listener, whose calls run opposite to its registration: the
// process that registered it serves it through the adapter, and the rpc service's process calls
// handleNameChange on the proxy.
struct ServiceEventListenerIpc {
  using Interface = comm::rpcapi::IServiceEventListener;
  static constexpr const char16_t* kName = u"IServiceEventListener";
  static constexpr const char* kComName = "ICommRpcapiServiceEventListenerIpcAdapter";
  // {3C7E0B12-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B12, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  // With a single operation the proxy's only number is call<0>; further entries belong after it to
  // keep that number.
  static constexpr auto kOps = std::make_tuple(ipcOp<&Interface::handleNameChange>(u"handleNameChange"));
};
TVQ_IPC_BINDING_EXTERN(ServiceEventListenerIpc);

using ICommRpcapiServiceEventListenerIpcAdapter = IpcComInterface<ServiceEventListenerIpc>;
using CServiceEventListenerIpcAdapter = CIpcAdapter<ServiceEventListenerIpc>;

class CServiceEventListenerIpcProxy final : public CIpcProxy<ServiceEventListenerIpc> {
 public:
  ZTResult handleNameChange(int32_t neighborId, const ZTString& name) override;
};

// RpcServiceIpc.h includes this header so that its registerListener and unregisterListener can
// carry this listener type.
template <>
struct IpcBindingOf<comm::rpcapi::IServiceEventListener> {
  using Desc = ServiceEventListenerIpc;
  using Proxy = CServiceEventListenerIpcProxy;
};

inline const bool gServiceEventListenerIpcMarshaler = ipcMarshalerFlag<ServiceEventListenerIpc>();
