// The ServiceHandler binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/rpc/ServiceHandlerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(ServiceHandlerIpc);

ZTResult CServiceHandlerIpcProxy::handleRequest(const std::shared_ptr<comm::rpcapi::RpcRequest>& request,
                                                std::shared_ptr<comm::rpcapi::RpcResponse>& response) {
  return call<0>(request, response);
}
