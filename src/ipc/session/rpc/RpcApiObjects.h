// The comm process's rpc objects as remotable objects: the RPC manager (CRpcManagerService), the
// gateway link's neighbour and its clients and service over the rpc adaptors. Each adaptor has one
// object while it lives, so that asking twice for the same client or neighbour gives the same
// object ids and the asking process finds its proxy again.
//
// Callbacks from other processes reach the adaptors through bridges: the adaptors hold their
// listeners and handler weakly, so each object keeps the bridges of what was registered with it
// (a connection or service listener until it is unregistered, the handler while its service
// lives), and a bridge holds the remote object weakly (listeners, kept alive by the live manager)
// or strongly (the handler).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ipc/session/rpc/RpcApi.h"
#include "ipc/session/rpc/RpcManagerIpc.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "session/rpc/RpcAdaptors.h"
#include "session/rpc/RpcManager.h"

namespace comm::rpcapi {

// The bridges of the listeners registered with one object, one per listener while it lives.
// Bridge is made from a shared pointer to the listener, holds it weakly, and answers serves and
// expired.
template <class Bridge, class Listener>
class BridgeList {
 public:
  // The listener's bridge, made when it has none; bridges of listeners gone are dropped.
  std::shared_ptr<Bridge> acquire(const std::shared_ptr<Listener>& listener) {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    std::erase_if(bridges_, [](const std::shared_ptr<Bridge>& b) { return b->expired(); });
    for (const auto& b : bridges_)
      if (b->serves(listener.get())) return b;
    bridges_.push_back(std::make_shared<Bridge>(listener));
    return bridges_.back();
  }
  // Takes the listener's bridge out of the list; null when it has none.
  std::shared_ptr<Bridge> release(const std::shared_ptr<Listener>& listener) {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    for (auto at = bridges_.begin(); at != bridges_.end(); ++at) {
      if (!(*at)->serves(listener.get())) continue;
      std::shared_ptr<Bridge> found = std::move(*at);
      bridges_.erase(at);
      return found;
    }
    return nullptr;
  }

 private:
  ZTCriticalSection mutex_;
  std::vector<std::shared_ptr<Bridge>> bridges_;
};

class RpcClientObject final : public CRemotableObject<IRpcClient> {
 public:
  explicit RpcClientObject(std::shared_ptr<session::rpc::ClientAdaptor> client) : client_(std::move(client)) {}
  ZTResult getId(int32_t& id) override;
  ZTResult getNeighborId(int32_t& id) override;
  ZTResult getState(int32_t& state) override;
  ZTResult invoke(const std::shared_ptr<RpcRequest>& request, std::shared_ptr<RpcResponse>& response) override;
  ZTResult cancel() override;
  const std::shared_ptr<session::rpc::ClientAdaptor>& adaptor() const { return client_; }

 private:
  std::shared_ptr<session::rpc::ClientAdaptor> client_;
};

class RpcServiceObject final : public CRemotableObject<IRpcService> {
 public:
  explicit RpcServiceObject(std::shared_ptr<session::rpc::ServiceAdaptor> service) : service_(std::move(service)) {}
  ZTResult getName(ZTString& name) override;
  ZTResult getNeighborId(int32_t& id) override;
  ZTResult getState(int32_t& state) override;
  ZTResult registerListener(const std::shared_ptr<IServiceEventListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IServiceEventListener>& listener) override;
  const std::shared_ptr<session::rpc::ServiceAdaptor>& adaptor() const { return service_; }

 private:
  class Bridge;
  std::shared_ptr<session::rpc::ServiceAdaptor> service_;
  BridgeList<Bridge, IServiceEventListener> bridges_;
};

class RpcNeighborObject final : public CRemotableObject<IRpcNeighbor> {
 public:
  explicit RpcNeighborObject(std::shared_ptr<session::rpc::NeighborAdaptor> neighbor);
  ~RpcNeighborObject() override;
  ZTResult getId(int32_t& id) override;
  ZTResult getState(int32_t& state) override;
  ZTResult getCurrentStatus(int32_t& status) override;
  ZTResult getStableStatus(int32_t& status) override;
  ZTResult connect() override;
  ZTResult disconnect() override;
  ZTResult numClients(int32_t& count) override;
  ZTResult getClient(int32_t clientId, std::shared_ptr<IRpcClient>& client) override;
  ZTResult createClient(std::shared_ptr<IRpcClient>& client) override;
  ZTResult removeClient(int32_t clientId) override;
  ZTResult hasService() override;
  ZTResult getService(std::shared_ptr<IRpcService>& service) override;
  ZTResult createService(const std::shared_ptr<IServiceHandler>& handler, std::shared_ptr<IRpcService>& service) override;
  ZTResult removeService() override;
  ZTResult registerListener(const std::shared_ptr<IConnectionListener>& listener) override;
  ZTResult unregisterListener(const std::shared_ptr<IConnectionListener>& listener) override;
  const std::shared_ptr<session::rpc::NeighborAdaptor>& adaptor() const { return neighbor_; }

 private:
  class HandlerBridge;
  class ListenerBridge;
  std::shared_ptr<IRpcClient> clientObject(const std::shared_ptr<session::rpc::ClientAdaptor>& adaptor);
  std::shared_ptr<IRpcService> serviceObject(const std::shared_ptr<session::rpc::ServiceAdaptor>& adaptor);

  std::shared_ptr<session::rpc::NeighborAdaptor> neighbor_;
  ZTCriticalSection mutex_;
  std::map<int32_t, std::shared_ptr<RpcClientObject>> clients_;
  std::shared_ptr<RpcServiceObject> service_;
  std::shared_ptr<HandlerBridge> handler_;
  BridgeList<ListenerBridge, IConnectionListener> listeners_;
};

// IRpcManager over the comm process's RpcManager.
class CRpcManagerService final : public IRpcManager {
 public:
  explicit CRpcManagerService(std::shared_ptr<session::rpc::RpcManager> manager) : manager_(std::move(manager)) {}
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult configure(const ZTString& ips, const ZTString& ports, const ZTString& dnsNames, int32_t mode,
                     int32_t timeoutMs, bool force) override;
  ZTResult getRpcNeighbor(std::shared_ptr<IRpcNeighbor>& neighbor) override;
  ZTResult shutdown() override;
  ZTResult doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 const ZTMemBlockPtr& binary, int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& result,
                 ZTMemBlockPtr& binaryResult) override;
  ZTResult doRpc(int32_t context, const ZTString& service, const ZTString& method, const ZTContainer& params,
                 int32_t timeoutMs, int32_t option1, int32_t option2, ZTContainer& result,
                 ZTMemBlockPtr& binaryResult) override;
  ZTResult getCurrentStatus(int32_t& status) override;
  ZTResult getStableStatus(int32_t& status) override;
  ZTResult newRdlContext(int32_t context, bool persistent, const ZTString& suffix) override;
  ZTResult deleteRdlContext(int32_t context) override;
  ZTResult setRdlContextSuffix(int32_t context, const ZTString& suffix) override;

 private:
  std::shared_ptr<session::rpc::RpcManager> manager_;
  ZTCriticalSection mutex_;
  std::shared_ptr<RpcNeighborObject> neighbor_;
};

}  // namespace comm::rpcapi
