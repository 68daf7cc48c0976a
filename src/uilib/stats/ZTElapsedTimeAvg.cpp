/*
 * Accumulates durations and data amounts in whole microseconds and integers, and converts to
 * seconds and averages only in report, which changes none of the totals.
 */
#include "uilib/stats/ZTElapsedTimeAvg.h"

#include <algorithm>

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace uilib {
namespace {
constexpr double kMicroseconds = 1000000.0;
}

ZTElapsedTimeAvg::ZTElapsedTimeAvg(const ZTString& name, Clock clock)
    : name_(name), clock_(clock ? clock : &ZTClock::microseconds) {}

// Within a destructor the virtual call resolves to this class's report, so a derived override does
// not run here.
ZTElapsedTimeAvg::~ZTElapsedTimeAvg() { report(); }

void ZTElapsedTimeAvg::start() { startTime_ = static_cast<int64_t>(clock_()); }

// The minimum starts at kNoMinimum, so the first normal duration replaces it. Runs of 2,000,000
// and 4,000,000 microseconds are reported as total 6, average 3, min 2 and max 4 seconds.
void ZTElapsedTimeAvg::stop(int32_t amount) {
  ++samples_;
  const int64_t duration = static_cast<int64_t>(clock_()) - startTime_;
  maximum_ = std::max(maximum_, duration);
  minimum_ = std::min(minimum_, duration);
  totalTime_ += duration;
  totalData_ += amount;
}

void ZTElapsedTimeAvg::addData(int64_t amount) { totalData_ += amount; }

void ZTElapsedTimeAvg::report() {
  // Returning here also keeps the averages below from dividing by zero.
  if (samples_ == 0) {
    if (!quiet_) ztLog(0, u"", u"", u"#### %s #### no data to report", name_.c_str());
    return;
  }
  ztLog(0, u"", u"",
        u"#### %s ####\n                                total samples[%d]\n"
        u"                                total time[%f] average[%f] min[%f] max[%f]\n"
        u"                                total data[%I64d] average[%0.2f]",
        name_.c_str(), samples_, static_cast<double>(totalTime_) / kMicroseconds,
        static_cast<double>(totalTime_) / samples_ / kMicroseconds, static_cast<double>(minimum_) / kMicroseconds,
        static_cast<double>(maximum_) / kMicroseconds, totalData_, static_cast<double>(totalData_) / samples_);
}

}  // namespace uilib
