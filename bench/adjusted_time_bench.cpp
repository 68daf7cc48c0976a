// Readings of the comm clock (comm::AdjustedTime::now) from 1, 2, 4 and 8 threads at once, in
// microseconds (the fine counter) and in seconds (the coarse one), against the same clock read
// under a mutex, as it was before its readings went lock-free, side by side in one run. After the
// runs the program prints, from the fastest repetitions, the time per reading of each and the
// ratio mutex / lock-free.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "comm/mcapi/AdjustedTime.h"
#include "FastestRuns.h"

namespace {

using comm::TimeUnit::eMicroseconds;
using comm::TimeUnit::eSeconds;

constexpr int kRepetitions = 5;
constexpr int kMaxThreads = 8;

// The former reading: the adjusted time and the last counter value under one mutex.
class MutexAdjustedTime {
 public:
  MutexAdjustedTime() : adjusted_(0), last_(static_cast<int64_t>(pal::monotonicMicros())) {}
  int64_t now(int32_t unit) {
    const bool coarse = unit == eSeconds;
    const auto value = static_cast<int64_t>(coarse ? pal::coarseMonotonicMicros() : pal::monotonicMicros());
    std::lock_guard<std::mutex> lock(mutex_);
    if (value > last_) {
      adjusted_ += value - last_;
      last_ = value;
    }
    return coarse ? adjusted_ / 1000000 : adjusted_;
  }

 private:
  std::mutex mutex_;
  int64_t adjusted_;
  int64_t last_;
};

MutexAdjustedTime& mutexClock() {
  static MutexAdjustedTime clock;
  return clock;
}

// The fixed time is left unset, so each reading goes to the counter, as on the hot paths.
template <class Clock>
void readClock(benchmark::State& state, Clock& clock) {
  const auto unit = static_cast<int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(clock.now(unit));
  state.SetItemsProcessed(state.iterations());
}

void BM_AdjustedTime_LockFree(benchmark::State& state) { readClock(state, comm::AdjustedTime::instance()); }
void BM_AdjustedTime_Mutex(benchmark::State& state) { readClock(state, mutexClock()); }

BENCHMARK(BM_AdjustedTime_Mutex)
    ->Arg(eMicroseconds)
    ->Arg(eSeconds)
    ->ThreadRange(1, kMaxThreads)
    ->UseRealTime()
    ->Repetitions(kRepetitions);
BENCHMARK(BM_AdjustedTime_LockFree)
    ->Arg(eMicroseconds)
    ->Arg(eSeconds)
    ->ThreadRange(1, kMaxThreads)
    ->UseRealTime()
    ->Repetitions(kRepetitions);

class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Real) {}

  void printSummary() const {
    std::printf("\nper reading (fastest wall time), mutex / lock-free\n");
    for (const auto& [unit, label] : {std::pair{eMicroseconds, "microseconds"}, std::pair{eSeconds, "seconds"}}) {
      for (int threads = 1; threads <= kMaxThreads; threads *= 2) {
        std::string suffix = "/" + std::to_string(unit);
        if (threads > 1) suffix += "/threads:" + std::to_string(threads);
        const double mutex = fastest("BM_AdjustedTime_Mutex" + suffix);
        const double lockFree = fastest("BM_AdjustedTime_LockFree" + suffix);
        if (mutex <= 0 || lockFree <= 0) continue;
        std::printf("  %-12s %d thread%s: %8.1f ns / %8.1f ns  ratio %6.2fx\n", label, threads, threads > 1 ? "s" : " ",
                    mutex, lockFree, mutex / lockFree);
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return runWithSummary(argc, argv, reporter);
}
