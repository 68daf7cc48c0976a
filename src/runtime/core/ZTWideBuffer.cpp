#include "runtime/core/ZTWideBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/core/ZTString.h"

ZTWideBuffer::ZTWideBuffer() : length_(0), position_(0), written_(false), text_(inline_), capacity_(kInlineUnits) {
  std::memset(inline_, 0, sizeof(inline_));
}

ZTWideBuffer::ZTWideBuffer(uint32_t capacity) : ZTWideBuffer() {
  if (capacity > kInlineUnits) ztLogIfError(ZTLogLevel::eError, growTo(capacity), ZT_HERE);
}

ZTWideBuffer::~ZTWideBuffer() {
  if (!isInline()) delete[] text_;
}

ZTResult ZTWideBuffer::growTo(uint64_t capacity) {
  if (capacity <= capacity_) return ZTError::eNoError;
  if (capacity > 0x7FFFFFFFu) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  char16_t* fresh = new (std::nothrow) char16_t[capacity];
  if (!fresh) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  uint32_t kept = 0;
  if (written_) {
    std::memcpy(fresh, text_, static_cast<size_t>(capacity_) * 2);
    kept = capacity_;
  }
  std::memset(fresh + kept, 0, static_cast<size_t>(capacity - kept) * 2);
  if (!isInline()) delete[] text_;
  text_ = fresh;
  capacity_ = static_cast<uint32_t>(capacity);
  return ZTError::eNoError;
}

ZTResult ZTWideBuffer::reserve(uint32_t capacity) { return growTo(std::max(capacity, kInlineUnits)); }

ZTResult ZTWideBuffer::ensureRoom(uint32_t count) {
  uint64_t capacity = capacity_;
  while (capacity - position_ < count) capacity *= 2;
  return growTo(capacity);
}

void ZTWideBuffer::clear() {
  std::memset(text_, 0, static_cast<size_t>(capacity_) * 2);
  position_ = 0;
  length_ = 0;
  written_ = false;
}

void ZTWideBuffer::reset() {
  position_ = 0;
  length_ = 0;
}

ZTResult ZTWideBuffer::setPosition(uint32_t position) {
  if (position > capacity_) return ztErrorAt(ZTError::eNoAccess, ZT_HERE);
  position_ = position;
  return ZTError::eNoError;
}

uint32_t ZTWideBuffer::lastIndexOf(char16_t unit) const {
  for (uint32_t i = length_; i > 0; --i)
    if (text_[i - 1] == unit) return i - 1;
  return length_;
}

ZTResult ZTWideBuffer::putChar(char16_t unit) {
  if (position_ == capacity_) {
    ZTResult r = growTo(static_cast<uint64_t>(capacity_) * 2);
    if (r.isError()) return r;
  }
  text_[position_++] = unit;
  length_ = std::max(length_, position_);
  written_ = true;
  return ZTError::eNoError;
}

ZTResult ZTWideBuffer::write(const char16_t* units, uint32_t count) {
  if (!units) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  std::vector<char16_t> copy;
  if (units >= text_ && units < text_ + capacity_) {
    // Growth would free the storage the units live in.
    copy.assign(units, units + count);
    units = copy.data();
  }
  ZTResult r = ensureRoom(count);
  if (r.isError()) return r;
  std::memmove(text_ + position_, units, static_cast<size_t>(count) * 2);
  position_ += count;
  length_ = std::max(length_, position_);
  written_ = true;
  return ZTError::eNoError;
}

ZTResult ZTWideBuffer::write(const ZTString& text) { return write(text.c_str(), static_cast<uint32_t>(text.length())); }

ZTResult ZTWideBuffer::appendChar(char16_t unit) {
  position_ = length_;
  return putChar(unit);
}

ZTResult ZTWideBuffer::append(const ZTWideBuffer& other) {
  position_ = length_;
  return write(other.text_, other.length_);
}

ZTResult ZTWideBuffer::append(const ZTString& text) {
  position_ = length_;
  return write(text);
}

ZTResult ZTWideBuffer::prepend(const char16_t* units, uint32_t count) {
  if (!units) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const uint64_t capacity = static_cast<uint64_t>(capacity_) + count;
  if (capacity > 0x7FFFFFFFu) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  char16_t* fresh = new (std::nothrow) char16_t[capacity];
  if (!fresh) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  std::memcpy(fresh, units, static_cast<size_t>(count) * 2);
  std::memcpy(fresh + count, text_, static_cast<size_t>(capacity_) * 2);
  if (!isInline()) delete[] text_;
  text_ = fresh;
  capacity_ = static_cast<uint32_t>(capacity);
  length_ += count;
  written_ = true;
  return ZTError::eNoError;
}

ZTResult ZTWideBuffer::prepend(const ZTWideBuffer& other) {
  // prepend copies the units before it frees the old storage, so this may be other.
  return prepend(other.text_, other.length_);
}
