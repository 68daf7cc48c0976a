// ZTMPCColourCache: which colours followed a colour before. A fixed pool of 1117 entries {key,
// value, context}, a map from key to its entries newest first, and one least-recently-used order
// over the whole pool. A miss takes over the least recently used entry, which keeps its context:
// contexts are never reset, and both ends of a stream replay the same order.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "codecs/els/ZTElsCoder.h"

class ZTMPCColourCache {
 public:
  static constexpr uint32_t kEntries = 1117;
  static constexpr uint32_t kNone = 0xffffffffu;

  ZTMPCColourCache();

  bool hasKey(uint32_t key) const { return heads_.count(key) != 0; }
  // The newest entry of a key, then each older one; kNone at the end.
  uint32_t first(uint32_t key) const {
    auto found = heads_.find(key);
    return found == heads_.end() ? kNone : found->second;
  }
  uint32_t next(uint32_t entry) const { return entries_[entry].nextOfKey; }
  uint32_t value(uint32_t entry) const { return entries_[entry].value; }
  ZTElsContext& context(uint32_t entry) { return entries_[entry].context; }

  // A hit: the entry becomes the newest of its key and the most recently used.
  void touch(uint32_t entry);
  // A miss: the least recently used entry takes the key and value; answers it.
  uint32_t insert(uint32_t key, uint32_t value);

 private:
  struct Entry {
    uint32_t key = 0;
    uint32_t value = 0;
    ZTElsContext context = 0;
    bool used = false;
    uint32_t prevOfKey = kNone, nextOfKey = kNone;
    uint32_t older = kNone, newer = kNone;  // the use order
  };
  void unlinkKey(uint32_t entry);
  void pushKey(uint32_t entry);
  void unlinkUse(uint32_t entry);
  void pushNewest(uint32_t entry);

  std::vector<Entry> entries_;
  std::unordered_map<uint32_t, uint32_t> heads_;
  uint32_t oldest_ = kNone;
  uint32_t newest_ = kNone;
};
