// The RpcClient binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/rpc/RpcClientIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(RpcClientIpc);

// The number given to call is the operation's position in RpcClientIpc::kOps, from 0 for getId to
// 4 for cancel. Reordering that tuple means renumbering these calls.
ZTResult CRpcClientIpcProxy::getId(int32_t& id) { return call<0>(id); }

ZTResult CRpcClientIpcProxy::getNeighborId(int32_t& id) { return call<1>(id); }

ZTResult CRpcClientIpcProxy::getState(int32_t& state) { return call<2>(state); }

ZTResult CRpcClientIpcProxy::invoke(const std::shared_ptr<comm::rpcapi::RpcRequest>& request,
                                    std::shared_ptr<comm::rpcapi::RpcResponse>& response) {
  return call<3>(request, response);
}

ZTResult CRpcClientIpcProxy::cancel() { return call<4>(); }
