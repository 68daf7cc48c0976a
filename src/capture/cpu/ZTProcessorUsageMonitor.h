// ZTProcessorUsageMonitor: keeps the capture thread below a share of one processor. Called once
// per capture iteration; every 50 iterations it measures the calling thread's processor time
// against wall time and adjusts the sleep `throttle` then takes. Capture thread only.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTProcessorUsageMonitor {
 public:
  virtual ~ZTProcessorUsageMonitor() = default;
  virtual ZTResult init(double maxUsage, double sweetSpot);
  virtual void configure(double maxUsage, double sweetSpot);
  virtual ZTResult resetBaseline();
  virtual void update();
  virtual void throttle();
  virtual int32_t getSleep() const { return sleepMs_; }
  // The base answers 0 and 0.
  virtual void sampleTimes(int64_t& threadMs, int64_t& wallMs);

  // The rule of one measurement: the next sleep for `usage` (already divided for cores).
  static int32_t nextSleep(int32_t sleepMs, double usage, double maxUsage, double sweetSpot);

 protected:
  double max_ = 0.4;
  double sweet_ = 0.25;
  int32_t iterations_ = 0;
  int32_t sleepMs_ = 20;
  int64_t lastThreadMs_ = 0;
  int64_t lastWallMs_ = 0;
  int32_t logical_ = 1;
  int32_t physical_ = 1;
};

// The thread's own processor time from pal's thread clock, processor counts from pal's facts.
class ZTProcessorUsageMonitorWin32 : public ZTProcessorUsageMonitor {
 public:
  ZTResult init(double maxUsage, double sweetSpot) override;
  void sampleTimes(int64_t& threadMs, int64_t& wallMs) override;
};
