// Small helpers over id sets that the session's replicated state and adaptors share: member
// replacement and differences, a per-key maximum table and a vector of time stamps.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "comm/mcapi/AdjustedTime.h"
#include "session/base/SortedVectorSet.h"

namespace comm::session::mcast {

// c := (c minus b) ∪ a: the members b are replaced by the members a.
void replaceMembers(const IdSet& a, const IdSet& b, IdSet& c);
// added := new minus old, removed := old minus new.
void diffMembers(const IdSet& oldSet, const IdSet& newSet, IdSet& added, IdSet& removed);

// The highest value seen per key, and the set of every key's current value. The value set holds
// each value once: two keys at one value share one entry, and raising one of them removes it.
class HighWaterMarks {
 public:
  // False, changing nothing, for 0 or a value not above the key's (signed).
  bool raise(int32_t key, int32_t value);
  int32_t get(int32_t key) const;
  const IdSet& values() const { return values_; }

 private:
  std::map<int32_t, int32_t> marks_;
  IdSet values_;
};

// Time stamps in microseconds of the comm clock by slot; 0 is no stamp. Slots past the size are
// ignored on writes and read as 0.
class TimeStampVector {
 public:
  explicit TimeStampVector(size_t slots, AdjustedTime* clock = nullptr)
      : stamps_(slots, 0), clock_(clock ? clock : &AdjustedTime::instance()) {}
  void clear(uint32_t slot);
  int64_t get(uint32_t slot) const;
  // A stamp of 0 stands for now.
  void set(uint32_t slot, int64_t stamp);
  // Microseconds until the stamp, never below 0; 0 for no stamp.
  int64_t timeLeft(int64_t stamp) const;
  size_t size() const { return stamps_.size(); }

 private:
  std::vector<int64_t> stamps_;
  AdjustedTime* clock_;
};

}  // namespace comm::session::mcast
