// The fixture of the io stack and device stack tests: an io stack over a device stack over a
// socket adaptor on one end of a loopback pair, an owner that notes what reaches it, an io schedule
// that only collects tasks, and a scheduling service that only collects timed tasks.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/io/stack/IoStack.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/io/IoPipe.h"
#include "comm/tests/io/IoTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"

namespace iotest {

using namespace comm::io;
using namespace comm::io::stack;
using comm::schedule::timed::ITimedTask;

// Accepts every io task and runs none.
struct AcceptAll : comm::schedule::ISchedule {
  size_t size() const override { return tasks.size(); }
  ZTResult init() override { return ZTError::eNoError; }
  ZTResult add(const std::shared_ptr<comm::schedule::ITask>& task) override {
    task->setState(comm::schedule::TaskState::eScheduled);
    tasks.push_back(task);
    return ZTError::eNoError;
  }
  ZTResult run(int32_t, int32_t, comm::schedule::ScheduleCounters&) override { return ZTError::eNoError; }
  std::vector<std::shared_ptr<comm::schedule::ITask>> tasks;
};

class IoStackTest : public ::testing::Test {
 protected:
  void SetUp() override { build(true); }
  // By hand: the adaptor takes its socket key before the io stack exists. Otherwise the adaptor
  // schedules its rebind task (the first of `timed`) and the test runs it.
  void build(bool rebindByHand) {
    log = commtest::LogRecorder::install();
    ASSERT_FALSE(monitor.init().isError());
    IoStackServices services;
    services.schedule = [this](const std::shared_ptr<comm::schedule::ITask>& task) {
      timed.push_back(std::dynamic_pointer_cast<ITimedTask>(task));
      return ZTResult(ZTError::eNoError);
    };
    if (injectClock) services.nowMillis = [] { return int64_t{1000}; };
    services.registry = &registry;
    AdapterParams params;
    params.descriptorId = monitor.newDescriptorId();
    auto adapter = std::make_unique<JSocketAdapter>(params, &monitor, iotest::providerOf(provider));
    if (!rebindByHand) adapter->setServices(services);
    ASSERT_FALSE(adapter->init().isError());
    pair = iotest::loopbackPair();
    provider->callback->onConnected(pair.client);
    if (rebindByHand) adapter->rebind(adapter->connectedKey());
    device = std::make_shared<DeviceStack>(
        std::make_unique<BufferedDevice>(std::move(adapter), stats, BufferedDevice::kReadBlock, bufferLimit), &io);
    stack = std::make_shared<IoStack>(device, services);
    comm::stack::StackContext context;
    context.owner = &owner;
    stack->setContext(context);
    ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  }
  void TearDown() override {
    if (stack) stack->close();
    timed.clear();
    stack.reset();
    device.reset();
    commtest::LogRecorder::uninstall();
  }
  // Puts received bytes into the device's input buffer, so the stack is not drained.
  void fillInput() {
    uint32_t sent = 0;
    ASSERT_FALSE(pair.server->write("abc", 3, sent).isError());
    for (int i = 0; i < 100 && device->input().isEmpty(); ++i) {
      monitor.pool()->runOnce(20);
      device->read();
    }
    ASSERT_FALSE(device->input().isEmpty());
  }

  std::shared_ptr<commtest::LogRecorder> log;
  schedule::DescriptorMonitor monitor;
  std::shared_ptr<iotest::ManualProvider> provider = std::make_shared<iotest::ManualProvider>();
  iotest::SocketPair pair;
  AcceptAll io;
  IoStackRegistry registry;
  commtest::RecordingOwner owner;
  std::vector<std::shared_ptr<ITimedTask>> timed;
  uint32_t bufferLimit = DeviceBuffer::kLimit;
  bool injectClock = true;
  std::shared_ptr<iotest::CountingStats> stats = std::make_shared<iotest::CountingStats>();
  std::shared_ptr<DeviceStack> device;
  std::shared_ptr<IoStack> stack;
};

}  // namespace iotest
