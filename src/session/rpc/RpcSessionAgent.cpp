#include "session/rpc/RpcSessionAgent.h"

#include <new>
#include <vector>

#include "comm/logging/CommLog.h"
#include "session/rpc/RpcPeerController.h"
#include "session/service/SessionTable.h"

namespace comm::session::rpc {

using routing::rpc::ChannelName;
using routing::rpc::MessageList;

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

ZTResult atLeastSuccess(const ZTResult& result) { return result.isError() ? result : ZTResult(ZTError::eNoError); }

// Without controllers of its own, a session on agent services gets peer controllers whose io
// stacks come from the services' io factory.
SessionContext withServiceControllers(SessionContext context) {
  if (context.controllers || !context.services) return context;
  AgentServices* services = context.services.get();  // the context keeps it alive
  const int64_t sessionId = context.sessionId;
  context.controllers = [services, sessionId](int32_t id, routing::rpc::RpcEngine& engine,
                                              routing::rpc::EngineFactory& factory,
                                              std::unique_ptr<IRpcPeerController>& out) {
    RpcPeerControllerContext controllerContext;
    controllerContext.sessionId = sessionId;
    controllerContext.ioStacks = [services](const MCSDefinition& definition, int32_t index, bool secure,
                                            std::shared_ptr<io::stack::IoStack>& io) {
      return services->makeIoStack(definition, index, secure, io);
    };
    controllerContext.secure = services->secure();
    auto controller = std::make_unique<RpcPeerController>(id, engine, factory, std::move(controllerContext));
    ZTResult result = controller->init();
    out = std::move(controller);
    return result;
  };
  return context;
}

}  // namespace

int32_t channelOfClass(int32_t channelClass) {
  return channelClass >= 0 && channelClass <= 2 ? channelClass + kFirstClientChannel : 0;
}

TrackingPair trackingOfClass(int32_t trackingClass) {
  if (trackingClass == 1) return {20, 120};
  if (trackingClass == 2) return {0, 0};
  return {10, 100};
}

// The agent thread: one round every 50 ms until stopped.
class AgentThread : public ZTThread {
 public:
  explicit AgentThread(SessionAgent& agent)
      : ZTThread(u"rpc-session-agent", ZTComMode::eMultiThreaded), agent_(agent) {}
  ~AgentThread() override { halt(); }
  ZTResult run() override {
    AgentServicesScope scope(agent_.services());
    while (!stopping_) {
      agent_.joinRetired();
      agent_.runRound();
      waitForInterrupt(agent_.roundPeriodMs());
    }
    return ZTError::eNoError;
  }
  void halt() {
    stopping_ = true;
    interrupt();
    join(-1, false, false);
  }

 private:
  SessionAgent& agent_;
  std::atomic<bool> stopping_{false};
};

SessionAgent::SessionAgent(SessionContext context, uint8_t versionFlag)
    : sessionId_(context.sessionId),
      versionFlag_(versionFlag),
      agentServices_(context.services),
      session_(new (std::nothrow) EPSession(withServiceControllers(std::move(context)))),
      tag_(ZTString::formatFromString(u"rpc::SessionAgent::%I64d ", sessionId_)) {}

SessionAgent::~SessionAgent() { shutdown(); }

ZTResult SessionAgent::init(bool startThread) {
  if (!session_) return ZTError::eNoMemory;
  ZTResult result;
  {
    AgentServicesScope scope(agentServices_.get());
    ZTGuard<ZTCriticalSection> guard(&lock_);
    result = session_->init();
    if (!result.isError() && agentServices_) {
      service::IServiceFactory* factory = agentServices_->factory();
      service::ISessionTable* table = factory ? factory->sessionTable() : nullptr;
      result = table ? table->add(std::make_unique<EPSessionEntry>(*session_)) : ZTResult(ZTError::eNullPointer);
      inTable_ = !result.isError();
    }
    if (result.isError()) {
      logging::logResult(result, ZTLogLevel::eError, tag_, u"_initSession: failed to initialize session");
      return result;
    }
    session_->registerListener(this);
  }
  if (!startThread) return ZTError::eNoError;
  thread_.reset(new (std::nothrow) AgentThread(*this));
  result = thread_ ? thread_->start() : ZTResult(ZTError::eUnexpected);
  if (result.isError()) {
    thread_.reset();
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_initThread: failed to initialize agent thread");
  }
  return result;
}

void SessionAgent::shutdown() {
  if (thread_) thread_->halt();
  thread_.reset();
  stopStreams();
  AgentServicesScope scope(agentServices_.get());
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (inTable_) agentServices_->factory()->sessionTable()->remove(sessionId_);
  inTable_ = false;
  if (session_) {
    session_->unregisterListener(this);
    session_->shutdown();
  }
}

void SessionAgent::stopStreams() {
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
  for (auto& entry : streams) entry.second->stopAndWait();
  joinRetired();
}

ZTResult SessionAgent::createStream(int32_t& id) {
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

// Stopped here, joined later without the agent's lock: a stream may be running a task that
// waits at the gate for this very caller.
void SessionAgent::removeStream(int32_t id) {
  ZTGuard<ZTCriticalSection> guard(&tables_);
  auto at = streams_.find(id);
  if (at == streams_.end()) return;
  at->second->stop();
  retired_.push_back(std::move(at->second));
  streams_.erase(at);
}

void SessionAgent::joinRetired() {
  std::vector<std::unique_ptr<ZTWorkerThread>> retired;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    retired.swap(retired_);
  }
  for (auto& worker : retired) worker->stopAndWait();
}

ZTResult SessionAgent::deliverTask(int32_t streamId, std::shared_ptr<ZTTask> task) {
  ZTGuard<ZTCriticalSection> guard(&tables_);
  auto at = streams_.find(streamId);
  ZTResult result = at == streams_.end() ? ZTResult(ZTError::eNotFound) : at->second->addTask(std::move(task));
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_deliverTask: failed to deliver task to stream %d",
                       streamId);
  return result;
}

int32_t SessionAgent::getNeighborStatus(int32_t neighbourId, int32_t kind) {
  int32_t status = RpcNeighborStatus::eDown, last = ZTError::eNoError;
  session_->getNeighborStatus(neighbourId, kind == 1, status, last);
  return status;
}

ZTResult SessionAgent::associateNeighbor(const std::shared_ptr<NeighborAdaptor>& neighbor) {
  if (!neighbor) return ZTError::eNullPointer;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    if (neighbors_.count(neighbor->getId())) return ZTError::eExists;
    int32_t stream = 0;
    ZTResult result = createStream(stream);
    if (result.isError()) return result;
    neighbor->setStreamId(stream);
    neighbors_[neighbor->getId()] = neighbor;
  }
  return session_->addNeighbor(neighbor->getId(), neighbor->getServerDefinition());
}

ZTResult SessionAgent::associateService(const std::shared_ptr<ServiceAdaptor>& service) {
  if (!service) return ZTError::eNullPointer;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    if (services_.count(service->getNeighborId())) return ZTError::eExists;
    int32_t stream = 0;
    ZTResult result = createStream(stream);
    if (result.isError()) return result;
    service->setStreamId(stream);
    services_[service->getNeighborId()] = service;
  }
  return session_->enableService(service->getNeighborId());
}

ZTResult SessionAgent::dissociateNeighbor(int32_t neighbourId) {
  ZTResult result = session_->removeNeighbor(neighbourId);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"dissociateNeighbor: failed to dissociate neighbor %d cleanly", neighbourId);
  int32_t stream = 0;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    auto at = neighbors_.find(neighbourId);
    if (at != neighbors_.end()) {
      if (auto adaptor = at->second.lock()) stream = adaptor->getStreamId();
      neighbors_.erase(at);
    }
  }
  if (stream) removeStream(stream);
  return result;
}

ZTResult SessionAgent::dissociateService(int32_t neighbourId) {
  ZTResult result = session_->disableService(neighbourId);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"dissociateService: failed to dissociate service on neighbor %d cleanly", neighbourId);
  int32_t stream = 0;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    auto at = services_.find(neighbourId);
    if (at != services_.end()) {
      if (auto adaptor = at->second.lock()) stream = adaptor->getStreamId();
      services_.erase(at);
    }
  }
  if (stream) removeStream(stream);
  return result;
}

ZTResult SessionAgent::dissociateClient(int32_t neighbourId, int32_t clientId) {
  int32_t stream = 0;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    const uint64_t key = callKey(clientId, neighbourId);
    auto call = calls_.find(key);
    if (call != calls_.end()) {
      requestIndex_.erase(call->second.requestId);
      calls_.erase(call);
    }
    auto at = clientStreams_.find(key);
    if (at != clientStreams_.end()) {
      stream = at->second;
      clientStreams_.erase(at);
    }
  }
  if (stream) removeStream(stream);
  return ZTError::eNoError;
}

ZTResult SessionAgent::connect(int32_t neighbourId) { return session_->reconnectNeighbor(neighbourId); }

ZTResult SessionAgent::disconnect(int32_t neighbourId) { return session_->disconnectNeighbor(neighbourId); }

ZTResult SessionAgent::idle(int32_t threshold, int32_t timeout) {
  session_->setIdleParameters(channelOfClass(threshold), timeout);
  return ZTError::eNoError;
}

ZTResult SessionAgent::postRequest(const std::shared_ptr<ClientAdaptor>& client,
                                   const std::shared_ptr<RpcCallRequest>& request) {
  if (!client || !request) return ZTError::eNullPointer;
  const int32_t requestId = static_cast<int32_t>(++requestCounter_ == 0 ? ++requestCounter_ : requestCounter_);
  std::shared_ptr<RpcRequestMessage> message;
  ZTResult result = toRequestMessage(requestId, *request, versionFlag_, message);
  if (result.isError()) return result;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    const uint64_t key = callKey(client->getId(), client->getNeighborId());
    if (!clientStreams_.count(key)) {
      int32_t stream = 0;
      result = createStream(stream);
      if (result.isError()) return result;
      clientStreams_[key] = stream;
      client->setStreamId(stream);
    }
    auto old = calls_.find(key);
    if (old != calls_.end()) requestIndex_.erase(old->second.requestId);
    calls_[key] = PendingCall{client, requestId};
    requestIndex_[requestId] = key;
  }
  const ChannelName channel{client->getNeighborId(), channelOfClass(request->flag1())};
  return session_->pushRequest(channel, message, trackingOfClass(request->flag2()));
}

ZTResult SessionAgent::cancelRequest(int32_t neighbourId, int32_t clientId) {
  int32_t requestId = 0;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    auto at = calls_.find(callKey(clientId, neighbourId));
    if (at == calls_.end()) return ZTError::eNoError;
    requestId = at->second.requestId;
    requestIndex_.erase(requestId);
    calls_.erase(at);
  }
  session_->cancelRequest(requestId);
  return ZTError::eNoError;
}

ZTResult SessionAgent::postResponse(const std::shared_ptr<RpcCallResponse>& response, const RequestRef& request) {
  if (!response || !request.message) return ZTError::eVerifyFailed;
  std::shared_ptr<RpcResponseMessage> message;
  ZTResult result = toResponseMessage(*response, *request.message, message);
  if (!result.isError()) result = session_->pushResponse(request.channel, message);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"postResponse: failed to post response for request %d on channel %d:%d",
                       request.message->getId(), request.channel.author, request.channel.channel);
  return result;
}

void SessionAgent::notify(uint64_t channelKey, int32_t) { pendingChannels_.insert(channelKey); }

ZTResult SessionAgent::deliverRequest(const std::shared_ptr<RpcRequestMessage>& message, const ChannelName& channel) {
  std::shared_ptr<ServiceAdaptor> service;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    auto at = services_.find(channel.author);
    if (at != services_.end()) service = at->second.lock();
  }
  if (!service) {
    logging::logLevel(ZTLogLevel::eDebug, tag_,
                      u"deliverRequest: no service is registered for neighbor %d - dropping request", channel.author);
    return ZTError::eNoError;
  }
  std::shared_ptr<RpcCallRequest> request;
  ZTResult result = toCallRequest(*message, request);
  if (result.isError()) return result;
  RequestRef ref{channel, message};
  return deliverTask(service->getStreamId(),
                     makeDelivery(u"RequestDelivery", service,
                                  [request, ref](ServiceAdaptor& adaptor) { adaptor.handleRequest(request, ref); }));
}

ZTResult SessionAgent::deliverResponse(const RpcResponseMessage& message) {
  std::shared_ptr<ClientAdaptor> client;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    auto index = requestIndex_.find(message.getId());
    if (index != requestIndex_.end()) {
      auto call = calls_.find(index->second);
      if (call != calls_.end() && call->second.requestId == message.getId()) client = call->second.client.lock();
      if (call != calls_.end()) calls_.erase(call);
      requestIndex_.erase(index);
    }
  }
  if (!client) {
    logging::logLevel(ZTLogLevel::eDebug, tag_,
                      u"deliverResponse: no client is registered for request %d - dropping response", message.getId());
    return ZTError::eNoError;
  }
  std::shared_ptr<RpcCallResponse> response;
  ZTResult result = toCallResponse(message, response);
  if (result.isError()) return result;
  return deliverTask(client->getStreamId(),
                     makeDelivery(u"ResponseDelivery", client,
                                  [response](ClientAdaptor& adaptor) { adaptor.deliverResponse(response); }));
}

ZTResult SessionAgent::deliverPendingMessages() {
  std::set<uint64_t> channels;
  channels.swap(pendingChannels_);
  ZTResult overall(ZTError::eNoError);
  for (uint64_t key : channels) {
    const ChannelName channel{static_cast<int32_t>(key >> 32), static_cast<int32_t>(key & 0xffffffffu)};
    MessageList messages;
    ZTResult first = atLeastSuccess(session_->pullMessages(channel, messages));
    for (const auto& message : messages) {
      ZTResult result(ZTError::eNoError);
      if (message->getType() == 1 && channel.channel == kServiceChannel) {
        result = deliverRequest(std::static_pointer_cast<RpcRequestMessage>(message), channel);
      } else if (message->getType() == 2 && channel.channel >= kFirstClientChannel &&
                 channel.channel <= kLastClientChannel) {
        result = deliverResponse(static_cast<const RpcResponseMessage&>(*message));
      } else {
        logging::logLevel(
            ZTLogLevel::eWarning, tag_,
            message->getType() == 1   ? u"_deliverRequest: received an incoming request %d over an invalid channel %d"
            : message->getType() == 2 ? u"_deliverResponse: received an incoming response %d over an invalid channel %d"
                                      : u"_deliverMessages: received a message %d with an invalid type %d",
            message->getId(), message->getType() > 2 ? message->getType() : channel.channel);
        result = ZTError::eBadProtocol;
      }
      if (result.isError() && !first.isError()) first = result;
    }
    if (first.isError()) {
      logging::logResult(first, ZTLogLevel::eError, tag_,
                         u"_deliverMessages: encountered one or more errors delivering messages on channel %d:%d",
                         channel.author, channel.channel);
      if (!overall.isError()) overall = first;
    }
  }
  return overall;
}

ZTResult SessionAgent::manageConnections() {
  std::vector<std::pair<std::shared_ptr<NeighborAdaptor>, std::shared_ptr<ServiceAdaptor>>> targets;
  {
    ZTGuard<ZTCriticalSection> guard(&tables_);
    for (const auto& entry : neighbors_) {
      auto neighbour = entry.second.lock();
      if (!neighbour) continue;
      auto service = services_.count(entry.first) ? services_[entry.first].lock() : nullptr;
      targets.emplace_back(neighbour, service);
    }
  }
  ZTResult first(ZTError::eNoError);
  for (const auto& target : targets) {
    const std::shared_ptr<NeighborAdaptor>& neighbour = target.first;
    int32_t status = RpcNeighborStatus::eDown, last = ZTError::eNoError;
    session_->getNeighborStatus(neighbour->getId(), false, status, last);
    ZTResult outcome = deliverTask(
        neighbour->getStreamId(),
        makeDelivery(u"ConnectionStatusDelivery", neighbour,
                     [status, last](NeighborAdaptor& a) { a.handleConnectionStatus(status, ZTResult(last)); }));
    if (target.second) {
      ZTString name;
      session_->getNeighborServiceName(neighbour->getId(), name);
      ZTResult named = deliverTask(
          target.second->getStreamId(),
          makeDelivery(u"ServiceNameDelivery", target.second, [name](ServiceAdaptor& a) { a.handleNameChange(name); }));
      if (!outcome.isError()) outcome = named;
    }
    if (outcome.isError() && !first.isError()) first = outcome;
  }
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_,
                       u"manageConnections: failed to deliver updates for one or more neighbors");
  return first;
}

void SessionAgent::runRound() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (agentServices_) agentServices_->runOnce();
  if (roundsToMonitor_-- <= 0) {
    roundsToMonitor_ = kMonitorPeriodMs / roundPeriodMs() - 1;
    manageConnections();
  }
  deliverPendingMessages();
  session_->runQuantum();
  deliverPendingMessages();
}

}  // namespace comm::session::rpc
