// NotifyRegistry: the items an owner (the processing engine, a view collection, a view input)
// watches, each tied to the owner by a notification target. Registering an item makes a new
// target of the owner's net and lets the item's own net forward to it, so a change announced on
// the item's net marks the owner's target. Entries stay in registration order; the owner's net
// hands out ids in increasing order, so the order is also by id.
//
// Items are held by shared pointer; an item is registered at most once. The registry locks
// nothing: it belongs to one session's agent thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "session/base/NotifyNet.h"

namespace comm::session::mcast::dstate {

// Item: anything with `notify::NotifyNet<int64_t>& net()`.
template <class Item>
class NotifyRegistry {
 public:
  struct Entry {
    int64_t id;
    std::shared_ptr<Item> item;
  };
  // What the owner does once an item is in (notify, or run the item's changed step).
  using AddedStep = std::function<void(Item&)>;

  NotifyRegistry(notify::AbstractNet<int64_t>& ownerNet, AddedStep added) : net_(ownerNet), added_(std::move(added)) {}
  NotifyRegistry(const NotifyRegistry&) = delete;
  NotifyRegistry& operator=(const NotifyRegistry&) = delete;

  // A null item is ignored; an item already registered moves to the end with a fresh target.
  void add(const std::shared_ptr<Item>& item) {
    if (!item) return;
    remove(*item);
    const typename notify::AbstractNet<int64_t>::Target target = net_.createTarget();
    if (!target) return;
    item->net().addForward(target);
    entries_.push_back({target->id(), item});
    if (added_) added_(*item);
  }
  // Nothing when the item is not registered. The item's net drops the dead target on its next
  // notification.
  void remove(const Item& item) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->item.get() != &item) continue;
      net_.removeTarget(it->id);
      entries_.erase(it);
      return;
    }
  }
  bool contains(const Item& item) const {
    for (const Entry& entry : entries_)
      if (entry.item.get() == &item) return true;
    return false;
  }
  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  notify::AbstractNet<int64_t>& net_;
  AddedStep added_;
  std::vector<Entry> entries_;
};

}  // namespace comm::session::mcast::dstate
