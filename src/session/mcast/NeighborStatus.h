// NeighborStatus: a neighbour's debounced up/down status. A new status shows in the settled view
// only once it has lasted longer than its dwell time (5 s up, 15 s down); gone (3) shows at once
// and is final. Times are milliseconds of the session clock.
#pragma once

#include <cstdint>

#include "comm/mcapi/AdjustedTime.h"

namespace comm::session::mcast {

namespace NeighborState {
inline constexpr int32_t eUp = 0;
inline constexpr int32_t eUnused = 1;  // has a dwell time, never set by a neighbour
inline constexpr int32_t eDown = 2;
inline constexpr int32_t eGone = 3;
}  // namespace NeighborState

class NeighborStatus {
 public:
  static constexpr int32_t kDwellMillis[3] = {5000, 5000, 15000};

  // Null clock: the main comm clock.
  explicit NeighborStatus(AdjustedTime* clock = nullptr);

  bool settled() const;
  // Ignored when equal to the current status or after gone.
  void set(int32_t status);
  // The current status once settled, else the last settled one; the raw status when false.
  int32_t get(bool settledView) const;

 private:
  int64_t nowMs() const { return clock_->now(TimeUnit::eMilliseconds); }

  AdjustedTime* clock_;
  int32_t status_ = NeighborState::eDown;
  int32_t settled_ = NeighborState::eDown;
  int64_t since_;
};

}  // namespace comm::session::mcast
