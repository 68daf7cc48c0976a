#include "session/rpc/RpcSessionAgent.h"

#include <new>
#include <vector>

#include "comm/logging/CommLog.h"
#include "comm/schedule/EPThread.h"
#include "comm/schedule/SchedulingService.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "session/rpc/RpcPeerController.h"
#include "session/service/SessionTable.h"

namespace comm::session::rpc {

namespace ActionType = ::comm::schedule::timed::ActionType;
using ::comm::schedule::timed::ITimedTask;
using routing::rpc::ChannelName;
using routing::rpc::MessageList;

namespace {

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

// A timed action that calls one of the agent's operations.
template <class Call>
class AgentAction : public ITimedTask::IAction {
 public:
  explicit AgentAction(Call call) : call_(std::move(call)) {}
  int32_t actionType() const override { return ActionType::eGeneric; }
  ZTResult execute() override { return call_(); }

 private:
  Call call_;
};

template <class Call>
ZTResult makeAgentTask(Call call, int64_t due, int64_t period, std::shared_ptr<ITimedTask>& out) {
  auto action = std::shared_ptr<ITimedTask::IAction>(new (std::nothrow) AgentAction<Call>(std::move(call)));
  return ::comm::schedule::timed::createTimedTask(action, due, period, out);
}

// The services as the scheduling thread registers them; the agent owns them.
class ServicesView : public ::comm::ISessionAgent {
 public:
  explicit ServicesView(AgentServices& services) : services_(services) {}
  ::comm::queue::QueueDispatcher* queueDispatcher() override { return services_.queueDispatcher(); }
  ::comm::schedule::SchedulingService* schedulingService() override { return services_.schedulingService(); }

 private:
  AgentServices& services_;
};

}  // namespace

int32_t channelOfClass(int32_t channelClass) {
  return channelClass >= 0 && channelClass <= 2 ? channelClass + kFirstClientChannel : 0;
}

TrackingPair trackingOfClass(int32_t trackingClass) {
  if (trackingClass == 1) return {20, 120};
  if (trackingClass == 2) return {0, 0};
  return {10, 100};
}

// The agent thread: the comm core's scheduling thread over the agent's services, with their
// service factory the thread's current one (the quanta find their session table there). Between
// iterations, without the lock, it joins the streams of dissociated adaptors that have ended; a
// stream still running is left for a later iteration, so the agent never waits for one.
class AgentThread : public ::comm::schedule::EPThread {
 public:
  explicit AgentThread(SessionAgent& agent)
      : EPThread(u"rpc-session-agent", std::make_unique<ServicesView>(*agent.services())), agent_(agent) {}

 protected:
  ZTResult _initialize() override {
    service::setCurrentServiceFactory(agent_.services()->factory());
    return EPThread::_initialize();
  }
  ZTResult _runScheduler() override {
    agent_.joinRetired();
    return EPThread::_runScheduler();
  }
  void _cleanup() override { service::setCurrentServiceFactory(nullptr); }

 private:
  SessionAgent& agent_;
};

SessionAgent::SessionAgent(SessionContext context, uint8_t versionFlag)
    : sessionId_(context.sessionId),
      versionFlag_(versionFlag),
      agentServices_(context.services ? context.services
                                      : std::shared_ptr<AgentServices>(new (std::nothrow) AgentServices(nullptr, false))),
      adaptors_(context.sessionId),
      tag_(ZTString::formatFromString(u"rpc::SessionAgent::%I64d ", sessionId_)) {
  context.services = agentServices_;
  if (!context.scheduler) {
    sessionScheduler_.reset(new (std::nothrow) schedule::SessionScheduler(sessionId_, taskFactory_,
                                                                         std::make_shared<stats::ScheduleStats>()));
    context.scheduler = sessionScheduler_.get();
  }
  session_.reset(new (std::nothrow) EPSession(withServiceControllers(std::move(context))));
}

SessionAgent::~SessionAgent() { shutdown(); }

ZTMutex& SessionAgent::lock() { return agentServices_->schedulingService()->mutex(); }

ZTResult SessionAgent::init(bool startThread) {
  if (!agentServices_ || !session_) return ZTError::eNoMemory;
  // Services handed in are initialised by their owner.
  ZTResult result = agentServices_->factory() ? ZTResult(ZTError::eNoError) : agentServices_->init();
  if (!result.isError() && !agentServices_->schedulingService()) result = ZTError::eNullPointer;
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_initServices: failed to initialize service factory");
    return result;
  }
  {
    AgentServicesScope scope(agentServices_.get());
    ZTGuard<ZTMutex> guard(&lock());
    result = initSession();
    if (result.isError()) {
      logging::logResult(result, ZTLogLevel::eError, tag_, u"_initSession: failed to initialize session");
      return result;
    }
    result = adaptors_.init();
    if (result.isError()) return result;
  }
  if (startThread) {
    result = initThread();
    if (result.isError()) {
      logging::logResult(result, ZTLogLevel::eError, tag_, u"_initThread: failed to initialize agent thread");
      return result;
    }
  }
  AgentServicesScope scope(agentServices_.get());
  ZTGuard<ZTMutex> guard(&lock());
  return scheduleTasks();
}

ZTResult SessionAgent::initSession() {
  ZTResult result = session_->init();
  if (result.isError()) return result;
  service::IServiceFactory* factory = agentServices_->factory();
  service::ISessionTable* table = factory ? factory->sessionTable() : nullptr;
  result = table ? table->add(std::make_unique<EPSessionEntry>(*session_)) : ZTResult(ZTError::eNullPointer);
  if (result.isError()) return result;
  inTable_ = true;
  session_->registerListener(this);
  listening_ = true;
  // The first quantum, posted for now.
  return sessionScheduler_ ? sessionScheduler_->init() : ZTResult(ZTError::eNoError);
}

ZTResult SessionAgent::initThread() {
  thread_.reset(new (std::nothrow) AgentThread(*this));
  if (!thread_) return ZTError::eUnexpected;
  ZTResult result = thread_->start();
  if (result.isError()) thread_.reset();
  return result;
}

int64_t SessionAgent::scheduleNow() const {
  return agentServices_->schedulingService()->timedSchedule()->schedule(ActionType::eGeneric)->nowMillis();
}

ZTResult SessionAgent::scheduleTasks() {
  ZTResult result = makeAgentTask([this] { return deliverPendingMessages(); }, 0, 0, deliveryTask_);
  if (result.isError()) return result;
  const int64_t now = scheduleNow();
  result = makeAgentTask([this] { return manageConnections(); }, now, kMonitorPeriodMs, monitorTask_);
  if (!result.isError()) result = agentServices_->schedulingService()->schedule(monitorTask_);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_scheduleMonitor: failed to schedule connection monitor task");
  // Channels announced before the task was there.
  if (!result.isError() && !pendingChannels_.empty()) scheduleDelivery();
  return result;
}

void SessionAgent::shutdown() {
  if (thread_) {
    thread_->stop();
    thread_->join(kZTInfinite, false, false);
    thread_.reset();
  }
  adaptors_.shutdown();
  if (!agentServices_ || !agentServices_->schedulingService()) return;
  AgentServicesScope scope(agentServices_.get());
  ZTGuard<ZTMutex> guard(&lock());
  if (deliveryTask_) deliveryTask_->cancel();
  if (monitorTask_) monitorTask_->cancel();
  if (sessionScheduler_) sessionScheduler_->stop();
  if (inTable_) agentServices_->factory()->sessionTable()->remove(sessionId_);
  inTable_ = false;
  if (listening_) session_->unregisterListener(this);
  listening_ = false;
  if (session_) session_->shutdown();
}

void SessionAgent::notifyScheduler() {
  ++wakes_;
  ::comm::schedule::SchedulingService* scheduling = agentServices_->schedulingService();
  ZTResult result = scheduling ? scheduling->waiter().notify() : ZTResult(ZTError::eNotInitialized);
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, tag_, u"_notify: failed to notify the scheduler");
}

void SessionAgent::notify(uint64_t channelKey, int32_t) {
  pendingChannels_.insert(channelKey);
  scheduleDelivery();
}

ZTResult SessionAgent::scheduleDelivery() {
  if (!deliveryTask_ || !deliveryTask_->isSchedulable()) return ZTError::eNoError;
  // Due now on the schedule's own clock, so that the iteration under way still runs it.
  deliveryTask_->setDueTime(scheduleNow());
  ZTResult result = agentServices_->schedulingService()->schedule(deliveryTask_);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_scheduleDelivery: failed to schedule delivery task");
    return result;
  }
  // Announced on another thread (one that holds the lock), the sleeping agent must see it.
  notifyScheduler();
  return result;
}

int32_t SessionAgent::getNeighborStatus(int32_t neighbourId, int32_t kind) {
  int32_t status = RpcNeighborStatus::eDown, last = ZTError::eNoError;
  session_->getNeighborStatus(neighbourId, kind == 1, status, last);
  return status;
}

ZTResult SessionAgent::associateNeighbor(const std::shared_ptr<NeighborAdaptor>& neighbor) {
  ZTResult result = adaptors_.registerNeighbor(neighbor);
  if (result.isError()) return result;
  return session_->addNeighbor(neighbor->getId(), neighbor->getServerDefinition());
}

ZTResult SessionAgent::associateService(const std::shared_ptr<ServiceAdaptor>& service) {
  ZTResult result = adaptors_.registerService(service);
  if (result.isError()) return result;
  return session_->enableService(service->getNeighborId());
}

ZTResult SessionAgent::dissociateNeighbor(int32_t neighbourId) {
  ZTResult result = session_->removeNeighbor(neighbourId);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"dissociateNeighbor: failed to dissociate neighbor %d cleanly", neighbourId);
  adaptors_.unregisterNeighbor(neighbourId);
  return result;
}

ZTResult SessionAgent::dissociateService(int32_t neighbourId) {
  ZTResult result = session_->disableService(neighbourId);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"dissociateService: failed to dissociate service on neighbor %d cleanly", neighbourId);
  adaptors_.unregisterService(neighbourId);
  return result;
}

ZTResult SessionAgent::dissociateClient(int32_t neighbourId, int32_t clientId) {
  adaptors_.unregisterClient(neighbourId, clientId);
  return ZTError::eNoError;
}

ZTResult SessionAgent::connect(int32_t neighbourId) {
  ZTResult result = session_->reconnectNeighbor(neighbourId);
  notifyScheduler();
  return result;
}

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
  if (!result.isError()) result = adaptors_.registerRequest(client, requestId, request);
  if (result.isError()) return result;
  const ChannelName channel{client->getNeighborId(), channelOfClass(request->flag1())};
  result = session_->pushRequest(channel, message, trackingOfClass(request->flag2()));
  if (!result.isError()) notifyScheduler();
  return result;
}

ZTResult SessionAgent::cancelRequest(int32_t neighbourId, int32_t clientId) {
  const int32_t requestId = adaptors_.takeRequest(neighbourId, clientId);
  if (requestId != 0) session_->cancelRequest(requestId);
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
  notifyScheduler();
  return result;
}

ZTResult SessionAgent::deliverRequest(const std::shared_ptr<RpcRequestMessage>& message, const ChannelName& channel) {
  std::shared_ptr<RpcCallRequest> request;
  ZTResult result = toCallRequest(*message, request);
  if (result.isError()) return result;
  return adaptors_.deliverRequest(request, RequestRef{channel, message});
}

ZTResult SessionAgent::deliverResponse(const RpcResponseMessage& message) {
  std::shared_ptr<RpcCallResponse> response;
  ZTResult result = toCallResponse(message, response);
  if (result.isError()) return result;
  return adaptors_.deliverResponse(message.getId(), response);
}

ZTResult SessionAgent::deliverChannel(const ChannelName& channel) {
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
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_,
                       u"_deliverMessages: encountered one or more errors delivering messages on channel %d:%d",
                       channel.author, channel.channel);
  return first;
}

ZTResult SessionAgent::deliverPendingMessages() {
  ZTResult overall(ZTError::eNoError);
  // Channels announced while delivering (the task cannot be rescheduled while it runs) are
  // delivered in the same run.
  while (!pendingChannels_.empty()) {
    std::set<uint64_t> channels;
    channels.swap(pendingChannels_);
    for (uint64_t key : channels) {
      ZTResult result = deliverChannel({static_cast<int32_t>(key >> 32), static_cast<int32_t>(key & 0xffffffffu)});
      if (result.isError() && !overall.isError()) overall = result;
    }
  }
  return overall;
}

ZTResult SessionAgent::manageConnections() {
  ZTResult first(ZTError::eNoError);
  for (const auto& target : adaptors_.neighbors()) {
    const std::shared_ptr<NeighborAdaptor>& neighbour = target.first;
    int32_t status = RpcNeighborStatus::eDown, last = ZTError::eNoError;
    session_->getNeighborStatus(neighbour->getId(), false, status, last);
    ZTResult outcome = adaptors_.deliverConnectionStatus(neighbour, status, last);
    if (target.second) {
      ZTString name;
      session_->getNeighborServiceName(neighbour->getId(), name);
      ZTResult named = adaptors_.deliverServiceName(target.second, name);
      if (!outcome.isError()) outcome = named;
    }
    if (outcome.isError() && !first.isError()) first = outcome;
  }
  if (first.isError())
    logging::logResult(first, ZTLogLevel::eError, tag_,
                       u"manageConnections: failed to deliver updates for one or more neighbors");
  return first;
}

}  // namespace comm::session::rpc
