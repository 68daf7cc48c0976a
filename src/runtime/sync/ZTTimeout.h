// A deadline that splits a total waiting time into the time left for each of several waits.
// Built on the 32-bit tick count; correct across its wrap for time-outs below 2^31 ms.
#pragma once

#include <cstdint>

// A wait time of the runtime (negative: infinite) as the platform layer's time-out.
uint32_t ztPalWaitTime(int32_t ms);

class ZTTimeout {
 public:
  enum Kind : int32_t { eImmediate = 0, eDeadline = 1, eInfinite = 2 };

  ZTTimeout() : ZTTimeout(0) {}
  explicit ZTTimeout(int32_t milliseconds) { set(milliseconds); }

  // Positive: a deadline that far from now; negative: infinite; 0: immediate.
  void set(int32_t milliseconds);
  void reset(int32_t milliseconds) { set(milliseconds); }
  // Milliseconds left (0 once passed); meaningful for a deadline.
  int32_t remaining() const;
  bool isExpired() const;
  // The wait limited by the deadline; an infinite time-out leaves it unchanged.
  int32_t limit(int32_t wait) const;
  // -1 (infinite), the time left, or 0.
  int32_t waitTime() const;
  Kind kind() const { return kind_; }

 private:
  uint32_t deadline_ = 0xFFFFFFFFu;
  Kind kind_ = eInfinite;
};
