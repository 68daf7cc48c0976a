/*
 * Decides whether another channel has significantly lower round-trip times than the one in use,
 * and keeps the usage record around that choice. evaluate turns the group's sums into t values and
 * stores bestChannel_; apply then compares it with currentChannel_, books the time spent off the
 * best channel and notifies the sink. A switch made through setCurrentChannel starts a chain of
 * two timed tasks, onSwitchFollowUp and then onPerformanceReport. Until attach has supplied a
 * group, evaluate does nothing, estimates are 0 and follow-ups are refused. Times are kept in
 * microseconds and become seconds only in getStatistics.
 */
#include "net/ffo/CFFOMonitor.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "net/core/DOdivLists.h"
#include "net/ffo/CFFOGroup.h"
#include "net/ffo/CFFOMain.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"

namespace comm::dodiv {

namespace {

int64_t monitorNow() { return static_cast<int64_t>(ZTClock::microseconds()); }

// An index outside the vector reads as 0, so a channel without an estimate is reported as 0 ms.
int32_t at(const std::vector<int32_t>& values, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < values.size() ? values[static_cast<size_t>(index)] : 0;
}

// Threshold kinds come in pairs: an even kind is the absolute limit and the odd kind after it the
// relative one.
bool isAbsoluteKind(int32_t kind) { return kind % 2 == 0; }

// Relative to the sum it is the difference of: far above a double's rounding, far below any jitter.
constexpr double kVarianceResidue = 1e-9;

// A follow-up the scheduler runs for a monitor, only while the monitor is still attached.
class CFFOMonitorTask : public IFFOTimedTask {
 public:
  using Call = std::function<void(IFFOGroupListener&)>;
  CFFOMonitorTask(std::shared_ptr<CFFOGroup> group, const IFFOGroupListener* monitor, Call call)
      : group_(std::move(group)), monitor_(monitor), call_(std::move(call)) {}
  void run() override { group_->dispatchToMonitor(monitor_, call_); }

 private:
  // Keeps the group alive for as long as the task is queued or running.
  std::shared_ptr<CFFOGroup> group_;
  const IFFOGroupListener* monitor_;  // an identity only: never called through
  Call call_;
};

}  // namespace

// The initialisers read isps_ and startTime_ after they are set, which holds because the class
// declares them before instanceName_ and lastSwitchTime_.
CFFOMonitor::CFFOMonitor(std::weak_ptr<CFFOMain> main, std::vector<ZTString> isps,
                         std::shared_ptr<IFFOMonitorSink> sink)
    : main_(std::move(main)),
      isps_(std::move(isps)),
      instanceName_(joinStrings(isps_)),
      sink_(std::move(sink)),
      startTime_(monitorNow()),
      lastSwitchTime_(startTime_) {
  std::fill(std::begin(thresholds_), std::end(thresholds_), FFOThreshold::kDefault);
}

CFFOMonitor::~CFFOMonitor() {
  if (group_) group_->removeMonitor(this);
}

// The monitor must already be owned by a shared_ptr, because shared_from_this throws otherwise;
// attach therefore cannot be called from the constructor. A null group just detaches.
void CFFOMonitor::attach(const std::shared_ptr<CFFOGroup>& group) {
  if (group_) group_->removeMonitor(this);
  group_ = group;
  if (group_) group_->addMonitor(this, std::static_pointer_cast<IFFOGroupListener>(shared_from_this()));
}

ZTResult CFFOMonitor::setThreshold(int32_t kind, int32_t value) {
  if (kind < 0 || kind >= FFOThreshold::kCount)
    return ztErrorAt(ZTError::eBadParameter, u"Invalid threshold kind", ZT_HERE);
  // The "not given" marker is replaced before the range checks, so they test the default and not
  // the marker.
  if (value == FFOThreshold::kNotGiven) value = FFOThreshold::kDefault;
  if (isAbsoluteKind(kind) && (value < -100 || value > 1000))
    return ztErrorAt(ZTError::eBadParameter, u"Invalid absolute threshold", ZT_HERE);
  if (!isAbsoluteKind(kind) && (value < -20 || value > 200))
    return ztErrorAt(ZTError::eBadParameter, u"Invalid relative threshold", ZT_HERE);
  ZTGuard<ZTCriticalSection> guard(&lock_);
  thresholds_[kind] = value;
  return ZTError::eNoError;
}

ZTResult CFFOMonitor::getThreshold(int32_t kind, int32_t& value) {
  if (kind < 0 || kind >= FFOThreshold::kCount)
    return ztErrorAt(ZTError::eBadParameter, u"Invalid threshold kind", ZT_HERE);
  ZTGuard<ZTCriticalSection> guard(&lock_);
  value = thresholds_[kind];
  return ZTError::eNoError;
}

int32_t CFFOMonitor::getCurrentChannel() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return currentChannel_;
}

int32_t CFFOMonitor::bestChannel() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return bestChannel_;
}

void CFFOMonitor::setReporting(bool reporting) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  reporting_ = reporting;
}

void CFFOMonitor::resetStatistics() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  const int64_t now = monitorNow();
  startTime_ = now;
  switchCount_ = 0;
  // An open not-best interval stays open but restarts now, so time from before the reset is not
  // added when it closes.
  if (notBestSince_ != 0) notBestSince_ = now;
  lastSwitchTime_ = now;
  notBestTotal_ = 0;
  std::fill(std::begin(secondsActive_), std::end(secondsActive_), 0);
}

std::vector<int32_t> CFFOMonitor::estimates() {
  return group_ ? group_->rttEstimates(isps_) : std::vector<int32_t>(isps_.size(), 0);
}

void CFFOMonitor::logEstimates(const char16_t* prefix, const std::vector<int32_t>& values) {
  ZTString list;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) list += u", ";
    list += ZTString(values[i], 10);
    list += u"ms";
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s %s", prefix, list.c_str());
}

void CFFOMonitor::getStatistics(FFOStatistics& statistics) {
  int32_t current = 0;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    const int64_t now = monitorNow();
    statistics._secondsTotal = static_cast<int32_t>((now - startTime_) / 1000000);
    statistics._switchCount = switchCount_;
    statistics._secondsCurrentIsBest = static_cast<int32_t>((now - startTime_ - notBestTotal_) / 1000000);
    for (int32_t i = 0; i < kFfoAccountedChannels; ++i) {
      int64_t active = 0;
      // secondsActive_ holds microseconds. The channel in use also gets the time since the last
      // switch, which is not yet booked: 40 s stored plus 5 s running gives 45. Slots beyond the
      // channel count stay 0.
      if (i < channelCount()) active = secondsActive_[i] + (i == currentChannel_ ? now - lastSwitchTime_ : 0);
      statistics._secondsActive[i] = static_cast<int32_t>(active / 1000000);
    }
    current = currentChannel_;
  }
  // The estimate takes the group lock: never under the monitor lock.
  statistics.currentRttMs = at(estimates(), current);
  statistics.currentChannel = current;
  ztLog(ZTLogLevel::eStatistics, nullptr, nullptr, u"FFO: Statistics for instance [%s]", instanceName_.c_str());
  ztLog(ZTLogLevel::eStatistics, nullptr, nullptr, u"FFO: _secondsTotal=%d", statistics._secondsTotal);
  ztLog(ZTLogLevel::eStatistics, nullptr, nullptr, u"FFO: _switchCount=%d", statistics._switchCount);
  ztLog(ZTLogLevel::eStatistics, nullptr, nullptr, u"FFO: _secondsCurrentIsBest=%d", statistics._secondsCurrentIsBest);
  for (int32_t i = 0; i < kFfoAccountedChannels; ++i)
    ztLog(ZTLogLevel::eStatistics, nullptr, nullptr, u"FFO: _secondsActive[%d]=%d", i, statistics._secondsActive[i]);
  ztLog(ZTLogLevel::eStatistics, nullptr, nullptr, u"FFO: currentIp=%d  its RTT=%d", current, statistics.currentRttMs);
}

// Records the switch under the lock, then logs and schedules the follow-up without it. Choosing
// the channel already in use changes nothing. On a monitor without a group the channel still
// changes, although the result is an error from scheduleFollowUp.
ZTResult CFFOMonitor::setCurrentChannel(int32_t channel) {
  if (channel < 0 || channel >= channelCount())
    return ztErrorAt(ZTError::eBadParameter, u"Invalid channel number", ZT_HERE);
  int32_t old = 0;
  int64_t now = 0;
  bool reporting = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // The first call only names the starting channel: no switch is counted and no follow-up is
    // scheduled. lastSwitchTime_ stays as it was, so the time since construction or the last reset
    // is credited to this channel.
    if (!hasCurrent_) {
      hasCurrent_ = true;
      currentChannel_ = channel;
      return ZTError::eNoError;
    }
    if (channel == currentChannel_) return ZTError::eNoError;
    now = monitorNow();
    old = currentChannel_;
    // Leaving the old channel closes its not-best interval. If the new channel is not the best
    // either, the next apply opens another one.
    if (notBestSince_ != 0) {
      notBestTotal_ += now - notBestSince_;
      notBestSince_ = 0;
    }
    // Channels past the accounted ones have no slot in the array, so their time is not booked.
    if (old < kFfoAccountedChannels) secondsActive_[old] += now - lastSwitchTime_;
    ++switchCount_;
    lastSwitchTime_ = now;
    reporting = reporting_;
    ztLog(reporting ? ZTLogLevel::eInfo : ZTLogLevel::eDebug, nullptr, nullptr,
          u"FFO: switching to channel %d (was using %d) [%s]", channel, old, instanceName_.c_str());
    currentChannel_ = channel;
  }
  if (reporting) {
    FFOStatistics statistics;
    // Called for its log lines; the returned values are dropped. It must run after the guard is
    // gone, because it takes the monitor lock and then asks the group for estimates.
    getStatistics(statistics);
  }
  // The RTTs at the moment of the switch travel inside the task, to be compared with those found
  // 30 s later.
  std::vector<int32_t> before = estimates();
  auto task = std::make_shared<CFFOMonitorTask>(group_, this, [now, old, channel, before](IFFOGroupListener& monitor) {
    monitor.onSwitchFollowUp(now, old, channel, before);
  });
  return scheduleFollowUp(now + kFollowUpMicros, task);
}

ZTResult CFFOMonitor::scheduleFollowUp(int64_t due, const std::shared_ptr<IFFOTimedTask>& task) {
  // The temporary strong reference keeps the main object alive during the call; once it is gone,
  // follow-ups are refused.
  const std::shared_ptr<CFFOMain> main = main_.lock();
  if (!main || !group_) return ztErrorAt(ZTError::eNotInitialized, u"FFO not initialized", ZT_HERE);
  return main->scheduleTask(group_, due, task);
}

void CFFOMonitor::onSwitchFollowUp(int64_t time, int32_t oldChannel, int32_t newChannel,
                                   const std::vector<int32_t>& before) {
  bool reporting = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // The user has moved on within the 30 s, so a comparison for this channel would mean little.
    // The later switch scheduled its own follow-up.
    if (currentChannel_ != newChannel) return;
    reporting = reporting_;
  }
  const std::vector<int32_t> after = estimates();
  if (!reporting) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"All FFO channels:");
  logEstimates(u" before:", before);
  logEstimates(u" after: ", after);
  const std::shared_ptr<CFFOMain> main = main_.lock();
  // The remainder picks a delay in whole seconds, below 15: a random value of 37 delays the report
  // by 7 s.
  const int64_t delay = main ? static_cast<int64_t>(main->random() % 15) * 1000000 : 0;
  auto task = std::make_shared<CFFOMonitorTask>(
      group_, this, [time, oldChannel, newChannel, before, after](IFFOGroupListener& monitor) {
        monitor.onPerformanceReport(time, oldChannel, newChannel, before, after);
      });
  const ZTResult r = scheduleFollowUp(monitorNow() + delay, task);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eDebug, r, ZT_HERE);
}

void CFFOMonitor::onPerformanceReport(int64_t time, int32_t oldChannel, int32_t newChannel,
                                      const std::vector<int32_t>& before, const std::vector<int32_t>& after) {
  bool reporting = false;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // Read again because reporting may have been turned off during the delay.
    reporting = reporting_;
  }
  if (!reporting) return;
  ztLog(ZTLogLevel::eStatistics, nullptr, nullptr,
        u"FFO Performance: switch[old=%d, new=%d], before[old=%dms, new=%dms], after[old=%dms, new=%dms]", oldChannel,
        newChannel, at(before, oldChannel), at(before, newChannel), at(after, oldChannel), at(after, newChannel));
  if (sink_)
    sink_->reportPerformance(time, oldChannel, newChannel, at(before, oldChannel), at(after, oldChannel),
                             at(before, newChannel), at(after, newChannel));
}

void CFFOMonitor::onMinuteTick() {
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    // The countdown runs even while reporting is off, so turning it on does not shift the
    // ten-minute rhythm.
    if (--rttLogCountdown_ > 0) return;
    rttLogCountdown_ = kRttLogEveryMinutes;
    if (!reporting_) return;
  }
  logEstimates(u"FFO RTT estimates:", estimates());
}

// Negative means that e is faster than c by more than the required margin; 0 means no evidence.
// The caller holds the monitor lock, which guards thresholds_, and both indexes must be valid.
double CFFOMonitor::tStatistic(const CFFOGroup& group, int32_t e, int32_t c) {
  const double n = group.sampleWeight();
  const FFOAddressRecord* candidate = group.findRecord(isps_[static_cast<size_t>(e)]);
  const FFOAddressRecord* current = group.findRecord(isps_[static_cast<size_t>(c)]);
  if (!candidate || !current) {
    ztAssertFailed(u"FFO monitor and group mismatch", ZT_LOC);
    return 0;
  }
  if (n <= 0 || e == c) return 0;
  // The margin depends on the direction of the move: away from channel 0, back to it, or between
  // two others.
  int32_t absoluteKind = FFOThreshold::eSecondaryToSecondaryMs;
  if (c == 0)
    absoluteKind = FFOThreshold::ePrimaryToSecondaryMs;
  else if (e == 0)
    absoluteKind = FFOThreshold::eSecondaryToPrimaryMs;
  const double sC = current->rttSum;
  const double sE = candidate->rttSum;
  const double a = thresholds_[absoluteKind] / 1000.0;
  const double r = thresholds_[absoluteKind + 1] / 100.0 * sC / n;
  // A non-negative absolute limit is a minimum gain, and the stricter of the two limits counts.
  // With 10 ms, 10 percent and a current mean of 200 ms, a is 0.010, r is 0.020 and theta is
  // 0.020. A negative absolute limit tolerates a slower candidate, and the smaller value counts.
  const double theta = a >= 0 ? std::max(a, r) : std::min(a, r);
  const double d = (sE - sC) / n;
  double s = 0;
  if (n > 1) {
    const double pairs = group.pairSum(isps_[static_cast<size_t>(e)], isps_[static_cast<size_t>(c)]);
    // Sample variance of the paired differences: the sum of their squares less n times the squared
    // mean, over n - 1.
    const double v = (pairs - d * (sE - sC)) / (n - 1);
    // Constant differences give a variance of exactly 0 in theory and a rounding residue in
    // practice, which would make t enormous: a residue is taken as no variance at all.
    s = v > pairs * kVarianceResidue / (n - 1) ? std::sqrt(v) : 0;
  }
  // With n = 25, d = -0.050, theta = 0.020 and s = 0.050 this is 5 * -0.030 / 0.050 = -3. Without
  // a usable variance the result is 0, so no switch is suggested.
  return s > 0 ? std::sqrt(n) * (d + theta) / s : 0;
}

void CFFOMonitor::evaluate() {
  if (!group_) return;
  ZTGuard<ZTCriticalSection> guard(&lock_);
  const int32_t c = currentChannel_;
  const int32_t count = channelCount();
  // tStatistic indexes isps_ without a check, so the channel must be in range here; this also
  // covers an empty channel list.
  if (c < 0 || c >= count) return;
  std::vector<double> t(static_cast<size_t>(count), 0);
  for (int32_t e = 0; e < count; ++e) t[static_cast<size_t>(e)] = tStatistic(*group_, e, c);
  int32_t best = c;
  // The current channel has t = 0 and the comparison is strict, so a candidate needs a negative t,
  // and among equals the lowest index wins.
  for (int32_t e = 0; e < count; ++e)
    if (t[static_cast<size_t>(e)] < t[static_cast<size_t>(best)]) best = e;
  // The lowest t alone is not enough: it must also lie below the group's critical value, or the
  // current channel stays the best.
  if (best != c && !(t[static_cast<size_t>(best)] < group_->criticalT())) best = c;
  bestChannel_ = best;
}

void CFFOMonitor::apply() {
  int32_t notifyChannel = -1;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    const int64_t now = monitorNow();
    // Reads the channel afresh, so a switch to the best channel made since evaluate suppresses the
    // notification.
    if (currentChannel_ != bestChannel_) {
      if (notBestSince_ == 0) notBestSince_ = now;
      notifyChannel = bestChannel_;
    } else if (notBestSince_ != 0) {
      notBestTotal_ += now - notBestSince_;
      notBestSince_ = 0;
    }
  }
  if (notifyChannel >= 0 && sink_) sink_->notify(notifyChannel);
}

}  // namespace comm::dodiv
