// SortedVectorSet: a set kept as a vector sorted ascending without duplicates. Packet-id, member
// and group sets are small and read far more than changed, so a vector beats a tree: lookups are
// binary searches, the set operations are linear merges. Each set operation may write into one
// of its own inputs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

namespace comm::session {

template <class T>
class SortedVectorSet {
 public:
  using const_iterator = typename std::vector<T>::const_iterator;

  SortedVectorSet() = default;
  SortedVectorSet(std::initializer_list<T> values) {
    for (const T& v : values) insert(v);
  }
  // Takes any vector; sorts it and drops duplicates.
  static SortedVectorSet fromUnsorted(std::vector<T> values) {
    SortedVectorSet set;
    if (!std::is_sorted(values.begin(), values.end())) std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    set.items_ = std::move(values);
    return set;
  }

  // The position of the value and whether it was new.
  std::pair<const_iterator, bool> insert(const T& value) {
    auto at = std::lower_bound(items_.begin(), items_.end(), value);
    if (at != items_.end() && *at == value) return {at, false};
    return {items_.insert(at, value), true};
  }
  bool erase(const T& value) {
    auto at = std::lower_bound(items_.begin(), items_.end(), value);
    if (at == items_.end() || *at != value) return false;
    items_.erase(at);
    return true;
  }
  const_iterator find(const T& value) const {
    auto at = std::lower_bound(items_.begin(), items_.end(), value);
    return at != items_.end() && *at == value ? at : items_.end();
  }
  bool contains(const T& value) const { return find(value) != items_.end(); }

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  void reserve(size_t n) { items_.reserve(n); }
  const std::vector<T>& values() const { return items_; }
  friend bool operator==(const SortedVectorSet&, const SortedVectorSet&) = default;

  // out = a ∪ b.
  static void setUnion(const SortedVectorSet& a, const SortedVectorSet& b, SortedVectorSet& out) {
    std::vector<T> merged;
    merged.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged));
    out.items_ = std::move(merged);
  }
  // out = a minus b.
  static void setDifference(const SortedVectorSet& a, const SortedVectorSet& b, SortedVectorSet& out) {
    std::vector<T> rest;
    rest.reserve(a.size());
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(rest));
    out.items_ = std::move(rest);
  }
  // out = a ∩ b.
  static void setIntersection(const SortedVectorSet& a, const SortedVectorSet& b, SortedVectorSet& out) {
    std::vector<T> common;
    common.reserve(std::min(a.size(), b.size()));
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    out.items_ = std::move(common);
  }

 private:
  std::vector<T> items_;
};

using IdSet = SortedVectorSet<int32_t>;

}  // namespace comm::session
