/*
 * Holds back short-lived status changes by keeping the raw status beside the last one that
 * outlasted its dwell time.
 */
#include "session/mcast/NeighborStatus.h"

namespace comm::session::mcast {

NeighborStatus::NeighborStatus(AdjustedTime* clock) : clock_(clock ? clock : &AdjustedTime::instance()) {
  since_ = nowMs();
}

bool NeighborStatus::settled() const {
  if (status_ > NeighborState::eDown) return true;
  const int64_t now = nowMs();
  int64_t elapsed = now - since_;
  if (elapsed < 0) elapsed = now;
  return elapsed > kDwellMillis[status_ < 0 ? 0 : status_];
}

void NeighborStatus::set(int32_t status) {
  if (status == status_ || status_ > NeighborState::eDown) return;
  // Up for only 3 s before going down is never recorded here, so the settled view keeps the
  // earlier value.
  if (settled()) settled_ = status_;
  status_ = status;
  since_ = nowMs();
}

int32_t NeighborStatus::get(bool settledView) const {
  if (!settledView) return status_;
  return settled() ? status_ : settled_;
}

}  // namespace comm::session::mcast
