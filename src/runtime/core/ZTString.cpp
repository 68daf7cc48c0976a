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
#include "runtime/core/ZTUtf8.h"

namespace {

using View = std::u16string_view;


constexpr const char16_t* kWhitespace = u" \n\r\t";

ZTResult boundsError(const char16_t* location) {
  return ZTResult(ZTError::eBadIndex, u"Bounds check failed in %s", location);
}
ZTResult countError(const char16_t* location) {
  return ZTResult(ZTError::eBadParameter, u"Count < -1 in %s", location);
}

// Units of `text`, at most `count` (-1: no limit), cut at the first zero unit.
uint32_t sourceLength(const char16_t* text, int32_t count) {
  if (count < 0) return ztWideLength(text);
  uint32_t n = 0;
  while (n < static_cast<uint32_t>(count) && text[n]) ++n;
  return n;
}

bool inSet(char16_t c, const char16_t* set) {
  for (const char16_t* p = set; *p; ++p)
    if (*p == c) return true;
  return false;
}

int64_t grownCapacity(int64_t n) { return ((n / 16) + 3) * 16; }

// Holds a copy of text that lies inside the buffer being edited.
class TempCopy {
 public:
  ~TempCopy() { delete[] copy_; }
  bool take(const char16_t* text, uint32_t units) {
    copy_ = new (std::nothrow) char16_t[units + 1];
    if (!copy_) return false;
    std::memcpy(copy_, text, units * sizeof(char16_t));
    copy_[units] = 0;
    return true;
  }
  const char16_t* get() const { return copy_; }

 private:
  char16_t* copy_ = nullptr;
};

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
  logFailure(edit(other.buffer_, other.length(), -1), u"Failure in ZTString(ZTString&) constructor");
  secure_ = other.secure_;
}

ZTString::ZTString(ZTString&& other) noexcept
    : allocator_(other.allocator_),
      buffer_(other.ownsBuffer() ? other.buffer_ : &inline_),
      capacity_(other.capacity_),
      length_(other.length_),
      secure_(other.secure_),
      inline_(0) {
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

ZTString::ZTString(char c, int32_t count)
    : ZTString(static_cast<char16_t>(static_cast<int16_t>(static_cast<signed char>(c))), count) {}

namespace {

// Writes a number into a 66-unit work area; answers false for a radix outside 2..36.
bool writeNumber(char16_t (&out)[66], uint64_t magnitude, bool negative, int32_t radix) {
  if (radix < 2 || radix > 36) return false;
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
  secure_ = other.secure_;
  return *this;
}

ZTString& ZTString::operator=(ZTString&& other) noexcept {
  if (this == &other) return *this;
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
  TempCopy temp;
  if (isInside(text)) {
    if (!temp.take(text, srcLength)) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    text = temp.get();
  }
  const int64_t n = static_cast<int64_t>(oldLength) + srcLength;
  if (n < capacity_) {
    if (!replaceAllText && pos != oldLength)
      std::memmove(buffer_ + pos + srcLength, buffer_ + pos, static_cast<size_t>(oldLength - pos) * 2);
    std::memcpy(buffer_ + pos, text, static_cast<size_t>(srcLength) * 2);
    buffer_[n] = 0;
    length_ = static_cast<int32_t>(n);
    return ZTError::eNoError;
  }
  const int64_t newCapacity = grownCapacity(n);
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

// ---- editing -----------------------------------------------------------------------------------

ZTResult ZTString::removeRun(int32_t index, int32_t count) {
  const int32_t len = length();
  if (count == 0 || len == 0) return ZTError::eNoError;
  if (index < 0 || index >= len) return boundsError(ZT_LOC);
  if (count < 0 || count > len - index) count = len - index;
  // The tail and its terminator move left.
  std::memmove(buffer_ + index, buffer_ + index + count, static_cast<size_t>(len - index - count + 1) * 2);
  length_ = len - count;
  return ZTError::eNoError;
}

ZTResult ZTString::remove(int32_t index, int32_t count) {
  if (count < -1) return countError(ZT_LOC);
  return removeRun(index, count);
}

ZTResult ZTString::removeFirst(const char16_t* text) {
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!*text) return ZTError::eNoError;
  const int32_t at = find(text, 0);
  if (at < 0) return ZTError::eNoError;
  ZTResult r = removeRun(at, static_cast<int32_t>(ztWideLength(text)));
  if (r.isError()) r.appendMessage(u"Unexpected error in ZTString::_remove1()");
  return r;
}

ZTResult ZTString::removeAll(const char16_t* set) {
  if (!set) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!*set) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const int32_t len = length();
  int32_t out = 0;
  for (int32_t i = 0; i < len; ++i)
    if (!inSet(buffer_[i], set)) buffer_[out++] = buffer_[i];
  if (out != len) {
    if (secure_) ztSecureZero(buffer_ + out, static_cast<uint64_t>(len - out) * 2);
    buffer_[out] = 0;
    length_ = out;
  }
  return ZTError::eNoError;
}

ZTResult ZTString::truncate(int32_t index) {
  if (length() == 0) return ZTError::eNoError;
  return removeRun(index, -1);
}

ZTResult ZTString::cutAt(uint32_t index) {
  if (index < static_cast<uint32_t>(length())) {
    buffer_[index] = 0;
    length_ = static_cast<int32_t>(index);
  }
  return ZTError::eNoError;
}

ZTResult ZTString::setCharAt(char16_t unit, int32_t index) {
  if (index < 0 || index >= length()) return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  buffer_[index] = unit;
  if (unit == 0) length_ = index;
  return ZTError::eNoError;
}

ZTResult ZTString::replace(int32_t index, int32_t count, const char16_t* text) {
  if (!text) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  // The removal below would move text that lives in our own buffer.
  TempCopy temp;
  if (isInside(text)) {
    if (!temp.take(text, ztWideLength(text))) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    text = temp.get();
  }
  if (count < -1) return countError(ZT_LOC);
  ZTResult r = removeRun(index, count);
  if (r.isError()) return r;
  return edit(text, -1, index);
}

ZTResult ZTString::replaceFirst(const ZTString& find, const ZTString& replacement) {
  if (find.length() == 0) return ZTResult(ZTError::eBadParameter, u"Empty string in %s", ZT_LOC);
  const int32_t at = this->find(find.c_str(), 0);
  if (at < 0) return ZTError::eNoError;
  if (replacement.secure_) secure_ = true;
  ZTResult r = replace(at, find.length(), replacement.c_str());
  if (r.isError()) r.appendMessage(u"Unexpected error in replaceFirst()");
  return r;
}

ZTResult ZTString::replaceLast(const ZTString& find, const ZTString& replacement) {
  if (find.length() == 0) return ZTResult(ZTError::eBadParameter, u"Empty string in %s", ZT_LOC);
  const int32_t at = reverseFind(find.c_str(), 0);
  if (at < 0) return ZTError::eNoError;
  if (replacement.secure_) secure_ = true;
  return replace(at, find.length(), replacement.c_str());
}

ZTResult ZTString::replaceAll(const ZTString& find, const ZTString& replacement) {
  const int32_t findLength = find.length();
  if (findLength == 0) return ZTResult(ZTError::eBadParameter, u"Empty string in %s", ZT_LOC);
  if (replacement.secure_) secure_ = true;
  // Occurrences are taken left to right in the original text and replaced text is never searched
  // again, so one pass into a new text gives the same result as replacing one at a time.
  const View text(buffer_, static_cast<size_t>(length()));
  const View what(find.c_str(), static_cast<size_t>(findLength));
  size_t at = text.find(what);
  if (at == View::npos) return ZTError::eNoError;
  ZTString out(allocator_);
  out.secure_ = secure_;
  size_t from = 0;
  while (at != View::npos) {
    ZTResult r = out.edit(buffer_ + from, static_cast<int32_t>(at - from), out.length());
    if (!r.isError()) r = out.edit(replacement.c_str(), replacement.length(), out.length());
    if (r.isError()) {
      r.appendMessage(u"Unexpected error in replaceAll()");
      return r;
    }
    from = at + what.size();
    at = text.find(what, from);
  }
  ZTResult r = out.edit(buffer_ + from, static_cast<int32_t>(text.size() - from), out.length());
  if (r.isError()) {
    r.appendMessage(u"Unexpected error in replaceAll()");
    return r;
  }
  if (out.length() < capacity_) {
    // Fits in place: keep our buffer (buffers never shrink).
    std::memcpy(buffer_, out.buffer_, static_cast<size_t>(out.length() + 1) * 2);
    length_ = out.length();
  } else {
    *this = std::move(out);
  }
  return ZTError::eNoError;
}

ZTResult ZTString::resize(int32_t count, char16_t fill) {
  if (count < 0) return ZTResult(ZTError::eBadParameter, u"Negative length in %s", ZT_LOC);
  const int32_t oldLength = length();
  if (count == oldLength) return ZTError::eNoError;
  if (count > oldLength) {
    if (count >= capacity_) {
      ZTResult r = grow(count, true);
      if (r.isError()) return r;
    }
    for (int32_t i = oldLength; i < count; ++i) buffer_[i] = fill;
  }
  buffer_[count] = 0;
  length_ = fill == 0 ? std::min(count, oldLength) : count;
  return ZTError::eNoError;
}

ZTResult ZTString::resizeBytes(int32_t byteCount, char16_t fill) {
  if (byteCount < 0) return ZTResult(ZTError::eBadParameter, u"Negative length in %s", ZT_LOC);
  return resize(static_cast<int32_t>((static_cast<int64_t>(byteCount) + 1) / 2), fill);
}

ZTResult ZTString::clear() {
  if (secure_) ztSecureZero(buffer_, static_cast<uint64_t>(capacity_) * 2);
  buffer_[0] = 0;
  length_ = 0;
  return ZTError::eNoError;
}

ZTResult ZTString::toUpper() {
  const int32_t len = length();
  for (int32_t i = 0; i < len; ++i) buffer_[i] = pal::toUpperUnit(buffer_[i]);
  return ZTError::eNoError;
}

ZTResult ZTString::toLower() {
  const int32_t len = length();
  for (int32_t i = 0; i < len; ++i) buffer_[i] = pal::toLowerUnit(buffer_[i]);
  return ZTError::eNoError;
}

ZTResult ZTString::trimLeft() { return trimLeft(kWhitespace); }
ZTResult ZTString::trimRight() { return trimRight(kWhitespace); }
ZTResult ZTString::trim() { return trim(kWhitespace); }

ZTResult ZTString::trimLeft(const char16_t* set) {
  if (!set) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!*set) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  const int32_t len = length();
  int32_t i = 0;
  while (i < len && inSet(buffer_[i], set)) ++i;
  if (i > 0) return removeRun(0, i);
  return ZTError::eNoError;
}

ZTResult ZTString::trimRight(const char16_t* set) {
  if (!set) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!*set) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  int32_t len = length();
  while (len > 0 && inSet(buffer_[len - 1], set)) --len;
  return cutAt(static_cast<uint32_t>(len));
}

ZTResult ZTString::trim(const char16_t* set) {
  ZTResult r = trimRight(set);
  if (r.isError()) return r;
  return trimLeft(set);
}

ZTResult ZTString::tokenize(ZTString& token, int32_t& position, const char16_t* delimiters) const {
  token.clear();
  const int32_t len = length();
  if (position < 0 || position > len) return boundsError(ZT_LOC);
  if (!delimiters) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!*delimiters) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  int32_t start = position;
  while (start < len && inSet(buffer_[start], delimiters)) ++start;
  if (start >= len) return ZTError::eNotFound;
  int32_t end = start;
  while (end < len && !inSet(buffer_[end], delimiters)) ++end;
  token.secure_ = secure_;
  ZTResult r = token.edit(buffer_ + start, end - start, -1);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  position = end;
  return ZTError::eNoError;
}

// ---- substrings --------------------------------------------------------------------------------

ZTString ZTString::substr(int32_t start, int32_t count) const {
  ZTString out(allocator_);
  out.secure_ = secure_;
  const int32_t len = length();
  if (start < 0 || start > len || count < -1) return out;
  // The asked count names the form in the failure text; the cut one is what is copied.
  const int32_t cut = count == -1 || count > len - start ? len - start : count;
  if (cut == 0) return out;
  ZTResult r = out.edit(buffer_ + start, cut, -1);
  if (r.isError()) {
    r.logError(count == -1 ? u"Unexpected error in ZTString::substr(int32)"
                           : u"Unexpected error in ZTString::substr(int32, int32)");
    out.clear();
  }
  return out;
}

ZTString ZTString::left(int32_t count) const {
  if (count < 0) return ZTString(allocator_);
  return substr(0, count);
}

ZTString ZTString::right(int32_t count) const {
  if (count < 0) return ZTString(allocator_);
  const int32_t len = length();
  if (count >= len) return substr(0, -1);
  return substr(len - count, count);
}

// ---- search ------------------------------------------------------------------------------------

int32_t ZTString::find(const char16_t* text, int32_t start) const {
  const int32_t len = length();
  if (len == 0 || !text || start < 0 || start >= len) return -1;
  const size_t at = View(buffer_, static_cast<size_t>(len)).find(View(text), static_cast<size_t>(start));
  return at == View::npos ? -1 : static_cast<int32_t>(at);
}

int32_t ZTString::reverseFind(const char16_t* text, int32_t offset) const {
  const int32_t len = length();
  if (len == 0 || !text || offset < 0 || offset >= len) return -1;
  const View hay(buffer_, static_cast<size_t>(len - offset));
  const size_t at = hay.rfind(View(text));
  return at == View::npos ? -1 : static_cast<int32_t>(at);
}

int32_t ZTString::findOneOf(const char16_t* set, int32_t start) const {
  const int32_t len = length();
  if (len == 0 || !set || start < 0) return -1;
  for (int32_t i = start; i < len; ++i)
    if (inSet(buffer_[i], set)) return i;
  return -1;
}

int32_t ZTString::findLastOneOf(const char16_t* set, int32_t offset) const {
  const int32_t len = length();
  if (len == 0 || !set || offset < 0 || offset >= len) return -1;
  for (int32_t i = len - offset - 1; i >= 0; --i)
    if (inSet(buffer_[i], set)) return i;
  return -1;
}

int32_t ZTString::findNotOneOf(const char16_t* set, int32_t start) const {
  const int32_t len = length();
  if (len == 0 || !set || start < 0) return -1;
  for (int32_t i = start; i < len; ++i)
    if (!inSet(buffer_[i], set)) return i;
  return -1;
}

// ---- comparison --------------------------------------------------------------------------------

namespace {

ZTResultCode orderCode(int c) {
  return c < 0 ? ZTStatus::eLessThan : c > 0 ? ZTStatus::eGreaterThan : ZTStatus::eEqualTo;
}

// Compares like the C library's bounded wide comparison: stops at the first difference, at a
// terminator or after `count` units (negative: no limit).
int compareUnits(const char16_t* a, const char16_t* b, int64_t count, bool noCase) {
  for (int64_t i = 0; count < 0 || i < count; ++i) {
    char16_t x = a[i], y = b[i];
    if (noCase) {
      x = pal::toLowerUnit(x);
      y = pal::toLowerUnit(y);
    }
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

}  // namespace

ZTResult ZTString::compare(const ZTString& other, int32_t count) const {
  if (count < -1) return countError(ZT_LOC);
  return orderCode(compareUnits(buffer_, other.buffer_, count, false));
}

ZTResult ZTString::compare(const char16_t* text, int32_t count) const {
  if (!text) return ZTResult(ZTError::eNullPointer, u"NULL pointer in %s", ZT_LOC);
  if (count < -1) return countError(ZT_LOC);
  return orderCode(compareUnits(buffer_, text, count, false));
}

ZTResult ZTString::compareNoCase(const ZTString& other, int32_t count) const {
  return orderCode(compareUnits(buffer_, other.buffer_, count < 0 ? -1 : count, true));
}

ZTResult ZTString::compareNoCase(const char16_t* text, int32_t count) const {
  if (!text) return ZTResult(ZTError::eNullPointer, u"NULL pointer in %s", ZT_LOC);
  return orderCode(compareUnits(buffer_, text, count < 0 ? -1 : count, true));
}

ZTResultCode ZTString::equals(const ZTString& other) const {
  return compare(other, -1).getCode() == ZTStatus::eEqualTo ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResultCode ZTString::equals(const char16_t* text) const {
  if (!text) return ZTStatus::eNo;
  return compare(text, -1).getCode() == ZTStatus::eEqualTo ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResultCode ZTString::contains(const ZTString& other) const { return contains(other.c_str()); }

ZTResultCode ZTString::contains(const char16_t* text) const {
  if (!text) return ZTStatus::eNo;
  if (!*text) return ZTStatus::eYes;
  return View(buffer_, static_cast<size_t>(length())).find(View(text)) == View::npos ? ZTStatus::eNo
                                                                                   : ZTStatus::eYes;
}

ZTResultCode ZTString::startsWith(const ZTString& other) const { return startsWith(other.c_str()); }

ZTResultCode ZTString::startsWith(const char16_t* text) const {
  if (!text) return ZTError::eNullPointer;
  return View(buffer_, static_cast<size_t>(length())).starts_with(View(text)) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResultCode ZTString::endsWith(const ZTString& other) const { return endsWith(other.c_str()); }

ZTResultCode ZTString::endsWith(const char16_t* text) const {
  if (!text) return ZTError::eNullPointer;
  return View(buffer_, static_cast<size_t>(length())).ends_with(View(text)) ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResultCode ZTString::isEmpty() const { return length() == 0 ? ZTStatus::eYes : ZTStatus::eNo; }

bool operator==(const ZTString& a, const ZTString& b) {
  return a.length() == b.length() && std::memcmp(a.c_str(), b.c_str(), static_cast<size_t>(a.length()) * 2) == 0;
}

bool operator==(const ZTString& a, const char16_t* b) {
  return View(a.c_str(), static_cast<size_t>(a.length())) == View(b ? b : u"");
}

// ---- access ------------------------------------------------------------------------------------

int32_t ZTString::knownLength() const {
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
