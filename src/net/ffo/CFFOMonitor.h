// CFFOMonitor: watches one group's channels for one user. After every measuring round it runs a
// one-sided paired Student t-test of every channel against the one in use and names the best;
// while that is not the channel in use it tells the user, once per round. It also keeps usage
// statistics and, after each switch, reports how the RTTs of the old and the new channel
// developed.
//
// Contract:
// - IFFOMonitor calls come from the user's thread, the group's calls from the scheduler thread;
//   the monitor lock guards the monitor's own fields.
// - Lock order: the group lock before the monitor lock. evaluate and apply run under the group
//   lock; the monitor never asks the group for RTT estimates while it holds its own lock, and
//   calls the sink with no lock of its own held.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/ffo/FFOInterfaces.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::dodiv {

class CFFOGroup;
class CFFOMain;

class CFFOMonitor : public IFFOMonitor, public IFFOGroupListener, public std::enable_shared_from_this<CFFOMonitor> {
 public:
  static constexpr int64_t kFollowUpMicros = 30000000;
  static constexpr int32_t kRttLogEveryMinutes = 10;

  CFFOMonitor(std::weak_ptr<CFFOMain> main, std::vector<ZTString> isps, std::shared_ptr<IFFOMonitorSink> sink);
  // Detaches from the group.
  ~CFFOMonitor() override;

  // Detaches from the previous group first.
  void attach(const std::shared_ptr<CFFOGroup>& group);
  const ZTString& instanceName() const { return instanceName_; }

  // IFFOMonitor
  ZTResult setCurrentChannel(int32_t channel) override;
  int32_t getCurrentChannel() override;
  void setReporting(bool reporting) override;
  ZTResult setThreshold(int32_t kind, int32_t value) override;
  ZTResult getThreshold(int32_t kind, int32_t& value) override;
  void resetStatistics() override;
  void getStatistics(FFOStatistics& statistics) override;
  int32_t channelCount() override { return static_cast<int32_t>(isps_.size()); }

  // IFFOGroupListener
  void onIdleTick(int64_t) override {}
  void evaluate() override;
  void apply() override;
  void onSwitchFollowUp(int64_t time, int32_t oldChannel, int32_t newChannel,
                        const std::vector<int32_t>& before) override;
  void onPerformanceReport(int64_t time, int32_t oldChannel, int32_t newChannel, const std::vector<int32_t>& before,
                           const std::vector<int32_t>& after) override;
  void onMinuteTick() override;

  int32_t bestChannel();

 private:
  std::vector<int32_t> estimates();
  void logEstimates(const char16_t* prefix, const std::vector<int32_t>& values);
  // The t statistic of channel e against the current channel c.
  double tStatistic(const CFFOGroup& group, int32_t e, int32_t c);
  ZTResult scheduleFollowUp(int64_t due, const std::shared_ptr<IFFOTimedTask>& task);

  std::weak_ptr<CFFOMain> main_;
  std::shared_ptr<CFFOGroup> group_;
  std::vector<ZTString> isps_;
  ZTString instanceName_;
  int32_t currentChannel_ = 0;
  bool hasCurrent_ = false;
  ZTCriticalSection lock_;
  int32_t bestChannel_ = 0;
  std::shared_ptr<IFFOMonitorSink> sink_;
  int32_t switchCount_ = 0;
  int64_t startTime_;
  int64_t notBestSince_ = 0;
  int64_t notBestTotal_ = 0;
  int64_t lastSwitchTime_;
  int64_t secondsActive_[kFfoAccountedChannels] = {};
  int32_t rttLogCountdown_ = kRttLogEveryMinutes;
  bool reporting_ = true;
  int32_t thresholds_[FFOThreshold::kCount];
};

}  // namespace comm::dodiv
