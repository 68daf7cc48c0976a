// ZTString's editing in place (removal, replacement, resizing, case, trimming, tokens) and its
// substrings.
#include "runtime/core/ZTString.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pal/text/PalText.h"
#include "runtime/core/ZTAllocator.h"
#include "runtime/core/ZTStringInternal.h"
#include "runtime/core/ZTUtf8.h"
#include "runtime/crash/ZTDebug.h"

using namespace ztstring;

namespace {
// The set used by the trims that take no argument. Other blanks, such as U+00A0, are not in it and
// stay in the text.
constexpr const char16_t* kWhitespace = u" \n\r\t";
}  // namespace

// ---- editing -----------------------------------------------------------------------------------

ZTResult ZTString::removeRun(int32_t index, int32_t count) {
  const int32_t len = length();
  // This test comes before the bounds check, so a zero count or an empty string succeeds whatever
  // the index is.
  if (count == 0 || len == 0) return ZTError::eNoError;
  if (index < 0 || index >= len) return boundsError(ZT_LOC);
  // Any negative count means up to the end. Comparing with len - index avoids the sum index +
  // count, which could overflow: on "abcdef", index 4 with INT32_MAX is cut to 2.
  if (count < 0 || count > len - index) count = len - index;
  // The tail and its terminator move left.
  std::memmove(buffer_ + index, buffer_ + index + count, static_cast<size_t>(len - index - count + 1) * 2);
  length_ = len - count;
  return ZTError::eNoError;
}

// Only -1 may ask for the rest of the text. removeRun would read any negative count that way, so
// lower values are refused before the call. On "abcdef", remove(2, -1) leaves "ab".
ZTResult ZTString::remove(int32_t index, int32_t count) {
  if (count < -1) return countError(ZT_LOC);
  return removeRun(index, count);
}

// Takes out the leftmost occurrence. An empty text, or one that does not occur, is a success that
// changes nothing; only null is an error.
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
  // Kept units are packed to the front in one pass. out never gets ahead of i, so no unit is
  // overwritten before it has been read.
  int32_t out = 0;
  for (int32_t i = 0; i < len; ++i)
    if (!inSet(buffer_[i], set)) buffer_[out++] = buffer_[i];
  if (out != len) {
    // Packing leaves old units behind the new end: "a-b-c" without "-" becomes "abc" with "-c"
    // still after it. A secure string wipes those before the terminator goes in.
    if (secure_) ztSecureZero(buffer_ + out, static_cast<uint64_t>(len - out) * 2);
    buffer_[out] = 0;
    length_ = out;
  }
  return ZTError::eNoError;
}

// Unlike cutAt, this reports an index at or past the end: on a text of 5 units, truncate(5) gives
// eBadIndex while cutAt(5) does nothing. An empty string accepts any index.
ZTResult ZTString::truncate(int32_t index) {
  if (length() == 0) return ZTError::eNoError;
  return removeRun(index, -1);
}

ZTResult ZTString::cutAt(uint32_t index) {
  // The index is unsigned, so a negative value converted by a caller becomes huge and falls under
  // the same "nothing to cut" case.
  if (index < static_cast<uint32_t>(length())) {
    buffer_[index] = 0;
    length_ = static_cast<int32_t>(index);
  }
  return ZTError::eNoError;
}

ZTResult ZTString::setCharAt(char16_t unit, int32_t index) {
  if (index < 0 || index >= length()) return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  buffer_[index] = unit;
  // A zero unit is a terminator, so storing one shortens the text to index; length_ has to follow.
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
  // The run goes first and the new text is put in at the same index: "abcd" with index 1, count 2
  // and "X" becomes "ad", then "aXd".
  ZTResult r = removeRun(index, count);
  if (r.isError()) return r;
  return edit(text, -1, index);
}

ZTResult ZTString::replaceFirst(const ZTString& find, const ZTString& replacement) {
  if (find.length() == 0) return ZTResult(ZTError::eBadParameter, u"Empty string in %s", ZT_LOC);
  const int32_t at = this->find(find.c_str(), 0);
  if (at < 0) return ZTError::eNoError;
  // The flag is raised before any unit of a secure replacement is copied in, and only once a match
  // is known to exist. It is never lowered here.
  if (replacement.secure_) secure_ = true;
  ZTResult r = replace(at, find.length(), replacement.c_str());
  if (r.isError()) r.appendMessage(u"Unexpected error in replaceFirst()");
  return r;
}

ZTResult ZTString::replaceLast(const ZTString& find, const ZTString& replacement) {
  if (find.length() == 0) return ZTResult(ZTError::eBadParameter, u"Empty string in %s", ZT_LOC);
  // Offset 0 searches the whole text from its end, so of several occurrences the rightmost is
  // replaced.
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
  // Building in a second string leaves buffer_ untouched while the views above point into it, and
  // keeps the old text if an edit fails. It takes over the secure flag before it receives any
  // units.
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
    // The search resumes behind the whole match, so matches never overlap: in "aaa", replacing
    // "aa" with "b" finds index 0, resumes at 2, finds no more and copies the last "a", giving
    // "ba".
    from = at + what.size();
    at = text.find(what, from);
  }
  ZTResult r = out.edit(buffer_ + from, static_cast<int32_t>(text.size() - from), out.length());
  if (r.isError()) {
    r.appendMessage(u"Unexpected error in replaceAll()");
    return r;
  }
  // capacity_ counts the terminator's unit too, hence "less than" here and length + 1 units in the
  // copy.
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
    // A count equal to capacity_ would leave no unit for the terminator, so that case grows as
    // well.
    if (count >= capacity_) {
      ZTResult r = grow(count, true);
      if (r.isError()) return r;
    }
    for (int32_t i = oldLength; i < count; ++i) buffer_[i] = fill;
  }
  buffer_[count] = 0;
  // Filling with zero units adds room but no text. Resizing "abc" to 10 with fill 0 leaves the
  // length at 3, with any other fill it becomes 10; shrinking to 2 gives 2 either way.
  length_ = fill == 0 ? std::min(count, oldLength) : count;
  return ZTError::eNoError;
}

ZTResult ZTString::resizeBytes(int32_t byteCount, char16_t fill) {
  if (byteCount < 0) return ZTResult(ZTError::eBadParameter, u"Negative length in %s", ZT_LOC);
  // Odd byte counts round up to a whole unit: 7 bytes give 4 units. The sum is made in 64 bits
  // because INT32_MAX + 1 does not fit in 32.
  return resize(static_cast<int32_t>((static_cast<int64_t>(byteCount) + 1) / 2), fill);
}

ZTResult ZTString::clear() {
  // A secure string wipes its full capacity and not just the current length, since earlier, longer
  // text may still lie behind the terminator.
  if (secure_) ztSecureZero(buffer_, static_cast<uint64_t>(capacity_) * 2);
  buffer_[0] = 0;
  length_ = 0;
  return ZTError::eNoError;
}

ZTResult ZTString::toUpper() {
  const int32_t len = length();
  // Each unit is mapped to one unit, so the length cannot change and the halves of a surrogate
  // pair are mapped separately.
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
  // When every unit is in the set, i equals len and the removal leaves an empty string.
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
  // Trimming the right end first leaves fewer units for trimLeft to move. It also checks the set,
  // so a null or empty one is reported before anything changes.
  ZTResult r = trimRight(set);
  if (r.isError()) return r;
  return trimLeft(set);
}

ZTResult ZTString::tokenize(ZTString& token, int32_t& position, const char16_t* delimiters) const {
  // Cleared before any check, so the token is empty after every failure as well as after
  // eNotFound.
  token.clear();
  const int32_t len = length();
  if (position < 0 || position > len) return boundsError(ZT_LOC);
  if (!delimiters) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!*delimiters) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  int32_t start = position;
  while (start < len && inSet(buffer_[start], delimiters)) ++start;
  // A position equal to the length passes the bounds check and ends here, which lets a caller loop
  // until eNotFound.
  if (start >= len) return ZTError::eNotFound;
  int32_t end = start;
  while (end < len && !inSet(buffer_[end], delimiters)) ++end;
  token.secure_ = secure_;
  ZTResult r = token.edit(buffer_ + start, end - start, -1);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The position stops on the delimiter, which the next call skips, and moves only on success.
  // With "a,,b" and ",", the calls give "a" (position 1), then "b" (position 4), then eNotFound;
  // runs of delimiters yield no empty tokens.
  position = end;
  return ZTError::eNoError;
}

// ---- substrings --------------------------------------------------------------------------------

ZTString ZTString::substr(int32_t start, int32_t count) const {
  ZTString out(allocator_);
  out.secure_ = secure_;
  const int32_t len = length();
  // Bad arguments are not reported: the caller gets an empty string, as it does when the copy
  // fails, though that case is also logged.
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
  // Without this test a count of -1 would reach substr, where it means the whole rest of the text.
  if (count < 0) return ZTString(allocator_);
  return substr(0, count);
}

ZTString ZTString::right(int32_t count) const {
  if (count < 0) return ZTString(allocator_);
  const int32_t len = length();
  // Asking for the full length or more returns everything; it also keeps len - count from going
  // negative below.
  if (count >= len) return substr(0, -1);
  return substr(len - count, count);
}

