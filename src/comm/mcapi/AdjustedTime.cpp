#include "comm/mcapi/AdjustedTime.h"

namespace comm {

namespace {
// Never destroyed: stopwatches may run in static destructors.
std::shared_ptr<pal::Clock>& processClock() {
  static auto* clock = new std::shared_ptr<pal::Clock>(std::make_shared<ProcessClock>());
  return *clock;
}
}  // namespace

std::shared_ptr<pal::Clock> ProcessClock::shared() { return processClock(); }

pal::Clock* ProcessClock::instance() {
  static pal::Clock* clock = processClock().get();
  return clock;
}

AdjustedTime& AdjustedTime::instance() {
  static auto* time = new AdjustedTime();
  return *time;
}

int64_t AdjustedTime::now(int32_t unit) {
  int64_t micros = static_cast<int64_t>(unit == TimeUnit::eSeconds ? clock_->coarseMonotonicMicros()
                                                                    : clock_->monotonicMicros());
  // A replaced process clock may start lower; readers still never see time go back.
  int64_t last = lastMicros_.load(std::memory_order_relaxed);
  while (micros > last && !lastMicros_.compare_exchange_weak(last, micros, std::memory_order_relaxed)) {
  }
  if (micros < last) micros = last;
  switch (unit) {
    case TimeUnit::eSeconds:
      return micros / 1000000;
    case TimeUnit::eMicroseconds:
      return micros;
    default:
      return micros / 1000;
  }
}

}  // namespace comm
