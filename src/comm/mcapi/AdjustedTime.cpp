#include "comm/mcapi/AdjustedTime.h"

namespace comm {

namespace {
// Never destroyed: stopwatches may run in static destructors.
std::shared_ptr<pal::Clock>& processClock() {
  static auto* clock = new std::shared_ptr<pal::Clock>(std::make_shared<ProcessClock>());
  return *clock;
}

int64_t systemMicros(pal::Clock& clock) {
  return (static_cast<int64_t>(clock.systemFileTime()) - static_cast<int64_t>(pal::kFileTimeUnixEpoch)) / 10;
}
}  // namespace

std::shared_ptr<pal::Clock> ProcessClock::shared() { return processClock(); }

pal::Clock* ProcessClock::instance() {
  static pal::Clock* clock = processClock().get();
  return clock;
}

AdjustedTime::AdjustedTime(std::shared_ptr<pal::Clock> clock)
    : clock_(clockOrProcess(std::move(clock))), last_(static_cast<int64_t>(clock_->monotonicMicros())) {
  offset_ = systemMicros(*clock_) - last_.load(std::memory_order_relaxed);
}

AdjustedTime& AdjustedTime::instance() {
  static auto* time = new AdjustedTime();
  return *time;
}

AdjustedTime& AdjustedTime::sessionClock() {
  static auto* time = new AdjustedTime();
  return *time;
}

AdjustedTime& AdjustedTime::over(const std::shared_ptr<pal::Clock>& clock, std::unique_ptr<AdjustedTime>& own) {
  if (!clock || clock.get() == ProcessClock::instance()) return instance();
  if (!own) own.reset(new AdjustedTime(clock));
  return *own;
}

int64_t AdjustedTime::readMicros(bool coarse) {
  // The counter does not go back here; a replaced one that starts lower only holds the reading.
  const int64_t value = static_cast<int64_t>(coarse ? clock_->coarseMonotonicMicros() : clock_->monotonicMicros());
  int64_t seen = last_.load(std::memory_order_relaxed);
  // A failed exchange leaves the newer value in `seen`; a lower one is not taken.
  while (value > seen && !last_.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
  return offset_ + (value > seen ? value : seen);
}

int64_t AdjustedTime::now(int32_t unit) {
  const int64_t fixed = fixedTime();
  const int64_t micros = fixed != 0 ? fixed : readMicros(unit == TimeUnit::eSeconds);
  switch (unit) {
    case TimeUnit::eSeconds:
      return micros / 1000000;
    case TimeUnit::eMilliseconds:
      return micros / 1000;
    default:
      return micros;
  }
}

}  // namespace comm
