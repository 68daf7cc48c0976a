// A session agent for tests: its scheduling service runs on the test's clock (without io), and it
// is the calling thread's agent for its lifetime. Tests run the service's due work with
// `service->run()`. Uses no test framework (the benchmarks share it); tests check `ready`.
#pragma once

#include <memory>

#include "comm/mcapi/ISessionAgent.h"
#include "comm/queue/QueueMgr.h"
#include "comm/schedule/SchedulingService.h"

namespace commtest {

class TestSessionAgent : public comm::ISessionAgent {
 public:
  explicit TestSessionAgent(std::shared_ptr<pal::Clock> clock) {
    comm::schedule::SchedulingConfig config;
    config.service = std::make_shared<comm::config::SchedulingServiceConfig>();
    config.service->io = false;
    config.scheduler = std::make_shared<comm::config::SchedulerConfig>();
    config.scheduler->idle = 0;
    manager.createDispatcher(0, false, dispatcher);
    service = std::make_unique<comm::schedule::SchedulingService>(
        config, comm::schedule::SchedulingStats::makeDefault(), dispatcher, std::move(clock));
    ready = !service->init().isError();
    comm::setThreadSessionAgent(this);
  }
  ~TestSessionAgent() override { comm::setThreadSessionAgent(nullptr); }
  comm::queue::QueueDispatcher* queueDispatcher() override { return dispatcher.get(); }
  comm::schedule::SchedulingService* schedulingService() override { return service.get(); }
  comm::queue::QueueMgr manager;
  std::shared_ptr<comm::queue::QueueDispatcher> dispatcher;
  std::unique_ptr<comm::schedule::SchedulingService> service;
  bool ready = false;  // the scheduling service started
};

}  // namespace commtest
