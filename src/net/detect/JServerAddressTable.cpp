#include "net/detect/JServerAddressTable.h"

#include <algorithm>

namespace comm::dodiv {

void JServerAddressTable::addGroup(const std::vector<uint32_t>& addresses) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (entries_.empty()) {
    entry_ = 0;
    address_ = 0;
  }
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.addresses == addresses; });
  if (found == entries_.end()) {
    Entry e;
    e.addresses = addresses;
    e.tried.assign(addresses.size(), 0);
    e.block = ZTMemBlock(addresses.data(), static_cast<uint32_t>(addresses.size() * sizeof(uint32_t)));
    entries_.push_back(std::move(e));
    found = std::prev(entries_.end());
  }
  ++found->references;
}

void JServerAddressTable::removeGroup(const std::vector<uint32_t>& addresses) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  const auto found =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.addresses == addresses; });
  if (found == entries_.end() || --found->references > 0) return;
  const size_t index = static_cast<size_t>(found - entries_.begin());
  entries_.erase(found);
  if (entries_.empty()) {
    entry_ = 0;
    address_ = 0;
    return;
  }
  if (index < entry_) {
    --entry_;
    return;
  }
  if (index != entry_) return;
  // The cursor's group went: it points at the group that followed.
  if (entry_ >= entries_.size()) entry_ = 0;
  if (address_ >= entries_[entry_].addresses.size()) address_ = 0;
  advanceLocked(false);
}

uint32_t JServerAddressTable::addressCount() const {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  uint32_t count = 0;
  for (const Entry& e : entries_) count += static_cast<uint32_t>(e.addresses.size());
  return count;
}

bool JServerAddressTable::current(uint32_t& address, ZTMemBlock& block) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (entries_.empty() || entry_ >= entries_.size() || address_ >= entries_[entry_].addresses.size()) return false;
  Entry& e = entries_[entry_];
  e.tried[address_] = 1;
  address = e.addresses[address_];
  block = e.block;
  return true;
}

bool JServerAddressTable::advance(bool wrap) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return advanceLocked(wrap);
}

bool JServerAddressTable::advanceLocked(bool wrap) {
  if (entries_.empty()) return false;
  if (entry_ < entries_.size() && address_ < entries_[entry_].addresses.size() && !entries_[entry_].tried[address_])
    return true;
  const size_t groups = entries_.size();
  size_t e = entry_ < groups ? entry_ : groups - 1;
  for (size_t step = 0; step < groups; ++step) {
    e = (e + 1) % groups;
    const Entry& entry = entries_[e];
    const size_t count = entry.addresses.size();
    if (count == 0) continue;
    if (address_ >= count) address_ = 0;
    for (size_t k = 1; k <= count; ++k) {
      const size_t candidate = (address_ + k) % count;
      if (entry.tried[candidate]) continue;
      entry_ = e;
      address_ = candidate;
      return true;
    }
  }
  if (!wrap) return false;
  resetLocked();
  return true;
}

void JServerAddressTable::resetTried() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  resetLocked();
}

void JServerAddressTable::resetLocked() {
  for (Entry& e : entries_) std::fill(e.tried.begin(), e.tried.end(), 0);
  entry_ = 0;
  address_ = 0;
}

}  // namespace comm::dodiv
