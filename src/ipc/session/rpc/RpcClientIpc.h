// The rpc client across processes. invoke holds a serving thread of the client's process until
// the response, the request's time-out or a cancel, which arrives on another serving thread. The
// time-out travels inside the request.
#pragma once

#include "ipc/core/IpcBinding.h"
#include "ipc/session/rpc/RpcApi.h"
#include "ipc/session/rpc/RpcRecordIpc.h"

struct RpcClientIpc {
  using Interface = comm::rpcapi::IRpcClient;
  static constexpr const char16_t* kName = u"IRpcClient";
  static constexpr const char* kComName = "ICommRpcapiRpcClientIpcAdapter";
  // {3C7E0B14-5B2D-4E61-9A0F-1D2C3B4A5E01}
  static constexpr pal::GUID kComIid = {0x3C7E0B14, 0x5B2D, 0x4E61, {0x9A, 0x0F, 0x1D, 0x2C, 0x3B, 0x4A, 0x5E, 0x01}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps =
      std::make_tuple(ipcOp<&Interface::getId>(u"getId"), ipcOp<&Interface::getNeighborId>(u"getNeighborId"),
                      ipcOp<&Interface::getState>(u"getState"), ipcOp<&Interface::invoke>(u"invoke"),
                      ipcOp<&Interface::cancel>(u"cancel"));
};
TVQ_IPC_BINDING_EXTERN(RpcClientIpc);

using ICommRpcapiRpcClientIpcAdapter = IpcComInterface<RpcClientIpc>;
using CRpcClientIpcAdapter = CIpcAdapter<RpcClientIpc>;

class CRpcClientIpcProxy final : public CIpcProxy<RpcClientIpc> {
 public:
  ZTResult getId(int32_t& id) override;
  ZTResult getNeighborId(int32_t& id) override;
  ZTResult getState(int32_t& state) override;
  ZTResult invoke(const std::shared_ptr<comm::rpcapi::RpcRequest>& request,
                  std::shared_ptr<comm::rpcapi::RpcResponse>& response) override;
  ZTResult cancel() override;
};

template <>
struct IpcBindingOf<comm::rpcapi::IRpcClient> {
  using Desc = RpcClientIpc;
  using Proxy = CRpcClientIpcProxy;
};

inline const bool gRpcClientIpcMarshaler = ipcMarshalerFlag<RpcClientIpc>();
