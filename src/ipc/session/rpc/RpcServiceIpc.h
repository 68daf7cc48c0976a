// The rpc service across processes. A listener registered through it is kept alive in the
// service's process (the service holds its listeners weakly) from each successful registration to
// its unregistration: registering one listener twice keeps two entries, and an unregistration
// with no entry left answers 12502.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "ipc/session/rpc/RpcApi.h"
#include "ipc/session/rpc/ServiceEventListenerIpc.h"

struct RpcServiceIpc {
  using Interface = comm::rpcapi::IRpcService;
  static constexpr const char16_t* kName = u"IRpcService";
  static constexpr const char* kComName = "ICommRpcapiRpcServiceIpcAdapter";
  // {3C7E0B13-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B13, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&Interface::getName>(u"getName"), ipcOp<&Interface::getNeighborId>(u"getNeighborId"),
                      ipcOp<&Interface::getState>(u"getState"),
                      ipcOp<&Interface::registerListener>(u"registerListener", IpcKeep::eRetain),
                      ipcOp<&Interface::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(RpcServiceIpc);

using ICommRpcapiRpcServiceIpcAdapter = IpcComInterface<RpcServiceIpc>;
using CRpcServiceIpcAdapter = CIpcAdapter<RpcServiceIpc>;

class CRpcServiceIpcProxy final : public CIpcProxy<RpcServiceIpc> {
 public:
  using Listener = std::shared_ptr<comm::rpcapi::IServiceEventListener>;
  ZTResult getName(ZTString& name) override;
  ZTResult getNeighborId(int32_t& id) override;
  ZTResult getState(int32_t& state) override;
  ZTResult registerListener(const Listener& listener) override;
  ZTResult unregisterListener(const Listener& listener) override;
};

template <>
struct IpcBindingOf<comm::rpcapi::IRpcService> {
  using Desc = RpcServiceIpc;
  using Proxy = CRpcServiceIpcProxy;
};

inline const bool gRpcServiceIpcMarshaler = ipcMarshalerFlag<RpcServiceIpc>();
