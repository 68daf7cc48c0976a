#include "runtime/core/ZTMemBlock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "runtime/core/ZTAllocator.h"
#include "runtime/core/ZTBase64.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTString.h"


namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// 0..15 for a hexadecimal digit of either case, -1 for anything else.
int32_t hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Large blocks of a few sizes come and go for nearly every packet on a connection (read chunks,
// frames, joined packets), so a thread keeps a few freed ones for the next block of the same size
// instead of going back to the heap each time. Address-sanitized builds free every block at once,
// so a use after release is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheStorage = false;
#else
constexpr bool kCacheStorage = true;
#endif
constexpr uint32_t kCachedSmallest = 4096;
constexpr uint32_t kCachedLargest = 65536;
constexpr uint32_t kCacheSlots = 8;

// Trivially destructible: still readable after the thread's cache is destroyed.
thread_local bool tCacheGone = false;

struct StorageCache {
  uint8_t* blocks[kCacheSlots] = {};
  uint32_t sizes[kCacheSlots] = {};
  uint32_t used = 0;
  ~StorageCache() {
    // Blocks released later in this thread's exit go straight back to the heap.
    tCacheGone = true;
    for (uint32_t i = 0; i < used; ++i) delete[] blocks[i];
    used = 0;
  }
};
thread_local StorageCache tCache;

bool cachedSize(uint32_t count) {
  return kCacheStorage && count >= kCachedSmallest && count <= kCachedLargest && !tCacheGone;
}

uint8_t* takeCached(uint32_t count) {
  if (!cachedSize(count)) return nullptr;
  StorageCache& cache = tCache;
  for (uint32_t i = 0; i < cache.used; ++i) {
    if (cache.sizes[i] != count) continue;
    uint8_t* storage = cache.blocks[i];
    --cache.used;
    cache.blocks[i] = cache.blocks[cache.used];
    cache.sizes[i] = cache.sizes[cache.used];
    return storage;
  }
  return nullptr;
}

// False when the storage is not kept; the caller frees it then.
bool keepCached(uint8_t* storage, uint32_t count) {
  if (!cachedSize(count)) return false;
  StorageCache& cache = tCache;
  if (cache.used == kCacheSlots) {
    // The oldest goes, so that a size no longer used does not hold its slot for good.
    delete[] cache.blocks[0];
    --cache.used;
    std::memmove(cache.blocks, cache.blocks + 1, cache.used * sizeof(cache.blocks[0]));
    std::memmove(cache.sizes, cache.sizes + 1, cache.used * sizeof(cache.sizes[0]));
  }
  cache.blocks[cache.used] = storage;
  cache.sizes[cache.used] = count;
  ++cache.used;
  return true;
}

}  // namespace

ZTMemBlock::ZTMemBlock() : ZTMemBlock(static_cast<ZTAllocator*>(nullptr)) {}

ZTMemBlock::ZTMemBlock(ZTAllocator* allocator)
    : allocator_(allocator), data_(allocator ? nullptr : &inline_), size_(0), inline_(0), secure_(false) {}

ZTMemBlock::ZTMemBlock(const ZTMemBlock& other, ZTAllocator* allocator) : ZTMemBlock(allocator) {
  secure_ = other.secure_;
  const uint32_t n = other.size();
  const ZTResultCode code = resizeStorage(n);
  if (code != ZTError::eNoError) {
    ztLogIfError(ZTLogLevel::eError, code, ZT_HERE);
    return;
  }
  if (n) std::memcpy(data_, other.data_, n);
}

ZTMemBlock::ZTMemBlock(const void* data, uint32_t count, ZTAllocator* allocator) : ZTMemBlock(allocator) {
  ztLogIfError(ZTLogLevel::eWarning, assign(data, count), ZT_HERE);
}

ZTMemBlock::~ZTMemBlock() { ZTMemBlock::releaseStorage(); }

ZTResultCode ZTMemBlock::resize(uint32_t count) { return resizeStorage(count); }

ZTResult ZTMemBlock::allocateStorage(uint32_t count, uint8_t*& storage) {
  if (allocator_)
    storage = static_cast<uint8_t*>(allocator_->allocate(count));
  else if (!(storage = takeCached(count)))
    storage = new (std::nothrow) uint8_t[count];
  return storage ? ZTError::eNoError : ZTError::eNoMemory;
}

void ZTMemBlock::releaseStorage() {
  if (onHeap()) {
    if (secure_) ztSecureZero(data_, size_);
    if (allocator_)
      allocator_->free(data_);
    else if (!keepCached(data_, size_))
      delete[] data_;
  }
  // The inline byte may hold a secret too.
  ztSecureZero(&inline_, 1);
  data_ = allocator_ ? nullptr : &inline_;
  size_ = 0;
}

ZTResultCode ZTMemBlock::resizeStorage(uint32_t count, bool keep) {
  if (count == size_) return ZTError::eNoError;
  if (!allocator_ && count <= 1) {
    const uint8_t kept = count == 1 && size_ >= 1 ? data_[0] : 0;
    releaseStorage();
    inline_ = kept;
    size_ = count;
    return ZTError::eNoError;
  }
  if (count == 0) {
    releaseStorage();
    return ZTError::eNoError;
  }
  uint8_t* fresh = nullptr;
  if (allocateStorage(count, fresh).isError() || !fresh) {
    ztAssertFailed(u"ZTMemBlock - resize allocation failed, size = %Iu", ZT_LOC, static_cast<size_t>(count));
    return ZTError::eNoMemory;
  }
  if (keep) {
    const uint32_t kept = std::min(size_, count);
    if (kept) std::memcpy(fresh, data_, kept);
    std::memset(fresh + kept, 0, count - kept);
  }
  releaseStorage();
  data_ = fresh;
  size_ = count;
  return ZTError::eNoError;
}

bool ZTMemBlock::holds(const void* p) const {
  if (!data_ || !p) return false;
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto begin = reinterpret_cast<uintptr_t>(data_);
  return at >= begin && at - begin < size_;
}

ZTResult ZTMemBlock::assign(const void* data, uint32_t count) {
  if (count == 0) {
    const ZTResultCode code = resize(0);
    return code == ZTError::eNoError ? ZTResult(code) : ztErrorAt(code, ZT_HERE);
  }
  if (!data) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (holds(data)) {
    // Our own bytes: move them to the front first, as growing or shrinking would free them.
    const uint32_t offset = static_cast<uint32_t>(static_cast<const uint8_t*>(data) - data_);
    if (count > size_ - offset) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
    std::memmove(data_, data, count);
    const ZTResultCode code = resize(count);
    return code == ZTError::eNoError ? ZTResult(code) : ztErrorAt(code, ZT_HERE);
  }
  // Every byte is overwritten: fresh storage needs neither the old bytes nor zeroing.
  const ZTResultCode code = resizeForOverwrite(count);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  std::memcpy(data_, data, count);
  return ZTError::eNoError;
}

ZTResult ZTMemBlock::writeAt(const void* data, uint32_t count, uint32_t offset) {
  if (count == 0) return ZTError::eNoError;
  if (!data) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const uint64_t end = static_cast<uint64_t>(offset) + count;
  if (end > UINT32_MAX) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  // A source inside our storage is found again by its offset once the block has grown.
  const bool own = holds(data);
  const uint32_t sourceOffset = own ? static_cast<uint32_t>(static_cast<const uint8_t*>(data) - data_) : 0;
  if (own && count > size_ - sourceOffset) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  if (size() < end) {
    const ZTResultCode code = resize(static_cast<uint32_t>(end));
    if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  }
  std::memmove(data_ + offset, own ? data_ + sourceOffset : data, count);
  return ZTError::eNoError;
}

ZTResultCode ZTMemBlock::readAt(void* buffer, uint32_t count, uint32_t offset) const {
  if (!buffer) return ZTError::eNullPointer;
  const uint32_t n = size();
  if (offset > n || count > n - offset) return ZTError::eBadParameter;
  if (count) std::memcpy(buffer, data_ + offset, count);
  return ZTError::eNoError;
}

ZTMemBlock& ZTMemBlock::operator=(const ZTMemBlock& other) {
  if (this == &other) return *this;
  const uint32_t n = other.size();
  // The old bytes are wiped under the old flag while they move.
  const ZTResultCode code = resize(n);
  if (code != ZTError::eNoError) {
    ztLogIfError(ZTLogLevel::eError, code, ZT_HERE);
    return *this;
  }
  if (n) std::memcpy(data_, other.data_, n);
  secure_ = other.secure_;
  return *this;
}

bool ZTMemBlock::operator==(const ZTMemBlock& other) const {
  const uint32_t n = size();
  if (n != other.size()) return false;
  return n == 0 || std::memcmp(data_, other.data_, n) == 0;
}

bool ZTMemBlock::operator<(const ZTMemBlock& other) const {
  const uint32_t n = size();
  const uint32_t m = other.size();
  if (n != m) return n < m;
  return n != 0 && std::memcmp(data_, other.data_, n) < 0;
}

int32_t ZTMemBlock::find(const void* pattern, uint32_t count, uint32_t start) const {
  const uint32_t n = size();
  if (!pattern || count == 0 || count > n || start >= n) return -1;
  const auto* p = static_cast<const uint8_t*>(pattern);
  const uint32_t last = n - count;
  for (uint32_t i = start; i <= last;) {
    const void* hit = std::memchr(data_ + i, p[0], last - i + 1);
    if (!hit) return -1;
    i = static_cast<uint32_t>(static_cast<const uint8_t*>(hit) - data_);
    if (std::memcmp(data_ + i, p, count) == 0) return i <= INT32_MAX ? static_cast<int32_t>(i) : -1;
    ++i;
  }
  return -1;
}

int32_t ZTMemBlock::find(const ZTMemBlock& pattern, int32_t count, uint32_t start) const {
  if (count < -1) return -1;
  const uint32_t available = pattern.size();
  const uint32_t n = count == -1 ? available : static_cast<uint32_t>(count);
  // Never more than the pattern block holds.
  if (n > available) return -1;
  return find(pattern.data_, n, start);
}

ZTResult ZTMemBlock::toHex(ZTString& text) const {
  const uint32_t n = size();
  if (n > (INT32_MAX - 1) / 2) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  // Secure before the text grows, so that no copy of it is left behind unwiped.
  if (secure_) text.setSecure(true);
  text.clear();
  if (n) {
    const int32_t units = static_cast<int32_t>(n) * 2;
    char16_t* out = text.getWritableBuffer(units + 1);
    if (text.capacity() < units + 1) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * i] = kHexDigits[data_[i] >> 4];
      out[2 * i + 1] = kHexDigits[data_[i] & 0x0F];
    }
    out[units] = 0;
    text.releaseBuffer(units);
  }
  text.setSecure(secure_);
  return ZTError::eNoError;
}

ZTResult ZTMemBlock::fromHex(const ZTString& text) {
  // The flag is raised while bytes move and only lowered once the new bytes are in place.
  secure_ = secure_ || text.isSecure();
  const int32_t len = text.length();
  const char16_t* units = text.c_str();
  if (len % 2) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  for (int32_t i = 0; i < len; ++i)
    if (hexValue(units[i]) < 0) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const uint32_t n = static_cast<uint32_t>(len / 2);
  const ZTResultCode code = resize(n);
  if (code != ZTError::eNoError) return ztErrorAt(code, ZT_HERE);
  for (uint32_t i = 0; i < n; ++i)
    data_[i] = static_cast<uint8_t>(hexValue(units[2 * i]) * 16 + hexValue(units[2 * i + 1]));
  secure_ = text.isSecure();
  return ZTError::eNoError;
}

ZTResult ZTMemBlock::toBase64(ZTString& text) const {
  if (secure_) text.setSecure(true);
  const uint32_t n = size();
  ZTResult r = ZTError::eNoError;
  // An empty block is the empty text, with or without storage.
  if (n == 0)
    text.clear();
  else
    r = ZTBase64::encode(text, data_, data_ + n, 0);
  text.setSecure(secure_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTMemBlock::fromBase64(const ZTString& text) {
  secure_ = secure_ || text.isSecure();
  ZTResult r = ZTBase64::decode(*this, text);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  secure_ = text.isSecure();
  return r;
}
