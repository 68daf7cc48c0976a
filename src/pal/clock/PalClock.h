// Clocks: the 32-bit wrapping tick count, FILETIME wall time, a microsecond clock and thread CPU
// time. Every time-dependent part of the system reads them here, so a test can install a
// ManualClock and move time by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "pal/base/PalTypes.h"

namespace pal {

// 100-ns units between 1601-01-01 and 1970-01-01.
inline constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic microseconds since an arbitrary start.
  virtual uint64_t monotonicMicros() = 0;
  // The same clock as of the system's last tick (a few milliseconds old at most, never ahead of
  // monotonicMicros), for readers that want whole seconds: it costs a fraction of a fine reading.
  virtual uint64_t coarseMonotonicMicros() { return monotonicMicros(); }
  // Wall time in 100-ns units since 1601-01-01 UTC.
  virtual uint64_t systemFileTime() = 0;
};

// A clock that moves only when told; starts at the given wall time. The code under test reads it
// on its own threads while the test moves it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(uint64_t fileTime = kFileTimeUnixEpoch, uint64_t monoMicros = 0)
      : wall_(fileTime), mono_(monoMicros) {}
  uint64_t monotonicMicros() override { return mono_.load(); }
  uint64_t systemFileTime() override { return wall_.load(); }
  void advanceMillis(uint64_t ms) { advanceMicros(ms * 1000); }
  void advanceMicros(uint64_t us) {
    mono_ += us;
    wall_ += us * 10;
  }
  void setFileTime(uint64_t ft) { wall_ = ft; }

 private:
  std::atomic<uint64_t> wall_;
  std::atomic<uint64_t> mono_;
};

// Installs a clock for the process (nullptr restores the real one). Threads reading the clock
// meanwhile see the old or the new one; an installed clock is kept until the process ends.
void setClock(std::shared_ptr<Clock> clock);

// Milliseconds since start, wrapping at 2^32 like the Windows tick count.
uint32_t tickCount();
// 64-bit milliseconds since start.
uint64_t tickCount64();
uint64_t monotonicMicros();
uint64_t coarseMonotonicMicros();
uint64_t systemFileTime();
FILETIME systemFileTimeStruct();
// CPU time the calling thread has used, in 100-ns units (always the real clock).
uint64_t threadCpuTime();
// CPU time (user and system) the process `pid` has used, in 100-ns units; 0 when it cannot be read.
uint64_t processCpuTime(int32_t pid);

// Calendar fields of a FILETIME value (UTC, Gregorian).
struct SystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
SystemTime fileTimeToSystemTime(uint64_t fileTime);
// Returns false for fields out of range.
bool systemTimeToFileTime(const SystemTime& st, uint64_t& fileTime);

}  // namespace pal
