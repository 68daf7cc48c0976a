#include "session/service/ServiceFactory.h"

#include <new>

#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/io/schedule/IoScheduleFactory.h"
#include "comm/queue/QueueDispatcher.h"
#include "comm/queue/QueueMgr.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::session::service {

namespace {

thread_local IServiceFactory* tCurrent = nullptr;

constexpr float kRegistryLoadFactor = 4.0f;

}  // namespace

IServiceFactory* currentServiceFactory() { return tCurrent; }
void setCurrentServiceFactory(IServiceFactory* factory) { tCurrent = factory; }

ZTResult processQueueMgr(std::shared_ptr<::comm::queue::QueueMgr>& out) {
  // Never destroyed: dispatchers of agents torn down at exit still reach the manager.
  static auto* lock = new ZTCriticalSection();
  static auto* holder = new std::shared_ptr<::comm::queue::QueueMgr>();
  ZTGuard<ZTCriticalSection> guard(lock);
  if (!*holder) holder->reset(new (std::nothrow)::comm::queue::QueueMgr());
  if (!*holder) return ZTError::eNoMemory;
  out = *holder;
  return ZTError::eNoError;
}

ZTResult ServiceRegistry::init() {
  services_.max_load_factor(kRegistryLoadFactor);
  return ZTError::eNoError;
}

ZTResult ServiceRegistry::add(const ZTString& name, std::shared_ptr<void> service) {
  if (!service) return ZTError::eNullPointer;
  return services_.emplace(name.c_str(), std::move(service)).second ? ZTError::eNoError : ZTError::eExists;
}

std::shared_ptr<void> ServiceRegistry::find(const ZTString& name) const {
  const auto it = services_.find(name.c_str());
  return it == services_.end() ? nullptr : it->second;
}

bool ServiceRegistry::remove(const ZTString& name) { return services_.erase(name.c_str()) != 0; }

ServiceFactory::ServiceFactory(::comm::config::AgentConfigHolder config, ::comm::config::AgentStatsHolder stats,
                               std::shared_ptr<::comm::queue::QueueMgr> queues, ServiceFactoryOptions options)
    : config_(std::move(config)), stats_(std::move(stats)), queues_(std::move(queues)), options_(std::move(options)) {}

ServiceFactory::~ServiceFactory() {
  if (currentServiceFactory() == this) setCurrentServiceFactory(nullptr);
  release();
}

void ServiceFactory::release() {
  table_.reset();
  registry_.reset();
  scheduling_.reset();
  monitor_.reset();
  queue_.reset();
  statsService_.reset();
  configService_.reset();
}

ZTResult ServiceFactory::init() {
  if (!config_.isComplete() || !stats_.schedulingComplete() || !queues_) return ZTError::eVerifyFailed;
  if (started_) return ZTError::ePreconditionFailed;
  started_ = true;
  configService_.reset(new (std::nothrow) ConfigurationService(config_));
  statsService_.reset(new (std::nothrow) StatisticsService(stats_));
  if (!configService_ || !statsService_) return ZTError::eNoMemory;
  ZTResult result = initQueue();
  if (result.isError()) return result;
  result = initScheduling();
  if (result.isError()) return result;
  registry_.reset(new (std::nothrow) ServiceRegistry());
  if (!registry_) return ZTError::eNoMemory;
  result = registry_->init();
  if (result.isError()) return result;
  table_.reset(new (std::nothrow) SessionTable(options_.tableClock, options_.tableRandom));
  if (!table_) return ZTError::eNoMemory;
  return table_->init();
}

ZTResult ServiceFactory::initQueue() {
  int32_t id = config_.thread->queueId;
  if (config_.thread->allocateQueueId) {
    ZTResult result = queues_->allocateQueueId(id);
    if (result.isError()) return result;
  }
  return queues_->createDispatcher(id, false, queue_);
}

ZTResult ServiceFactory::initScheduling() {
  ::comm::schedule::IoScheduleFactory ioSchedule = options_.ioSchedule;
  if (!ioSchedule && config_.service->io) {
    monitor_.reset(new (std::nothrow)::comm::io::schedule::DescriptorMonitor());
    if (!monitor_) return ZTError::eNoMemory;
    ioSchedule = ::comm::io::schedule::makeIoScheduleFactory(monitor_, options_.clock.get());
  }
  scheduling_.reset(new (std::nothrow)::comm::schedule::SchedulingService(
      config_.scheduling(), stats_.scheduling, queue_, options_.clock, std::move(ioSchedule)));
  if (!scheduling_) return ZTError::eNoMemory;
  return scheduling_->init();
}

std::unique_ptr<ServiceFactory> createServiceFactory(::comm::config::AgentConfigHolder config,
                                                     ::comm::config::AgentStatsHolder stats,
                                                     ServiceFactoryOptions options) {
  std::shared_ptr<::comm::queue::QueueMgr> queues;
  if (processQueueMgr(queues).isError()) return nullptr;
  return std::unique_ptr<ServiceFactory>(
      new (std::nothrow) ServiceFactory(std::move(config), std::move(stats), std::move(queues), std::move(options)));
}

}  // namespace comm::session::service
