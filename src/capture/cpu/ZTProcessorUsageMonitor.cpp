#include "capture/cpu/ZTProcessorUsageMonitor.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "pal/clock/PalClock.h"
#include "pal/system/PalSystemInfo.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

ZTResult ZTProcessorUsageMonitor::init(double maxUsage, double sweetSpot) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- max[%f] sweet[%f]", u"ZTProcessorUsageMonitor::init()", maxUsage,
        sweetSpot);
  max_ = maxUsage;
  sweet_ = sweetSpot;
  return resetBaseline();
}

void ZTProcessorUsageMonitor::configure(double maxUsage, double sweetSpot) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- max[%f] sweet[%f]", u"ZTProcessorUsageMonitor::configure()",
        maxUsage, sweetSpot);
  max_ = maxUsage;
  sweet_ = sweetSpot;
}

ZTResult ZTProcessorUsageMonitor::resetBaseline() {
  sampleTimes(lastThreadMs_, lastWallMs_);
  return ZTError::eNoError;
}

int32_t ZTProcessorUsageMonitor::nextSleep(int32_t sleepMs, double usage, double maxUsage, double sweetSpot) {
  if (usage > maxUsage) return sleepMs == 0 ? 10 : sleepMs + 5;
  if (usage < sweetSpot) {
    const int32_t s = static_cast<int32_t>(usage * sleepMs / sweetSpot);
    if (s <= 5) return 0;
    return s <= 9 ? 10 : s;
  }
  return sleepMs;
}

void ZTProcessorUsageMonitor::update() {
  if (++iterations_ % 50 != 0) return;
  int64_t threadMs = 0, wallMs = 0;
  sampleTimes(threadMs, wallMs);
  if (wallMs == lastWallMs_) return;
  double usage = static_cast<double>(threadMs - lastThreadMs_) / static_cast<double>(wallMs - lastWallMs_);
  if (physical_ > 1) usage /= physical_ * 0.9;
  sleepMs_ = nextSleep(sleepMs_, usage, max_, sweet_);
  lastThreadMs_ = threadMs;
  lastWallMs_ = wallMs;
}

void ZTProcessorUsageMonitor::throttle() {
  if (sleepMs_ > 0) ZTSleep(sleepMs_);
}

void ZTProcessorUsageMonitor::sampleTimes(int64_t& threadMs, int64_t& wallMs) {
  threadMs = 0;
  wallMs = 0;
}

ZTResult ZTProcessorUsageMonitorWin32::init(double maxUsage, double sweetSpot) {
  logical_ = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  uint32_t length = 0;
  pal::getLogicalProcessorInformation(nullptr, &length);
  std::vector<pal::LogicalProcessorInformation> cores(length / sizeof(pal::LogicalProcessorInformation) + 1);
  length = static_cast<uint32_t>(cores.size() * sizeof(pal::LogicalProcessorInformation));
  if (pal::getLogicalProcessorInformation(cores.data(), &length)) {
    int32_t n = 0;
    for (size_t i = 0; i < length / sizeof(pal::LogicalProcessorInformation); ++i) {
      if (cores[i].relationship == pal::kRelationProcessorCore) ++n;
    }
    physical_ = std::max(1, n);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s -- CPUs: logical[%d] physical[%d]",
        u"ZTProcessorUsageMonitorWin32::init()", logical_, physical_);
  return ZTProcessorUsageMonitor::init(maxUsage, sweetSpot);
}

void ZTProcessorUsageMonitorWin32::sampleTimes(int64_t& threadMs, int64_t& wallMs) {
  threadMs = static_cast<int64_t>(pal::threadCpuTime() / 10000);
  wallMs = static_cast<int64_t>(ZTClock::microseconds() / 1000);
}
