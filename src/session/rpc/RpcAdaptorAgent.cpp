#include "session/rpc/RpcAdaptorAgent.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "comm/logging/CommLog.h"

namespace comm::session::rpc {

namespace {

// A delivery task: the adaptor call, or 2021 when the adaptor is gone.
template <class Adaptor, class Call>
class DeliveryTask : public ZTTask {
 public:
  DeliveryTask(const char16_t* name, std::weak_ptr<Adaptor> adaptor, Call call)
      : ZTTask(name, 0), adaptor_(std::move(adaptor)), call_(std::move(call)) {}
  ZTResult run(ZTThread*) override {
    std::shared_ptr<Adaptor> adaptor = adaptor_.lock();
    if (!adaptor) return ZTError::ePreconditionFailed;
    call_(*adaptor);
    return ZTError::eNoError;
  }

 private:
  std::weak_ptr<Adaptor> adaptor_;
  Call call_;
};

template <class Adaptor, class Call>
std::shared_ptr<ZTTask> makeDelivery(const char16_t* name, const std::shared_ptr<Adaptor>& adaptor, Call call) {
  return std::make_shared<DeliveryTask<Adaptor, Call>>(name, adaptor, std::move(call));
}

}  // namespace

AdaptorAgent::AdaptorAgent(int64_t sessionId)
    : tag_(ZTString::formatFromString(u"rpc::AdaptorAgent::%I64d ", sessionId)) {}

AdaptorAgent::~AdaptorAgent() { shutdown(); }

ZTResult AdaptorAgent::shutdown() {
  std::map<int32_t, std::unique_ptr<ZTWorkerThread>> streams;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    streams.swap(streams_);
    neighbors_.clear();
    services_.clear();
    calls_.clear();
    clientStreams_.clear();
    requestIndex_.clear();
  }
  ZTResult first(ZTError::eNoError);
  for (auto& entry : streams) {
    ZTResult stopped = entry.second->stopAndWait();
    if (stopped.isError() && !first.isError()) first = stopped;
  }
  joinAllRetired();
  if (first.isError()) logging::logResult(first, ZTLogLevel::eError, tag_, u"shutdown: failed to shutdown cleanly");
  return first;
}

ZTResult AdaptorAgent::createStream(int32_t& id) {
  id = ++streamCounter_;
  if (streams_.count(id)) return ZTError::eExists;
  std::unique_ptr<ZTWorkerThread> worker(new (std::nothrow) ZTWorkerThread(
      ZTString::formatFromString(u"DeliveryStream(%d)", id).c_str(), ZTComMode::eMultiThreaded));
  if (!worker) return ZTError::eVerifyFailed;
  ZTResult result = worker->start();
  if (result.isError()) return result;
  streams_.emplace(id, std::move(worker));
  return ZTError::eNoError;
}

void AdaptorAgent::removeStream(int32_t id) {
  auto at = streams_.find(id);
  if (at == streams_.end()) return;
  at->second->stop();
  retired_.push_back(std::move(at->second));
  streams_.erase(at);
}

void AdaptorAgent::joinRetired() {
  std::vector<std::unique_ptr<ZTWorkerThread>> ended;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    const auto running = std::stable_partition(retired_.begin(), retired_.end(), [](const auto& worker) {
      return worker->isRunning().getCode() == ZTStatus::eYes;
    });
    ended.assign(std::make_move_iterator(running), std::make_move_iterator(retired_.end()));
    retired_.erase(running, retired_.end());
  }
  // Their threads have ended: this returns at once.
  for (auto& worker : ended) worker->stopAndWait();
}

void AdaptorAgent::joinAllRetired() {
  std::vector<std::unique_ptr<ZTWorkerThread>> retired;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    retired.swap(retired_);
  }
  for (auto& worker : retired) worker->stopAndWait();
}

size_t AdaptorAgent::retiredCount() {
  ZTGuard<ZTCriticalSection> guard(&tables_);
  return retired_.size();
}

size_t AdaptorAgent::streamCount() {
  ZTGuard<ZTCriticalSection> guard(&tables_);
  return streams_.size();
}

size_t AdaptorAgent::pendingCount() {
  ZTGuard<ZTCriticalSection> guard(&tables_);
  return calls_.size();
}

ZTResult AdaptorAgent::deliverTask(int32_t streamId, std::shared_ptr<ZTTask> task) {
  ZTResult result(ZTError::eNoError);
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    auto at = streams_.find(streamId);
    result = at == streams_.end() ? ZTResult(ZTError::eNotFound) : at->second->addTask(std::move(task));
  }
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_deliverTask: failed to deliver task to stream %d",
                       streamId);
  return result;
}

ZTResult AdaptorAgent::registerNeighbor(const std::shared_ptr<NeighborAdaptor>& neighbor) {
  if (!neighbor) return ZTError::eNullPointer;
  ZTGuard<ZTCriticalSection> guard(&tables_);
  if (neighbors_.count(neighbor->getId())) return ZTError::eExists;
  int32_t stream = 0;
  ZTResult result = createStream(stream);
  if (result.isError()) return result;
  neighbor->setStreamId(stream);
  neighbors_[neighbor->getId()] = neighbor;
  return ZTError::eNoError;
}

ZTResult AdaptorAgent::registerService(const std::shared_ptr<ServiceAdaptor>& service) {
  if (!service) return ZTError::eNullPointer;
  ZTGuard<ZTCriticalSection> guard(&tables_);
  if (services_.count(service->getNeighborId())) return ZTError::eExists;
  int32_t stream = 0;
  ZTResult result = createStream(stream);
  if (result.isError()) return result;
  service->setStreamId(stream);
  services_[service->getNeighborId()] = service;
  return ZTError::eNoError;
}

void AdaptorAgent::unregisterNeighbor(int32_t neighbourId) {
  ZTGuard<ZTCriticalSection> guard(&tables_);
  auto at = neighbors_.find(neighbourId);
  if (at == neighbors_.end()) return;
  if (auto adaptor = at->second.lock()) removeStream(adaptor->getStreamId());
  neighbors_.erase(at);
}

void AdaptorAgent::unregisterService(int32_t neighbourId) {
  ZTGuard<ZTCriticalSection> guard(&tables_);
  auto at = services_.find(neighbourId);
  if (at == services_.end()) return;
  if (auto adaptor = at->second.lock()) removeStream(adaptor->getStreamId());
  services_.erase(at);
}

ZTResult AdaptorAgent::registerRequest(const std::shared_ptr<ClientAdaptor>& client, int32_t requestId,
                                       const std::shared_ptr<RpcCallRequest>& request) {
  if (!client || !request) return ZTError::eNullPointer;
  ZTGuard<ZTCriticalSection> guard(&tables_);
  const uint64_t key = callKey(client->getId(), client->getNeighborId());
  if (!clientStreams_.count(key)) {
    int32_t stream = 0;
    ZTResult result = createStream(stream);
    if (result.isError()) return result;
    clientStreams_[key] = stream;
    client->setStreamId(stream);
  }
  auto old = calls_.find(key);
  if (old != calls_.end()) requestIndex_.erase(old->second.requestId);
  calls_[key] = PendingCall{client, requestId, request};
  requestIndex_[requestId] = key;
  return ZTError::eNoError;
}

void AdaptorAgent::unregisterClient(int32_t neighbourId, int32_t clientId) {
  takeRequest(neighbourId, clientId);
  ZTGuard<ZTCriticalSection> guard(&tables_);
  auto at = clientStreams_.find(callKey(clientId, neighbourId));
  if (at == clientStreams_.end()) return;
  removeStream(at->second);
  clientStreams_.erase(at);
}

int32_t AdaptorAgent::takeRequest(int32_t neighbourId, int32_t clientId) {
  ZTGuard<ZTCriticalSection> guard(&tables_);
  auto at = calls_.find(callKey(clientId, neighbourId));
  if (at == calls_.end()) return 0;
  const int32_t requestId = at->second.requestId;
  requestIndex_.erase(requestId);
  calls_.erase(at);
  return requestId;
}

ZTResult AdaptorAgent::deliverRequest(const std::shared_ptr<RpcCallRequest>& request, const RequestRef& ref) {
  if (!request) return ZTError::eNullPointer;
  std::shared_ptr<ServiceAdaptor> service;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    auto at = services_.find(ref.channel.author);
    if (at != services_.end()) service = at->second.lock();
  }
  if (!service) {
    logging::logLevel(ZTLogLevel::eDebug, tag_,
                      u"deliverRequest: no service is registered for neighbor %d - dropping request",
                      ref.channel.author);
    return ZTError::eNoError;
  }
  return deliverTask(service->getStreamId(),
                     makeDelivery(u"RequestDelivery", service,
                                  [request, ref](ServiceAdaptor& adaptor) { adaptor.handleRequest(request, ref); }));
}

ZTResult AdaptorAgent::deliverResponse(int32_t requestId, const std::shared_ptr<RpcCallResponse>& response) {
  if (!response) return ZTError::eNullPointer;
  std::shared_ptr<ClientAdaptor> client;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    auto index = requestIndex_.find(requestId);
    if (index != requestIndex_.end()) {
      auto call = calls_.find(index->second);
      if (call != calls_.end() && call->second.requestId == requestId) client = call->second.client.lock();
      if (call != calls_.end()) calls_.erase(call);
      requestIndex_.erase(index);
    }
  }
  if (!client) {
    logging::logLevel(ZTLogLevel::eDebug, tag_,
                      u"deliverResponse: no client is registered for request %d - dropping response", requestId);
    return ZTError::eNoError;
  }
  return deliverTask(client->getStreamId(),
                     makeDelivery(u"ResponseDelivery", client,
                                  [response](ClientAdaptor& adaptor) { adaptor.deliverResponse(response); }));
}

ZTResult AdaptorAgent::deliverConnectionStatus(const std::shared_ptr<NeighborAdaptor>& neighbor, int32_t status,
                                               int32_t result) {
  return deliverTask(neighbor->getStreamId(),
                     makeDelivery(u"ConnectionStatusDelivery", neighbor, [status, result](NeighborAdaptor& adaptor) {
                       adaptor.handleConnectionStatus(status, ZTResult(result));
                     }));
}

ZTResult AdaptorAgent::deliverServiceName(const std::shared_ptr<ServiceAdaptor>& service, const ZTString& name) {
  return deliverTask(service->getStreamId(),
                     makeDelivery(u"ServiceNameDelivery", service,
                                  [name](ServiceAdaptor& adaptor) { adaptor.handleNameChange(name); }));
}

std::vector<std::pair<std::shared_ptr<NeighborAdaptor>, std::shared_ptr<ServiceAdaptor>>> AdaptorAgent::neighbors() {
  std::vector<std::pair<std::shared_ptr<NeighborAdaptor>, std::shared_ptr<ServiceAdaptor>>> out;
  ZTGuard<ZTCriticalSection> guard(&tables_);
  for (const auto& entry : neighbors_) {
    auto neighbour = entry.second.lock();
    if (!neighbour) continue;
    auto service = services_.find(entry.first);
    out.emplace_back(neighbour, service == services_.end() ? nullptr : service->second.lock());
  }
  return out;
}

}  // namespace comm::session::rpc
