// Timed tasks scheduled and fired per second while 10, 1,000 or 100,000 other tasks are pending,
// against a std::priority_queue of the same entries (due time, order of adding, task) side by
// side in one run. Each iteration schedules a batch of 1,000 one-shot tasks due in the next
// millisecond, moves the manual clock on by one millisecond and runs the schedule, which fires
// the batch; the pending tasks are due far later and stay. After the runs the program prints,
// from the fastest repetitions, the ratio ours / baseline for each size and how the cost per task
// grew from 10 pending, beside the growth of log2 n (the bound: a heap costs O(log n) per task).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "comm/schedule/timed/TimedTaskSchedule.h"
#include "FastestRuns.h"

namespace {

using namespace comm::schedule;
using namespace comm::schedule::timed;

constexpr int kBatch = 1000;
constexpr int kRepetitions = 5;
constexpr int64_t kFarAway = 1000000000;

class CountingAction : public ITimedTask::IAction {
 public:
  int32_t actionType() const override { return ActionType::eGeneric; }
  ZTResult execute() override {
    ++fired;
    return ZTError::eNoError;
  }
  int64_t fired = 0;
};

void BM_TimedTasks_Schedule(benchmark::State& state) {
  const auto pending = static_cast<int>(state.range(0));
  auto clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch, 1000000);
  TimedTaskSchedule schedule(std::make_shared<comm::stats::ScheduleStats>(), clock);
  auto action = std::make_shared<CountingAction>();
  for (int i = 0; i < pending; ++i) schedule.add(std::make_shared<TimedTask>(action, kFarAway + i, 0, kFixedDelay));
  // One-shot tasks end finished (state 3) and can be scheduled again: no allocation in the loop.
  std::vector<std::shared_ptr<ITimedTask>> batch;
  for (int i = 0; i < kBatch; ++i) batch.push_back(std::make_shared<TimedTask>(action, 0, 0, kFixedDelay));
  for (auto _ : state) {
    for (const auto& t : batch) {
      t->setDueTime(0);
      schedule.add(t);
    }
    clock->advanceMillis(1);
    ScheduleCounters counters;
    schedule.run(0, 0, counters);
    if (counters.executed != kBatch) state.SkipWithError("the batch did not fire");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The same work on a std::priority_queue: earliest due first, then the order of adding.
void BM_TimedTasks_PriorityQueue(benchmark::State& state) {
  struct Entry {
    int64_t due;
    uint64_t sequence;
    std::shared_ptr<ITimedTask> task;
    bool operator<(const Entry& o) const { return due != o.due ? due > o.due : sequence > o.sequence; }
  };
  const auto pending = static_cast<int>(state.range(0));
  int64_t now = 1000;
  uint64_t sequence = 0;
  std::priority_queue<Entry> queue;
  auto action = std::make_shared<CountingAction>();
  for (int i = 0; i < pending; ++i)
    queue.push(Entry{kFarAway + i, sequence++, std::make_shared<TimedTask>(action, kFarAway + i, 0, kFixedDelay)});
  std::vector<std::shared_ptr<ITimedTask>> batch;
  for (int i = 0; i < kBatch; ++i) batch.push_back(std::make_shared<TimedTask>(action, 0, 0, kFixedDelay));
  for (auto _ : state) {
    for (const auto& t : batch) queue.push(Entry{now + 1, sequence++, t});
    ++now;
    int fired = 0;
    while (!queue.empty() && queue.top().due <= now) {
      std::shared_ptr<ITimedTask> t = queue.top().task;
      queue.pop();
      t->action()->execute();
      ++fired;
    }
    if (fired != kBatch) state.SkipWithError("the batch did not fire");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_TimedTasks_Schedule)->Arg(10)->Arg(1000)->Arg(100000)->Repetitions(kRepetitions);
BENCHMARK(BM_TimedTasks_PriorityQueue)->Arg(10)->Arg(1000)->Arg(100000)->Repetitions(kRepetitions);

// Prints as the console does and keeps each run's fastest CPU time per iteration.
class GrowthReporter : public FastestRunsReporter {
 public:
  GrowthReporter() : FastestRunsReporter(Time::Cpu) {}

  void printSummary() const {
    std::printf("\nper task (fastest CPU time / %d), ours / std::priority_queue\n", kBatch);
    for (const char* n : {"10", "1000", "100000"}) {
      const double ours = time("BM_TimedTasks_Schedule/", n), base = time("BM_TimedTasks_PriorityQueue/", n);
      if (ours <= 0 || base <= 0) continue;
      std::printf("  %6s pending: %7.1f ns / %7.1f ns  ratio %5.2fx  %6.2f M tasks/s\n", n, ours / kBatch,
                  base / kBatch, ours / base, kBatch / ours * 1e3);
    }
    const double small = time("BM_TimedTasks_Schedule/", "10"), large = time("BM_TimedTasks_Schedule/", "100000");
    if (small > 0 && large > 0) {
      // n counts the batch too: 1,010 and 101,000 entries at the fullest.
      const double logGrowth = std::log2(101000.0) / std::log2(1010.0);
      std::printf("growth of the cost per task from 10 to 100,000 pending: %.2fx (log2 n grows %.2fx) %s\n",
                  large / small, logGrowth, large / small <= logGrowth ? "ok" : "FASTER THAN LOG N");
    }
  }

 private:
  double time(const char* prefix, const char* arg) const { return fastest(std::string(prefix) + arg); }
};

}  // namespace

int main(int argc, char** argv) {
  GrowthReporter reporter;
  return runWithSummary(argc, argv, reporter);
}
