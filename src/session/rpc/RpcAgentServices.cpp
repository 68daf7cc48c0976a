#include "session/rpc/RpcAgentServices.h"

#include <new>

#include "comm/io/factory/IoFactory.h"
#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/io/schedule/IoScheduleFactory.h"
#include "comm/io/stats/IoStatsTree.h"
#include "comm/schedule/SchedulingService.h"
#include "session/service/ServiceFactory.h"

namespace comm::session::rpc {

AgentServices::AgentServices(io::SocketProviderFactory providers, bool secure, const char16_t* treeName)
    : providers_(std::move(providers)), secure_(secure), treeName_(treeName) {}

AgentServices::~AgentServices() {
  // The io stacks still open close while the schedule their devices use is there.
  io_.reset();
  registry_.reset();
  factory_.reset();
  ioSchedule_.reset();
}

ZTResult AgentServices::init() {
  ZTResult result = initConfiguration();
  if (!result.isError()) result = initStatistics();
  if (!result.isError()) result = initServices();
  if (!result.isError()) result = initIo();
  return result;
}

ZTResult AgentServices::initConfiguration() {
  configRoot_ = config::createConfigRoot(treeName_);
  if (!configRoot_) return ZTError::eNoMemory;
  ZTResult result = config::TreeBuilder(*configRoot_).buildConfiguration(configs_);
  if (result.isError()) return result;
  // Every agent has a queue of its own.
  if (configs_.thread) configs_.thread->allocateQueueId = true;
  return result;
}

ZTResult AgentServices::initStatistics() {
  statsRoot_ = config::createStatsRoot(treeName_);
  if (!statsRoot_) return ZTError::eNoMemory;
  return config::TreeBuilder(*statsRoot_).buildStatistics(stats_, false, io::stats::buildIoStatsTree);
}

bool AgentServices::recordsBound() const { return configs_.isComplete() && stats_.agentComplete(); }

ZTResult AgentServices::initServices() {
  monitor_.reset(new (std::nothrow) io::schedule::DescriptorMonitor());
  if (!monitor_) return ZTError::eNoMemory;
  service::ServiceFactoryOptions options;
  // The io factory hands the device stacks' tasks to the schedule the scheduling service runs.
  options.ioSchedule = [this, make = io::schedule::makeIoScheduleFactory(monitor_)](
                           const ::comm::schedule::SchedulingStats& stats,
                           std::shared_ptr<::comm::schedule::ISchedule>& out) {
    ZTResult made = make(stats, out);
    ioSchedule_ = out;
    return made;
  };
  factory_ = service::createServiceFactory(configs_, stats_, std::move(options));
  if (!factory_) return ZTError::eNoMemory;
  ZTResult result = factory_->init();
  if (result.isError()) return result;
  return ioSchedule_ ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotInitialized);
}

ZTResult AgentServices::initIo() {
  if (!factory_ || !ioSchedule_) return ZTError::eNotInitialized;
  registry_.reset(new (std::nothrow) io::stack::IoStackRegistry());
  if (!registry_) return ZTError::eNoMemory;
  io::IoFactoryParts parts;
  parts.monitor = monitor_.get();
  parts.ioSchedule = ioSchedule_.get();
  ::comm::schedule::SchedulingService* scheduling = factory_->schedulingService();
  parts.services.schedule = [scheduling](const std::shared_ptr<::comm::schedule::ITask>& task) {
    return scheduling->schedule(task);
  };
  parts.services.registry = registry_.get();
  parts.security = configs_.security;
  parts.cryptoStats = stats_.crypto;
  parts.ioStats = stats_.io ? stats_.io->tcp.device : nullptr;
  parts.dodiv = stats_.io ? stats_.io->dodiv : nullptr;
  parts.providers = providers_;
  io_.reset(new (std::nothrow) io::IoFactory(std::move(parts)));
  if (!io_) return ZTError::eNoMemory;
  // The SSL builder wants trusted certificates; plain connections need neither.
  return secure_ ? io_->init() : ZTResult(ZTError::eNoError);
}

service::IServiceFactory* AgentServices::factory() const { return factory_.get(); }

ZTResult AgentServices::makeIoStack(const mcast::MCSDefinition& definition, int32_t hostIndex, bool secure,
                                    std::shared_ptr<io::stack::IoStack>& out) {
  if (!io_) return ZTError::eNotInitialized;
  return io_->createIoStack(definition, hostIndex, secure, out);
}

ZTResult AgentServices::runOnce() {
  ::comm::schedule::SchedulingService* scheduling = schedulingService();
  return scheduling ? scheduling->run() : ZTResult(ZTError::eNotInitialized);
}

::comm::queue::QueueDispatcher* AgentServices::queueDispatcher() {
  return factory_ ? factory_->messageQueue() : nullptr;
}

::comm::schedule::SchedulingService* AgentServices::schedulingService() {
  return factory_ ? factory_->schedulingService() : nullptr;
}

AgentServicesScope::AgentServicesScope(AgentServices* services)
    : bound_(services != nullptr),
      previousFactory_(service::currentServiceFactory()),
      previousAgent_(::comm::getThreadSessionAgent()) {
  if (!bound_) return;
  service::setCurrentServiceFactory(services->factory());
  ::comm::setThreadSessionAgent(services);
}

AgentServicesScope::~AgentServicesScope() {
  if (!bound_) return;
  service::setCurrentServiceFactory(previousFactory_);
  ::comm::setThreadSessionAgent(previousAgent_);
}

}  // namespace comm::session::rpc
