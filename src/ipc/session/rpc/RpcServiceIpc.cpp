// The RpcService binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/rpc/RpcServiceIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(RpcServiceIpc);

ZTResult CRpcServiceIpcProxy::getName(ZTString& name) { return call<0>(name); }

ZTResult CRpcServiceIpcProxy::getNeighborId(int32_t& id) { return call<1>(id); }

ZTResult CRpcServiceIpcProxy::getState(int32_t& state) { return call<2>(state); }

ZTResult CRpcServiceIpcProxy::registerListener(const Listener& listener) { return call<3>(listener); }

ZTResult CRpcServiceIpcProxy::unregisterListener(const Listener& listener) { return call<4>(listener); }
