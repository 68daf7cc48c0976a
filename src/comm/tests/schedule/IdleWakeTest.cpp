// The idle wait over descriptors: input on a watched descriptor or a notify ends it, and an idle
// scheduler with quiet descriptors still wakes only once per idle time.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "comm/schedule/ScheduleWaiter.h"
#include "comm/schedule/Scheduler.h"
#include "comm/schedule/TimedSchedule.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqEventually.h"

namespace {

using namespace comm::schedule;

// A schedule that finds no work and offers its descriptors to the idle wait.
class QuietSource : public ISchedule, public IWakeSource {
 public:
  size_t size() const override { return 0; }
  ZTResult init() override { return ZTError::eNoError; }
  ZTResult add(const std::shared_ptr<ITask>&) override { return ZTError::eNoError; }
  ZTResult run(int32_t, int32_t, ScheduleCounters&) override { return ZTError::eNoError; }
  void wakeDescriptors(std::vector<pal::net::PollEntry>& out) const override {
    for (int32_t socket : offered) out.push_back({socket, pal::net::kReadable, 0});
  }
  std::vector<int32_t> offered;
};

class IdleWakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* pair : {&watched, &unwatched}) ASSERT_TRUE(pal::net::socketPair(*pair));
    source->offered.push_back(watched[0]);
    ASSERT_EQ(scheduler.registerSchedule(TaskCategory::eIo, source).getCode(), ZTError::eNoError);
  }
  void TearDown() override {
    for (int32_t socket : {watched[0], watched[1], unwatched[0], unwatched[1]}) pal::net::closeSocket(socket);
  }
  // Runs one iteration on another thread and answers once it waits idle (the mutex let go).
  std::thread waitingIteration() {
    std::thread runner([this] {
      ZTGuard<ZTMutex> guard(&mutex);
      scheduler.runOnce();
    });
    EXPECT_TRUE(tvqtest::eventually([&] {
      if (mutex.tryLock() != ZTStatus::eYes) return false;
      mutex.unlock();
      return waiter.waiters() == 1;
    }));
    return runner;
  }
  // One iteration that finds nothing, so that the next one waits.
  void runIdle() {
    ZTGuard<ZTMutex> guard(&mutex);
    scheduler.runOnce();
  }

  int32_t watched[2] = {-1, -1};
  int32_t unwatched[2] = {-1, -1};
  ZTMutex mutex{u"IdleWakeTest"};
  ScheduleWaiter waiter{mutex};
  std::shared_ptr<comm::config::SchedulerConfig> config = std::make_shared<comm::config::SchedulerConfig>();
  std::shared_ptr<comm::stats::SchedulerStats> stats = std::make_shared<comm::stats::SchedulerStats>();
  Scheduler scheduler{config, stats, &waiter};
  std::shared_ptr<QuietSource> source = std::make_shared<QuietSource>();
};

TEST_F(IdleWakeTest, InputOnAWatchedDescriptorOrANotifyEndsTheIdleWait) {
  config->idle = 60000;
  runIdle();
  const uint64_t start = ZTClock::microseconds();
  std::thread first = waitingIteration();
  const char byte = 'x';
  ASSERT_EQ(pal::net::send(watched[1], &byte, 1), 1);
  first.join();
  char got = 0;
  ASSERT_EQ(pal::net::receive(watched[0], &got, 1), 1);
  std::thread second = waitingIteration();
  ASSERT_EQ(waiter.notify().getCode(), ZTError::eNoError);
  second.join();
  EXPECT_LT(ZTClock::microseconds() - start, 30000000u) << "a minute-long wait was not ended";
  EXPECT_EQ(waiter.waits(), 2u);
  EXPECT_EQ(stats->idleRuns, 3);
}

TEST_F(IdleWakeTest, AnIdleSchedulerWakesNoMoreOftenThanItsIdleTime) {
  // Input waits on a descriptor that nothing offers, which may not end the waits early; a notify
  // between iterations ends only the one wait after it.
  config->idle = 10;
  const char byte = 'x';
  ASSERT_EQ(pal::net::send(unwatched[1], &byte, 1), 1);
  runIdle();
  ASSERT_EQ(waiter.notify().getCode(), ZTError::eNoError);
  const uint64_t start = ZTClock::microseconds();
  const uint64_t period = 200000;
  while (ZTClock::microseconds() - start < period) runIdle();
  const uint64_t elapsedMs = (ZTClock::microseconds() - start) / 1000;
  // Each wait lasts at least the idle time (a busy machine only makes them longer): over the
  // period there can be no more of them than ticks that fit in it, and one begun at its end.
  EXPECT_LE(waiter.waits(), elapsedMs / static_cast<uint64_t>(config->idle) + 2) << elapsedMs << " ms";
  EXPECT_GE(waiter.waits(), 1u);
}

TEST_F(IdleWakeTest, WithoutWakeSourcesTheWaitIsTheCondition) {
  // A scheduler whose schedules watch nothing waits on the condition: a notify still ends it.
  Scheduler plain{config, stats, &waiter};
  config->idle = 60000;
  struct NoSource : ISchedule {
    size_t size() const override { return 0; }
    ZTResult init() override { return ZTError::eNoError; }
    ZTResult add(const std::shared_ptr<ITask>&) override { return ZTError::eNoError; }
    ZTResult run(int32_t, int32_t, ScheduleCounters&) override { return ZTError::eNoError; }
  };
  ASSERT_EQ(plain.registerSchedule(TaskCategory::eDispatch, std::make_shared<NoSource>()).getCode(), ZTError::eNoError);
  {
    ZTGuard<ZTMutex> guard(&mutex);
    plain.runOnce();
  }
  std::thread runner([&] {
    ZTGuard<ZTMutex> guard(&mutex);
    plain.runOnce();
  });
  ASSERT_TRUE(tvqtest::eventually([&] {
    if (mutex.tryLock() != ZTStatus::eYes) return false;
    mutex.unlock();
    return waiter.waiters() == 1;
  }));
  ASSERT_EQ(waiter.notify().getCode(), ZTError::eNoError);
  runner.join();
  EXPECT_EQ(waiter.waits(), 1u);
}

// Work handed in after an idle iteration looked at its tasks and before its wait began: the
// notify is remembered, and the wait, an hour long, returns at once. Over the descriptors and
// over the condition alike.
TEST_F(IdleWakeTest, ANotifyBetweenIterationsEndsTheNextWaitAtOnce) {
  struct NoSource : ISchedule {
    size_t size() const override { return 0; }
    ZTResult init() override { return ZTError::eNoError; }
    ZTResult add(const std::shared_ptr<ITask>&) override { return ZTError::eNoError; }
    ZTResult run(int32_t, int32_t, ScheduleCounters&) override { return ZTError::eNoError; }
  };
  Scheduler plain{config, stats, &waiter};
  ASSERT_EQ(plain.registerSchedule(TaskCategory::eDispatch, std::make_shared<NoSource>()).getCode(), ZTError::eNoError);
  config->idle = 3600 * 1000;
  for (Scheduler* s : {&scheduler, &plain}) {
    const uint64_t before = waiter.waits();
    ZTGuard<ZTMutex> guard(&mutex);
    s->runOnce();
    ASSERT_EQ(waiter.notify().getCode(), ZTError::eNoError);
    s->runOnce();
    EXPECT_EQ(waiter.waits(), before + 1) << (s == &plain ? "condition" : "descriptors");
  }
}

// Once the scheduling thread is known (it has waited), a notify from another thread between its
// iterations still ends its next wait at once, over the descriptors; its own notify is only
// remembered, and ends its next wait as well.
TEST_F(IdleWakeTest, NotifiesFromAnotherThreadAndFromTheSchedulingThreadEndTheNextWait) {
  config->idle = 60000;
  runIdle();
  std::thread first = waitingIteration();
  ASSERT_EQ(waiter.notify().getCode(), ZTError::eNoError);
  first.join();
  const uint64_t start = ZTClock::microseconds();
  ASSERT_EQ(waiter.notify().getCode(), ZTError::eNoError);
  std::thread runner([&] {
    ZTGuard<ZTMutex> guard(&mutex);
    scheduler.runOnce();
    // Work the scheduling thread posts to itself during an iteration.
    waiter.notify();
    scheduler.runOnce();
  });
  runner.join();
  EXPECT_LT(ZTClock::microseconds() - start, 30000000u) << "a minute-long wait was not ended";
  EXPECT_EQ(waiter.waits(), 3u);
  EXPECT_EQ(stats->idleRuns, 4);
}

// A call thread that holds the mutex holds its notifies back until it lets the mutex go: the
// notify then still ends the wait (an hour long), and one after the release goes out at once.
TEST_F(IdleWakeTest, ANotifyHeldWhileTheMutexIsHeldEndsTheWaitOnceReleased) {
  config->idle = 3600 * 1000;
  runIdle();
  for (const bool held : {true, false}) {
    std::thread iteration = waitingIteration();
    mutex.lock();
    if (held) waiter.holdNotifies();
    ASSERT_EQ(waiter.notify().getCode(), ZTError::eNoError);
    mutex.unlock();
    ASSERT_EQ(waiter.releaseNotifies().getCode(), ZTError::eNoError);
    const bool ended = tvqtest::eventually([&] { return waiter.waiters() == 0; });
    if (!ended) {
      ZTGuard<ZTMutex> guard(&mutex);
      waiter.release();  // ends the hour's wait, so that the iteration can be joined
    }
    iteration.join();
    EXPECT_TRUE(ended) << (held ? "the held notify was lost" : "the notify after the release was held");
  }
  EXPECT_EQ(waiter.waits(), 2u);
}

// The scheduling thread's own notify is looked at by the next iteration; when that one starts
// without waiting, the notify is used up and the idle wait after it lasts.
TEST_F(IdleWakeTest, AnOwnNotifyIsUsedUpByAnIterationThatStartsWithoutWaiting) {
  struct OnceSource : ISchedule {
    size_t size() const override { return 0; }
    ZTResult init() override { return ZTError::eNoError; }
    ZTResult add(const std::shared_ptr<ITask>&) override { return ZTError::eNoError; }
    ZTResult run(int32_t, int32_t, ScheduleCounters& counters) override {
      if (work.exchange(false)) ++counters.executed;
      return ZTError::eNoError;
    }
    std::atomic<bool> work{false};
  };
  auto once = std::make_shared<OnceSource>();
  Scheduler busy{config, stats, &waiter};
  ASSERT_EQ(busy.registerSchedule(TaskCategory::eDispatch, once).getCode(), ZTError::eNoError);
  config->idle = 60000;
  std::thread runner([&] {
    ZTGuard<ZTMutex> guard(&mutex);
    busy.runOnce();
    once->work = true;
    busy.runOnce();  // waits, then finds work
    waiter.notify();
    busy.runOnce();  // starts at once: busy
    busy.runOnce();  // finds nothing and waits
  });
  const auto waiting = [&] {
    if (mutex.tryLock() != ZTStatus::eYes) return false;
    mutex.unlock();
    return waiter.waiters() == 1;
  };
  for (int wait = 0; wait < 2; ++wait) {
    ASSERT_TRUE(tvqtest::eventually(waiting)) << "wait " << wait;
    ASSERT_EQ(waiter.notify().getCode(), ZTError::eNoError);
    // Until the woken wait has taken the mutex back, the same wait still counts as waiting.
    ASSERT_TRUE(tvqtest::eventually([&] { return waiter.waits() > static_cast<uint64_t>(wait + 1) || !waiting(); }));
  }
  runner.join();
  EXPECT_EQ(waiter.waits(), 2u);
}

// A task due sooner than the idle time (as a timer set for the next few milliseconds is) ends the
// idle wait when it is due: a notify that came before the task was due must not leave it to wait
// out a long idle time.
TEST_F(IdleWakeTest, ATimedTaskDueSoonerThanTheIdleTimeEndsTheWaitWhenItIsDue) {
  struct Flag : comm::schedule::timed::ITimedTask::IAction {
    int32_t actionType() const override { return 0; }
    ZTResult execute() override {
      ran = true;
      return ZTError::eNoError;
    }
    std::atomic<bool> ran{false};
  };
  std::array<std::shared_ptr<comm::stats::ScheduleStats>, 4> timedStats;
  for (auto& s : timedStats) s = std::make_shared<comm::stats::ScheduleStats>();
  auto timed = std::make_shared<TimedSchedule>(timedStats);
  ASSERT_EQ(timed->init().getCode(), ZTError::eNoError);
  Scheduler timers{config, stats, &waiter};
  ASSERT_EQ(timers.registerSchedule(TaskCategory::eTimed, timed).getCode(), ZTError::eNoError);
  config->idle = 3600 * 1000;
  auto flag = std::make_shared<Flag>();
  std::shared_ptr<comm::schedule::timed::ITimedTask> task;
  ASSERT_EQ(comm::schedule::timed::createTimedTask(flag, timed->schedule(0)->nowMillis() + 30, task).getCode(),
            ZTError::eNoError);
  ASSERT_EQ(timers.schedule(task).getCode(), ZTError::eNoError);
  std::thread runner([&] {
    ZTGuard<ZTMutex> guard(&mutex);
    while (!flag->ran) timers.runOnce();
  });
  const bool ran = tvqtest::eventually([&] { return flag->ran.load(); });
  if (!ran) {
    ZTGuard<ZTMutex> guard(&mutex);
    waiter.release();  // ends the hour's wait, so that the runner can be joined
  }
  runner.join();
  EXPECT_TRUE(ran) << "the task waited out the idle time";
}

}  // namespace
