#include "screenshare/host/ZTTileCache.h"

namespace {

// Bob Jenkins' 96-bit mix.
void mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

}  // namespace

size_t ZTTileKeyHash::operator()(const ZTTileKey& key) const {
  uint32_t a = (static_cast<uint32_t>(key.column) << 16) | static_cast<uint32_t>(key.row);
  uint32_t b = key.hashLow;
  uint32_t c = key.hashHigh;
  mix(a, b, c);
  return c;
}

PacketFactory::Handle* ZTTileLru::find(const ZTTileKey& key) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return &it->second->second;
}

void ZTTileLru::pushFront(Entry entry) {
  if (capacity_ == 0) return;
  if (full()) {
    Entry dropped;
    popBack(dropped);
  }
  entries_.push_front(std::move(entry));
  index_[entries_.front().first] = entries_.begin();
}

bool ZTTileLru::popBack(Entry& out) {
  if (entries_.empty()) return false;
  out = std::move(entries_.back());
  index_.erase(out.first);
  entries_.pop_back();
  return true;
}

bool ZTTileLru::take(const ZTTileKey& key, Entry& out) {
  auto it = index_.find(key);
  if (it == index_.end()) return false;
  out = std::move(*it->second);
  entries_.erase(it->second);
  index_.erase(it);
  return true;
}

void ZTTileLru::clear() {
  index_.clear();
  entries_.clear();
}

void ZTTileCache::rebuild(int32_t rows, int32_t columns, size_t positionCapacity, size_t sharedCapacity) {
  columns_ = columns;
  positions_.assign(static_cast<size_t>(rows > 0 && columns > 0 ? rows * columns : 0), ZTTileLru(positionCapacity));
  shared_ = ZTTileLru(sharedCapacity);
}

ZTTileLru* ZTTileCache::position(const ZTTileKey& key) {
  if (key.column < 0 || key.row < 0 || key.column >= columns_) return nullptr;
  const size_t index = static_cast<size_t>(key.row) * static_cast<size_t>(columns_) + static_cast<size_t>(key.column);
  return index < positions_.size() ? &positions_[index] : nullptr;
}

size_t ZTTileCache::positionSize(int32_t column, int32_t row) const {
  auto* self = const_cast<ZTTileCache*>(this);
  const ZTTileLru* lru = self->position({column, row, 0, 0});
  return lru ? lru->size() : 0;
}

PacketFactory::Handle ZTTileCache::lookup(const ZTTileKey& key) {
  ZTTileLru* own = position(key);
  if (!own) return {};
  if (PacketFactory::Handle* hit = own->find(key)) return *hit;
  ZTTileLru::Entry found;
  if (!shared_.take(key, found)) return {};
  ZTTileLru::Entry oldest;
  if (own->full() && own->popBack(oldest)) shared_.pushFront(std::move(oldest));
  PacketFactory::Handle handle = found.second;
  own->pushFront(std::move(found));
  return handle;
}

void ZTTileCache::store(const ZTTileKey& key, const PacketFactory::Handle& handle) {
  ZTTileLru* own = position(key);
  if (!own) return;
  if (PacketFactory::Handle* present = own->find(key)) {
    *present = handle;
    return;
  }
  ZTTileLru::Entry oldest;
  if (own->full() && shared_.capacity() != 0 && own->popBack(oldest)) shared_.pushFront(std::move(oldest));
  own->pushFront({key, handle});
}

void ZTTileCache::clear() {
  for (auto& lru : positions_) lru.clear();
  shared_.clear();
}
