#include "runtime/core/ZTCompactString.h"

#include <cstring>
#include <utility>

#include "pal/text/PalText.h"
#include "runtime/core/ZTAllocator.h"
#include "runtime/core/ZTUtf8.h"

namespace {
constexpr uint16_t kClipLength = 65533;

bool inside(const char16_t* p, const char16_t* begin, uint32_t units) { return p >= begin && p < begin + units; }
}  // namespace

ZTCompactString::ZTCompactString(const char16_t* text) : ZTCompactString(static_cast<ZTAllocator*>(nullptr)) {
  assign(text);
}

ZTCompactString& ZTCompactString::copyFrom(const ZTCompactString& other) {
  if (this != &other) assign(other.buffer_, other.length_);
  return *this;
}

ZTCompactString& ZTCompactString::moveFrom(ZTCompactString& other) noexcept {
  if (this == &other) return *this;
  if (allocator_ != other.allocator_) {
    assign(other.buffer_, other.length_);
    return *this;
  }
  clear();
  std::swap(buffer_, other.buffer_);
  std::swap(capacity_, other.capacity_);
  std::swap(length_, other.length_);
  return *this;
}

void ZTCompactString::release() {
  zt::freeUnits(allocator_, buffer_);
  buffer_ = const_cast<char16_t*>(kSharedEmpty);
  capacity_ = 1;
  length_ = 0;
}

bool ZTCompactString::assign(const char16_t* text, uint16_t count) {
  if (!text || count == 0) {
    clear();
    return true;
  }
  if (count == 0xFFFF) return false;
  // A source inside our own buffer must lie within the text we hold.
  const bool self = ownsBuffer() && inside(text, buffer_, capacity_);
  if (self && text + count > buffer_ + length_) return false;
  char16_t* fresh = zt::allocUnits(allocator_, static_cast<uint32_t>(count) + 1);
  if (!fresh) return false;
  std::memcpy(fresh, text, count * sizeof(char16_t));
  fresh[count] = 0;
  clear();
  buffer_ = fresh;
  capacity_ = static_cast<uint16_t>(count + 1);
  length_ = count;
  return true;
}

bool ZTCompactString::assign(const char16_t* text) {
  if (!text) {
    clear();
    return true;
  }
  const uint32_t n = ztWideLength(text);
  if (n > kMaxLength) return false;
  return assign(text, static_cast<uint16_t>(n));
}

bool ZTCompactString::insertAt(bool front, const char16_t* text, uint32_t count) {
  if (!text) return false;
  if (count == 0) return true;
  const uint32_t total = static_cast<uint32_t>(length_) + count;
  if (total > kMaxLength) return false;
  char16_t* fresh = zt::allocUnits(allocator_, total + 1);
  if (!fresh) return false;
  // The source may be our own text: copy before the old buffer goes.
  if (front) {
    std::memcpy(fresh, text, count * sizeof(char16_t));
    std::memcpy(fresh + count, buffer_, length_ * sizeof(char16_t));
  } else {
    std::memcpy(fresh, buffer_, length_ * sizeof(char16_t));
    std::memcpy(fresh + length_, text, count * sizeof(char16_t));
  }
  fresh[total] = 0;
  if (ownsBuffer()) zt::freeUnits(allocator_, buffer_);
  buffer_ = fresh;
  capacity_ = static_cast<uint16_t>(total + 1);
  length_ = static_cast<uint16_t>(total);
  return true;
}

namespace {
uint32_t boundedLength(const char16_t* text, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}
}  // namespace

bool ZTCompactString::append(const char16_t* text) {
  if (!text) return false;
  return insertAt(false, text, boundedLength(text, 0x10000));
}

bool ZTCompactString::append(const char16_t* text, uint16_t count) {
  if (!text) return false;
  return insertAt(false, text, boundedLength(text, count));
}

bool ZTCompactString::appendClipped(const char16_t* text) {
  if (!text) return false;
  if (length_ >= kClipLength) return true;
  return insertAt(false, text, boundedLength(text, kClipLength - length_));
}

bool ZTCompactString::prepend(const char16_t* text) {
  if (!text) return false;
  return insertAt(true, text, boundedLength(text, 0x10000));
}

bool ZTCompactString::prepend(const char16_t* text, uint16_t count) {
  if (!text) return false;
  return insertAt(true, text, boundedLength(text, count));
}

void ZTCompactString::toLower() {
  if (!ownsBuffer()) return;
  for (uint16_t i = 0; i < length_; ++i) buffer_[i] = pal::toLowerUnit(buffer_[i]);
}
