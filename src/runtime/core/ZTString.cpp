/*
 * Keeps four fields in step: the buffer, its capacity, a cached length and the secure flag. Most
 * constructors, assignments, appends and inserts end in edit, which writes in place when the
 * result fits and otherwise assembles it in a fresh allocation. Buffers are freed in
 * releaseStorage, which zeroes secure text first. Code that writes through getWritableBuffer must
 * call releaseBuffer afterwards, because a negative cached length is what makes knownLength count
 * again. Constructors and operators log a failure, while the named methods return it.
 */
#include "runtime/core/ZTString.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "pal/text/PalText.h"
#include "runtime/core/ZTAllocator.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTStringInternal.h"
#include "runtime/core/ZTUtf8.h"

namespace {

using namespace ztstring;

// Units of `text`, at most `count` (-1: no limit), cut at the first zero unit.
uint32_t sourceLength(const char16_t* text, int32_t count) {
  if (count < 0) return ztWideLength(text);
  uint32_t n = 0;
  while (n < static_cast<uint32_t>(count) && text[n]) ++n;
  return n;
}

// Works in 64 bits so that a length near INT32_MAX can't overflow before the caller checks the
// limit. A length of 20 gives (1 + 3) * 16 = 64 units.
int64_t grownCapacity(int64_t n) { return ((n / 16) + 3) * 16; }

void logFailure(const ZTResult& r, const char16_t* prefix) {
  if (r.isError()) r.logError(u"%s", prefix);
}

}  // namespace

// ---- construction ------------------------------------------------------------------------------

ZTString::ZTString() : allocator_(nullptr), buffer_(&inline_), capacity_(1), length_(0), secure_(false), inline_(0) {}

ZTString::ZTString(ZTAllocator* allocator) : ZTString() { allocator_ = allocator; }

ZTString::ZTString(bool secure) : ZTString() { secure_ = secure; }

ZTString::ZTString(const char16_t* text) : ZTString() {
  if (text) ztLogIfError(ZTLogLevel::eError, edit(text, -1, -1), ZT_HERE);
}

ZTString::ZTString(const ZTString& other) : ZTString() {
  // The allocator is not copied: the new string keeps the null one set by the default constructor.
  logFailure(edit(other.buffer_, other.length(), -1), u"Failure in ZTString(ZTString&) constructor");
  secure_ = other.secure_;
}

// Only an allocated buffer can change hands, since the inline unit lives inside the other object.
// The allocator comes along because the destructor has to free the buffer through it.
ZTString::ZTString(ZTString&& other) noexcept
    : allocator_(other.allocator_),
      buffer_(other.ownsBuffer() ? other.buffer_ : &inline_),
      capacity_(other.capacity_),
      length_(other.length_),
      secure_(other.secure_),
      inline_(0) {
  // Without this reset both objects would free the same buffer. The source stays usable as an
  // empty string.
  other.buffer_ = &other.inline_;
  other.inline_ = 0;
  other.capacity_ = 1;
  other.length_ = 0;
}

ZTString::ZTString(const ZTString& other, int32_t count) : ZTString(other, count, nullptr) {}

ZTString::ZTString(const ZTString& other, int32_t count, ZTAllocator* allocator) : ZTString() {
  allocator_ = allocator;
  const int32_t n = count < 0 ? other.length() : std::min(count, other.length());
  ZTResult r = count < -1 ? countError(ZT_LOC) : edit(other.buffer_, n, -1);
  logFailure(r, u"Failure in ZTString(ZTString&) constructor");
  secure_ = other.secure_;
}

ZTString::ZTString(char16_t unit, int32_t count) : ZTString() {
  if (count < 0) {
    ZTResult(ZTError::eBadParameter, u"Negative length in %s", ZT_LOC)
        .logError(u"Failure in ZTString(TCHAR, int32) constructor");
    return;
  }
  ZTResult r = resize(count, unit);
  logFailure(r, u"Failure in ZTString(TCHAR, int32) constructor");
}

// The casts sign-extend the byte whether or not plain char is signed, so 0xE9 becomes the unit
// 0xFFE9 and not 0x00E9.
ZTString::ZTString(char c, int32_t count)
    : ZTString(static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c))), count) {}

namespace {

// Writes a number into a 66-unit work area; answers false for a radix outside 2..36.
bool writeNumber(char16_t (&out)[66], uint64_t magnitude, bool negative, int32_t radix) {
  if (radix < 2 || radix > 36) return false;
  // Digits come out lowest first, so they are gathered here and copied out in reverse. 64 binary
  // digits are the most a value can need.
  char16_t digits[66];
  int n = 0;
  do {
    const uint32_t d = static_cast<uint32_t>(magnitude % static_cast<uint32_t>(radix));
    digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : u'a' + d - 10);
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude);
  int k = 0;
  if (negative) out[k++] = u'-';
  while (n) out[k++] = digits[--n];
  out[k] = 0;
  return true;
}

}  // namespace

namespace {
template <typename T>
bool writeValue(char16_t (&work)[66], T value, int32_t radix) {
  using U = std::make_unsigned_t<T>;
  // int32_t -1 in radix 16 goes through uint32_t and gives ffffffff, not sixteen digits. In radix
  // 10 the unsigned subtraction from zero also handles INT64_MIN, whose plain negation would
  // overflow.
  bool negative = false;
  if constexpr (std::is_signed_v<T>) negative = radix == 10 && value < 0;
  // Other radixes write the value as an unsigned number of its width.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value))
                                      : static_cast<uint64_t>(static_cast<U>(value));
  return writeNumber(work, magnitude, negative, radix);
}
}  // namespace

#define ZT_NUMBER_CTOR(T)                                                  \
  ZTString::ZTString(T value, int32_t radix) : ZTString() {                 \
    char16_t work[66];                                                      \
    if (!writeValue(work, value, radix)) {                                  \
      ztAssertFailed(u"Radix %d is outside 2..36", ZT_LOC, radix);           \
      return;                                                               \
    }                                                                       \
    ztLogIfError(ZTLogLevel::eError, edit(work, -1, -1), ZT_HERE);          \
  }

ZT_NUMBER_CTOR(int32_t)
ZT_NUMBER_CTOR(uint32_t)
ZT_NUMBER_CTOR(int64_t)
ZT_NUMBER_CTOR(uint64_t)
#undef ZT_NUMBER_CTOR

ZTString::ZTString(const char* utf8) : ZTString() {
  if (utf8) ztLogIfError(ZTLogLevel::eError, fromUTF8(utf8, -1), ZT_HERE);
}

ZTString::~ZTString() { releaseStorage(); }

void ZTString::releaseStorage() {
  if (ownsBuffer()) {
    // Covers the whole capacity, since longer text held earlier may remain beyond the current
    // terminator. It must come before the free, and it goes by the flag as it stands now.
    if (secure_) ztSecureZero(buffer_, static_cast<uint64_t>(capacity_) * 2);
    zt::freeUnits(allocator_, buffer_);
  }
  buffer_ = &inline_;
  inline_ = 0;
  capacity_ = 1;
  length_ = 0;
}

// ---- assignment --------------------------------------------------------------------------------

ZTString& ZTString::operator=(const ZTString& other) {
  if (this == &other) return *this;
  logFailure(edit(other.buffer_, other.length(), -1), u"Failure in ZTString = operator");
  // Taken over after the edit, so that an old buffer released during growth is still zeroed under
  // the old flag.
  secure_ = other.secure_;
  return *this;
}

ZTString& ZTString::operator=(ZTString&& other) noexcept {
  if (this == &other) return *this;
  // The buffer can be adopted only when both strings share an allocator, because it will be freed
  // through this string's one. Otherwise the text is copied and the source keeps it; the cast
  // selects the copy assignment.
  if (allocator_ != other.allocator_ || !other.ownsBuffer()) return *this = static_cast<const ZTString&>(other);
  releaseStorage();
  buffer_ = other.buffer_;
  capacity_ = other.capacity_;
  length_ = other.length_;
  secure_ = other.secure_;
  other.buffer_ = &other.inline_;
  other.inline_ = 0;
  other.capacity_ = 1;
  other.length_ = 0;
  return *this;
}

ZTString& ZTString::operator=(const char16_t* text) {
  logFailure(edit(text ? text : u"(null)", -1, -1), u"Failure in ZTString = operator");
  return *this;
}

ZTString& ZTString::operator+=(const ZTString& other) {
  // Raised before the edit, so that a buffer outgrown on the way is zeroed. Appending plain text
  // never lowers the flag.
  if (other.secure_) secure_ = true;
  logFailure(edit(other.buffer_, other.length(), length()), u"Failure in ZTString += operator");
  return *this;
}

ZTString& ZTString::operator+=(const char16_t* text) {
  logFailure(edit(text, -1, length()), u"Failure in ZTString += operator");
  return *this;
}

ZTResult ZTString::assign(const ZTString& other, int32_t count) {
  if (count < -1) return countError(ZT_LOC);
  ZTResult r = edit(other.buffer_, count < 0 ? other.length() : std::min(count, other.length()), -1);
  if (!r.isError()) secure_ = other.secure_;
  return r;
}

ZTResult ZTString::assign(const char16_t* text, int32_t count) {
  if (count < -1) return countError(ZT_LOC);
  return edit(text, count, -1);
}

ZTResult ZTString::assign(const char16_t* text) {
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  return edit(text, -1, -1);
}

ZTResult ZTString::append(const ZTString& other, int32_t count) {
  if (count < -1) return countError(ZT_LOC);
  if (other.secure_) secure_ = true;
  return edit(other.buffer_, count < 0 ? other.length() : std::min(count, other.length()), length());
}

ZTResult ZTString::append(const char16_t* text, int32_t count) {
  if (count < -1) return countError(ZT_LOC);
  return edit(text, count, length());
}

ZTResult ZTString::prepend(const ZTString& other, int32_t count) {
  if (count < -1) return countError(ZT_LOC);
  if (other.secure_) secure_ = true;
  return edit(other.buffer_, count < 0 ? other.length() : std::min(count, other.length()), 0);
}

ZTResult ZTString::prepend(const char16_t* text, int32_t count) {
  if (count < -1) return countError(ZT_LOC);
  return edit(text, count, 0);
}

ZTResult ZTString::insert(int32_t position, const ZTString& other, int32_t count) {
  // A position equal to the length appends. Negative positions have to stop here, since edit would
  // take -1 as a request to replace the whole text.
  if (position < 0 || position > length()) return boundsError(ZT_LOC);
  if (count < -1) return countError(ZT_LOC);
  if (other.secure_) secure_ = true;
  return edit(other.buffer_, count < 0 ? other.length() : std::min(count, other.length()), position);
}

ZTResult ZTString::insert(int32_t position, const char16_t* text, int32_t count) {
  if (position < 0 || position > length()) return boundsError(ZT_LOC);
  if (count < -1) return countError(ZT_LOC);
  return edit(text, count, position);
}

// A negative count reads text up to its terminator; otherwise at most count units are used. The
// text may point into this string. On an error the old text stays, because nothing is changed
// until the needed memory is in hand. grew is written only on reallocation, so the caller must
// initialise it.
ZTResult ZTString::edit(const char16_t* text, int32_t count, int32_t position, bool* grew) {
  const bool replaceAllText = position == -1;
  if (count == 0) {
    if (replaceAllText) clear();
    return ZTError::eNoError;
  }
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const int32_t oldLength = replaceAllText ? 0 : length();
  if (!replaceAllText && (position < 0 || position > oldLength)) return boundsError(ZT_LOC);
  const int32_t pos = replaceAllText ? 0 : position;
  const uint32_t srcLength = sourceLength(text, count);
  if (srcLength == 0) {
    if (replaceAllText) clear();
    return ZTError::eNoError;
  }
  // Text from this string's own buffer is copied aside first: the shift below would move it, and
  // memcpy does not allow overlapping ranges.
  TempCopy temp;
  if (isInside(text)) {
    if (!temp.take(text, srcLength)) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    text = temp.get();
  }
  const int64_t n = static_cast<int64_t>(oldLength) + srcLength;
  // Strictly less, which keeps one unit for the terminator: a capacity of 48 holds at most 47
  // units of text.
  if (n < capacity_) {
    // The tail moves before the new units are written over its old place. Inserting XY at 1 in
    // abcd shifts bcd from index 1 to 3, then fills 1 and 2, giving aXYbcd.
    if (!replaceAllText && pos != oldLength)
      std::memmove(buffer_ + pos + srcLength, buffer_ + pos, static_cast<size_t>(oldLength - pos) * 2);
    std::memcpy(buffer_ + pos, text, static_cast<size_t>(srcLength) * 2);
    buffer_[n] = 0;
    length_ = static_cast<int32_t>(n);
    return ZTError::eNoError;
  }
  const int64_t newCapacity = grownCapacity(n);
  // Byte sizes must fit in 32 bits. That also holds the capacity to INT32_MAX at most, so the
  // casts to int32_t below lose nothing.
  if (newCapacity * 2 > 0xFFFFFFFFll || n > INT32_MAX - 1) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  char16_t* fresh = zt::allocUnits(allocator_, static_cast<uint64_t>(newCapacity));
  if (!fresh) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  if (!replaceAllText) std::memcpy(fresh, buffer_, static_cast<size_t>(pos) * 2);
  std::memcpy(fresh + pos, text, static_cast<size_t>(srcLength) * 2);
  if (!replaceAllText)
    std::memcpy(fresh + pos + srcLength, buffer_ + pos, static_cast<size_t>(oldLength - pos) * 2);
  fresh[n] = 0;
  const bool keepSecure = secure_;
  releaseStorage();
  secure_ = keepSecure;
  buffer_ = fresh;
  capacity_ = static_cast<int32_t>(newCapacity);
  length_ = static_cast<int32_t>(n);
  if (grew) *grew = true;
  return ZTError::eNoError;
}

// Allocates on each call, without checking whether the present buffer would do. Without keepText
// the string comes out empty.
ZTResult ZTString::grow(int64_t newLength, bool keepText) {
  const int64_t newCapacity = grownCapacity(newLength);
  if (newCapacity * 2 > 0xFFFFFFFFll || newLength > INT32_MAX - 1) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  char16_t* fresh = zt::allocUnits(allocator_, static_cast<uint64_t>(newCapacity));
  if (!fresh) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const int32_t len = keepText ? length() : 0;
  std::memcpy(fresh, buffer_, static_cast<size_t>(len) * 2);
  fresh[len] = 0;
  const bool keepSecure = secure_;
  releaseStorage();
  secure_ = keepSecure;
  buffer_ = fresh;
  capacity_ = static_cast<int32_t>(newCapacity);
  length_ = len;
  return ZTError::eNoError;
}


// ---- access ------------------------------------------------------------------------------------

int32_t ZTString::knownLength() const {
  // A negative cached length marks it as unknown. The field is mutable, so a const query can count
  // once and store the result.
  if (length_ >= 0) return length_;
  int32_t n = 0;
  while (n < capacity_ && buffer_[n]) ++n;
  if (n == capacity_) {
    // A caller wrote past the end of its text without a terminator: keep the invariant.
    n = capacity_ - 1;
    buffer_[n] = 0;
  }
  length_ = n;
  return n;
}

int32_t ZTString::length() const { return knownLength(); }

char16_t ZTString::charAt(int32_t index) const {
  return index >= 0 && index < length() ? buffer_[index] : u'\0';
}

char16_t ZTString::operator[](uint32_t index) const {
  // The index may equal the length and then yields the terminator.
  return index <= static_cast<uint32_t>(length()) ? buffer_[index] : u'\0';
}

char16_t* ZTString::getWritableBuffer(int32_t units) {
  if (units > capacity_) {
    ZTResult r = resize(units, 0);
    if (r.isError()) r.logError(u"Failure in ZTString::getWritableBuffer");
  }
  return buffer_;
}

void ZTString::releaseBuffer(int32_t newLength) {
  if (newLength == -1) {
    length_ = -1;
    return;
  }
  // The range checks come first and guard the read of the buffer. Releasing abc with length 2
  // finds c instead of zero, so the assertion fires and the text is recounted as 3.
  if (newLength < 0 || newLength >= capacity_ || buffer_[newLength] != 0) {
    ztAssertFailed(u"releaseBuffer(%d) with capacity %d", ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str(),
                   newLength, capacity_);
    length_ = -1;
    knownLength();
    return;
  }
  length_ = newLength;
}

// ---- concatenation -----------------------------------------------------------------------------

ZTString operator+(const ZTString& a, const ZTString& b) {
  // The copy keeps a's secure flag and += adds b's, so the result is secure if either operand is.
  ZTString out(a);
  out += b;
  return out;
}

ZTString operator+(const char16_t* a, const ZTString& b) {
  ZTString out(a);
  out += b;
  return out;
}

ZTString operator+(const ZTString& a, const char16_t* b) {
  ZTString out(a);
  out += b;
  return out;
}
