#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/io/stack/IoStack.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/io/IoTestSupport.h"

namespace {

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

struct Owner : comm::stack::IStack {
  const comm::stack::StackContext* context() const override { return &context_; }
  void setContext(const comm::stack::StackContext& c) override { context_ = c; }
  comm::stack::StackLinkPtr getUpperLink(int64_t) override { return nullptr; }
  comm::stack::StackLinkPtr getUpperLink() override { return nullptr; }
  void setUpperLink(int64_t, comm::stack::StackLinkPtr) override {}
  void setUpperLink(comm::stack::StackLinkPtr) override {}
  comm::stack::StackLinkPtr getLowerLink() override { return nullptr; }
  void attachLower(comm::stack::StackLinkPtr) override {}
  void handleInbound(const comm::stack::IStackEvent&) override {}
  void handleOutbound(const comm::stack::IStackEvent& event) override { events.push_back(event.type()); }
  std::vector<int32_t> events;
  comm::stack::StackContext context_;
};

class IoStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log = commtest::LogRecorder::install();
    ASSERT_FALSE(monitor.init().isError());
    AdapterParams params;
    params.descriptorId = monitor.newDescriptorId();
    auto adapter = std::make_unique<JSocketAdapter>(params, &monitor, iotest::providerOf(provider));
    ASSERT_FALSE(adapter->init().isError());
    pair = iotest::loopbackPair();
    provider->callback->onConnected(pair.client);
    adapter->rebind(adapter->connectedKey());
    device = std::make_shared<DeviceStack>(std::move(adapter), &io);
    IoStackServices services;
    services.schedule = [this](const std::shared_ptr<comm::schedule::ITask>& task) {
      timed.push_back(std::dynamic_pointer_cast<ITimedTask>(task));
      return ZTResult(ZTError::eNoError);
    };
    services.nowMillis = [] { return int64_t{1000}; };
    services.registry = &registry;
    stack = std::make_shared<IoStack>(device, services);
    comm::stack::StackContext context;
    context.owner = &owner;
    stack->setContext(context);
    ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  }
  void TearDown() override {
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
  Owner owner;
  std::vector<std::shared_ptr<ITimedTask>> timed;
  std::shared_ptr<DeviceStack> device;
  std::shared_ptr<IoStack> stack;
};

TEST_F(IoStackTest, CloseResultKeepsTheFirstError) {
  stack->handleOutbound(comm::stack::ErrorEvent(ZTError::eIOError));
  stack->handleOutbound(comm::stack::ErrorEvent(ZTError::eTimeout));
  EXPECT_EQ(stack->closeResult(), ZTError::eIOError);
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  EXPECT_EQ(owner.events, std::vector<int32_t>{comm::stack::EventType::eError});
  EXPECT_FALSE(device->device()->isOpen());
  EXPECT_EQ(stack->attach().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(registry.size(), 0u);
}

TEST_F(IoStackTest, ShutdownTimeoutClosesWith2024) {
  fillInput();
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_EQ(stack->state(), IoStackState::eShuttingDown);
  ASSERT_EQ(timed.size(), 1u);
  EXPECT_EQ(timed[0]->dueTime(), 21000);
  // A second shutdown while not drained schedules nothing more.
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_EQ(timed.size(), 1u);
  ASSERT_FALSE(timed[0]->action()->execute().isError());
  EXPECT_TRUE(log->contains(u"handleTimeout: shutdown timed out after 20 seconds, terminating io-stack"));
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  EXPECT_FALSE(device->device()->isOpen());
}

TEST_F(IoStackTest, ADrainedStackShutsDownAndClosesInOneEvent) {
  stack->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_EQ(stack->state(), IoStackState::eClosed);
  ASSERT_EQ(timed.size(), 2u);  // the time-out, then the cleanup
  EXPECT_EQ(timed[1]->dueTime(), 0);
  // The time-out of a closed stack does nothing.
  timed[0]->action()->execute();
  EXPECT_FALSE(log->contains(u"handleTimeout"));
}

TEST_F(IoStackTest, PriorityIsClampedAndRegistryFindsEqualKeys) {
  for (auto [given, kept] : {std::pair{0, 1}, {11, 10}, {7, 7}}) {
    stack->setPriority(given);
    EXPECT_EQ(stack->priority(), kept) << given;
  }
  SocketKey equal = device->device()->socketKey();
  EXPECT_EQ(registry.find(equal), stack);
  EXPECT_EQ(registry.find(IdKey(device->device()->idKey().id)), stack);
  stack->close();
  EXPECT_EQ(registry.find(equal), nullptr);
}

}  // namespace
