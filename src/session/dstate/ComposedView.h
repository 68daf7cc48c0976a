// ComposedView: the elements of one view, one per key, as a vector of (key, shared element) kept
// sorted by key. Views share elements by pointer; an element is copied only where a filter or a
// composer must own its copy. Used on the session's agent thread only.
#pragma once

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "runtime/core/ZTResult.h"
#include "session/base/SortedVectorSet.h"

namespace comm::session::mcast::dstate {

template <class E>
using KeySet = SortedVectorSet<typename E::Key>;

template <class E>
class ComposedView {
 public:
  using Key = typename E::Key;
  using Entry = std::pair<Key, std::shared_ptr<E>>;

  // 2002 for a null element; 2009, changing nothing, for another object under the same key.
  ZTResult insert(const std::shared_ptr<E>& element) {
    if (!element) return ZTError::eNullPointer;
    Key key = element->getKey();
    auto at = lowerBound(key);
    if (at != entries_.end() && at->first == key) return at->second == element ? ZTError::eNoError : ZTError::eExists;
    entries_.insert(at, Entry(std::move(key), element));
    return ZTError::eNoError;
  }
  std::shared_ptr<E> find(const Key& key) const {
    auto at = lowerBound(key);
    return at != entries_.end() && at->first == key ? at->second : nullptr;
  }
  bool contains(const Key& key) const { return find(key) != nullptr; }
  void erase(const Key& key) {
    auto at = lowerBound(key);
    if (at != entries_.end() && at->first == key) entries_.erase(at);
  }
  // The entries of those keys that are present, in key order; null out of memory.
  std::shared_ptr<ComposedView> subset(const KeySet<E>& keys) const {
    std::shared_ptr<ComposedView> out(new (std::nothrow) ComposedView());
    if (!out) return out;
    for (const Key& key : keys)
      if (auto element = find(key)) out->entries_.push_back(Entry(key, std::move(element)));
    return out;
  }
  KeySet<E> keys() const {
    std::vector<Key> all;
    all.reserve(entries_.size());
    for (const Entry& entry : entries_) all.push_back(entry.first);
    return KeySet<E>::fromUnsorted(std::move(all));
  }
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  auto lowerBound(const Key& key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const Entry& entry, const Key& value) { return entry.first < value; });
  }
  auto lowerBound(const Key& key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const Entry& entry, const Key& value) { return entry.first < value; });
  }

  std::vector<Entry> entries_;
};

}  // namespace comm::session::mcast::dstate
