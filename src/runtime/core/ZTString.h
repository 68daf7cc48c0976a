// ZTString: the runtime's growable, zero-terminated text of 16-bit UTF-16 units. Positions,
// lengths and capacities count units. Operations that can fail answer a ZTResult; predicates the
// bare codes ZTStatus::eYes / eNo; comparisons ZTStatus::eLessThan / eGreaterThan / eEqualTo. A
// secure string zeroes its buffer before the buffer is released or cleared.
//
// Representation: an empty, unallocated string points at its one inline unit (capacity 1).
// Growth allocates ((n / 16) + 3) * 16 units for a new length n, so at least 32 units stay free.
// Buffers never shrink.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTAllocator;
class ZTRegMultiString;
class ZTUTF8String;
class ZTAsciiString;
namespace pal {
class ResourceModule;
}

class ZTString {
 public:
  ZTString();
  explicit ZTString(ZTAllocator* allocator);
  explicit ZTString(bool secure);
  ZTString(const char16_t* text);  // NOLINT: text converts implicitly, as literals are common
  ZTString(const ZTString& other);
  ZTString(ZTString&& other) noexcept;
  ZTString(const ZTString& other, int32_t count);
  ZTString(const ZTString& other, int32_t count, ZTAllocator* allocator);
  ZTString(char16_t unit, int32_t count);
  ZTString(char c, int32_t count);
  ZTString(int32_t value, int32_t radix);
  ZTString(uint32_t value, int32_t radix);
  ZTString(int64_t value, int32_t radix);
  ZTString(uint64_t value, int32_t radix);
  // From zero-terminated UTF-8 bytes (the runtime's coder).
  explicit ZTString(const char* utf8);
  explicit ZTString(const ZTUTF8String& text);
  explicit ZTString(const ZTAsciiString& text);
  ~ZTString();

  ZTString& operator=(const ZTString& other);
  ZTString& operator=(ZTString&& other) noexcept;
  // A null pointer assigns "(null)".
  ZTString& operator=(const char16_t* text);
  ZTString& operator+=(const ZTString& other);
  ZTString& operator+=(const char16_t* text);

  ZTResult assign(const ZTString& other, int32_t count = -1);
  ZTResult assign(const char16_t* text, int32_t count);
  ZTResult assign(const char16_t* text);
  ZTResult append(const ZTString& other, int32_t count = -1);
  ZTResult append(const char16_t* text, int32_t count = -1);
  ZTResult prepend(const ZTString& other, int32_t count = -1);
  ZTResult prepend(const char16_t* text, int32_t count = -1);
  ZTResult insert(int32_t position, const ZTString& other, int32_t count = -1);
  ZTResult insert(int32_t position, const char16_t* text, int32_t count = -1);

  ZTResult remove(int32_t index, int32_t count);
  ZTResult removeFirst(const char16_t* text);
  ZTResult removeAll(const char16_t* set);
  ZTResult truncate(int32_t index);
  ZTResult cutAt(uint32_t index);
  ZTResult setCharAt(char16_t unit, int32_t index);
  ZTResult replace(int32_t index, int32_t count, const char16_t* text);
  ZTResult replaceFirst(const ZTString& find, const ZTString& replacement);
  ZTResult replaceLast(const ZTString& find, const ZTString& replacement);
  ZTResult replaceAll(const ZTString& find, const ZTString& replacement);
  ZTResult resize(int32_t count, char16_t fill);
  ZTResult resizeBytes(int32_t byteCount, char16_t fill);
  ZTResult clear();
  ZTResult toUpper();
  ZTResult toLower();
  ZTResult trimLeft();
  ZTResult trimRight();
  ZTResult trim();
  ZTResult trimLeft(const char16_t* set);
  ZTResult trimRight(const char16_t* set);
  ZTResult trim(const char16_t* set);
  ZTResult tokenize(ZTString& token, int32_t& position, const char16_t* delimiters) const;
  // Appends every token to the list (which is not cleared first), each with this string's secure
  // flag: eNullPointer for null delimiters, ePreconditionFailed for none.
  ZTResult split(ZTRegMultiString& list, const char16_t* delimiters) const;

  ZTString substr(int32_t start, int32_t count = -1) const;
  ZTString left(int32_t count) const;
  ZTString right(int32_t count) const;

  int32_t find(const char16_t* text, int32_t start = 0) const;
  int32_t find(const ZTString& text, int32_t start = 0) const { return find(text.c_str(), start); }
  int32_t reverseFind(const char16_t* text, int32_t offset = 0) const;
  int32_t findOneOf(const char16_t* set, int32_t start = 0) const;
  int32_t findLastOneOf(const char16_t* set, int32_t offset = 0) const;
  int32_t findNotOneOf(const char16_t* set, int32_t start = 0) const;

  ZTResult compare(const ZTString& other, int32_t count = -1) const;
  ZTResult compare(const char16_t* text, int32_t count = -1) const;
  ZTResult compareNoCase(const ZTString& other, int32_t count = -1) const;
  ZTResult compareNoCase(const char16_t* text, int32_t count = -1) const;
  ZTResultCode equals(const ZTString& other) const;
  ZTResultCode equals(const char16_t* text) const;
  ZTResultCode contains(const ZTString& other) const;
  ZTResultCode contains(const char16_t* text) const;
  ZTResultCode startsWith(const ZTString& other) const;
  ZTResultCode startsWith(const char16_t* text) const;
  ZTResultCode endsWith(const ZTString& other) const;
  ZTResultCode endsWith(const char16_t* text) const;
  ZTResultCode isEmpty() const;
  bool empty() const { return length() == 0; }

  int32_t length() const;
  int32_t byteLength() const { return length() * 2; }
  int32_t capacity() const { return capacity_; }
  char16_t charAt(int32_t index) const;
  char16_t operator[](uint32_t index) const;

  const char16_t* c_str() const { return buffer_; }
  // The buffer with room for at least `units` units (check capacity() after: growth can fail).
  char16_t* getWritableBuffer(int32_t units);
  // -1: the length is recounted on the next query; otherwise an index below the capacity that
  // holds a zero unit.
  void releaseBuffer(int32_t length);
  void setSecure(bool secure) { secure_ = secure; }
  bool isSecure() const { return secure_; }
  ZTAllocator* allocator() const { return allocator_; }

  // Conversions, numbers, formatting and resources.
  ZTResult toInt32(int32_t& value, int32_t radix = 10) const;
  ZTResult toInt64(int64_t& value, int32_t radix = 10) const;
  ZTResult format(const char16_t* format, ...);
  ZTResult formatV(const char16_t* format, va_list args);
  ZTResult formatN(int32_t maximum, const char16_t* format, ...);
  static ZTString formatFromString(const char16_t* format, ...);
  static ZTString formatFromResource(uint32_t id, ...);
  ZTResult fromRes(uint32_t id, const char16_t* defaultText);
  // The resource library whose strings fromRes and formatFromResource read.
  static void setInstance(const pal::ResourceModule* module);
  static const pal::ResourceModule* getInstance();
  ZTResult fromUTF8(const char* text, int32_t count = -1);
  ZTResult fromAnsi(const char* text);
  ZTResult toUTF8(char* buffer, uint32_t size, int32_t* written, bool terminator) const;
  ZTResult toMultiByte(char* buffer, int32_t size, int32_t* written, uint32_t flags = 0) const;

  friend bool operator==(const ZTString& a, const ZTString& b);
  friend bool operator==(const ZTString& a, const char16_t* b);
  friend bool operator!=(const ZTString& a, const ZTString& b) { return !(a == b); }
  friend bool operator!=(const ZTString& a, const char16_t* b) { return !(a == b); }

 private:
  // The one edit routine: position -1 replaces the whole text.
  ZTResult edit(const char16_t* text, int32_t count, int32_t position, bool* grew = nullptr);
  ZTResult removeRun(int32_t index, int32_t count);
  ZTResult grow(int64_t newLength, bool keepText);
  void releaseStorage();
  bool ownsBuffer() const { return buffer_ != &inline_; }
  bool isInside(const char16_t* p) const { return p >= buffer_ && p < buffer_ + capacity_; }
  int32_t knownLength() const;
  ZTResult compareImpl(const char16_t* text, int32_t count, bool checkCount) const;

  ZTAllocator* allocator_;
  char16_t* buffer_;
  int32_t capacity_;
  mutable int32_t length_;
  bool secure_;
  char16_t inline_;
};

ZTString operator+(const ZTString& a, const ZTString& b);
ZTString operator+(const char16_t* a, const ZTString& b);
ZTString operator+(const ZTString& a, const char16_t* b);

// Three strings in a row.
struct ZTStringTriple {
  ZTString first;
  ZTString second;
  ZTString third;
};
