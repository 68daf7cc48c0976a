#include "codecs/mpc/ZTMPCColourCache.h"

// Unused entries wait in pool order: entry 0 is taken first.
ZTMPCColourCache::ZTMPCColourCache() : entries_(new Entry[kEntries]) {}

void ZTMPCColourCache::reset() {
  for (uint32_t i = 0; i < fresh_; ++i) heads_.erase(entries_[i].key);
  fresh_ = 0;
  oldest_ = newest_ = kNone;
}

void ZTMPCColourCache::unlinkKey(uint32_t entry) {
  Entry& e = entries_[entry];
  if (e.prevOfKey != kNone) {
    entries_[e.prevOfKey].nextOfKey = e.nextOfKey;
  } else if (e.nextOfKey != kNone) {
    heads_.set(e.key, e.nextOfKey);
  } else {
    heads_.erase(e.key);
  }
  if (e.nextOfKey != kNone) entries_[e.nextOfKey].prevOfKey = e.prevOfKey;
  e.prevOfKey = e.nextOfKey = kNone;
}

void ZTMPCColourCache::pushKey(uint32_t entry) {
  Entry& e = entries_[entry];
  e.prevOfKey = kNone;
  e.nextOfKey = heads_.find(e.key);
  if (e.nextOfKey != kNone) entries_[e.nextOfKey].prevOfKey = entry;
  heads_.set(e.key, entry);
}

void ZTMPCColourCache::unlinkUse(uint32_t entry) {
  Entry& e = entries_[entry];
  if (e.older != kNone) entries_[e.older].newer = e.newer; else oldest_ = e.newer;
  if (e.newer != kNone) entries_[e.newer].older = e.older; else newest_ = e.older;
  e.older = e.newer = kNone;
}

void ZTMPCColourCache::pushNewest(uint32_t entry) {
  Entry& e = entries_[entry];
  e.older = newest_;
  e.newer = kNone;
  if (newest_ != kNone) entries_[newest_].newer = entry; else oldest_ = entry;
  newest_ = entry;
}

void ZTMPCColourCache::touch(uint32_t entry) {
  // A hit on the entry that is already its key's newest or the most recently used leaves that
  // order as it is: moving it out and back in would give the same links.
  if (entries_[entry].prevOfKey != kNone) {
    unlinkKey(entry);
    pushKey(entry);
  }
  if (entry != newest_) {
    unlinkUse(entry);
    pushNewest(entry);
  }
}

uint32_t ZTMPCColourCache::insert(uint32_t key, uint32_t value) {
  if (fresh_ < kEntries) {
    const uint32_t entry = fresh_++;
    entries_[entry] = {key, value, 0, kNone, kNone, kNone, kNone};
    pushKey(entry);
    pushNewest(entry);
    return entry;
  }
  const uint32_t entry = oldest_;
  Entry& e = entries_[entry];
  unlinkKey(entry);
  e.key = key;
  e.value = value;
  pushKey(entry);
  unlinkUse(entry);
  pushNewest(entry);
  return entry;
}
