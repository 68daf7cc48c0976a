#include "session/rpc/RpcAdaptors.h"

#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::rpc {

namespace {

uint32_t blockSize(const std::shared_ptr<ZTMemBlock>& block) { return block ? block->size() : 0; }

template <class T>
std::vector<std::shared_ptr<T>> liveListeners(ZTCriticalSection& lock, const std::vector<std::weak_ptr<T>>& list) {
  ZTGuard<ZTCriticalSection> guard(&lock);
  std::vector<std::shared_ptr<T>> live;
  for (const auto& entry : list)
    if (auto object = entry.lock()) live.push_back(std::move(object));
  return live;
}

}  // namespace

ZTResult checkSizeLimits(uint32_t size, const logging::ILogPrefix& tag, const ZTString& service, const ZTString& method,
                         bool response) {
  if (size > kHardSizeLimit) {
    logging::logLevel(ZTLogLevel::eError, tag,
                      response ? u"_checkLimits: dropping response to request %s:%s with size %d over the hard-limit %d"
                               : u"_checkLimits: dropping request %s:%s with size %d over the hard-limit %d",
                      service.c_str(), method.c_str(), static_cast<int32_t>(size),
                      static_cast<int32_t>(kHardSizeLimit));
    return ZTError::eTooMany;
  }
  if (size > kSoftSizeLimit)
    logging::logLevel(ZTLogLevel::eWarning, tag,
                      response ? u"_checkLimits: response to request %s:%s with size %d is over soft-limit %d"
                               : u"_checkLimits: request %s:%s with size %d is over soft-limit %d",
                      service.c_str(), method.c_str(), static_cast<int32_t>(size),
                      static_cast<int32_t>(kSoftSizeLimit));
  return ZTError::eNoError;
}

// ---- ClientAdaptor

ClientAdaptor::ClientAdaptor(int32_t clientId, int32_t neighbourId, std::shared_ptr<IAgentGate> gate)
    : clientId_(clientId),
      neighbourId_(neighbourId),
      gate_(std::move(gate)),
      tag_(ZTString::formatFromString(u"Session %I64d rpcapi::ClientAdaptor(%d:%d)::",
                                      gate_ ? gate_->getSessionId() : int64_t{-1}, neighbourId, clientId)) {}

ZTResult ClientAdaptor::init() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != eCreated) return ZTError::ePreconditionFailed;
  if (!gate_) return ZTError::eNullPointer;
  state_ = eReady;
  return ZTError::eNoError;
}

int32_t ClientAdaptor::getState() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  return state_;
}

ZTResult ClientAdaptor::invoke(const std::shared_ptr<RpcCallRequest>& request,
                               std::shared_ptr<RpcCallResponse>& response) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != eReady) return ZTError::ePreconditionFailed;
  if (!request) return ZTError::eNullPointer;
  ZTResult result = checkSizeLimits(blockSize(request->body()) + blockSize(request->binary()), tag_, request->service(),
                                    request->procedure(), false);
  if (result.isError()) return result;
  response.reset();
  slot_.reset();
  reason_ = ePending;
  result = gate_->postRequest(shared_from_this(), request);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"invoke: failed to post new request %s:%s",
                       request->service().c_str(), request->procedure().c_str());
    return result;
  }
  state_ = eWaiting;
  ZTResultCode waited = ZTError::eNoError;
  if (reason_ == ePending) {
    const int64_t ms = int64_t{request->timeout() > 0 ? request->timeout() : 0} * 1000;
    waited = condition_.wait(mutex_, static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX)));
    if (waited == ZTError::eTimeout && reason_ == ePending) reason_ = eTimedOut;
  }
  switch (reason_) {
    case eDelivered:
      response = slot_;
      result = !slot_                                     ? ZTResult(ZTError::eUnexpected)
               : inRpcSuccessDomain(slot_->errorStatus()) ? ZTResult(ZTError::eNoError)
                                                          : slot_->errorStatus();
      break;
    case eTimedOut: result = ZTError::eTimeout; break;
    case eCancelled: result = ZTError::eUserCanceled; break;
    case eEnded: result = ZTError::eEnd; break;
    default:
      result = ZTError::eUnexpected;
      logging::logLevel(ZTLogLevel::eError, tag_,
                        u"invoke: encountered an unexpected error while waiting for response to %s:%s",
                        request->service().c_str(), request->procedure().c_str());
  }
  if (gate_) gate_->cancelRequest(neighbourId_, clientId_);
  if (state_ == eWaiting) state_ = eReady;
  slot_.reset();
  return result;
}

void ClientAdaptor::endWaitLocked(Reason reason) {
  if (state_ != eWaiting || reason_ != ePending) return;
  if (gate_) gate_->cancelRequest(neighbourId_, clientId_);
  reason_ = reason;
  slot_.reset();
  condition_.signal();
}

void ClientAdaptor::endWait(Reason reason) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  endWaitLocked(reason);
}

ZTResult ClientAdaptor::cancel() {
  endWait(eCancelled);
  return ZTError::eNoError;
}

void ClientAdaptor::markDead() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  endWaitLocked(eEnded);
  if (state_ < eDead) state_ = eDead;
}

ZTResult ClientAdaptor::dissociate() {
  std::shared_ptr<IAgentGate> gate;
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ == eDissociated) return ZTError::eNoError;
    endWaitLocked(eEnded);
    gate = std::move(gate_);
    state_ = eDissociated;
  }
  ZTResult result = gate ? gate->dissociateClient(neighbourId_, clientId_) : ZTResult(ZTError::eNoError);
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, tag_, u"dissociate: failed to teardown cleanly");
  return result;
}

ZTResult ClientAdaptor::deliverResponse(const std::shared_ptr<RpcCallResponse>& response) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != eWaiting || reason_ != ePending) return ZTError::eBadStatus;
  slot_ = response;
  reason_ = eDelivered;
  condition_.signal();
  return ZTError::eNoError;
}

// ---- ServiceAdaptor

ServiceAdaptor::ServiceAdaptor(int32_t neighbourId, std::weak_ptr<IServiceHandler> handler,
                               std::shared_ptr<IAgentGate> gate)
    : neighbourId_(neighbourId),
      handler_(std::move(handler)),
      gate_(std::move(gate)),
      tag_(ZTString::formatFromString(u"Session %I64d rpc::ServiceAdaptor(%d)::",
                                      gate_ ? gate_->getSessionId() : int64_t{-1}, neighbourId)) {}

ZTResult ServiceAdaptor::init() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != 0) return ZTError::ePreconditionFailed;
  if (handler_.expired() || !gate_) return ZTError::eNullPointer;
  ZTResult result = gate_->associateService(shared_from_this());
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"init: failed to register self as a service");
    return result;
  }
  state_ = 1;
  return ZTError::eNoError;
}

int32_t ServiceAdaptor::getState() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  return state_;
}

ZTString ServiceAdaptor::getName() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  return name_;
}

ZTResult ServiceAdaptor::registerListener(const std::shared_ptr<IServiceEventListener>& listener) {
  if (!listener) return ZTError::eNullPointer;
  if (getState() != 1) return ZTError::eBadStatus;
  ZTGuard<ZTCriticalSection> guard(&listenerMutex_);
  pruneListeners(listeners_, listener);
  listeners_.push_back(listener);
  return ZTError::eNoError;
}

ZTResult ServiceAdaptor::unregisterListener(const std::shared_ptr<IServiceEventListener>& listener) {
  ZTGuard<ZTCriticalSection> guard(&listenerMutex_);
  pruneListeners(listeners_, listener);
  return ZTError::eNoError;
}

ZTResult ServiceAdaptor::dissociate() {
  std::shared_ptr<IAgentGate> gate;
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ == 2) return ZTError::eNoError;
    logging::logLevel(ZTLogLevel::eDebug, tag_, u"dissociate: dissociating service");
    state_ = 2;
    handler_.reset();
    gate = gate_;
  }
  {
    ZTGuard<ZTCriticalSection> guard(&listenerMutex_);
    listeners_.clear();
  }
  ZTResult result = gate ? gate->dissociateService(neighbourId_) : ZTResult(ZTError::eNoError);
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, tag_, u"dissociate: failed to teardown cleanly");
  return result;
}

ZTResult ServiceAdaptor::handleRequest(const std::shared_ptr<RpcCallRequest>& request, const RequestRef& ref) {
  std::shared_ptr<IServiceHandler> handler;
  std::shared_ptr<IAgentGate> gate;
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ != 1) return ZTError::ePreconditionFailed;
    handler = handler_.lock();
    gate = gate_;
  }
  if (!handler) return ZTError::eVerifyFailed;
  std::shared_ptr<RpcCallResponse> response;
  ZTResult result = request ? handler->handleRequest(*request, response) : ZTResult(ZTError::eNullPointer);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eWarning, tag_, u"handleRequest: error returned by service handler");
  else if (response && request)
    result = checkSizeLimits(blockSize(response->body()) + blockSize(response->binary()), tag_, request->service(),
                             request->procedure(), true);
  if (!response || result.isError()) {
    const ZTResultCode code = result.isError() ? result.getCode() : ZTError::eNullPointer;
    const ZTResultCode status = code >= 8000 && code <= 8899 ? code : 8102;
    response = std::make_shared<RpcCallResponse>(RpcCallResponse::fromError(ZTResult(status)));
  }
  return gate ? gate->postResponse(response, ref) : ZTResult(ZTError::eNoError);
}

ZTResult ServiceAdaptor::handleNameChange(const ZTString& name) {
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ != 1) return ZTError::eBadStatus;
    if (name_ == name) return ZTError::eInUse;
    name_ = name;
  }
  for (const auto& listener : liveListeners(listenerMutex_, listeners_)) listener->handleNameChange(neighbourId_, name);
  return ZTError::eNoError;
}

// ---- NeighborAdaptor

NeighborAdaptor::NeighborAdaptor(int32_t neighbourId, const MCSDefinition& definition, std::shared_ptr<IAgentGate> gate)
    : neighbourId_(neighbourId),
      definition_(definition),
      gate_(std::move(gate)),
      tag_(ZTString::formatFromString(u"Session %I64d rpc::NeighborAdaptor(%d)::",
                                      gate_ ? gate_->getSessionId() : int64_t{-1}, neighbourId)) {}

ZTResult NeighborAdaptor::init() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != eCreated) return ZTError::ePreconditionFailed;
  if (!gate_) return ZTError::eNullPointer;
  ZTResult result = gate_->associateNeighbor(shared_from_this());
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"init: failed to register self as a neighbor");
    return result;
  }
  state_ = eRegistered;
  return ZTError::eNoError;
}

int32_t NeighborAdaptor::getState() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  return state_;
}

int32_t NeighborAdaptor::getCurrentStatus() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  return status_;
}

int32_t NeighborAdaptor::getStableStatus() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ == eDissociated || !gate_) return RpcNeighborStatus::eDown;
  return gate_->getNeighborStatus(neighbourId_, 1);
}

ZTResult NeighborAdaptor::connect() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != eRegistered) return ZTError::ePreconditionFailed;
  logging::logLevel(ZTLogLevel::eDebug, tag_, u"connect: initiating connection to neighbor");
  ZTResult result = gate_->connect(neighbourId_);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"connect: failed to initiate the connection");
    return result;
  }
  state_ = eActive;
  return ZTError::eNoError;
}

ZTResult NeighborAdaptor::disconnect() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ != eActive) return ZTError::eNoError;
  logging::logLevel(ZTLogLevel::eDebug, tag_, u"disconnect: disconnecting from neighbor");
  for (const auto& entry : clients_) entry.second->endWait(ClientAdaptor::eEnded);
  state_ = eRegistered;
  ZTResult result = gate_->disconnect(neighbourId_);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"disconnect: failed to disconnect cleanly");
  return result;
}

size_t NeighborAdaptor::numClients() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  return clients_.size();
}

ZTResult NeighborAdaptor::getClient(int32_t id, std::shared_ptr<ClientAdaptor>& out) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ == eCreated) return ZTError::ePreconditionFailed;
  auto at = clients_.find(id);
  if (at == clients_.end()) return ZTError::eNotFound;
  out = at->second;
  return ZTError::eNoError;
}

ZTResult NeighborAdaptor::createClient(std::shared_ptr<ClientAdaptor>& out) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ == eDead) return ZTError::eBadStatus;
  if (state_ != eRegistered && state_ != eActive) return ZTError::ePreconditionFailed;
  const int32_t id = ++clientCounter_;
  std::shared_ptr<ClientAdaptor> client(new (std::nothrow) ClientAdaptor(id, neighbourId_, gate_));
  if (!client) return ZTError::eNoMemory;
  ZTResult result = client->init();
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"createClient: failed to initialize client %d", id);
    return result;
  }
  clients_.emplace(id, client);
  out = std::move(client);
  return ZTError::eNoError;
}

ZTResult NeighborAdaptor::removeClient(int32_t id) {
  std::shared_ptr<ClientAdaptor> client;
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ == eCreated) return ZTError::ePreconditionFailed;
    auto at = clients_.find(id);
    if (at == clients_.end()) return ZTError::eNotFound;
    client = std::move(at->second);
    clients_.erase(at);
  }
  ZTResult result = client->dissociate();
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"removeClient: failed to dissociate from client %d cleanly",
                       id);
  return result;
}

bool NeighborAdaptor::hasService() {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  return service_ != nullptr;
}

ZTResult NeighborAdaptor::getService(std::shared_ptr<ServiceAdaptor>& out) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ == eCreated) return ZTError::ePreconditionFailed;
  if (!service_) return ZTError::eNotFound;
  out = service_;
  return ZTError::eNoError;
}

ZTResult NeighborAdaptor::createService(const std::shared_ptr<IServiceHandler>& handler,
                                        std::shared_ptr<ServiceAdaptor>& out) {
  ZTGuard<ZTCriticalSection> guard(&mutex_);
  if (state_ == eDead) return ZTError::eBadStatus;
  if (state_ != eRegistered && state_ != eActive) return ZTError::ePreconditionFailed;
  if (service_) return ZTError::eExists;
  std::shared_ptr<ServiceAdaptor> service(new (std::nothrow) ServiceAdaptor(neighbourId_, handler, gate_));
  if (!service) return ZTError::eNoMemory;
  ZTResult result = service->init();
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"createService: failed to initialize service instance");
    return result;
  }
  service_ = service;
  out = std::move(service);
  return ZTError::eNoError;
}

ZTResult NeighborAdaptor::removeService() {
  std::shared_ptr<ServiceAdaptor> service;
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ == eCreated) return ZTError::ePreconditionFailed;
    if (!service_) return ZTError::eNotFound;
    service = std::move(service_);
  }
  ZTResult result = service->dissociate();
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"removeService: failed to dissociate from service cleanly");
  return result;
}

ZTResult NeighborAdaptor::registerListener(const std::shared_ptr<IRpcNeighborListener>& listener) {
  if (!listener) return ZTError::eNullPointer;
  const int32_t state = getState();
  if (state != eRegistered && state != eActive) return ZTError::eBadStatus;
  ZTGuard<ZTCriticalSection> guard(&listenerMutex_);
  pruneListeners(listeners_, listener);
  listeners_.push_back(listener);
  return ZTError::eNoError;
}

ZTResult NeighborAdaptor::unregisterListener(const std::shared_ptr<IRpcNeighborListener>& listener) {
  ZTGuard<ZTCriticalSection> guard(&listenerMutex_);
  pruneListeners(listeners_, listener);
  return ZTError::eNoError;
}

ZTResult NeighborAdaptor::dissociate() {
  std::map<int32_t, std::shared_ptr<ClientAdaptor>> clients;
  std::shared_ptr<ServiceAdaptor> service;
  std::shared_ptr<IAgentGate> gate;
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ == eDissociated) return ZTError::eNoError;
    clients.swap(clients_);
    service = std::move(service_);
    state_ = eDissociated;
    status_ = RpcNeighborStatus::eDown;
    gate = gate_;
  }
  {
    ZTGuard<ZTCriticalSection> guard(&listenerMutex_);
    listeners_.clear();
  }
  ZTResult first(ZTError::eNoError);
  auto keep = [&first](const ZTResult& result) {
    if (result.isError() && !first.isError()) first = result;
  };
  for (const auto& entry : clients) keep(entry.second->dissociate());
  if (service) keep(service->dissociate());
  if (gate) keep(gate->dissociateNeighbor(neighbourId_));
  if (first.isError()) logging::logResult(first, ZTLogLevel::eError, tag_, u"dissociate: failed to teardown cleanly");
  return first;
}

ZTResult NeighborAdaptor::handleConnectionStatus(int32_t status, const ZTResult& result) {
  std::vector<std::shared_ptr<IRpcNeighborListener>> listeners;
  {
    ZTGuard<ZTCriticalSection> guard(&mutex_);
    if (state_ == eDissociated) return ZTError::eBadStatus;
    if (status == status_) return ZTError::eInUse;
    status_ = status;
    if (status == RpcNeighborStatus::eDown) {
      state_ = eDead;
      for (const auto& entry : clients_) entry.second->markDead();
      logging::logLevel(ZTLogLevel::eDebug, tag_, u"handleConnectionStatus: neighbor is now dead");
    }
    listeners = liveListeners(listenerMutex_, listeners_);
  }
  for (const auto& listener : listeners) listener->connectionStatusEvent(neighbourId_, status, result);
  return ZTError::eNoError;
}

}  // namespace comm::session::rpc
