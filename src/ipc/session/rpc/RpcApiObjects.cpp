/*
 * Turns calls on the remotable rpc interfaces into calls on the comm process's manager and
 * adaptors. Control starts at CRpcManagerService: getRpcNeighbor gives the neighbour object, which
 * in turn gives client and service objects, made on demand and kept under their owner's mutex. A
 * kept object is reused while the adaptor behind it is the same and replaced when it differs.
 * Callbacks run the other way, from an adaptor through a bridge to the remote handler or listener.
 * The adaptors hold bridges weakly, so the bridge lists and handler_ must keep them alive.
 */
#include "ipc/session/rpc/RpcApiObjects.h"


namespace comm::rpcapi {

namespace sr = ::comm::session::rpc;

namespace {

// Adapts an adaptor getter that returns a plain value to the remotable form, which needs an out
// parameter and a result. The result is eNoError whatever the value.
ZTResult answer(int32_t value, int32_t& out) {
  out = value;
  return ZTError::eNoError;
}

}  // namespace

ZTResult RpcClientObject::getId(int32_t& id) { return answer(client_->getId(), id); }
ZTResult RpcClientObject::getNeighborId(int32_t& id) { return answer(client_->getNeighborId(), id); }
ZTResult RpcClientObject::getState(int32_t& state) { return answer(client_->getState(), state); }
ZTResult RpcClientObject::invoke(const std::shared_ptr<RpcRequest>& request, std::shared_ptr<RpcResponse>& response) {
  return client_->invoke(request, response);
}
ZTResult RpcClientObject::cancel() { return client_->cancel(); }

// A service listener as the service adaptor hears it.
class RpcServiceObject::Bridge final : public sr::IServiceEventListener {
 public:
  explicit Bridge(const std::shared_ptr<rpcapi::IServiceEventListener>& listener) : listener_(listener), key_(listener.get()) {}
  void handleNameChange(int32_t neighbourId, const ZTString& name) override {
    if (const auto listener = listener_.lock()) listener->handleNameChange(neighbourId, name);
  }
  // The address alone does not identify a listener: a new one may be allocated where a dead one
  // was. The expired check keeps the dead one's bridge from being taken for the new one's.
  bool serves(const rpcapi::IServiceEventListener* listener) const { return key_ == listener && !listener_.expired(); }
  bool expired() const { return listener_.expired(); }

 private:
  std::weak_ptr<rpcapi::IServiceEventListener> listener_;
  // Only compared, never dereferenced, so it may outlive the listener.
  const rpcapi::IServiceEventListener* key_;
};

ZTResult RpcServiceObject::getName(ZTString& name) {
  name = service_->getName();
  return ZTError::eNoError;
}
ZTResult RpcServiceObject::getNeighborId(int32_t& id) { return answer(service_->getNeighborId(), id); }
ZTResult RpcServiceObject::getState(int32_t& state) { return answer(service_->getState(), state); }

ZTResult RpcServiceObject::registerListener(const std::shared_ptr<IServiceEventListener>& listener) {
  // An empty listener goes to the adaptor as null, so that the adaptor decides the result. A
  // bridge made for it would be a non-null pointer and hide that it is empty.
  if (!listener) return service_->registerListener(nullptr);
  return service_->registerListener(bridges_.acquire(listener));
}

ZTResult RpcServiceObject::unregisterListener(const std::shared_ptr<IServiceEventListener>& listener) {
  // The bridge leaves the list here, but the temporary returned by release keeps it alive until
  // the adaptor's call returns. A listener that was never registered reaches the adaptor as null.
  return service_->unregisterListener(bridges_.release(listener));
}

// The remote handler as the service adaptor calls it; the adaptor holds it weakly, the neighbour
// object for as long as the service lives.
class RpcNeighborObject::HandlerBridge final : public sr::IServiceHandler {
 public:
  // The handler must not be null, because handleRequest calls it unchecked; createService makes a
  // bridge only for a non-empty handler.
  explicit HandlerBridge(std::shared_ptr<rpcapi::IServiceHandler> handler) : handler_(std::move(handler)) {}
  ZTResult handleRequest(const sr::RpcCallRequest& request, std::shared_ptr<sr::RpcCallResponse>& response) override {
    // The adaptor lends the request by reference while the remote interface takes a shared
    // pointer, so the request is copied into an object of its own. The handler's response and
    // result go back as they are.
    return handler_->handleRequest(std::make_shared<sr::RpcCallRequest>(request), response);
  }

 private:
  std::shared_ptr<rpcapi::IServiceHandler> handler_;
};

class RpcNeighborObject::ListenerBridge final : public sr::IRpcNeighborListener {
 public:
  explicit ListenerBridge(const std::shared_ptr<IConnectionListener>& listener)
      : listener_(listener), key_(listener.get()) {}
  ZTResult connectionStatusEvent(int32_t neighbourId, int32_t status, const ZTResult& result) override {
    const auto listener = listener_.lock();
    // A status change for a listener that has gone counts as delivered, so the neighbour sees no
    // error from it.
    return listener ? listener->handleConnectionStatus(neighbourId, status, result) : ZTResult(ZTError::eNoError);
  }
  bool serves(const IConnectionListener* listener) const { return key_ == listener && !listener_.expired(); }
  bool expired() const { return listener_.expired(); }

 private:
  std::weak_ptr<IConnectionListener> listener_;
  const IConnectionListener* key_;
};

RpcNeighborObject::RpcNeighborObject(std::shared_ptr<sr::NeighborAdaptor> neighbor) : neighbor_(std::move(neighbor)) {}
RpcNeighborObject::~RpcNeighborObject() = default;

ZTResult RpcNeighborObject::getId(int32_t& id) { return answer(neighbor_->getId(), id); }
ZTResult RpcNeighborObject::getState(int32_t& state) { return answer(neighbor_->getState(), state); }
ZTResult RpcNeighborObject::getCurrentStatus(int32_t& status) { return answer(neighbor_->getCurrentStatus(), status); }
ZTResult RpcNeighborObject::getStableStatus(int32_t& status) { return answer(neighbor_->getStableStatus(), status); }
ZTResult RpcNeighborObject::connect() { return neighbor_->connect(); }
ZTResult RpcNeighborObject::disconnect() { return neighbor_->disconnect(); }
ZTResult RpcNeighborObject::numClients(int32_t& count) {
  return answer(static_cast<int32_t>(neighbor_->numClients()), count);
}

// Gives the one object for a client adaptor, or null for a null adaptor. If client 7 is removed
// and id 7 later belongs to another adaptor, the pointers differ and the entry is replaced. The
// comparison is reliable because the entry's object owns its adaptor, whose address cannot be
// reused meanwhile.
std::shared_ptr<IRpcClient> RpcNeighborObject::clientObject(const std::shared_ptr<sr::ClientAdaptor>& adaptor) {
  if (!adaptor) return nullptr;
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  std::shared_ptr<RpcClientObject>& entry = clients_[adaptor->getId()];
  if (!entry || entry->adaptor() != adaptor) entry = std::make_shared<RpcClientObject>(adaptor);
  return entry;
}

ZTResult RpcNeighborObject::getClient(int32_t clientId, std::shared_ptr<IRpcClient>& client) {
  std::shared_ptr<sr::ClientAdaptor> adaptor;
  const ZTResult r = neighbor_->getClient(clientId, adaptor);
  // Runs on failure too: an adaptor left null clears the caller's pointer.
  client = clientObject(adaptor);
  return r;
}

ZTResult RpcNeighborObject::createClient(std::shared_ptr<IRpcClient>& client) {
  std::shared_ptr<sr::ClientAdaptor> adaptor;
  const ZTResult r = neighbor_->createClient(adaptor);
  client = clientObject(adaptor);
  return r;
}

ZTResult RpcNeighborObject::removeClient(int32_t clientId) {
  const ZTResult r = neighbor_->removeClient(clientId);
  // Declared before the guard, so it is destroyed after the mutex is released; the client object's
  // destructor then never runs under the lock through this reference.
  std::shared_ptr<RpcClientObject> gone;
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (const auto found = clients_.find(clientId); found != clients_.end()) {
    gone = std::move(found->second);
    clients_.erase(found);
  }
  return r;
}

ZTResult RpcNeighborObject::hasService() { return neighbor_->hasService() ? ZTStatus::eYes : ZTStatus::eNo; }

std::shared_ptr<IRpcService> RpcNeighborObject::serviceObject(const std::shared_ptr<sr::ServiceAdaptor>& adaptor) {
  if (!adaptor) return nullptr;
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  // A single slot is enough, since the neighbour has one service at a time. Replacing the object
  // also drops this reference to the listener bridges it keeps.
  if (!service_ || service_->adaptor() != adaptor) service_ = std::make_shared<RpcServiceObject>(adaptor);
  return service_;
}

ZTResult RpcNeighborObject::getService(std::shared_ptr<IRpcService>& service) {
  std::shared_ptr<sr::ServiceAdaptor> adaptor;
  const ZTResult r = neighbor_->getService(adaptor);
  service = serviceObject(adaptor);
  return r;
}

ZTResult RpcNeighborObject::createService(const std::shared_ptr<IServiceHandler>& handler,
                                          std::shared_ptr<IRpcService>& service) {
  // The local pointer keeps the bridge alive during createService, before handler_ takes it over.
  auto bridge = handler ? std::make_shared<HandlerBridge>(handler) : nullptr;
  std::shared_ptr<sr::ServiceAdaptor> adaptor;
  const ZTResult r = neighbor_->createService(bridge, adaptor);
  // On an error handler_ stays as it was, so a service that already exists keeps its handler. The
  // inner scope ends the lock before serviceObject, which takes the same mutex itself.
  if (!r.isError()) {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    handler_ = std::move(bridge);
  }
  service = serviceObject(adaptor);
  return r;
}

ZTResult RpcNeighborObject::removeService() {
  const ZTResult r = neighbor_->removeService();
  // Both locals come before the guard and so are released after the mutex. Dropping the bridge may
  // drop the last reference to the remote handler, which should not happen under the lock.
  std::shared_ptr<HandlerBridge> handler;
  std::shared_ptr<RpcServiceObject> service;
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  handler = std::move(handler_);
  service = std::move(service_);
  return r;
}

ZTResult RpcNeighborObject::registerListener(const std::shared_ptr<IConnectionListener>& listener) {
  if (!listener) return neighbor_->registerListener(nullptr);
  // Registering the same live listener twice hands the neighbour the same bridge, as acquire finds
  // it by address.
  return neighbor_->registerListener(listeners_.acquire(listener));
}

ZTResult RpcNeighborObject::unregisterListener(const std::shared_ptr<IConnectionListener>& listener) {
  return neighbor_->unregisterListener(listeners_.release(listener));
}

ZTResult CRpcManagerService::configure(const ZTString& ips, const ZTString& ports, const ZTString& dnsNames,
                                       int32_t mode, int32_t timeoutMs, bool force) {
  return manager_->configure(ips, ports, dnsNames, mode, timeoutMs, force);
}

ZTResult CRpcManagerService::getRpcNeighbor(std::shared_ptr<IRpcNeighbor>& neighbor) {
  // Cleared first, so the caller gets null on an error or when the manager gives no adaptor.
  neighbor.reset();
  std::shared_ptr<sr::NeighborAdaptor> adaptor;
  const ZTResult r = manager_->getRpcNeighbor(adaptor);
  if (r.isError() || !adaptor) return r;
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  // Keeping the object matters beyond its identity: it owns the client objects, the handler bridge
  // and the connection listener bridges of this neighbour.
  if (!neighbor_ || neighbor_->adaptor() != adaptor) neighbor_ = std::make_shared<RpcNeighborObject>(adaptor);
  neighbor = neighbor_;
  return r;
}

ZTResult CRpcManagerService::shutdown() {
  const ZTResult r = manager_->shutdown();
  // Outlives the guard, so the neighbour object and what it owns are torn down outside the mutex.
  std::shared_ptr<RpcNeighborObject> gone;
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  gone = std::move(neighbor_);
  return r;
}

ZTResult CRpcManagerService::doRpc(int32_t context, const ZTString& service, const ZTString& method,
                                   const ZTContainer& params, const ZTMemBlockPtr& binary, int32_t timeoutMs,
                                   int32_t option1, int32_t option2, ZTContainer& result,
                                   ZTMemBlockPtr& binaryResult) {
  // The manager fills a block passed by reference, so one is made beforehand. The caller therefore
  // gets a non-null binaryResult even when the call fails.
  auto reply = std::make_shared<ZTMemBlock>();
  // The options cross as int32_t but the manager takes a byte: only the low eight bits survive, so
  // 257 arrives as 1.
  const ZTResult r = manager_->doRpc(context, service, method, params, binary, timeoutMs, static_cast<uint8_t>(option1),
                                     static_cast<uint8_t>(option2), result, *reply);
  binaryResult = std::move(reply);
  return r;
}

ZTResult CRpcManagerService::doRpc(int32_t context, const ZTString& service, const ZTString& method,
                                   const ZTContainer& params, int32_t timeoutMs, int32_t option1, int32_t option2,
                                   ZTContainer& result, ZTMemBlockPtr& binaryResult) {
  // The null stands for a call without binary input; the longer overload does the rest.
  return doRpc(context, service, method, params, nullptr, timeoutMs, option1, option2, result, binaryResult);
}

ZTResult CRpcManagerService::getCurrentStatus(int32_t& status) { return manager_->getCurrentStatus(status); }
ZTResult CRpcManagerService::getStableStatus(int32_t& status) { return manager_->getStableStatus(status); }
ZTResult CRpcManagerService::newRdlContext(int32_t context, bool persistent, const ZTString& suffix) {
  return manager_->newRdlContext(context, persistent, suffix);
}
ZTResult CRpcManagerService::deleteRdlContext(int32_t context) { return manager_->deleteRdlContext(context); }
ZTResult CRpcManagerService::setRdlContextSuffix(int32_t context, const ZTString& suffix) {
  return manager_->setRdlContextSuffix(context, suffix);
}

}  // namespace comm::rpcapi
