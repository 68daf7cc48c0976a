// A growable buffer of 16-bit units with a write position apart from its length, so a writer can
// step back and overwrite, and can insert text at the front. Adds no terminator of its own; the
// storage beyond the length is zero after construction, clear() and growth. Grows by doubling.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTString;

class ZTWideBuffer {
 public:
  static constexpr uint32_t kInlineUnits = 4;

  ZTWideBuffer();
  explicit ZTWideBuffer(uint32_t capacity);
  ZTWideBuffer(const ZTWideBuffer&) = delete;
  ZTWideBuffer& operator=(const ZTWideBuffer&) = delete;
  virtual ~ZTWideBuffer();

  void clear();
  void reset();
  ZTResult setPosition(uint32_t position);
  // Index of the last occurrence among the first length units; the length when there is none.
  uint32_t lastIndexOf(char16_t unit) const;
  ZTResult putChar(char16_t unit);
  ZTResult write(const char16_t* units, uint32_t count);
  ZTResult write(const ZTString& text);
  ZTResult appendChar(char16_t unit);
  ZTResult append(const ZTWideBuffer& other);
  ZTResult append(const ZTString& text);
  ZTResult prepend(const char16_t* units, uint32_t count);
  ZTResult prepend(const ZTWideBuffer& other);
  // Grows to at least `capacity` units (never shrinks).
  ZTResult reserve(uint32_t capacity);

  const char16_t* data() const { return text_; }
  uint32_t length() const { return length_; }
  uint32_t position() const { return position_; }
  uint32_t capacity() const { return capacity_; }
  bool written() const { return written_; }

 private:
  ZTResult growTo(uint64_t capacity);
  ZTResult ensureRoom(uint32_t count);
  bool isInline() const { return text_ == inline_; }

  uint32_t length_;
  uint32_t position_;
  bool written_;
  char16_t* text_;
  uint32_t capacity_;
  char16_t inline_[kInlineUnits];
};
