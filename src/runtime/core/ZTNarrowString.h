// The runtime's 8-bit strings: ZTAsciiString for text in the ANSI code page (in practice ASCII
// wire text) and ZTUTF8String for UTF-8 text. Storage grows to exactly the bytes needed plus the
// terminator and always comes from the global heap.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTString;

class ZTNarrowStringBase {
 public:
  virtual ~ZTNarrowStringBase();

  // Characters of `count` bytes of text, as the class counts them.
  virtual int32_t countCharacters(const char* data, int32_t count) const = 0;
  // Bytes that `count` characters (-1: all) take, at most `bound` bytes (in: bound, out: bytes).
  virtual ZTResult measure(const char* data, int32_t count, int32_t& bytes, bool terminator) const = 0;
  virtual ZTResult setCapacity(int32_t size, char fill) = 0;
  virtual ZTResult assignWide(const char16_t* text) = 0;

  ZTResult assign(const char* text, int32_t count, int32_t bound);
  ZTResult assign(const ZTString& text);
  ZTNarrowStringBase& operator=(const char* text);
  ZTNarrowStringBase& operator=(const ZTNarrowStringBase& other);
  ZTNarrowStringBase& operator+=(const char* text);
  ZTNarrowStringBase& operator+=(const ZTNarrowStringBase& other);

  ZTResultCode isEmpty() const { return charCount_ == 0 ? ZTStatus::eYes : ZTStatus::eNo; }
  void clear();
  // Writable storage of at least `size` bytes (check capacity(): growth can fail); locks the string.
  char* getWritableBuffer(int32_t size);
  // -1 takes the bytes up to the first zero byte. Unlocks the string.
  void releaseBuffer(int32_t byteLength);

  const char* data() const { return data_; }
  int32_t byteLength() const { return byteLength_; }
  int32_t characterCount() const { return charCount_; }
  int32_t capacity() const { return capacity_; }
  bool isLocked() const { return locked_; }
  void setSecure(bool secure) { secure_ = secure; }
  bool isSecure() const { return secure_; }

 protected:
  ZTNarrowStringBase();
  ZTNarrowStringBase(const ZTNarrowStringBase&) = delete;

  void _defaultConstructorImpl();
  void _constructorImpl(const char* text, int32_t count, int32_t bound);
  void _constructorImpl(const ZTNarrowStringBase& other, int32_t count);
  ZTResult _operatorAssignImpl(const char* text, int32_t count, int32_t bound);
  ZTResult _operatorAppendImpl(const char* text, int32_t count, int32_t bound);
  // Shared body of both classes' setCapacity: `utf8` keeps whole characters.
  ZTResult resizeStorage(int32_t size, char fill, bool utf8, const char16_t* lockedMessage);
  ZTResult assignConverted(const char16_t* text, bool utf8, const char16_t* lockedMessage);
  void releaseStorage();
  bool ownsStorage() const { return data_ != &inline_; }

  char* data_;
  int32_t capacity_;
  int32_t byteLength_;
  int32_t charCount_;
  bool secure_;
  bool locked_;
  char inline_;
};

template <typename Derived>
class ZTNarrowStringTemplate : public ZTNarrowStringBase {
 protected:
  ZTNarrowStringTemplate() = default;
};

class ZTAsciiString : public ZTNarrowStringTemplate<ZTAsciiString> {
 public:
  ZTAsciiString();
  ZTAsciiString(const char* text, int32_t count = -1);  // NOLINT
  ZTAsciiString(const ZTAsciiString& other, int32_t count = -1);
  ~ZTAsciiString() override;
  using ZTNarrowStringBase::operator=;
  using ZTNarrowStringBase::operator+=;
  ZTAsciiString& operator=(const ZTAsciiString& other) {
    ZTNarrowStringBase::operator=(other);
    return *this;
  }

  int32_t countCharacters(const char* data, int32_t count) const override;
  ZTResult measure(const char* data, int32_t count, int32_t& bytes, bool terminator) const override;
  ZTResult setCapacity(int32_t size, char fill) override;
  ZTResult assignWide(const char16_t* text) override;

  int32_t find(const char* text, int32_t start = 0) const;
  int32_t find(const ZTAsciiString& text, int32_t start = 0) const { return find(text.data(), start); }
  int32_t findOneOf(const char* set, int32_t start = 0) const;
  int32_t findNotOneOf(const char* set, int32_t start = 0) const;
  ZTResult toInt32(int32_t& value, int32_t radix = 10) const;
  ZTResult format(int32_t maximum, const char* format, ...);
  ZTAsciiString substr(int32_t start, int32_t count = -1) const;
  ZTResult compare(const char* text, int32_t count = -1) const;
};

class ZTUTF8String : public ZTNarrowStringBase {
 public:
  ZTUTF8String();
  // From UTF-8 bytes: `count` characters (-1: all) within `bound` bytes (-1: no bound).
  ZTUTF8String(const char* text, int32_t count = -1, int32_t bound = -1);  // NOLINT
  // From 16-bit text: with a count of 0 or more only the first `count` units are used.
  ZTUTF8String(const char16_t* text, int32_t count = -1);  // NOLINT
  ZTUTF8String(const ZTString& text);                       // NOLINT
  ZTUTF8String(const ZTUTF8String& other, int32_t count = -1);
  ~ZTUTF8String() override;
  using ZTNarrowStringBase::operator=;
  using ZTNarrowStringBase::operator+=;
  ZTUTF8String& operator=(const ZTUTF8String& other) {
    ZTNarrowStringBase::operator=(other);
    return *this;
  }

  int32_t countCharacters(const char* data, int32_t count) const override;
  ZTResult measure(const char* data, int32_t count, int32_t& bytes, bool terminator) const override;
  ZTResult setCapacity(int32_t size, char fill) override { return setNumBytesAllocated(size, fill); }
  ZTResult assignWide(const char16_t* text) override;
  ZTResult setNumBytesAllocated(int32_t size, char fill);
};
