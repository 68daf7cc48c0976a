// ZTString's searches and comparisons.
#include "runtime/core/ZTString.h"

#include <cstring>

#include "pal/text/PalText.h"
#include "runtime/core/ZTAllocator.h"
#include "runtime/core/ZTStringInternal.h"
#include "runtime/core/ZTUtf8.h"
#include "runtime/crash/ZTDebug.h"

using namespace ztstring;

// ---- search ------------------------------------------------------------------------------------

int32_t ZTString::find(const char16_t* text, int32_t start) const {
  const int32_t len = length();
  // Null must be turned away before a view is built from it. A start at the very end finds
  // nothing, not even an empty text, while an empty text with a smaller start is found at start
  // itself.
  if (len == 0 || !text || start < 0 || start >= len) return -1;
  const size_t at = View(buffer_, static_cast<size_t>(len)).find(View(text), static_cast<size_t>(start));
  return at == View::npos ? -1 : static_cast<int32_t>(at);
}

int32_t ZTString::reverseFind(const char16_t* text, int32_t offset) const {
  const int32_t len = length();
  if (len == 0 || !text || offset < 0 || offset >= len) return -1;
  // offset cuts units off the end before the search, so a match must lie wholly in what remains.
  // In "abcabc", "abc" is found at 3 with offset 0, but at 0 with offset 1, where only "abcab" is
  // searched.
  const View hay(buffer_, static_cast<size_t>(len - offset));
  const size_t at = hay.rfind(View(text));
  return at == View::npos ? -1 : static_cast<int32_t>(at);
}

int32_t ZTString::findOneOf(const char16_t* set, int32_t start) const {
  const int32_t len = length();
  if (len == 0 || !set || start < 0) return -1;
  // A start past the end needs no check of its own: the loop does not run and the answer is -1.
  for (int32_t i = start; i < len; ++i)
    if (inSet(buffer_[i], set)) return i;
  return -1;
}

int32_t ZTString::findLastOneOf(const char16_t* set, int32_t offset) const {
  const int32_t len = length();
  if (len == 0 || !set || offset < 0 || offset >= len) return -1;
  // offset counts units skipped from the end: with length 6 and offset 2 the scan starts at index
  // 3 and goes down to 0.
  for (int32_t i = len - offset - 1; i >= 0; --i)
    if (inSet(buffer_[i], set)) return i;
  return -1;
}

// With an empty set no unit can belong to it, so a start inside the text is returned unchanged.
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
    // Units are compared as plain 16-bit numbers, without regard to language. Surrogates therefore
    // sort below U+E000 to U+FFFF, which differs from code point order. A shorter text sorts
    // first, as its terminator is below any other unit.
    if (x != y) return x < y ? -1 : 1;
    // Both units are zero here, so both texts end together; going on would read past their
    // terminators.
    if (x == 0) return 0;
  }
  return 0;
}

}  // namespace

ZTResult ZTString::compare(const ZTString& other, int32_t count) const {
  // Only -1 stands for "no limit" in the case-sensitive forms, while compareNoCase accepts any
  // negative count. A count of 0 compares nothing and gives eEqualTo.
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
  // Null is unequal to every string here, even an empty one, whereas operator== below treats null
  // as empty text.
  if (!text) return ZTStatus::eNo;
  return compare(text, -1).getCode() == ZTStatus::eEqualTo ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResultCode ZTString::contains(const ZTString& other) const { return contains(other.c_str()); }

ZTResultCode ZTString::contains(const char16_t* text) const {
  if (!text) return ZTStatus::eNo;
  // An empty text is contained in every string, including an empty one; null is contained in none.
  if (!*text) return ZTStatus::eYes;
  return View(buffer_, static_cast<size_t>(length())).find(View(text)) == View::npos ? ZTStatus::eNo
                                                                                   : ZTStatus::eYes;
}

ZTResultCode ZTString::startsWith(const ZTString& other) const { return startsWith(other.c_str()); }

ZTResultCode ZTString::startsWith(const char16_t* text) const {
  // Null gives an error code here and in endsWith, not the eNo that contains gives, so callers
  // must not treat every answer other than eNo as a match. An empty text matches.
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
  // Lengths are compared first, so memcmp reads only units that both strings have. It counts
  // bytes, hence the factor 2.
  return a.length() == b.length() && std::memcmp(a.c_str(), b.c_str(), static_cast<size_t>(a.length()) * 2) == 0;
}

bool operator==(const ZTString& a, const char16_t* b) {
  return View(a.c_str(), static_cast<size_t>(a.length())) == View(b ? b : u"");
}

