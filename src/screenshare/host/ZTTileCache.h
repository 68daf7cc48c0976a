// ZTTileCache: the capture thread's memory of tile packets it has sent, so that a tile that comes
// back (a window moved away and back, a blinking caret) is republished by id instead of being
// compressed and sent again. Each tile position has a small LRU cache; entries pushed out of a full
// position cache move to one shared overflow LRU cache that serves every position. Every entry
// holds its packet handle, so the packet stays in the session store while cached. Capture thread
// only; no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "screenshare/host/PacketFactory.h"

struct ZTTileKey {
  int32_t column = 0;
  int32_t row = 0;
  uint32_t hashLow = 0;
  uint32_t hashHigh = 0;
  bool operator==(const ZTTileKey&) const = default;
};

struct ZTTileKeyHash {
  size_t operator()(const ZTTileKey& key) const;
};

// A bounded LRU map: the front is the most recently used entry.
class ZTTileLru {
 public:
  using Entry = std::pair<ZTTileKey, PacketFactory::Handle>;

  explicit ZTTileLru(size_t capacity = 0) : capacity_(capacity) {}
  // The entry for `key`, moved to the front; null when absent.
  PacketFactory::Handle* find(const ZTTileKey& key);
  // Puts the entry at the front; a full cache first drops its least recently used entry.
  void pushFront(Entry entry);
  // Takes the least recently used entry out; false when empty.
  bool popBack(Entry& out);
  // Takes the entry for `key` out; false when absent.
  bool take(const ZTTileKey& key, Entry& out);
  void clear();
  size_t size() const { return entries_.size(); }
  size_t capacity() const { return capacity_; }
  bool full() const { return entries_.size() >= capacity_; }

 private:
  size_t capacity_;
  std::list<Entry> entries_;
  std::unordered_map<ZTTileKey, std::list<Entry>::iterator, ZTTileKeyHash> index_;
};

class ZTTileCache {
 public:
  // Empties everything and makes rows x columns position caches.
  void rebuild(int32_t rows, int32_t columns, size_t positionCapacity, size_t sharedCapacity);
  // The cached handle for `key`, or an empty one. A key found in the shared cache moves back to
  // its position, whose least recently used entry goes to the shared cache in its place.
  PacketFactory::Handle lookup(const ZTTileKey& key);
  void store(const ZTTileKey& key, const PacketFactory::Handle& handle);
  void clear();
  size_t sharedSize() const { return shared_.size(); }
  size_t positionSize(int32_t column, int32_t row) const;

 private:
  ZTTileLru* position(const ZTTileKey& key);

  int32_t columns_ = 0;
  std::vector<ZTTileLru> positions_;
  ZTTileLru shared_;
};
