// The small 16-bit string with 16-bit sizes that holds every result's message. It grows exactly,
// and while empty points at one shared empty text, so an empty message allocates nothing.
#pragma once

#include <cstdint>

class ZTAllocator;

class ZTCompactString {
 public:
  static constexpr uint16_t kMaxLength = 0xFFFE;

  // Inline: every result carries one, and nearly all of them stay empty.
  explicit ZTCompactString(ZTAllocator* allocator = nullptr)
      : allocator_(allocator), buffer_(const_cast<char16_t*>(kSharedEmpty)), capacity_(1), length_(0) {}
  explicit ZTCompactString(const char16_t* text);
  // Inline, as every result copied or moved carries one; an empty text needs no call.
  ZTCompactString(const ZTCompactString& other, ZTAllocator* allocator = nullptr) : ZTCompactString(allocator) {
    if (other.length_ != 0) assign(other.buffer_, other.length_);
  }
  ZTCompactString(ZTCompactString&& other) noexcept
      : allocator_(other.allocator_), buffer_(other.buffer_), capacity_(other.capacity_), length_(other.length_) {
    other.buffer_ = const_cast<char16_t*>(kSharedEmpty);
    other.capacity_ = 1;
    other.length_ = 0;
  }
  ~ZTCompactString() {
    if (ownsBuffer()) release();
  }

  ZTCompactString& operator=(const ZTCompactString& other) {
    // Inline for the common empty text; the rest copies.
    if (other.length_ == 0) {
      clear();
      return *this;
    }
    return copyFrom(other);
  }
  ZTCompactString& operator=(ZTCompactString&& other) noexcept {
    // Two empty texts: nothing to move.
    if (!ownsBuffer() && !other.ownsBuffer()) return *this;
    return moveFrom(other);
  }

  void clear() {
    if (ownsBuffer()) release();
  }
  // Each answers false when refused; the text is then unchanged.
  bool assign(const char16_t* text, uint16_t count);
  bool assign(const char16_t* text);
  bool append(const char16_t* text);
  bool append(const char16_t* text, uint16_t count);
  // Appends at most 65,533 - length units.
  bool appendClipped(const char16_t* text);
  bool prepend(const char16_t* text);
  bool prepend(const char16_t* text, uint16_t count);

  bool isEmpty() const { return length_ == 0; }
  uint16_t length() const { return length_; }
  const char16_t* c_str() const { return buffer_; }
  void toLower();
  ZTAllocator* allocator() const { return allocator_; }

 private:
  static constexpr char16_t kSharedEmpty[1] = {0};
  bool ownsBuffer() const { return buffer_ != kSharedEmpty; }
  // Frees the buffer; the text is then empty.
  void release();
  bool insertAt(bool front, const char16_t* text, uint32_t count);
  ZTCompactString& copyFrom(const ZTCompactString& other);
  ZTCompactString& moveFrom(ZTCompactString& other) noexcept;

  ZTAllocator* allocator_;
  char16_t* buffer_;
  uint16_t capacity_;
  uint16_t length_;
};
