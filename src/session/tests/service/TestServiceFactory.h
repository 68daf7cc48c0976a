// A service factory for the session tests: a scheduling service on the test's manual clock whose
// io schedule only records the tasks it is given (the session announcements), and a session
// table. It is the calling thread's current factory for its lifetime. Tests run the due timed
// work with `service->run()`.
#pragma once

#include <memory>
#include <vector>

#include "comm/io/schedule/IoTasks.h"
#include "comm/queue/QueueMgr.h"
#include "comm/schedule/SchedulingService.h"
#include "pal/clock/PalClock.h"
#include "session/service/SessionTable.h"

namespace sessiontest {

struct RecordingIoSchedule : comm::schedule::ISchedule {
  std::vector<std::shared_ptr<comm::schedule::ITask>> added;
  size_t size() const override { return 0; }
  ZTResult init() override { return ZTError::eNoError; }
  ZTResult add(const std::shared_ptr<comm::schedule::ITask>& task) override {
    added.push_back(task);
    return ZTError::eNoError;
  }
  ZTResult run(int32_t, int32_t, comm::schedule::ScheduleCounters&) override { return ZTError::eNoError; }
};

class TestServiceFactory : public comm::session::service::IServiceFactory {
 public:
  explicit TestServiceFactory(std::shared_ptr<pal::ManualClock> clock, comm::AdjustedTime* time,
                              comm::session::service::SessionTable::RandomSource random = nullptr)
      : table(time, std::move(random)), scope_(this) {
    comm::schedule::SchedulingConfig config;
    config.service = std::make_shared<comm::config::SchedulingServiceConfig>();
    config.scheduler = std::make_shared<comm::config::SchedulerConfig>();
    config.scheduler->idle = 0;
    manager.createDispatcher(0, false, dispatcher);
    io = std::make_shared<RecordingIoSchedule>();
    service = std::make_unique<comm::schedule::SchedulingService>(
        config, comm::schedule::SchedulingStats::makeDefault(), dispatcher, std::move(clock),
        [this](const comm::schedule::SchedulingStats&, std::shared_ptr<comm::schedule::ISchedule>& out) {
          out = io;
          return ZTResult(ZTError::eNoError);
        });
    ready = !service->init().isError();
  }
  comm::schedule::SchedulingService* schedulingService() override { return service.get(); }
  comm::session::service::ISessionTable* sessionTable() override { return &table; }

  // The session announcements the io schedule got: (session id, mode, priority).
  std::vector<std::tuple<int64_t, int32_t, int32_t>> announcements() const {
    std::vector<std::tuple<int64_t, int32_t, int32_t>> out;
    for (const auto& task : io->added) {
      if (auto* pull = comm::io::schedule::asPullTask(*task)) out.emplace_back(pull->sessionId(), pull->mode(), pull->priority());
    }
    return out;
  }

  comm::queue::QueueMgr manager;
  std::shared_ptr<comm::queue::QueueDispatcher> dispatcher;
  std::shared_ptr<RecordingIoSchedule> io;
  std::unique_ptr<comm::schedule::SchedulingService> service;
  comm::session::service::SessionTable table;
  bool ready = false;

 private:
  comm::session::service::CurrentServiceFactoryScope scope_;
};

}  // namespace sessiontest
