// The RpcNeighbor binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/rpc/RpcNeighborIpc.h"

// Each proxy method forwards its arguments unchanged to call<N>, where N is the operation's
// zero-based place in RpcNeighborIpc::kOps, and returns the result it gets. The four reads at
// places 0 to 3 share one signature, so a wrong number among them would still compile and fetch
// another value.
TVQ_IPC_BINDING_INSTANTIATE(RpcNeighborIpc);

ZTResult CRpcNeighborIpcProxy::getId(int32_t& id) { return call<0>(id); }

ZTResult CRpcNeighborIpcProxy::getState(int32_t& state) { return call<1>(state); }

ZTResult CRpcNeighborIpcProxy::getCurrentStatus(int32_t& status) { return call<2>(status); }

ZTResult CRpcNeighborIpcProxy::getStableStatus(int32_t& status) { return call<3>(status); }

ZTResult CRpcNeighborIpcProxy::connect() { return call<4>(); }

ZTResult CRpcNeighborIpcProxy::disconnect() { return call<5>(); }

ZTResult CRpcNeighborIpcProxy::numClients(int32_t& count) { return call<6>(count); }

ZTResult CRpcNeighborIpcProxy::getClient(int32_t clientId, Client& client) { return call<7>(clientId, client); }

ZTResult CRpcNeighborIpcProxy::createClient(Client& client) { return call<8>(client); }

ZTResult CRpcNeighborIpcProxy::removeClient(int32_t clientId) { return call<9>(clientId); }

ZTResult CRpcNeighborIpcProxy::hasService() { return call<10>(); }

ZTResult CRpcNeighborIpcProxy::getService(Service& service) { return call<11>(service); }

ZTResult CRpcNeighborIpcProxy::createService(const Handler& handler, Service& service) {
  return call<12>(handler, service);
}

ZTResult CRpcNeighborIpcProxy::removeService() { return call<13>(); }

// Place 14 is the entry marked IpcKeep::eRetain and place 15 the one marked eRelease. Both take
// the same argument, so the compiler would not notice the numbers being swapped.
ZTResult CRpcNeighborIpcProxy::registerListener(const Listener& listener) { return call<14>(listener); }

ZTResult CRpcNeighborIpcProxy::unregisterListener(const Listener& listener) { return call<15>(listener); }
