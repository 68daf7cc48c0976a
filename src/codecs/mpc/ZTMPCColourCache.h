// ZTMPCColourCache: which colours followed a colour before. A fixed pool of 1117 entries {key,
// value, context}, a map from key to its entries newest first, and one least-recently-used order
// over the whole pool. A miss takes over the least recently used entry, which keeps its context:
// contexts are never reset, and both ends of a stream replay the same order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/els/ZTElsCoder.h"

// Key to newest entry, open addressing with linear probing; an erased key's cluster closes up
// behind it, so lookups never meet tombstones. Holds up to kEntries keys, at most 55 % full.
class ZTMPCKeyHeads {
 public:
  static constexpr uint32_t kNone = 0xffffffffu;
  ZTMPCKeyHeads() : slots_(kSlots) {}
  uint32_t find(uint32_t key) const {
    for (uint32_t i = home(key);; i = (i + 1) & kMask) {
      if (slots_[i].value == kNone || slots_[i].key == key) return slots_[i].value;
    }
  }
  void set(uint32_t key, uint32_t value) {
    uint32_t i = home(key);
    while (slots_[i].value != kNone && slots_[i].key != key) i = (i + 1) & kMask;
    slots_[i] = {key, value};
  }
  void erase(uint32_t key) {
    uint32_t i = home(key);
    while (slots_[i].value != kNone && slots_[i].key != key) i = (i + 1) & kMask;
    if (slots_[i].value == kNone) return;
    for (uint32_t j = (i + 1) & kMask; slots_[j].value != kNone; j = (j + 1) & kMask) {
      // The entry at j may fill the hole when the hole lies between its home and j.
      if (((j - home(slots_[j].key)) & kMask) >= ((j - i) & kMask)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].value = kNone;
  }

 private:
  static constexpr uint32_t kBits = 11, kSlots = 1u << kBits, kMask = kSlots - 1;
  struct Slot {
    uint32_t key = 0;
    uint32_t value = kNone;
  };
  static uint32_t home(uint32_t key) { return (key * 0x9E3779B1u) >> (32 - kBits); }
  std::vector<Slot> slots_;
};

class ZTMPCColourCache {
 public:
  static constexpr uint32_t kEntries = 1117;
  static constexpr uint32_t kNone = 0xffffffffu;

  ZTMPCColourCache();
  // Empty again, as built; costs what the entries in use cost.
  void reset();

  bool hasKey(uint32_t key) const { return heads_.find(key) != kNone; }
  // The newest entry of a key, then each older one; kNone at the end.
  uint32_t first(uint32_t key) const { return heads_.find(key); }
  uint32_t next(uint32_t entry) const { return entries_[entry].nextOfKey; }
  uint32_t value(uint32_t entry) const { return entries_[entry].value; }
  ZTElsContext& context(uint32_t entry) { return entries_[entry].context; }

  // A hit: the entry becomes the newest of its key and the most recently used.
  void touch(uint32_t entry);
  // A miss: the least recently used entry takes the key and value; answers it.
  uint32_t insert(uint32_t key, uint32_t value);

 private:
  // Left uninitialised until first taken: a tile's cache rarely fills.
  struct Entry {
    uint32_t key;
    uint32_t value;
    ZTElsContext context;
    uint32_t prevOfKey, nextOfKey;
    uint32_t older, newer;  // the use order
  };
  void unlinkKey(uint32_t entry);
  void pushKey(uint32_t entry);
  void unlinkUse(uint32_t entry);
  void pushNewest(uint32_t entry);

  std::unique_ptr<Entry[]> entries_;
  ZTMPCKeyHeads heads_;
  // Entries below `fresh_` are in the use order; the others wait, untouched, in pool order and
  // are taken before any used one.
  uint32_t fresh_ = 0;
  uint32_t oldest_ = kNone;
  uint32_t newest_ = kNone;
};
