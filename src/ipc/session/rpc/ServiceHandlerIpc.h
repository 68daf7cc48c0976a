// The service handler across processes: the comm process's rpc service calls the proxy for each
// request that arrives; the handler's process serves its handler through the adapter. The
// request and the response cross in their own stream forms.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "ipc/session/rpc/RpcApi.h"
#include "ipc/session/rpc/RpcRecordIpc.h"

struct ServiceHandlerIpc {
  using Interface = comm::rpcapi::IServiceHandler;
  static constexpr const char16_t* kName = u"IServiceHandler";
  static constexpr const char* kComName = "ICommRpcapiServiceHandlerIpcAdapter";
  // {3C7E0B10-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B10, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = std::make_tuple(ipcOp<&Interface::handleRequest>(u"handleRequest"));
};
TVQ_IPC_BINDING_EXTERN(ServiceHandlerIpc);

using ICommRpcapiServiceHandlerIpcAdapter = IpcComInterface<ServiceHandlerIpc>;
using CServiceHandlerIpcAdapter = CIpcAdapter<ServiceHandlerIpc>;

class CServiceHandlerIpcProxy final : public CIpcProxy<ServiceHandlerIpc> {
 public:
  ZTResult handleRequest(const std::shared_ptr<comm::rpcapi::RpcRequest>& request,
                         std::shared_ptr<comm::rpcapi::RpcResponse>& response) override;
};

template <>
struct IpcBindingOf<comm::rpcapi::IServiceHandler> {
  using Desc = ServiceHandlerIpc;
  using Proxy = CServiceHandlerIpcProxy;
};

inline const bool gServiceHandlerIpcMarshaler = ipcMarshalerFlag<ServiceHandlerIpc>();
