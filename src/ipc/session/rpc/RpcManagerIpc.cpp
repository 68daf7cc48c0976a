// The RpcManager binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/rpc/RpcManagerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(RpcManagerIpc);
// The factories are given the proxy class too; the client and listener bindings instantiate no
// factories.
TVQ_IPC_FACTORIES_INSTANTIATE(RpcManagerIpc, CRpcManagerIpcProxy);

// The template argument of call selects the operation by number, 0 to 9 here, and has to agree
// with the binding's operation order.
ZTResult CRpcManagerIpcProxy::configure(const ZTString& ips, const ZTString& ports, const ZTString& dnsNames,
                                        int32_t mode, int32_t timeoutMs, bool force) {
  return call<0>(ips, ports, dnsNames, mode, timeoutMs, force);
}

// The serving CRpcManagerService answers with the same neighbour object while its adaptor is
// unchanged.
ZTResult CRpcManagerIpcProxy::getRpcNeighbor(std::shared_ptr<comm::rpcapi::IRpcNeighbor>& neighbor) {
  return call<1>(neighbor);
}

ZTResult CRpcManagerIpcProxy::shutdown() { return call<2>(); }

// The overloads are separate operations: 3 carries no binary input, and the serving side adds a
// null one before joining the path of operation 4.
ZTResult CRpcManagerIpcProxy::doRpc(int32_t context, const ZTString& service, const ZTString& method,
                                    const ZTContainer& params, int32_t timeoutMs, int32_t option1, int32_t option2,
                                    ZTContainer& result, ZTMemBlockPtr& binaryResult) {
  return call<3>(context, service, method, params, timeoutMs, option1, option2, result, binaryResult);
}

// Operation 4 has binary between params and timeoutMs, ten arguments against nine, so the two
// numbers cannot be exchanged.
ZTResult CRpcManagerIpcProxy::doRpc(int32_t context, const ZTString& service, const ZTString& method,
                                    const ZTContainer& params, const ZTMemBlockPtr& binary, int32_t timeoutMs,
                                    int32_t option1, int32_t option2, ZTContainer& result,
                                    ZTMemBlockPtr& binaryResult) {
  return call<4>(context, service, method, params, binary, timeoutMs, option1, option2, result, binaryResult);
}

ZTResult CRpcManagerIpcProxy::getCurrentStatus(int32_t& status) { return call<5>(status); }

ZTResult CRpcManagerIpcProxy::getStableStatus(int32_t& status) { return call<6>(status); }

ZTResult CRpcManagerIpcProxy::newRdlContext(int32_t context, bool persistent, const ZTString& suffix) {
  return call<7>(context, persistent, suffix);
}

ZTResult CRpcManagerIpcProxy::deleteRdlContext(int32_t context) { return call<8>(context); }

ZTResult CRpcManagerIpcProxy::setRdlContextSuffix(int32_t context, const ZTString& suffix) {
  return call<9>(context, suffix);
}
