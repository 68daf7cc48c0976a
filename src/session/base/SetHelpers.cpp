/*
 * Implements the set replacement and difference helpers, the maximum table and the slot stamps.
 * The set helpers rely on SortedVectorSet letting an operation write into its own input.
 */
#include "session/base/SetHelpers.h"

namespace comm::session::mcast {

void replaceMembers(const IdSet& a, const IdSet& b, IdSet& c) {
  // Removing comes first so that an id in both a and b stays: c {1,2}, b {2}, a {2,3} gives
  // {1,2,3}.
  IdSet::setDifference(c, b, c);
  IdSet::setUnion(c, a, c);
}

void diffMembers(const IdSet& oldSet, const IdSet& newSet, IdSet& added, IdSet& removed) {
  IdSet::setDifference(newSet, oldSet, added);
  IdSet::setDifference(oldSet, newSet, removed);
}

bool HighWaterMarks::raise(int32_t key, int32_t value) {
  if (value == 0) return false;
  // A new key starts at 0, so a negative value is never above it and is refused.
  int32_t& stored = marks_[key];
  if (stored >= value) return false;
  values_.erase(stored);
  values_.insert(value);
  stored = value;
  return true;
}

int32_t HighWaterMarks::get(int32_t key) const {
  auto it = marks_.find(key);
  return it == marks_.end() ? 0 : it->second;
}

void TimeStampVector::clear(uint32_t slot) {
  if (slot < stamps_.size()) stamps_[slot] = 0;
}

int64_t TimeStampVector::get(uint32_t slot) const { return slot < stamps_.size() ? stamps_[slot] : 0; }

void TimeStampVector::set(uint32_t slot, int64_t stamp) {
  if (stamp == 0) stamp = clock_->now(TimeUnit::eMicroseconds);
  if (slot < stamps_.size()) stamps_[slot] = stamp;
}

int64_t TimeStampVector::timeLeft(int64_t stamp) const {
  if (stamp == 0) return 0;
  const int64_t left = stamp - clock_->now(TimeUnit::eMicroseconds);
  return left < 0 ? 0 : left;
}

}  // namespace comm::session::mcast
