/*
 * Tests one scheduling pass over a dispatcher and the thread that runs a session agent's service.
 * The pass tests step a manual clock from inside the message handler, so time budgets are exact
 * and do not depend on the machine. They compare the per-run counters with the statistics, which
 * add up over runs. The thread tests use the real clock and check start, stop, the destruction of
 * the agent and the result of a thread that has none.
 */
#include <gtest/gtest.h>

#include <memory>

#include "comm/mcapi/ISessionAgent.h"
#include "comm/queue/QueueMgr.h"
#include "comm/schedule/DispatchSchedule.h"
#include "comm/schedule/EPThread.h"
#include "comm/schedule/SchedulingService.h"
#include "comm/tests/CommTestSupport.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqEventually.h"

namespace {

using namespace comm::schedule;
using namespace comm::queue;

constexpr int32_t kType = 33;

class Ping : public IQueueMessage {
 public:
  int32_t type() const override { return kType; }
};

// Takes 15 ms of the manual clock per message.
class SlowHandler : public IMessageHandler {
 public:
  explicit SlowHandler(pal::ManualClock& clock) : clock_(clock) {}
  void handle(int32_t, const std::shared_ptr<IQueueMessage>&) override {
    ++handled;
    // Time moves only while a message is handled, so the time a run measures is 15 ms for each
    // delivered message.
    clock_.advanceMillis(15);
  }
  int handled = 0;

 private:
  pal::ManualClock& clock_;
};

class DispatchScheduleTest : public commtest::LoggingTest {
 protected:
  QueueMgr manager;
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>();
  std::shared_ptr<comm::stats::DispatchStats> stats = std::make_shared<comm::stats::DispatchStats>();
};

TEST_F(DispatchScheduleTest, WithoutAQueueItPushesButNeverPullsOrDelivers) {
  std::shared_ptr<QueueDispatcher> sender;
  ASSERT_EQ(manager.createDispatcher(0, false, sender).getCode(), ZTError::eNoError);
  ASSERT_EQ(manager.createQueue(70).getCode(), ZTError::eNoError);
  DispatchSchedule schedule(sender, stats, clock);
  for (int i = 0; i < 3; ++i) sender->outbox(70).push(std::make_shared<Ping>());
  ScheduleCounters counters;
  // Id 0 gives the sender no queue of its own. The three executed units are therefore pushes
  // alone, and the messages wait in queue 70.
  schedule.run(10, 0, counters);
  EXPECT_EQ(counters.executed, 3);
  EXPECT_EQ(stats->msgsSent, 3);
  EXPECT_EQ(stats->msgsReceived, 0);
  EXPECT_EQ(stats->msgsReady.count, 0) << "a dispatcher without a queue took delivery samples";
  std::shared_ptr<IQueueMessage> m;
  manager.popMessage(70, m, true);
  EXPECT_TRUE(m);
}

TEST_F(DispatchScheduleTest, DeliveryStopsAtTheBudgetAndCountsTheRest) {
  std::shared_ptr<QueueDispatcher> own;
  ASSERT_EQ(manager.createDispatcher(71, false, own).getCode(), ZTError::eNoError);
  SlowHandler handler(*clock);
  own->addHandler(kType, &handler);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(manager.pushMessage(71, std::make_shared<Ping>(), true).getCode(), 2000);
  DispatchSchedule schedule(own, stats, clock);
  ScheduleCounters first;
  // The first delivery takes 15 ms against a budget of 10, so the run stops after it and 4 - 1 = 3
  // messages count as delayed. The budget is checked after a delivery, which is why even an
  // overlong message makes progress.
  schedule.run(10, 0, first);
  EXPECT_EQ(handler.handled, 1);
  EXPECT_EQ(first.executed, 4 + 1) << "four received, one delivered";
  EXPECT_EQ(first.delayed, 3);
  EXPECT_EQ(stats->overBudget, 1);
  EXPECT_EQ(stats->msgsDelayed, 3);
  ScheduleCounters second;
  // A budget of 0 sets no limit, so the three leftovers are delivered in one run. They were
  // counted as received in the first run and are not counted again.
  schedule.run(0, 0, second);
  EXPECT_EQ(handler.handled, 4) << "leftovers were not delivered first";
  EXPECT_EQ(stats->msgsReceived, 4);
  EXPECT_EQ(stats->msgsDelivered, 4);
}

// An agent with io off: its dispatcher and scheduling service.
class TestAgent : public comm::ISessionAgent {
 public:
  TestAgent(QueueMgr& manager, bool& destroyed) : destroyed_(destroyed) {
    manager.createDispatcher(0, false, dispatcher_);
    SchedulingConfig config{std::make_shared<comm::config::SchedulingServiceConfig>(),
                            std::make_shared<comm::config::SchedulerConfig>()};
    config.service->io = false;
    // The idle time is long on purpose: the thread test needs the service to be waiting when stop
    // is called.
    config.scheduler->idle = 60000;
    stats_ = SchedulingStats::makeDefault();
    service_ = std::make_unique<SchedulingService>(config, stats_, dispatcher_);
    service_->init();
  }
  ~TestAgent() override { destroyed_ = true; }
  QueueDispatcher* queueDispatcher() override { return dispatcher_.get(); }
  SchedulingService* schedulingService() override { return service_.get(); }
  const SchedulingStats& stats() const { return stats_; }

 private:
  bool& destroyed_;
  std::shared_ptr<QueueDispatcher> dispatcher_;
  SchedulingStats stats_;
  // Members are destroyed in reverse order, so the service goes first, while the dispatcher and
  // the statistics it was given still exist.
  std::unique_ptr<SchedulingService> service_;
};

TEST_F(DispatchScheduleTest, TheAgentThreadRunsItsServiceAndStopEndsAnIdleWait) {
  bool destroyed = false;
  auto agent = std::make_unique<TestAgent>(manager, destroyed);
  const auto stats = agent->stats();
  // Moving the unique_ptr into the thread does not move the agent, so this raw pointer stays
  // valid, but only until the thread destroys the agent. It must not be used after stop.
  SchedulingService* service = agent->schedulingService();
  EPThread thread(u"mc-session-agent", std::move(agent));
  ASSERT_EQ(thread.start().getCode(), ZTError::eNoError);
  // The statistics belong to the scheduling thread: read them under the service mutex.
  ASSERT_TRUE(tvqtest::eventually([&] {
    ZTGuard<ZTMutex> guard(&service->mutex());
    return stats.scheduler->idleRuns >= 1;
  }));
  const uint64_t start = ZTClock::microseconds();
  thread.stop();
  ASSERT_EQ(thread.join(kZTInfinite, false, false).getCode(), ZTError::eNoError);
  // The limit is 30 seconds in microseconds, half of the 60000 ms idle time, which leaves a slow
  // machine plenty of room and still catches a stop that does not wake the thread.
  EXPECT_LT(ZTClock::microseconds() - start, 30000000u) << "stop waited out the idle time";
  // The flag is a plain bool written on the other thread; reading it is sound because join has
  // already returned.
  EXPECT_TRUE(destroyed) << "the thread did not destroy its agent";
  EXPECT_TRUE(log->contains(u"EPThread:: _run: initializing thread"));
  EXPECT_TRUE(log->contains(u"EPThread:: _run: ending thread"));
}

TEST_F(DispatchScheduleTest, AThreadWithoutAnAgentAnswers2021) {
  EPThread thread(u"rpc-session-agent", nullptr);
  // Starting succeeds even without an agent. The failure appears only in the thread's result,
  // which is read after join.
  ASSERT_EQ(thread.start().getCode(), ZTError::eNoError);
  thread.join(kZTInfinite, false, false);
  EXPECT_EQ(thread.getResult().getCode(), ZTError::ePreconditionFailed);
}

}  // namespace
