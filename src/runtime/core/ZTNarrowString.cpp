#include "runtime/core/ZTNarrowString.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/core/ZTAllocator.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNumberParse.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"


namespace {

constexpr int32_t kCrtInvalidArgument = 22;

ZTResult lockedError(const char16_t* message, const char16_t* location) {
  return ZTResult(ZTError::eNoAccess, message, location);
}

uint32_t boundOf(int32_t bound) { return bound < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(bound); }

}  // namespace

// ---- base --------------------------------------------------------------------------------------

ZTNarrowStringBase::ZTNarrowStringBase() { _defaultConstructorImpl(); }

ZTNarrowStringBase::~ZTNarrowStringBase() { releaseStorage(); }

void ZTNarrowStringBase::_defaultConstructorImpl() {
  data_ = &inline_;
  inline_ = 0;
  capacity_ = 1;
  byteLength_ = 0;
  charCount_ = 0;
  secure_ = false;
  locked_ = false;
}

void ZTNarrowStringBase::_constructorImpl(const char* text, int32_t count, int32_t bound) {
  if (!text) {
    ztLogText(ZTLogLevel::eError, u"NULL pointer passed to ZTNarrowStringBase::_constructorImpl(char*, int32, int32)");
    text = "";
  }
  ZTResult r = _operatorAssignImpl(text, count, bound);
  if (r.isError()) r.logError(u"Failure in ZTNarrowStringBase::_constructorImpl(char*, int32, int32)");
}

void ZTNarrowStringBase::_constructorImpl(const ZTNarrowStringBase& other, int32_t count) {
  ztLogIfError(ZTLogLevel::eError, _operatorAssignImpl(other.data_, count, other.byteLength_ + 1), ZT_HERE);
  if (other.secure_) secure_ = true;
}

void ZTNarrowStringBase::releaseStorage() {
  if (ownsStorage()) {
    if (secure_) ztSecureZero(data_, static_cast<uint64_t>(capacity_));
    delete[] data_;
  }
  data_ = &inline_;
  inline_ = 0;
  capacity_ = 1;
  byteLength_ = 0;
  charCount_ = 0;
  locked_ = false;
}

ZTResult ZTNarrowStringBase::_operatorAssignImpl(const char* text, int32_t count, int32_t bound) {
  if (locked_) return lockedError(u"ZTNarrowStringBase was already locked in %s", ZT_LOC);
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (count < -1) return ZTResult(ZTError::eBadParameter, u"Count < -1 in %s", ZT_LOC);
  if (text == data_ && ownsStorage()) return ZTError::eBadParameter;
  int32_t n = bound;
  ZTResult r = measure(text, count, n, false);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (n >= capacity_) {
    char* fresh = new (std::nothrow) char[static_cast<size_t>(n) + 1];
    if (!fresh) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    // Copy before the old storage goes: the text may lie inside it.
    std::memcpy(fresh, text, static_cast<size_t>(n));
    fresh[n] = 0;
    const bool keepSecure = secure_;
    releaseStorage();
    secure_ = keepSecure;
    data_ = fresh;
    capacity_ = n + 1;
  } else {
    std::memmove(data_, text, static_cast<size_t>(n));
    data_[n] = 0;
  }
  byteLength_ = n;
  charCount_ = countCharacters(data_, n);
  return ZTError::eNoError;
}

ZTResult ZTNarrowStringBase::_operatorAppendImpl(const char* text, int32_t count, int32_t bound) {
  if (locked_) return lockedError(u"ZTNarrowStringBase was already locked in %s", ZT_LOC);
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (count < -1) return ZTResult(ZTError::eBadParameter, u"Count < -1 in %s", ZT_LOC);
  int32_t n = bound;
  ZTResult r = measure(text, count, n, false);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const int64_t total = static_cast<int64_t>(byteLength_) + n;
  if (total > INT32_MAX - 1) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  if (total >= capacity_) {
    char* fresh = new (std::nothrow) char[static_cast<size_t>(total) + 1];
    if (!fresh) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    std::memcpy(fresh, data_, static_cast<size_t>(byteLength_));
    std::memcpy(fresh + byteLength_, text, static_cast<size_t>(n));
    fresh[total] = 0;
    const int32_t chars = charCount_;
    const bool keepSecure = secure_;
    releaseStorage();
    secure_ = keepSecure;
    data_ = fresh;
    capacity_ = static_cast<int32_t>(total) + 1;
    charCount_ = chars;
  } else {
    std::memmove(data_ + byteLength_, text, static_cast<size_t>(n));
    data_[total] = 0;
  }
  charCount_ += countCharacters(data_ + byteLength_, n);
  byteLength_ = static_cast<int32_t>(total);
  return ZTError::eNoError;
}

ZTResult ZTNarrowStringBase::assign(const char* text, int32_t count, int32_t bound) {
  return _operatorAssignImpl(text, count, bound);
}

ZTResult ZTNarrowStringBase::assign(const ZTString& text) {
  ZTResult r = assignWide(text.c_str());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  secure_ = text.isSecure();
  return r;
}

ZTNarrowStringBase& ZTNarrowStringBase::operator=(const char* text) {
  ZTResult r = _operatorAssignImpl(text ? text : "(null)", -1, -1);
  if (r.isError()) r.logError(u"Failure in ZTNarrowStringBase::_operatorAssignImpl");
  return *this;
}

ZTNarrowStringBase& ZTNarrowStringBase::operator=(const ZTNarrowStringBase& other) {
  if (this == &other) return *this;
  ZTResult r = _operatorAssignImpl(other.data_, -1, other.byteLength_ + 1);
  if (r.isError()) r.logError(u"Failure in ZTNarrowStringBase::_operatorAssignImpl");
  secure_ = other.secure_;
  return *this;
}

ZTNarrowStringBase& ZTNarrowStringBase::operator+=(const char* text) {
  ZTResult r = _operatorAppendImpl(text, -1, -1);
  if (r.isError()) r.logError(u"Failure in ZTUTF8String::_operatorAppendImpl");
  return *this;
}

ZTNarrowStringBase& ZTNarrowStringBase::operator+=(const ZTNarrowStringBase& other) {
  if (!secure_) secure_ = other.secure_;
  if (this == &other) {
    // Appending a string to itself: take a copy of the bytes first.
    ZTUTF8String copy(other.data_, -1, other.byteLength_ + 1);
    ztLogIfError(ZTLogLevel::eError, _operatorAppendImpl(copy.data(), -1, copy.byteLength() + 1), ZT_HERE);
    return *this;
  }
  ztLogIfError(ZTLogLevel::eError, _operatorAppendImpl(other.data_, -1, other.byteLength_ + 1), ZT_HERE);
  return *this;
}

void ZTNarrowStringBase::clear() {
  data_[0] = 0;
  byteLength_ = 0;
  charCount_ = 0;
}

char* ZTNarrowStringBase::getWritableBuffer(int32_t size) {
  if (locked_) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"ZTNarrowStringBase was already locked in %s", ZT_LOC);
    return nullptr;
  }
  if (capacity_ < size) {
    ZTResult r = setCapacity(size, 0);
    if (r.isError()) r.logError(u"Failure in ZTNarrowStringBase::getWritableBuffer");
  }
  locked_ = true;
  return data_;
}

void ZTNarrowStringBase::releaseBuffer(int32_t byteLength) {
  if (byteLength < 0 || byteLength >= capacity_) {
    // -1, or a length the storage cannot hold: take the text up to the first zero byte.
    byteLength = 0;
    while (byteLength < capacity_ && data_[byteLength]) ++byteLength;
    if (byteLength == capacity_) byteLength = capacity_ - 1;
  }
  data_[byteLength] = 0;
  byteLength_ = byteLength;
  charCount_ = countCharacters(data_, byteLength);
  locked_ = false;
}

ZTResult ZTNarrowStringBase::resizeStorage(int32_t size, char fill, bool utf8, const char16_t* lockedMessage) {
  if (locked_) return lockedError(lockedMessage, ZT_LOC);
  if (size < 0) return ZTResult(ZTError::eBadParameter, u"Negative length in %s", ZT_LOC);
  if (size <= 1) {
    releaseStorage();
    return ZTError::eNoError;
  }
  if (utf8 && size - 1 < byteLength_) {
    if (data_[size - 1] != 0) {
      // Never cut a character in half: keep the whole character that starts at byte size - 2.
      size = 1 + static_cast<int32_t>(ztUtf8Next(data_, static_cast<uint32_t>(size - 2),
                                                 static_cast<uint32_t>(byteLength_ + 1)));
    } else {
      ztLogText(ZTLogLevel::eError,
                u"ZTUTF8String::setNumBytesAllocated - internal consistency BAD - found NULL prior to _numBytesUsed");
    }
  }
  char* fresh = new (std::nothrow) char[static_cast<size_t>(size)];
  if (!fresh) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const int32_t kept = std::min(size - 1, byteLength_);
  std::memcpy(fresh, data_, static_cast<size_t>(kept));
  std::memset(fresh + kept, fill, static_cast<size_t>(size - kept));
  fresh[kept] = 0;
  const bool keepSecure = secure_;
  releaseStorage();
  secure_ = keepSecure;
  data_ = fresh;
  capacity_ = size;
  byteLength_ = kept;
  charCount_ = countCharacters(data_, kept);
  return ZTError::eNoError;
}

ZTResult ZTNarrowStringBase::assignConverted(const char16_t* text, bool utf8, const char16_t* lockedMessage) {
  if (locked_) return lockedError(lockedMessage, ZT_LOC);
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const uint32_t bytes = utf8 ? ztUtf8Length(text, true) : ztAnsiLength(text, true);
  if (bytes > 0x7FFFFFFEu) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  char* out = getWritableBuffer(static_cast<int32_t>(bytes));
  if (!out || capacity_ < static_cast<int32_t>(bytes)) {
    if (out) releaseBuffer(-1);
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  if (utf8)
    ztWideToUtf8(out, text, bytes, true);
  else
    ztWideToAnsi(out, text, bytes, true);
  releaseBuffer(-1);
  return ZTError::eNoError;
}

// ---- ZTAsciiString -----------------------------------------------------------------------------

ZTAsciiString::ZTAsciiString() = default;

ZTAsciiString::ZTAsciiString(const char* text, int32_t count) { _constructorImpl(text, count, -1); }

ZTAsciiString::ZTAsciiString(const ZTAsciiString& other, int32_t count) : ZTNarrowStringTemplate() {
  _constructorImpl(other, count);
}

ZTAsciiString::~ZTAsciiString() = default;

int32_t ZTAsciiString::countCharacters(const char*, int32_t count) const { return count; }

ZTResult ZTAsciiString::measure(const char* data, int32_t count, int32_t& bytes, bool terminator) const {
  if (!data) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t bound = boundOf(bytes);
  const uint32_t limit = std::min(bound, count < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(count));
  uint32_t n = 0;
  while (n < limit && n < 0x7FFFFFFEu && data[n]) ++n;
  if (terminator && n < bound && data[n] == 0) ++n;
  bytes = static_cast<int32_t>(n);
  return ZTError::eNoError;
}

ZTResult ZTAsciiString::setCapacity(int32_t size, char fill) {
  return resizeStorage(size, fill, false, u"ZTAsciiString was already locked in %s");
}

ZTResult ZTAsciiString::assignWide(const char16_t* text) {
  return assignConverted(text, false, u"ZTAsciiString was already locked in %s");
}

namespace {
// The search operations report bad arguments only in the log.
bool searchArgumentsOk(const char* text, int32_t start, int32_t byteLength, const char16_t* location) {
  if (!text) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"NULL pointer in %s", location);
    return false;
  }
  if (start < 0 || start > byteLength) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Bounds check failed in %s", location);
    return false;
  }
  return true;
}
}  // namespace

int32_t ZTAsciiString::findOneOf(const char* set, int32_t start) const {
  if (!searchArgumentsOk(set, start, byteLength_, ZT_LOC)) return -1;
  const int32_t at = start + static_cast<int32_t>(std::strcspn(data_ + start, set));
  return at < byteLength_ ? at : -1;
}

int32_t ZTAsciiString::findNotOneOf(const char* set, int32_t start) const {
  if (!searchArgumentsOk(set, start, byteLength_, ZT_LOC)) return -1;
  const int32_t at = start + static_cast<int32_t>(std::strspn(data_ + start, set));
  return at < byteLength_ ? at : -1;
}

int32_t ZTAsciiString::find(const char* text, int32_t start) const {
  if (text && start == charCount_) return -1;
  if (!searchArgumentsOk(text, start, byteLength_, ZT_LOC)) return -1;
  const char* at = std::strstr(data_ + start, text);
  return at ? static_cast<int32_t>(at - data_) : -1;
}

ZTResult ZTAsciiString::toInt32(int32_t& value, int32_t radix) const {
  if (radix < 2 || radix > 36) return ZTResult(ZTError::eBadParameter, u"Radix %d in %s", radix, ZT_LOC);
  int64_t v = 0;
  const size_t used = zt::parseInteger(data_, radix, INT32_MIN, INT32_MAX, v);
  value = static_cast<int32_t>(v);
  if (used == 0) {
    ZTString wide;
    wide.fromAnsi(data_);
    return ZTResult(ZTError::eBadFormat, u"String \"%s\" not a number in %s", wide.c_str(), ZT_LOC);
  }
  return ZTError::eNoError;
}

ZTResult ZTAsciiString::format(int32_t maximum, const char* fmt, ...) {
  if (!fmt) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (maximum < -1) return ZTResult(ZTError::eBadParameter, u"Count < -1 in %s", ZT_LOC);
  if (fmt == data_) return ZTError::eBadParameter;
  if (maximum == -1) maximum = capacity_ - 1;
  if (maximum == 0) return ZTResult(ZTError::eSomeError, u"Not enough room in %s", ZT_LOC);
  if (capacity_ != maximum + 1) {
    ZTResult r = setCapacity(maximum + 1, 0);
    if (r.isError()) {
      r.appendMessage(u"Unexpected error in ZTAsciiString::format()");
      return r;
    }
  }
  std::memset(data_, 0, static_cast<size_t>(capacity_));
  va_list args;
  va_start(args, fmt);
  const ZTFormatOutcome out = ztVFormat(data_, static_cast<uint32_t>(capacity_), fmt, args);
  va_end(args);
  byteLength_ = static_cast<int32_t>(out.length);
  charCount_ = byteLength_;
  if (out.status == ZTFormatStatus::eInvalid) return ztCodeFromCRTError(kCrtInvalidArgument);
  return out.status == ZTFormatStatus::eTruncated ? ZTStatus::eTruncated : ZTError::eNoError;
}

ZTAsciiString ZTAsciiString::substr(int32_t start, int32_t count) const {
  ZTAsciiString out;
  if (start < 0 || start > byteLength_ || count < -1) return out;
  if (count == -1 || count > byteLength_ - start) count = byteLength_ - start;
  ztLogIfError(ZTLogLevel::eError, out._operatorAssignImpl(data_ + start, count, count + 1), ZT_HERE);
  out.secure_ = secure_;
  return out;
}

ZTResult ZTAsciiString::compare(const char* text, int32_t count) const {
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (count < -1) return ZTResult(ZTError::eBadParameter, u"Count < -1 in %s", ZT_LOC);
  int32_t n = -1;
  measure(text, count, n, true);
  // Byte-wise over the measured bytes; the comparison stops at our own terminator too.
  const int c = std::strncmp(data_, text, static_cast<size_t>(n));
  return c < 0 ? ZTStatus::eLessThan : c > 0 ? ZTStatus::eGreaterThan : ZTStatus::eEqualTo;
}

// ---- ZTUTF8String ------------------------------------------------------------------------------

ZTUTF8String::ZTUTF8String() = default;

ZTUTF8String::ZTUTF8String(const char* text, int32_t count, int32_t bound) { _constructorImpl(text, count, bound); }

ZTUTF8String::ZTUTF8String(const char16_t* text, int32_t count) {
  if (!text) {
    ztLogIfError(ZTLogLevel::eError, assignWide(text), ZT_HERE);
    return;
  }
  if (count < 0) {
    ztLogIfError(ZTLogLevel::eError, assignWide(text), ZT_HERE);
    return;
  }
  ZTString part;
  part.assign(text, count);
  ztLogIfError(ZTLogLevel::eError, assignWide(part.c_str()), ZT_HERE);
}

ZTUTF8String::ZTUTF8String(const ZTString& text) {
  ztLogIfError(ZTLogLevel::eError, assign(text), ZT_HERE);
}

ZTUTF8String::ZTUTF8String(const ZTUTF8String& other, int32_t count) : ZTNarrowStringBase() {
  _constructorImpl(other, count);
}

ZTUTF8String::~ZTUTF8String() = default;

int32_t ZTUTF8String::countCharacters(const char* data, int32_t count) const {
  if (count <= 0) return 0;
  return static_cast<int32_t>(ztUtf8CharCount(data, static_cast<uint32_t>(count), false));
}

ZTResult ZTUTF8String::measure(const char* data, int32_t count, int32_t& bytes, bool terminator) const {
  if (!data) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const uint32_t bound = boundOf(bytes);
  bool complete = true;
  const uint32_t n = ztUtf8Advance(data, count < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(count), bound, &complete);
  uint32_t total = n;
  if (terminator && !complete && static_cast<uint64_t>(n) + 1 < bound) ++total;
  bytes = static_cast<int32_t>(std::min<uint32_t>(total, 0x7FFFFFFEu));
  return ZTError::eNoError;
}

ZTResult ZTUTF8String::setNumBytesAllocated(int32_t size, char fill) {
  return resizeStorage(size, fill, true, u"ZTUTF8String was already locked in %s");
}

ZTResult ZTUTF8String::assignWide(const char16_t* text) {
  return assignConverted(text, true, u"ZTUTF8String was already locked in %s");
}

// ---- ZTString from 8-bit strings ---------------------------------------------------------------

ZTString::ZTString(const ZTUTF8String& text) : ZTString() {
  ztLogIfError(ZTLogLevel::eError, fromUTF8(text.data(), text.byteLength()), ZT_HERE);
}

ZTString::ZTString(const ZTAsciiString& text) : ZTString() {
  ztLogIfError(ZTLogLevel::eError, fromAnsi(text.data()), ZT_HERE);
}
