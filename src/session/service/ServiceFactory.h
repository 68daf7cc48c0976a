// ServiceFactory: the shared services one session agent builds for its sessions: services over
// its configuration and statistics records, its message queue from the process's queue manager,
// its scheduling service, a registry of named services and the session table. The agent makes
// it the current service factory of its threads (IServiceFactory.h).
//
// init() builds the parts in a fixed order and stops at the first failure; release() (and the
// destructor) destroys them in the order session table, registry, scheduling service, message
// queue, statistics service, configuration service, so sessions go while what they use is still
// there. One factory per agent, used from the agent's threads; only the process's queue manager
// is shared between factories.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "comm/config/TreeBuilder.h"
#include "comm/schedule/SchedulingService.h"
#include "runtime/core/ZTString.h"
#include "session/service/IServiceFactory.h"
#include "session/service/SessionTable.h"

namespace comm::queue {
class QueueMgr;
class QueueDispatcher;
}  // namespace comm::queue

namespace comm::io::schedule {
class DescriptorMonitor;
}

namespace comm::session::service {

// The queue manager every factory of the process shares, made the first time it is asked for
// (under a process-wide lock, so agents starting together get the same one). 2004 without memory.
ZTResult processQueueMgr(std::shared_ptr<::comm::queue::QueueMgr>& out);

class ConfigurationService {
 public:
  explicit ConfigurationService(::comm::config::AgentConfigHolder config) : config_(std::move(config)) {}
  const ::comm::config::AgentConfigHolder& config() const { return config_; }

 private:
  ::comm::config::AgentConfigHolder config_;
};

class StatisticsService {
 public:
  explicit StatisticsService(::comm::config::AgentStatsHolder stats) : stats_(std::move(stats)) {}
  const ::comm::config::AgentStatsHolder& stats() const { return stats_; }

 private:
  ::comm::config::AgentStatsHolder stats_;
};

// The agent's services by name.
class ServiceRegistry {
 public:
  ZTResult init();
  // 2002 for a null service, 2009 for a name already taken.
  ZTResult add(const ZTString& name, std::shared_ptr<void> service);
  // Null when the name is unknown.
  std::shared_ptr<void> find(const ZTString& name) const;
  bool remove(const ZTString& name);
  size_t size() const { return services_.size(); }

 private:
  std::unordered_map<std::u16string, std::shared_ptr<void>> services_;
};

struct ServiceFactoryOptions {
  // The scheduling clock; null: the process clock.
  std::shared_ptr<pal::Clock> clock;
  // The io schedule; null: one over a descriptor monitor of the factory's own (when the
  // configuration turns io on).
  ::comm::schedule::IoScheduleFactory ioSchedule;
  // The session table's clock and delay source; null: the comm clock and the runtime's random
  // generator.
  AdjustedTime* tableClock = nullptr;
  SessionTable::RandomSource tableRandom;
};

class ServiceFactory : public IServiceFactory {
 public:
  ServiceFactory(::comm::config::AgentConfigHolder config, ::comm::config::AgentStatsHolder stats,
                 std::shared_ptr<::comm::queue::QueueMgr> queues, ServiceFactoryOptions options = {});
  ~ServiceFactory() override;
  ServiceFactory(const ServiceFactory&) = delete;
  ServiceFactory& operator=(const ServiceFactory&) = delete;

  // 2022 for an incomplete configuration (all four records) or scheduling statistics; 2021 when
  // called again; 2004 when a part cannot be made; else the first failing start or init.
  ZTResult init();
  void release();

  ::comm::queue::QueueMgr* queueMgr() const { return queues_.get(); }
  ::comm::queue::QueueDispatcher* messageQueue() const { return queue_.get(); }
  ConfigurationService* configService() const { return configService_.get(); }
  StatisticsService* statsService() const { return statsService_.get(); }
  ::comm::schedule::SchedulingService* schedulingService() override { return scheduling_.get(); }
  ServiceRegistry* registry() const { return registry_.get(); }
  ISessionTable* sessionTable() override { return table_.get(); }
  // The monitor the factory made for its io schedule, for the agent's io factory; null when the
  // io schedule came with the options or io is off.
  const std::shared_ptr<::comm::io::schedule::DescriptorMonitor>& descriptorMonitor() const { return monitor_; }

 private:
  ZTResult initQueue();
  ZTResult initScheduling();

  ::comm::config::AgentConfigHolder config_;
  ::comm::config::AgentStatsHolder stats_;
  std::shared_ptr<::comm::queue::QueueMgr> queues_;
  ServiceFactoryOptions options_;
  bool started_ = false;
  std::unique_ptr<ConfigurationService> configService_;
  std::unique_ptr<StatisticsService> statsService_;
  std::shared_ptr<::comm::queue::QueueDispatcher> queue_;
  std::shared_ptr<::comm::io::schedule::DescriptorMonitor> monitor_;
  std::unique_ptr<::comm::schedule::SchedulingService> scheduling_;
  std::unique_ptr<ServiceRegistry> registry_;
  std::unique_ptr<SessionTable> table_;
};

// Null when the process's queue manager cannot be made or memory runs out. The factory still
// needs its init().
std::unique_ptr<ServiceFactory> createServiceFactory(::comm::config::AgentConfigHolder config,
                                                     ::comm::config::AgentStatsHolder stats,
                                                     ServiceFactoryOptions options = {});

}  // namespace comm::session::service
