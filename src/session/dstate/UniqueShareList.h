// UniqueShareList: shared pointers in which an object stands at most once. Appending an object
// already in the list moves it to the end rather than adding it twice; equality is identity.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace comm::session::mcast::dstate {

template <class T>
class UniqueShareList {
 public:
  using const_iterator = typename std::vector<std::shared_ptr<T>>::const_iterator;

  // False, changing nothing, for a null item.
  bool append(const std::shared_ptr<T>& item) {
    if (!item) return false;
    erase(*item);
    items_.push_back(item);
    return true;
  }
  // Whether the item was in the list.
  bool erase(const T& item) {
    const auto end = std::remove_if(items_.begin(), items_.end(),
                                    [&item](const std::shared_ptr<T>& entry) { return entry.get() == &item; });
    const bool found = end != items_.end();
    items_.erase(end, items_.end());
    return found;
  }
  bool contains(const T& item) const {
    return std::any_of(items_.begin(), items_.end(), [&item](const std::shared_ptr<T>& e) { return e.get() == &item; });
  }
  const std::vector<std::shared_ptr<T>>& items() const { return items_; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

 private:
  std::vector<std::shared_ptr<T>> items_;
};

}  // namespace comm::session::mcast::dstate
