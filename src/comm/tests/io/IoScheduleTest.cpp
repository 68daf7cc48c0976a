/*
 * Checks the io tasks, the four stages and the schedule over them against fakes that count calls,
 * so that no socket is needed and results are exact numbers. The stage tests queue tasks with
 * add(), call run() and then read the fakes, the stats or the recorded log. Monitor tasks go in
 * before drive tasks, because a stage has to know a descriptor or session before it treats work
 * for it as regular. Typed adds are compared with the plain add on a twin schedule, and the last
 * test sends a task through the whole scheduling service.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/io/schedule/DescriptorSchedule.h"
#include "comm/io/schedule/IoSchedule.h"
#include "comm/io/schedule/IoScheduleFactory.h"
#include "comm/io/schedule/PullSchedule.h"
#include "comm/queue/QueueMgr.h"
#include "comm/tests/CommTestSupport.h"

namespace {

using namespace comm::io::schedule;
using comm::schedule::ScheduleCounters;
namespace TaskState = comm::schedule::TaskState;

// Set again to make a drive task recur: it answers both canRead() and canWrite(). The counters
// tell how often a task really reached the target.
struct FakeDescriptor : IDescriptorTarget {
  explicit FakeDescriptor(int64_t id) : id(id) {}
  ZTResult read() override {
    ++reads;
    return ZTError::eNoError;
  }
  ZTResult write() override {
    ++writes;
    return ZTError::eNoError;
  }
  bool canRead() const override { return again; }
  bool canWrite() const override { return again; }
  int64_t descriptorId() const override { return id; }
  int64_t id;
  int reads = 0;
  int writes = 0;
  bool again = false;
};

// wantsPull() is false, so a pull task on this target doesn't ask for another turn, and pulls
// equals the number of its tasks that ran.
struct FakePull : IPullTarget {
  FakePull(int64_t session, int32_t priority) : session(session), prio(priority) {}
  ZTResult drivePull() override {
    ++pulls;
    return ZTError::eNoError;
  }
  bool wantsPull() const override { return false; }
  int32_t priority() const override { return prio; }
  int64_t sessionId() const override { return session; }
  int64_t session;
  int32_t prio;
  int pulls = 0;
};

// Every monitored descriptor with a drive task is ready.
struct AllReadyPolicy : IDescriptorPolicy {
  ZTResult monitor(int64_t) override { return ZTError::eNoError; }
  ZTResult unmonitor(int64_t) override { return ZTError::eNoError; }
  // Hands over every drive task in the map and reports no wait, so readiness never limits what a
  // stage runs. selects shows whether the stage asked at all.
  ZTResult select(const DriveTaskMap& drive, int32_t, DescriptorTaskList& ready, int64_t& waited) override {
    ++selects;
    for (const auto& [id, task] : drive) ready.push_back(task);
    waited = 0;
    return ZTError::eNoError;
  }
  int selects = 0;
};

class IoScheduleTest : public ::testing::Test {
 protected:
  // A fixture that overrides SetUp() has to call this one, or log stays null and the checks on
  // logged messages have nothing to read.
  void SetUp() override { log = commtest::LogRecorder::install(); }
  void TearDown() override { commtest::LogRecorder::uninstall(); }
  std::shared_ptr<commtest::LogRecorder> log;
};

TEST_F(IoScheduleTest, TasksRunOnlyWhileRunningAndMonitorTasksCarryNoWork) {
  auto target = std::make_shared<FakeDescriptor>(3);
  target->again = true;
  ReadTask drive(target);
  // A new task refuses to execute and leaves the target alone; it has to pass through scheduled to
  // running first. The way back from running to created is refused too.
  EXPECT_EQ(drive.execute().getCode(), ZTError::eBadStatus);
  EXPECT_EQ(target->reads, 0);
  ASSERT_FALSE(drive.setState(TaskState::eScheduled).isError());
  ASSERT_FALSE(drive.setState(TaskState::eRunning).isError());
  EXPECT_EQ(drive.execute().getCode(), ZTError::eNoError);
  EXPECT_EQ(target->reads, 1);
  EXPECT_TRUE(drive.isRecurring());
  EXPECT_EQ(drive.setState(TaskState::eCreated).getCode(), ZTError::eBadStatus);

  // A monitor task executes with success yet reads nothing, so reads stays at the 1 from the drive
  // task. It doesn't recur either, although again is still true.
  ReadTask monitor(target, IoMode::eMonitor);
  monitor.setState(TaskState::eScheduled);
  monitor.setState(TaskState::eRunning);
  EXPECT_EQ(monitor.execute().getCode(), ZTError::eNoError);
  EXPECT_EQ(target->reads, 1);
  EXPECT_FALSE(monitor.isRecurring());
  EXPECT_EQ(std::u16string(WriteTask(target, IoMode::eUnmonitor).name()), u"WriteTask::unmonitor");
  EXPECT_EQ(WriteTask(target).stage(), IoStage::eWrite);
}

TEST_F(IoScheduleTest, PullTaskWithoutTargetKeepsDefaults) {
  PullTask task(nullptr);
  EXPECT_EQ(task.priority(), 5);
  EXPECT_EQ(task.sessionId(), 0);
  EXPECT_FALSE(task.isRecurring());
  // The task is moved to running first, so that the null target and not the task's state is what
  // gives the error.
  task.setState(TaskState::eScheduled);
  task.setState(TaskState::eRunning);
  EXPECT_EQ(task.execute().getCode(), ZTError::eNullPointer);
}

class PullScheduleTest : public IoScheduleTest {
 protected:
  void SetUp() override {
    IoScheduleTest::SetUp();
    stats = std::make_shared<comm::io::PullStats>();
    schedule = std::make_unique<PullSchedule>(std::make_unique<PullPolicy>(stats), stats);
    ASSERT_EQ(schedule->init().getCode(), ZTError::eNoError);
  }
  // A failed assertion leaves only this helper; the test that called it goes on.
  void monitor(int64_t session) {
    ASSERT_EQ(schedule->add(std::make_shared<PullTask>(std::make_shared<FakePull>(session, 5), IoMode::eMonitor))
                  .getCode(),
              ZTError::eNoError);
  }
  // All tasks share one target, so its pulls counter adds up the whole batch. The session isn't
  // monitored here: without monitor() before it, the tasks of any session but 0 count as spurious.
  std::shared_ptr<FakePull> queue(int64_t session, int32_t priority, int count) {
    auto target = std::make_shared<FakePull>(session, priority);
    for (int i = 0; i < count; ++i) EXPECT_FALSE(schedule->add(std::make_shared<PullTask>(target)).isError());
    return target;
  }
  std::shared_ptr<comm::io::PullStats> stats;
  std::unique_ptr<PullSchedule> schedule;
};

TEST_F(PullScheduleTest, ASessionYieldsTwentyFivePerSelection) {
  monitor(9);
  auto target = queue(9, 10, 30);
  // Of the 30 tasks the first run takes 25 and counts a partial pull; the second takes the last 5,
  // which empties the session and counts a full one. Session 0 exists as well but is empty, and
  // adds to neither count.
  ScheduleCounters first;
  schedule->run(0, 0, first);
  EXPECT_EQ(target->pulls, 25);
  EXPECT_EQ(stats->partialPulls, 1u);
  EXPECT_EQ(stats->fullPulls, 0u);
  ScheduleCounters second;
  schedule->run(0, 0, second);
  EXPECT_EQ(target->pulls, 30);
  EXPECT_EQ(stats->fullPulls, 1u);
  EXPECT_EQ(schedule->size(), 0u);
}

TEST_F(PullScheduleTest, PrioritiesTenAndOneShareTenToOne) {
  // The queue is used directly, without the schedule, so the order of selection can be read from
  // the list.
  SessionPullQueue session(4);
  std::vector<std::shared_ptr<IPullTask>> high, low;
  for (int i = 0; i < 40; ++i) {
    high.push_back(std::make_shared<PullTask>(std::make_shared<FakePull>(4, 10)));
    session.append(high.back(), 10);
  }
  for (int i = 0; i < 10; ++i) {
    low.push_back(std::make_shared<PullTask>(std::make_shared<FakePull>(4, 1)));
    session.append(low.back(), 1);
  }
  PullTaskList ready;
  // With 0 passed, all 50 tasks come in one call, beyond the 25 that a session yields in one run
  // of the schedule.
  EXPECT_EQ(session.take(0, ready), 50);
  std::vector<int32_t> runs;  // lengths of equal-priority runs in the order taken
  for (size_t i = 0; i < ready.size(); ++i) {
    // A new run starts at the first task and at each change of priority; testing i == 0 first
    // keeps ready[i - 1] in range.
    if (i == 0 || ready[i]->priority() != ready[i - 1]->priority()) runs.push_back(0);
    ++runs.back();
  }
  // Four turns of 10 and 1, then the six low ones left.
  ASSERT_EQ(runs.size(), 8u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(runs[i], i % 2 == 0 ? 10 : 1) << i;
  // The fourth low turn gives 1 task, and as all 40 high ones are gone by then, the other 6 follow
  // it directly and join the same run. The lengths are 10, 1, 10, 1, 10, 1, 10 and 7, together 50.
  EXPECT_EQ(runs[7], 7);
  EXPECT_EQ(ready.front()->priority(), 10);
}

TEST_F(PullScheduleTest, SessionZeroCannotBeRemovedAndSpuriousTasksAreLoggedOnce) {
  // Session 0 is there without having been monitored and has to stay, since tasks for unknown
  // sessions are put in it.
  auto unmonitorZero = std::make_shared<PullTask>(std::make_shared<FakePull>(0, 5), IoMode::eUnmonitor);
  EXPECT_EQ(schedule->add(unmonitorZero).getCode(), ZTError::eIOError);
  EXPECT_TRUE(log->contains(u"_add: error unmonitoring session 0 [(2005)"));
  EXPECT_NE(schedule->session(0), nullptr);

  // Session 77 was never monitored, so both tasks count as spurious and land in session 0, while
  // the log gets one line for the two. They aren't lost: the run below pulls their target twice.
  auto spurious = queue(77, 3, 2);
  EXPECT_EQ(stats->spuriousTasks, 2u);
  EXPECT_EQ(log->count(u"_add: spurious task for unmonitored session 77"), 1u);
  EXPECT_EQ(schedule->session(0)->total(), 2);
  // Priority 11 is refused, whereas 10 is accepted in the tests above.
  EXPECT_EQ(schedule->add(std::make_shared<PullTask>(std::make_shared<FakePull>(0, 11))).getCode(),
            ZTError::eIOError);
  ScheduleCounters counters;
  schedule->run(0, 0, counters);
  EXPECT_EQ(spurious->pulls, 2);
}

TEST_F(PullScheduleTest, MonitoringASessionTwiceFails) {
  monitor(5);
  EXPECT_EQ(schedule->add(std::make_shared<PullTask>(std::make_shared<FakePull>(5, 5), IoMode::eMonitor)).getCode(),
            ZTError::eIOError);
  // The refused add leaves the count at 1, which also shows that session 0 isn't counted as
  // monitored.
  EXPECT_EQ(stats->monitoredSessions, 1u);
}

class DescriptorScheduleTest : public IoScheduleTest {
 protected:
  void SetUp() override {
    IoScheduleTest::SetUp();
    auto owned = std::make_unique<AllReadyPolicy>();
    // Taken before the move, after which the schedule owns the policy; the pointer is good only as
    // long as the schedule lives.
    policy = owned.get();
    schedule = std::make_unique<DescriptorSchedule>(IoStage::eRead, std::move(owned), stats);
  }
  std::shared_ptr<comm::stats::ScheduleStats> stats = std::make_shared<comm::stats::ScheduleStats>();
  AllReadyPolicy* policy = nullptr;
  std::unique_ptr<DescriptorSchedule> schedule;
};

TEST_F(DescriptorScheduleTest, DuplicateMonitorWarnsAndDriveTasksNeedOneMonitor) {
  auto target = std::make_shared<FakeDescriptor>(12);
  // The order of the adds matters. A drive task is refused until its descriptor is monitored, a
  // second monitor task is accepted with a warning, and a second drive task for the same
  // descriptor is refused. The read stage takes no write task, even for a descriptor it monitors.
  EXPECT_EQ(schedule->add(std::make_shared<ReadTask>(target)).getCode(), ZTError::eNotFound);
  EXPECT_EQ(schedule->add(std::make_shared<ReadTask>(target, IoMode::eMonitor)).getCode(), ZTError::eNoError);
  auto second = std::make_shared<ReadTask>(target, IoMode::eMonitor);
  EXPECT_EQ(schedule->add(second).getCode(), ZTError::eNoError);
  EXPECT_TRUE(log->contains(u"_addMonitor: tried to monitor duplicate descriptor"));
  EXPECT_EQ(second->state(), TaskState::eScheduled);
  auto drive = std::make_shared<ReadTask>(target);
  EXPECT_EQ(schedule->add(drive).getCode(), ZTError::eNoError);
  EXPECT_EQ(schedule->add(std::make_shared<ReadTask>(target)).getCode(), ZTError::eExists);
  EXPECT_EQ(schedule->add(std::make_shared<WriteTask>(target)).getCode(), ZTError::eVerifyFailed);

  target->again = true;
  ScheduleCounters counters;
  schedule->run(0, 0, counters);
  EXPECT_EQ(counters.executed, 3);  // two control tasks and the read
  EXPECT_EQ(target->reads, 1);
  // The target still has more to read, so the task goes back to scheduled after its run instead of
  // finishing.
  EXPECT_EQ(drive->state(), TaskState::eScheduled);

  // The unmonitor cancels the drive task at once.
  EXPECT_EQ(schedule->add(std::make_shared<ReadTask>(target, IoMode::eUnmonitor)).getCode(), ZTError::eNoError);
  // The cancelling happens inside add(), before any run, so no read can follow on a descriptor
  // that is being given up. The run below leaves reads at 1.
  EXPECT_EQ(drive->state(), TaskState::eCancelled);
  EXPECT_FALSE(schedule->hasDriveTask(12));
  schedule->run(0, 0, counters);
  EXPECT_EQ(target->reads, 1);
}

TEST_F(DescriptorScheduleTest, WriteStageWithoutDriveTasksAsksNoPolicy) {
  auto owned = std::make_unique<AllReadyPolicy>();
  AllReadyPolicy* writePolicy = owned.get();
  // With no drive task queued, a run must not reach select(), so an idle write stage costs no
  // readiness check. The null stats show that a stage works without them.
  DescriptorSchedule write(IoStage::eWrite, std::move(owned), nullptr);
  ScheduleCounters counters;
  write.run(0, 0, counters);
  EXPECT_EQ(writePolicy->selects, 0);
}

TEST_F(IoScheduleTest, UnknownStageIsLoggedAndDropped) {
  struct StageSeven : PushTask {
    StageSeven() : PushTask(nullptr) {}
    int32_t stage() const override { return 7; }
  };
  // All four stages are null, so init() reports an error, and an add for an unknown stage must not
  // touch any of them. It logs the number and still answers with no error.
  std::array<std::unique_ptr<comm::schedule::ISchedule>, 4> stages;
  IoSchedule io(std::move(stages));
  EXPECT_EQ(io.init().getCode(), ZTError::eNullPointer);
  EXPECT_EQ(io.add(std::make_shared<StageSeven>()).getCode(), ZTError::eNoError);
  EXPECT_TRUE(log->contains(u"unknown io stage: 7"));
}

// A clock that moves 10 us at every reading and counts them.
struct SteppingClock : pal::Clock {
  // Time moves only by being read, so a duration shows how many readings lie between its ends: two
  // successive ones are 10 us apart.
  uint64_t monotonicMicros() override {
    ++readings;
    return micros += 10;
  }
  uint64_t systemFileTime() override { return 0; }
  uint64_t micros = 0;
  int readings = 0;
};

// Stages on one clock share the reading between them; stages on different clocks each read
// their own. Either way every stage's run lasts from its start to its end reading.
TEST(IoScheduleClockTest, StagesOnOneClockShareTheReadingBetweenThem) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared);
    SteppingClock clock;
    SteppingClock other;
    std::array<std::shared_ptr<comm::stats::ScheduleStats>, 4> stats;
    for (auto& s : stats) s = std::make_shared<comm::stats::ScheduleStats>();
    auto pullStats = std::make_shared<comm::io::PullStats>();
    std::array<std::unique_ptr<comm::schedule::ISchedule>, 4> stages;
    stages[0] = std::make_unique<DescriptorSchedule>(IoStage::eRead, std::make_unique<AllReadyPolicy>(), stats[0],
                                                     &clock);
    stages[1] = std::make_unique<PushSchedule>(stats[1], &clock);
    stages[2] = std::make_unique<PullSchedule>(std::make_unique<PullPolicy>(pullStats), pullStats, &clock);
    // Only the write stage changes its clock, yet that ends the sharing for all four stages, as
    // the count of readings shows.
    stages[3] = std::make_unique<DescriptorSchedule>(IoStage::eWrite, std::make_unique<AllReadyPolicy>(), stats[3],
                                                     shared ? &clock : &other);
    for (auto& stage : stages) ASSERT_FALSE(stage->init().isError());
    IoSchedule io(std::move(stages));
    ScheduleCounters counters;
    io.run(0, 0, counters);
    io.run(0, 0, counters);
    // On one clock a run takes 5 readings, one at each edge of four stages in a row, so two runs
    // make 10. With a second clock every stage reads its own start and end, 8 a run and 16 in all.
    EXPECT_EQ(clock.readings + other.readings, shared ? 10 : 16);
    // Every stage ran twice, each time between two successive readings, so the sum is 2 times 10
    // us. The pull stage reports to pullStats, which is why stats[2] isn't in the list.
    for (const auto* runs : {&stats[0]->runs, &stats[1]->runs, &pullStats->runs, &stats[3]->runs}) {
      EXPECT_EQ(runs->count, 2);
      EXPECT_EQ(runs->sum, 20);
    }
  }
}

// An io schedule of this module's stages, with descriptor 3 watched for reading and writing and
// session 9 known to the pull stage.
struct WatchingSchedule {
  WatchingSchedule() {
    for (auto& s : stats) s = std::make_shared<comm::stats::ScheduleStats>();
    std::array<std::unique_ptr<comm::schedule::ISchedule>, 4> stages;
    stages[0] = std::make_unique<DescriptorSchedule>(IoStage::eRead, std::make_unique<AllReadyPolicy>(), stats[0]);
    stages[1] = std::make_unique<PushSchedule>(stats[1]);
    stages[2] = std::make_unique<PullSchedule>(std::make_unique<PullPolicy>(pullStats), pullStats);
    stages[3] = std::make_unique<DescriptorSchedule>(IoStage::eWrite, std::make_unique<AllReadyPolicy>(), stats[3]);
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and can't be used
    // in a constructor.
    for (auto& stage : stages) EXPECT_FALSE(stage->init().isError());
    io = std::make_unique<IoSchedule>(std::move(stages));
    // The read and the write stage each keep their own monitored descriptors, so 3 is announced to
    // both. Tasks are matched by id: the cases below make another FakeDescriptor with id 3.
    auto watched = std::make_shared<FakeDescriptor>(3);
    EXPECT_FALSE(io->add(std::make_shared<ReadTask>(watched, IoMode::eMonitor)).isError());
    EXPECT_FALSE(io->add(std::make_shared<WriteTask>(watched, IoMode::eMonitor)).isError());
    EXPECT_FALSE(io->add(std::make_shared<PullTask>(std::make_shared<FakePull>(9, 5), IoMode::eMonitor)).isError());
  }
  // The typed add that a device stack would make for the task.
  ZTResultCode addTyped(const std::shared_ptr<comm::schedule::ITask>& any) {
    // Reads and writes share one typed add. Whatever is neither a descriptor nor a push task is
    // taken for a pull task without a check, so callers may pass just these kinds.
    if (auto* d = dynamic_cast<DescriptorTask*>(any.get())) return io->addOwnDrive(*d, any, d->descriptorId());
    if (auto* push = dynamic_cast<PushTask*>(any.get())) return io->addOwnPush(*push, any);
    auto* pull = dynamic_cast<PullTask*>(any.get());
    return io->addOwnPull(*pull, any, pull->sessionId(), pull->priority());
  }
  std::array<std::shared_ptr<comm::stats::ScheduleStats>, 4> stats;  // the pull stage's are pullStats
  std::shared_ptr<comm::io::PullStats> pullStats = std::make_shared<comm::io::PullStats>();
  std::unique_ptr<IoSchedule> io;
};

// A device stack's typed adds answer what the schedule's add answers for the same task, and
// leave the stages, their counts and the task as it does.
TEST(IoScheduleTypedAddTest, TypedAddsAnswerAndCountAsTheAdd) {
  using Task = std::shared_ptr<comm::schedule::ITask>;
  auto at = [](int64_t id) { return std::make_shared<FakeDescriptor>(id); };
  auto pullOf = [](int64_t session, int32_t priority) { return std::make_shared<FakePull>(session, priority); };
  struct Case {
    const char* name;
    std::function<Task()> make;
    bool twice;  // one added before, through the add
  };
  // Each function makes a new task per call, since the two schedules must not share one whose
  // state they change. No expected codes are listed: the plain add is the measure.
  const std::vector<Case> cases = {
      {"read, watched", [&] { return std::make_shared<ReadTask>(at(3)); }, false},
      {"read, not watched", [&] { return std::make_shared<ReadTask>(at(4)); }, false},
      {"read, one already", [&] { return std::make_shared<ReadTask>(at(3)); }, true},
      {"read, a monitor task", [&] { return std::make_shared<ReadTask>(at(5), IoMode::eMonitor); }, false},
      {"write, watched", [&] { return std::make_shared<WriteTask>(at(3)); }, false},
      {"push", [] { return std::make_shared<PushTask>(nullptr); }, false},
      {"pull, known session", [&] { return std::make_shared<PullTask>(pullOf(9, 4)); }, false},
      {"pull, unknown session", [&] { return std::make_shared<PullTask>(pullOf(77, 4)); }, false},
      {"pull, priority 11", [&] { return std::make_shared<PullTask>(pullOf(9, 11)); }, false},
      {"pull, a monitor task", [&] { return std::make_shared<PullTask>(pullOf(12, 5), IoMode::eMonitor); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WatchingSchedule viaAdd;
    WatchingSchedule typed;
    // The earlier task goes in through the plain add on both sides, so the schedules are alike
    // before the two calls that are compared.
    if (c.twice) {
      ASSERT_FALSE(viaAdd.io->add(c.make()).isError());
      ASSERT_FALSE(typed.io->add(c.make()).isError());
    }
    const Task byAdd = c.make();
    const Task byType = c.make();
    EXPECT_EQ(typed.addTyped(byType), viaAdd.io->add(byAdd).getCode());
    EXPECT_EQ(byType->state(), byAdd->state());
    EXPECT_EQ(typed.io->size(), viaAdd.io->size());
    // Index 2 is left out because the pull stage counts in pullStats, compared separately below.
    for (size_t i : {0, 1, 3}) EXPECT_EQ(typed.stats[i]->tasksAdded, viaAdd.stats[i]->tasksAdded) << i;
    EXPECT_EQ(typed.pullStats->tasksAdded, viaAdd.pullStats->tasksAdded);
    EXPECT_EQ(typed.pullStats->spuriousTasks, viaAdd.pullStats->spuriousTasks);
    EXPECT_EQ(typed.pullStats->monitoredSessions, viaAdd.pullStats->monitoredSessions);
  }
}

// The exact io task types are told apart without a dynamic cast; anything else still is one.
TEST(IoTaskCastTest, ExactAndDerivedTasksAreRecognisedAndOthersAreNot) {
  // A derived type doesn't match the exact one, so this and DerivedPull show that the slower way
  // still finds them.
  struct DerivedRead : ReadTask {
    DerivedRead() : ReadTask(nullptr) {}
  };
  struct DerivedPull : PullTask {
    DerivedPull() : PullTask(nullptr) {}
  };
  // Claims the io category without being an io task, so a cast that went by category alone would
  // wrongly accept it.
  struct NotIo : comm::schedule::ITask {
    int32_t category() const override { return comm::schedule::TaskCategory::eIo; }
    int32_t state() const override { return 0; }
    bool isRecurring() const override { return false; }
    bool isSchedulable() const override { return true; }
    const char16_t* name() const override { return u"NotIo"; }
    ZTResult execute() override { return ZTError::eNoError; }
    ZTResult setState(int32_t) override { return ZTError::eNoError; }
    ZTResult cancel() override { return ZTError::eNoError; }
  };
  struct Case {
    std::shared_ptr<comm::schedule::ITask> task;
    int32_t stage;  // -1: not an io task
    bool descriptor;
    bool pull;
  };
  const std::vector<Case> cases = {
      {std::make_shared<ReadTask>(nullptr), IoStage::eRead, true, false},
      {std::make_shared<WriteTask>(nullptr), IoStage::eWrite, true, false},
      {std::make_shared<PushTask>(nullptr), IoStage::ePush, false, false},
      {std::make_shared<PullTask>(nullptr), IoStage::ePull, false, true},
      {std::make_shared<DerivedRead>(), IoStage::eRead, true, false},
      {std::make_shared<DerivedPull>(), IoStage::ePull, false, true},
      {std::make_shared<NotIo>(), -1, false, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    const IIoTask* io = asIoTask(*c.task);
    EXPECT_EQ(io != nullptr, c.stage >= 0);
    // A failed EXPECT doesn't stop the test, so the null check keeps a failure from turning into a
    // crash.
    if (io) {
      EXPECT_EQ(io->stage(), c.stage);
    }
    IDescriptorTask* descriptor = asDescriptorTask(*c.task);
    EXPECT_EQ(descriptor != nullptr, c.descriptor);
    if (descriptor) {
      // The pointer is converted back to ITask before comparing, so the check holds even where the
      // cast to the interface shifts the address.
      EXPECT_EQ(static_cast<comm::schedule::ITask*>(descriptor), c.task.get());
    }
    IPullTask* pull = asPullTask(*c.task);
    EXPECT_EQ(pull != nullptr, c.pull);
    if (pull) {
      EXPECT_EQ(static_cast<comm::schedule::ITask*>(pull), c.task.get());
    }
  }
}

// Marks kept in a sorted list: in any order, repeated or not, each id is marked once.
TEST(MarkedIdsTest, MarksAreKeptOnceAndTakenOnce) {
  const std::vector<std::vector<int64_t>> orders = {{1, 2, 3}, {3, 2, 1}, {2, 3, 1, 3, 2}, {5, 5, 5}, {}};
  for (const auto& order : orders) {
    MarkedIds marks;
    for (int64_t id : order) marks.insert(id);
    // The expected marks are the list without repeats: {2, 3, 1, 3, 2} becomes {1, 2, 3} and {5,
    // 5, 5} just {5}. std::unique drops only equal neighbours, so the sort has to come first.
    std::vector<int64_t> unique(order);
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    EXPECT_EQ(marks.size(), unique.size());
    for (int64_t id : unique) EXPECT_TRUE(marks.contains(id));
    // 4 is in none of the lists. It lies above the marks 1 to 3 and below 5, so the search has to
    // fail past either end of the list as well as in an empty one.
    EXPECT_FALSE(marks.contains(4));
    EXPECT_FALSE(marks.take(4));
    // take() succeeds once for each mark and removes it, so the second round fails throughout and
    // nothing is left.
    for (int64_t id : unique) EXPECT_TRUE(marks.take(id));
    for (int64_t id : unique) EXPECT_FALSE(marks.take(id));
    EXPECT_EQ(marks.size(), 0u);
  }
}

}  // namespace

namespace {

TEST(IoScheduleFactoryTest, TheSchedulingServiceRunsWithIoOn) {
  comm::schedule::SchedulingConfig config;
  config.service = std::make_shared<comm::config::SchedulingServiceConfig>();
  config.service->io = true;
  config.scheduler = std::make_shared<comm::config::SchedulerConfig>();
  auto stats = comm::schedule::SchedulingStats::makeDefault();
  comm::queue::QueueMgr manager;
  std::shared_ptr<comm::queue::QueueDispatcher> dispatcher;
  ASSERT_EQ(manager.createDispatcher(0, false, dispatcher).getCode(), ZTError::eNoError);
  auto monitor = std::make_shared<DescriptorMonitor>();
  comm::schedule::SchedulingService service(config, stats, dispatcher, nullptr, makeIoScheduleFactory(monitor));
  ASSERT_EQ(service.init().getCode(), ZTError::eNoError);
  // The test itself never initialises the monitor, so a pool here shows that starting the service
  // did.
  ASSERT_NE(monitor->pool(), nullptr);
  // An io task reaches its stage through the service.
  auto target = std::make_shared<FakePull>(0, 4);
  // Session 0 needs no monitor task, so the pull is accepted as it is. It is counted at the pull
  // stage before anything runs, and one run() of the service then pulls the target once.
  ASSERT_EQ(service.schedule(std::make_shared<PullTask>(target)).getCode(), ZTError::eNoError);
  EXPECT_EQ(stats.ioPull->tasksAdded, 1);
  service.run();
  EXPECT_EQ(target->pulls, 1);
}

}  // namespace
