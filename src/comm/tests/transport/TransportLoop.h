// What the transport stack tests and benchmark run on: a session agent registered for the calling
// thread (its scheduling service runs timed tasks on a manual clock: keep-alive checks, error
// tasks, io stack clean-ups), one io schedule driven on the calling thread, and connected
// loopback pairs of io stacks over it. Uses no test framework.
#pragma once

#include <array>
#include <memory>

#include "comm/io/JSocketAdapter.h"
#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/io/schedule/IoSchedule.h"
#include "comm/io/schedule/PullSchedule.h"
#include "comm/io/stack/DeviceStack.h"
#include "comm/io/stack/IoStack.h"
#include "comm/io/stack/BufferedDevice.h"
#include "comm/tests/io/IoPipe.h"
#include "comm/tests/mcapi/TestSessionAgent.h"
#include "pal/clock/PalClock.h"

namespace transporttest {

// The shared test agent, on a manual clock the test moves.
class TestAgent : public commtest::TestSessionAgent {
 public:
  explicit TestAgent(std::shared_ptr<pal::ManualClock> timedClock = std::make_shared<pal::ManualClock>())
      : commtest::TestSessionAgent(timedClock), clock(std::move(timedClock)) {}
  std::shared_ptr<pal::ManualClock> clock;
};

// The error-task target: counts its runs.
struct CountingAction : comm::schedule::timed::ITimedTask::IAction {
  int32_t actionType() const override { return comm::schedule::timed::ActionType::eGeneric; }
  ZTResult execute() override {
    ++runs;
    return ZTError::eNoError;
  }
  int runs = 0;
};

class IoLoop {
 public:
  explicit IoLoop(TestAgent& agent) : agent_(agent) {}
  bool init() {
    if (monitor_.init().isError()) return false;
    io_ = iotest::IoPipe::makeSchedule(monitor_);
    return true;
  }

  // The two ends of a new loopback connection, each an initialised io stack; false on failure.
  bool connect(std::array<std::shared_ptr<comm::io::stack::IoStack>, 2>& out) {
    using namespace comm::io;
    auto sockets = iotest::IoPipe::connectedPair();
    if (!sockets[0] || !sockets[1]) return false;
    for (int i = 0; i < 2; ++i) {
      auto provider = std::make_shared<iotest::GivenSocket>(sockets[i]);
      AdapterParams params;
      params.descriptorId = monitor_.newDescriptorId();
      auto adapter = std::make_unique<JSocketAdapter>(params, &monitor_, [provider](const AdapterParams&, auto& made) {
        made = provider;
        return ZTResult(ZTError::eNoError);
      });
      if (adapter->init().isError()) return false;
      provider->callback->onConnected(provider->socket_);
      stats[i] = std::make_shared<iotest::CountingStats>();
      auto device =
          std::make_shared<stack::DeviceStack>(std::make_unique<stack::BufferedDevice>(std::move(adapter), stats[i]), io_.get());
      stack::IoStackServices services;
      services.schedule = [this](const std::shared_ptr<comm::schedule::ITask>& task) {
        return agent_.service->schedule(task);
      };
      services.nowMillis = [] { return int64_t{0}; };
      services.registry = &registry_;
      out[i] = std::make_shared<stack::IoStack>(device, services);
      if (out[i]->init().isError()) return false;
    }
    return true;
  }

  // One pass of the io schedule, then one of the agent's scheduling service.
  void run() {
    runIo();
    agent_.service->run();
  }
  void runIo() {
    comm::schedule::ScheduleCounters counters;
    io_->run(0, 0, counters);
  }
  // What the devices of the last connection report, by end.
  std::array<std::shared_ptr<iotest::CountingStats>, 2> stats;

 private:
  TestAgent& agent_;
  comm::io::schedule::DescriptorMonitor monitor_;
  std::unique_ptr<comm::io::schedule::IoSchedule> io_;
  // Closes the io stacks still open while the schedule their devices use is there.
  comm::io::stack::IoStackRegistry registry_;
};

}  // namespace transporttest
