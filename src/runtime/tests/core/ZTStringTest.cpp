/*
 * Edits, searches, compares, formats and converts 16-bit strings, then does the same in brief for
 * the compact string and the wide buffer. Contents are compared through str, which relies on the
 * string's own length, so a wrong length fails as well as wrong text. Tests about memory pass in
 * an allocator that records or refuses blocks and look at its records once buffers have been
 * released. Tests about logged failures open a capture scope before the failing call. The resource
 * test sets a module shared by all strings and clears it before that module is destroyed.
 */
#include "runtime/core/ZTString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pal/text/PalResources.h"
#include "runtime/core/ZTCompactString.h"
#include "runtime/core/ZTWideBuffer.h"
#include "runtime/tests/TestSupport.h"

using zttest::narrow;

namespace {

// Takes length() units instead of stopping at the first zero, so a length that disagrees with the
// text shows up.
std::u16string str(const ZTString& s) { return std::u16string(s.c_str(), static_cast<size_t>(s.length())); }

TEST(ZTStringGrowth, FollowsTheGrowthRule) {
  ZTString s;
  // An empty string already counts one unit of capacity, for the terminator.
  EXPECT_EQ(s.capacity(), 1);
  EXPECT_EQ(s.length(), 0);
  // Capacity includes the terminator and is a multiple of 48 once text is stored: 1 unit gives 48,
  // the 48th unit needs 49 and gives 96, and 100 units need 101 and give 144.
  s.append(u"x");
  EXPECT_EQ(s.capacity(), 48);
  while (s.length() < 47) s.append(u"x");
  EXPECT_EQ(s.capacity(), 48) << "47 units and the terminator fit 48";
  s.append(u"x");
  EXPECT_EQ(s.capacity(), 96);
  ZTString big;
  big.resize(100, u'a');
  EXPECT_EQ(big.capacity(), 144);
  big.clear();
  EXPECT_EQ(big.capacity(), 144) << "clear keeps the buffer";
}

TEST(ZTStringSecure, BuffersAreWipedBeforeRelease) {
  zttest::RecordingAllocator alloc;
  {
    // The string lives in an inner block so that its destructor has released the last buffer
    // before the records are read.
    ZTString s(&alloc);
    s.setSecure(true);
    // These 15 units sit in a 48-unit buffer. The append below does not fit, so one buffer is
    // released by growth and one by the destructor, which makes the two records expected.
    s.assign(u"secret password");
    s.append(u" that grows past the first buffer size of forty-eight units");
  }
  ASSERT_EQ(alloc.freedZeroed.size(), 2u);
  EXPECT_TRUE(alloc.freedZeroed[0]) << "the buffer replaced by growth was not zeroed";
  EXPECT_TRUE(alloc.freedZeroed[1]) << "the buffer released by the destructor was not zeroed";

  // The counterpart without the flag: its buffer is released with the text still in it, which
  // shows that the allocator can tell the two cases apart.
  zttest::RecordingAllocator plain;
  {
    ZTString s(&plain);
    s.assign(u"not secret");
  }
  ASSERT_EQ(plain.freedZeroed.size(), 1u);
  EXPECT_FALSE(plain.freedZeroed[0]);
}

TEST(ZTStringSecure, AssignmentTakesTheSourceFlagAfterWipingTheOldBuffer) {
  zttest::RecordingAllocator alloc;
  ZTString target(&alloc);
  target.setSecure(true);
  target.assign(u"short secret");
  // 60 units do not fit the target's 48-unit buffer, so the assignment has to release it. The wipe
  // must go by the target's old flag, because the source is not secure and its flag is taken over
  // afterwards.
  ZTString source(std::u16string(60, u'p').c_str());
  target = source;
  ASSERT_EQ(alloc.freedZeroed.size(), 1u);
  EXPECT_TRUE(alloc.freedZeroed[0]) << "the replaced secure buffer was not zeroed";
  EXPECT_FALSE(target.isSecure());

  ZTString secret(true);
  secret.assign(u"k");
  ZTString copy(secret);
  EXPECT_TRUE(copy.isSecure());
  // Appending differs from assignment: it can set the flag on the target but does not remove it.
  ZTString appended;
  appended += secret;
  EXPECT_TRUE(appended.isSecure());
  appended += ZTString(u"plain");
  EXPECT_TRUE(appended.isSecure()) << "appending never clears the flag";
  EXPECT_TRUE(secret.substr(0, -1).isSecure());
}

TEST(ZTStringAssign, NullTextAndCounts) {
  ZTString s;
  // The assignment operator has no way to report an error, so null becomes visible text, while
  // assign returns eNullPointer for the same input.
  s = static_cast<const char16_t*>(nullptr);
  EXPECT_EQ(str(s), u"(null)");
  EXPECT_EQ(s.assign(static_cast<const char16_t*>(nullptr)).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(s.assign(u"abcdef", 3).getCode(), ZTError::eNoError);
  EXPECT_EQ(str(s), u"abc");
  EXPECT_EQ(s.assign(u"ab", 10).getCode(), ZTError::eNoError) << "a count past the text stops at the terminator";
  EXPECT_EQ(str(s), u"ab");
  // -1 stands for the whole text; any count below that is refused before the string is touched.
  ZTResult r = s.append(u"x", -2);
  EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
  EXPECT_EQ(narrow(r.getMessage()).rfind("Count < -1 in ", 0), 0u);
  // The text is "ab" here, so index 3 lies outside it.
  EXPECT_EQ(s.insert(3, u"x").getCode(), ZTError::eBadIndex);
  EXPECT_EQ(narrow(s.insert(-1, u"x").getMessage()).rfind("Bounds check failed in ", 0), 0u);
  // Only two of the three units go in: "ab" becomes "a12b", and the prepend then gives ">a12b".
  s.insert(1, u"123", 2);
  s.prepend(u">");
  EXPECT_EQ(str(s), u">a12b");
  s.assign(u"abc", 0);
  EXPECT_EQ(s.length(), 0) << "assigning zero units clears";
  // A negative repeat count gives an empty string instead of an error.
  ZTString negative(u'x', -1);
  EXPECT_EQ(negative.length(), 0);
  EXPECT_EQ(str(ZTString(u'z', 3)), u"zzz");
  EXPECT_EQ(str(ZTString('q', 2)), u"qq");
}

TEST(ZTStringAssign, SourcesInsideTheOwnBufferSurviveGrowth) {
  ZTString s(u"0123456789");
  // The source starts inside the very text being extended. The result must hold "23456" as it
  // stood before the call.
  s.append(s.c_str() + 2, 5);
  EXPECT_EQ(str(s), u"012345678923456");
  ZTString t(std::u16string(47, u'a').c_str());
  t.append(t.c_str());  // grows from 48 to a new buffer while reading the old one
  EXPECT_EQ(str(t), std::u16string(94, u'a'));
  // The source "def" lies behind the insertion point and would shift when the gap opens. Read as
  // it stood before, it gives "ab", "def" and "cdef".
  ZTString u(u"abcdef");
  u.insert(2, u.c_str() + 3);
  EXPECT_EQ(str(u), u"abdefcdef");
  // "bc" is replaced by the string's own tail: "a", the inserted "def", then the original "def".
  // Moving the tail before reading the source would spoil it.
  ZTString v(u"abcdef");
  v.replace(1, 2, v.c_str() + 3);
  EXPECT_EQ(str(v), u"adefdef");
}

TEST(ZTStringEdit, RemovalFamily) {
  // A count of -1 removes to the end, a count past the end is cut, and 0 succeeds without a
  // change. Index 6 in a six-unit text is refused, as the index must name an existing unit.
  // Refused calls leave the text as it was.
  struct Case {
    const char16_t* text;
    int32_t index, count;
    ZTResultCode code;
    const char16_t* after;
  } cases[] = {
      {u"abcdef", 1, 2, ZTError::eNoError, u"adef"},  {u"abcdef", 3, -1, ZTError::eNoError, u"abc"},
      {u"abcdef", 4, 99, ZTError::eNoError, u"abcd"}, {u"abcdef", 6, 1, ZTError::eBadIndex, u"abcdef"},
      {u"abcdef", 0, -2, ZTError::eBadParameter, u"abcdef"}, {u"abcdef", 2, 0, ZTError::eNoError, u"abcdef"},
  };
  for (const auto& c : cases) {
    ZTString s(c.text);
    EXPECT_EQ(s.remove(c.index, c.count).getCode(), c.code) << narrow(c.text) << " " << c.index << "," << c.count;
    EXPECT_EQ(str(s), c.after);
  }
  ZTString s(u"a-b-c");
  EXPECT_EQ(s.removeFirst(u"-").getCode(), ZTError::eNoError);
  EXPECT_EQ(str(s), u"ab-c");
  // Text that does not occur is no error; only a null argument is.
  EXPECT_EQ(s.removeFirst(u"zz").getCode(), ZTError::eNoError);
  EXPECT_EQ(s.removeFirst(nullptr).getCode(), ZTError::eNullPointer);
  // The argument is a set of single characters, not a substring to look for.
  ZTString set(u" a\tb c\n");
  EXPECT_EQ(set.removeAll(u" \t\n").getCode(), ZTError::eNoError);
  EXPECT_EQ(str(set), u"abc");
  EXPECT_EQ(set.removeAll(u"").getCode(), ZTError::eBadParameter);
  ZTString t(u"hello");
  EXPECT_EQ(t.truncate(2).getCode(), ZTError::eNoError);
  EXPECT_EQ(str(t), u"he");
  // The index must be below the length. The text now has two units, so cutting at 2 is refused,
  // while cutAt ignores an index that is too large.
  EXPECT_EQ(t.truncate(2).getCode(), ZTError::eBadIndex);
  t.cutAt(1);
  EXPECT_EQ(str(t), u"h");
  t.cutAt(5);
  EXPECT_EQ(str(t), u"h");
  ZTString c(u"abc");
  EXPECT_EQ(c.setCharAt(u'X', 1).getCode(), ZTError::eNoError);
  EXPECT_EQ(str(c), u"aXc");
  // Storing a zero ends the text there: "aXc" shrinks to "a", and index 1 is then outside for the
  // next call.
  c.setCharAt(0, 1);
  EXPECT_EQ(c.length(), 1);
  EXPECT_EQ(c.setCharAt(u'y', 1).getCode(), ZTError::eBadIndex);
}

TEST(ZTStringEdit, ReplaceFamily) {
  ZTString s(u"one two one two");
  s.replaceFirst(u"one", u"1");
  EXPECT_EQ(str(s), u"1 two one two");
  s.replaceLast(u"two", u"2");
  EXPECT_EQ(str(s), u"1 two one 2");
  EXPECT_EQ(s.replaceFirst(u"", u"x").getCode(), ZTError::eBadParameter);
  EXPECT_EQ(narrow(s.replaceAll(u"", u"x").getMessage()).rfind("Empty string in ", 0), 0u);

  ZTString grow(u"aaa");
  EXPECT_EQ(grow.replaceAll(u"a", u"aa").getCode(), ZTError::eNoError);
  EXPECT_EQ(str(grow), u"aaaaaa") << "replaced text must not be searched again";
  // Two matches vanish, and the tail "ab" stays because it is not a full match.
  ZTString shrink(u"abcabcab");
  shrink.replaceAll(u"abc", u"");
  EXPECT_EQ(str(shrink), u"ab");
  ZTString none(u"xyz");
  EXPECT_EQ(none.replaceAll(u"q", u"r").getCode(), ZTError::eNoError);
  EXPECT_EQ(str(none), u"xyz");
  // The replacement text is now part of the target, so its secure flag has to come along.
  ZTString secret(true);
  secret.assign(u"k");
  ZTString target(u"a-b");
  target.replaceAll(u"-", secret);
  EXPECT_TRUE(target.isSecure());
  EXPECT_EQ(str(target), u"akb");
}

TEST(ZTStringEdit, ResizeAndTrim) {
  ZTString s(u"abc");
  EXPECT_EQ(s.resize(5, u'.').getCode(), ZTError::eNoError);
  EXPECT_EQ(str(s), u"abc..");
  s.resize(2, u'.');
  EXPECT_EQ(str(s), u"ab");
  s.resize(10, 0);
  EXPECT_EQ(s.length(), 2) << "a zero fill ends the text";
  EXPECT_EQ(s.resize(-1, u'x').getCode(), ZTError::eBadParameter);
  // The size is given in bytes and rounded up to whole units: 5 bytes make 3 units, so one 'z'
  // joins "ab".
  s.resizeBytes(5, u'z');
  EXPECT_EQ(str(s), u"abz");
  ZTString t(u" \t padded \r\n");
  t.trim();
  EXPECT_EQ(str(t), u"padded");
  ZTString u(u"xxaxx");
  u.trimLeft(u"x");
  EXPECT_EQ(str(u), u"axx");
  u.trimRight(u"x");
  EXPECT_EQ(str(u), u"a");
  // A null set and an empty set are both refused, but with different codes.
  EXPECT_EQ(u.trim(nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(u.trimLeft(u"").getCode(), ZTError::eBadParameter);
  ZTString e;
  EXPECT_EQ(e.trim().getCode(), ZTError::eNoError);
  // Case changes work unit by unit, so the length stays the same: ß has no single-unit capital
  // here and is left alone, while Ä, Ö and Ü change both ways.
  ZTString mixed(u"Straße ÄÖÜ abc");
  mixed.toUpper();
  EXPECT_EQ(str(mixed), u"STRAßE ÄÖÜ ABC");
  mixed.toLower();
  EXPECT_EQ(str(mixed), u"straße äöü abc");
}

TEST(ZTStringTokenize, WalksTokensAndStopsWithNotFound) {
  // Delimiters sit at 0, 2, 3 and 5. The first call skips 0, takes "a" and stops on 2; the second
  // skips 2 and 3, takes "b" and stops on 5; the third finds only the delimiter at 5 and leaves
  // the position there. Empty tokens are never returned.
  const ZTString s(u",a,,b,");
  ZTString token;
  int32_t pos = 0;
  ASSERT_EQ(s.tokenize(token, pos, u",").getCode(), ZTError::eNoError);
  EXPECT_EQ(str(token), u"a");
  EXPECT_EQ(pos, 2);
  ASSERT_EQ(s.tokenize(token, pos, u",").getCode(), ZTError::eNoError);
  EXPECT_EQ(str(token), u"b");
  EXPECT_EQ(pos, 5);
  ZTResult end = s.tokenize(token, pos, u",");
  EXPECT_EQ(end.getCode(), ZTError::eNotFound);
  EXPECT_TRUE(end.message().isEmpty()) << "a bare code";
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(token.length(), 0);

  // A position equal to the length, 6, is a normal end and still clears the token; 7 is past it
  // and counts as a bad index.
  int32_t atEnd = s.length();
  token = u"stale";
  EXPECT_EQ(s.tokenize(token, atEnd, u",").getCode(), ZTError::eNotFound);
  EXPECT_EQ(token.length(), 0);
  int32_t bad = 7;
  EXPECT_EQ(s.tokenize(token, bad, u",").getCode(), ZTError::eBadIndex);
  int32_t zero = 0;
  EXPECT_EQ(s.tokenize(token, zero, nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(s.tokenize(token, zero, u"").getCode(), ZTError::ePreconditionFailed);
}

// Lets the first `granted` blocks through and refuses every later one.
class RefusingAllocator : public zttest::RecordingAllocator {
 public:
  explicit RefusingAllocator(int granted) : granted_(granted) {}
  void* allocate(uint32_t bytes) override {
    // The old value is tested and the count drops on every call: with 1 granted, the first call
    // sees 1 and passes, the second sees 0 and gets null. A refused request does not reach the
    // recording base.
    return granted_-- > 0 ? zttest::RecordingAllocator::allocate(bytes) : nullptr;
  }

 private:
  int granted_;
};

TEST(ZTStringSubstrings, AFailedCopyNamesTheFormThatWasCalled) {
  struct Case {
    int32_t count;
    const char16_t* text;
  };
  const Case cases[] = {
      {-1, u"Unexpected error in ZTString::substr(int32)"},
      {3, u"Unexpected error in ZTString::substr(int32, int32)"},
      {99, u"Unexpected error in ZTString::substr(int32, int32)"},  // cut to the end, still the two-count form
  };
  for (const Case& c : cases) {
    // The single block goes to the assign below. The copy made by substr draws on the same
    // allocator, so it is the first request to be refused.
    RefusingAllocator alloc(1);
    ZTString s(&alloc);
    ASSERT_FALSE(s.assign(u"abcdef").isError());
    zttest::LogCaptureScope log;
    // Repeats of one line on a thread are folded: each case starts from a different one.
    ztLogText(ZTLogLevel::eInfo, u"substr case");
    const ZTString part = s.substr(1, c.count);
    // The returned string has no room for an error code, so a failed copy shows only as an empty
    // result and a log line.
    EXPECT_EQ(part.length(), 0) << c.count;
    EXPECT_TRUE(log.capture->contains(c.text)) << c.count;
    // For -1 the short form is the expected text. The closing bracket right after int32 keeps this
    // search from matching the form with two arguments.
    if (c.count != -1) {
      EXPECT_FALSE(log.capture->contains(u"substr(int32)")) << c.count;
    }
  }
}

TEST(ZTStringSubstrings, CountsAndSecureFlag) {
  ZTString s(true);
  s.assign(u"abcdef");
  EXPECT_EQ(str(s.substr(2, 3)), u"cde");
  EXPECT_EQ(str(s.substr(4, 99)), u"ef");
  // A start equal to the length is valid and gives an empty string that keeps the flag.
  const ZTString atEnd = s.substr(6, -1);
  EXPECT_EQ(atEnd.length(), 0);
  EXPECT_TRUE(atEnd.isSecure());
  EXPECT_EQ(s.substr(7, 1).length(), 0);
  EXPECT_EQ(s.substr(1, -2).length(), 0);
  // A negative count gives an empty string without the flag, unlike the empty substring at the
  // end.
  const ZTString l = s.left(-1);
  EXPECT_EQ(l.length(), 0);
  EXPECT_FALSE(l.isSecure());
  EXPECT_EQ(str(s.left(2)), u"ab");
  const ZTString r = s.right(10);
  EXPECT_EQ(str(r), u"abcdef");
  EXPECT_TRUE(r.isSecure());
  EXPECT_EQ(str(s.right(2)), u"ef");
  EXPECT_FALSE(s.right(-1).isSecure());
}

TEST(ZTStringSearch, FindFamily) {
  // Forward searches need a start below the length of 6. Empty text is found at the start
  // position, except in an empty string, where no position exists.
  const ZTString s(u"abcabc");
  // In the reverse searches the last number is how many units to leave out at the end. With 1 left
  // out, the "bc" at 4 would need unit 5, so the match at 1 is reported; with 3 left out, only
  // "abc" remains and the last "a" is at 0.
  struct Case {
    int32_t got, want;
    const char* what;
  } cases[] = {
      {s.find(u"bc", 0), 1, "find"},
      {s.find(u"bc", 2), 4, "find from 2"},
      {s.find(u"bc", 6), -1, "start equal to the length"},
      {s.find(u"", 3), 3, "empty text found at the start"},
      {s.find(nullptr, 0), -1, "null text"},
      {ZTString().find(u"", 0), -1, "empty string"},
      {s.reverseFind(u"bc", 0), 4, "reverseFind"},
      {s.reverseFind(u"bc", 1), 1, "reverseFind ending before length - 1"},
      {s.reverseFind(u"bc", 6), -1, "offset outside"},
      {s.findOneOf(u"cx", 0), 2, "findOneOf"},
      {s.findOneOf(u"cx", -1), -1, "negative start"},
      {s.findLastOneOf(u"a", 0), 3, "findLastOneOf"},
      {s.findLastOneOf(u"a", 3), 0, "findLastOneOf with offset"},
      {s.findNotOneOf(u"ab", 0), 2, "findNotOneOf"},
      {s.findNotOneOf(u"abc", 0), -1, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(ZTStringCompare, CodesAndCounts) {
  const ZTString s(u"abc");
  // The order comes back as a status code, so a bad argument can be told from an answer through
  // the same return value.
  EXPECT_EQ(s.compare(u"abd").getCode(), ZTStatus::eLessThan);
  EXPECT_EQ(s.compare(u"abb").getCode(), ZTStatus::eGreaterThan);
  EXPECT_EQ(s.compare(u"abc").getCode(), ZTStatus::eEqualTo);
  EXPECT_EQ(s.compare(u"ab").getCode(), ZTStatus::eGreaterThan);
  EXPECT_EQ(s.compare(u"abx", 2).getCode(), ZTStatus::eEqualTo);
  // Only -1 means the whole text here, in contrast to compareNoCase below.
  ZTResult bad = s.compare(u"abc", -2);
  EXPECT_EQ(bad.getCode(), ZTError::eBadParameter);
  EXPECT_EQ(narrow(bad.getMessage()).rfind("Count < -1 in ", 0), 0u);
  EXPECT_EQ(s.compare(static_cast<const char16_t*>(nullptr)).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(narrow(s.compare(static_cast<const char16_t*>(nullptr)).getMessage()).rfind("NULL pointer in ", 0), 0u);
  EXPECT_EQ(s.compareNoCase(u"ABC", -2).getCode(), ZTStatus::eEqualTo) << "any negative count compares all";
  EXPECT_EQ(s.compareNoCase(u"ABD").getCode(), ZTStatus::eLessThan);
  EXPECT_EQ(ZTString(u"ÄB").compareNoCase(u"äb").getCode(), ZTStatus::eEqualTo);
  EXPECT_EQ(s.equals(u"abc"), ZTStatus::eYes);
  EXPECT_EQ(s.equals(static_cast<const char16_t*>(nullptr)), ZTStatus::eNo);
  // The operator treats null as an empty text, while equals answers eNo to null in the line above.
  EXPECT_TRUE(ZTString() == static_cast<const char16_t*>(nullptr));
  EXPECT_TRUE(s != u"abd");
  EXPECT_EQ(s.contains(u""), ZTStatus::eYes);
  EXPECT_EQ(s.contains(static_cast<const char16_t*>(nullptr)), ZTStatus::eNo);
  EXPECT_EQ(s.contains(u"bc"), ZTStatus::eYes);
  EXPECT_EQ(s.startsWith(u"ab"), ZTStatus::eYes);
  EXPECT_EQ(s.endsWith(u"ab"), ZTStatus::eNo);
  // Null gives an error code and not eNo, so callers should compare with eYes; testing for "not
  // eNo" would take null as a match.
  EXPECT_EQ(s.endsWith(static_cast<const char16_t*>(nullptr)), ZTError::eNullPointer);
  // Index 3 is the length, and reading there gives the terminator.
  EXPECT_EQ(s.charAt(3), 0);
  EXPECT_EQ(s[3], 0);
  EXPECT_EQ(s[2], u'c');
  EXPECT_EQ(s.byteLength(), 6);
}

TEST(ZTStringBuffer, WritableBufferProtocol) {
  zttest::LogCaptureScope log;
  ZTString s(u"ab");
  // Asking for more room may move the buffer, so only the pointer from the latest call may be
  // written through.
  char16_t* b = s.getWritableBuffer(100);
  ASSERT_GE(s.capacity(), 100);
  EXPECT_EQ(s.length(), 2) << "text and length are kept";
  // Writing through the pointer does not change the stored length. The caller places its own
  // terminator, and releaseBuffer(-1) then measures the text up to that zero.
  b[2] = u'c';
  b[3] = 0;
  s.releaseBuffer(-1);
  EXPECT_EQ(str(s), u"abc");
  b = s.getWritableBuffer(4);
  // With an explicit length the caller must have put a zero at exactly that index, here 1.
  b[1] = 0;
  s.releaseBuffer(1);
  EXPECT_EQ(str(s), u"a");
  s.getWritableBuffer(10)[5] = u'q';
  s.releaseBuffer(5);  // no zero at index 5: a caller error
  // The failed check is logged and execution goes on, so the string still has to be left in a
  // usable state.
  EXPECT_TRUE(log.capture->contains(u"Assertion failure at "));
  EXPECT_EQ(s.c_str()[s.length()], 0) << "the terminator invariant holds after a bad release";
}

TEST(ZTStringNumbers, WritesInEveryRadix) {
  // A number as first argument picks the numeric constructor, whereas a character repeats itself.
  // Only radix 10 writes a minus sign; otherwise the bits are written unsigned, so -255 gives
  // ffffff01 and a 64-bit -1 gives sixteen f digits. The two minimum values are here because their
  // magnitude does not fit their own signed type.
  struct Case {
    ZTString value;
    const char16_t* want;
  } cases[] = {
      {ZTString(INT32_MIN, 10), u"-2147483648"},
      {ZTString(UINT32_MAX, 10), u"4294967295"},
      {ZTString(static_cast<int64_t>(-1), 16), u"ffffffffffffffff"},
      {ZTString(-255, 16), u"ffffff01"},
      {ZTString(INT64_MIN, 10), u"-9223372036854775808"},
      {ZTString(static_cast<uint64_t>(UINT64_MAX), 36), u"3w5e11264sgsf"},
      {ZTString(5, 2), u"101"},
      {ZTString(0, 10), u"0"},
  };
  for (const auto& c : cases) EXPECT_EQ(str(c.value), c.want);
  zttest::LogCaptureScope log;
  // Digits and letters give 36 symbols, so radix 37 cannot be written: the string stays empty and
  // the failed check is logged.
  EXPECT_EQ(ZTString(5, 37).length(), 0);
  EXPECT_TRUE(log.capture->contains(u"Assertion failure at "));
}

TEST(ZTStringNumbers, ParsesLikeTheCLibrary) {
  // Leading spaces and trailing text are accepted, but at least one digit is needed. Values out of
  // range are clamped to the 32-bit limits without an error. "zz" in radix 36 is 35 * 36 + 35 =
  // 1295. Radix 0, which strtol accepts, is refused here.
  struct Case {
    const char16_t* text;
    int32_t radix;
    ZTResultCode code;
    int64_t value;
  } cases[] = {
      {u"12abc", 10, ZTError::eNoError, 12},
      {u"abc", 10, ZTError::eBadFormat, 0},
      {u"  -42", 10, ZTError::eNoError, -42},
      {u"0x1F", 16, ZTError::eNoError, 31},
      {u"99999999999", 10, ZTError::eNoError, INT32_MAX},
      {u"-99999999999", 10, ZTError::eNoError, INT32_MIN},
      {u"12", 0, ZTError::eBadParameter, 0},
      {u"12", 37, ZTError::eBadParameter, 0},
      {u"zz", 36, ZTError::eNoError, 1295},
  };
  for (const auto& c : cases) {
    // A start value that no case expects, so a result of 0 proves that the call wrote it.
    int32_t v = 777;
    ZTResult r = ZTString(c.text).toInt32(v, c.radix);
    EXPECT_EQ(r.getCode(), c.code) << narrow(c.text);
    // With a refused radix only the code is checked, not what the output holds.
    if (c.code != ZTError::eBadParameter) {
      EXPECT_EQ(v, c.value) << narrow(c.text);
    }
  }
  int64_t big = 0;
  EXPECT_EQ(ZTString(u"-9223372036854775808").toInt64(big).getCode(), ZTError::eNoError);
  EXPECT_EQ(big, INT64_MIN);
  int32_t v = 0;
  EXPECT_EQ(narrow(ZTString(u"nope").toInt32(v).getMessage()).rfind("String \"nope\" not a number in ", 0), 0u);
}

TEST(ZTStringFormat, FormatsGrowsAndTruncates) {
  ZTString s;
  EXPECT_EQ(s.format(u"%s=%d (%S)", u"key", 42, "narrow").getCode(), ZTError::eNoError);
  EXPECT_EQ(str(s), u"key=42 (narrow)");
  const std::u16string longText(5000, u'w');
  EXPECT_EQ(s.format(u"[%s]", longText.c_str()).getCode(), ZTError::eNoError);
  EXPECT_EQ(s.length(), 5002);
  EXPECT_EQ(s.format(nullptr).getCode(), ZTError::eNullPointer);
  // A string may not use its own text as the format, though its text is accepted as an argument,
  // as the next test shows.
  EXPECT_EQ(s.format(s.c_str()).getCode(), ZTError::eBadParameter);

  ZTString n;
  // The limit of 5 counts text units without the terminator. The cut text is kept, and the cut is
  // reported as a status, not as an error.
  EXPECT_EQ(n.formatN(5, u"%s", u"abcdefgh").getCode(), ZTStatus::eTruncated);
  EXPECT_EQ(str(n), u"abcde");
  EXPECT_EQ(n.formatN(20, u"%d", 7).getCode(), ZTError::eNoError);
  EXPECT_EQ(str(n), u"7");
  EXPECT_EQ(n.formatN(20, u"%n", nullptr).getCode(), ZTError::eBadParameter) << "%n is refused";
}

// Short and long texts, fresh and reused strings, and arguments that point into the string.
TEST(ZTStringFormat, OneTextWhateverTheStringHeldBefore) {
  const std::u16string longText(700, u'l');  // past any first guess
  struct Case {
    const char* what;
    std::u16string before;
    const char16_t* format;
    const char16_t* argument;
    std::u16string expected;
  };
  const Case cases[] = {
      {"fresh, short", u"", u"<%s>", u"x", u"<x>"},
      {"fresh, long", u"", u"<%s>", longText.c_str(), u"<" + longText + u">"},
      {"reused, shorter", u"a much longer text than the result", u"%s!", u"hi", u"hi!"},
      {"reused, long", std::u16string(900, u'o'), u"%s.", longText.c_str(), longText + u"."},
      {"empty result", u"old", u"%s", u"", u""},
  };
  for (const Case& c : cases) {
    ZTString s;
    s.assign(c.before.c_str());
    // Capacity and address are taken before the call, so that a reallocation can be seen
    // afterwards.
    const int32_t capacity = s.capacity();
    const char16_t* buffer = s.c_str();
    EXPECT_EQ(s.format(c.format, c.argument).getCode(), ZTError::eNoError) << c.what;
    EXPECT_EQ(str(s), c.expected) << c.what;
    EXPECT_EQ(s.length(), static_cast<int32_t>(c.expected.size())) << c.what;
    // Strictly greater, because the terminator needs a unit too. In "reused, shorter" the old 34
    // units left a capacity of 48, so the three units of "hi!" must land in the same buffer.
    if (capacity > static_cast<int32_t>(c.expected.size())) {
      EXPECT_EQ(s.c_str(), buffer) << c.what << ": a string with room formats without reallocating";
    }
  }
  ZTString self(u"abc");
  // Both arguments point into the string being written, so the output has to be complete before
  // the old text is given up.
  EXPECT_EQ(self.format(u"[%s|%s]", self.c_str(), self.c_str()).getCode(), ZTError::eNoError);
  EXPECT_EQ(str(self), u"[abc|abc]") << "an argument inside the string is read before it is replaced";
  ZTString secret(true);
  secret.format(u"%d", 7);
  EXPECT_TRUE(secret.isSecure());
  ZTString bad(u"kept?");
  // A refused format empties the string; the earlier text is not kept.
  EXPECT_EQ(bad.format(u"%n", nullptr).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(bad.length(), 0);
}

TEST(ZTStringFormat, MessageStyleInserts) {
  // Inserts are picked by number, so their order in the text is free, and the part between
  // exclamation marks is a printf type. %0 ends the text, which drops " ignored".
  EXPECT_EQ(str(ZTString::formatFromString(u"%2 before %1!d!%0 ignored", 7, u"two")), u"two before 7");
  EXPECT_EQ(str(ZTString::formatFromString(u"100%% %1", u"sure")), u"100% sure");
  zttest::LogCaptureScope log;
  // The type after %1 is never closed, so the fixed failure text comes back in place of a partial
  // result.
  EXPECT_EQ(str(ZTString::formatFromString(u"bad %1!", u"x")), u"Failure in formatFromString()");
}

TEST(ZTStringFormat, TextsWithoutNumberedInsertsArePrintfStyle) {
  EXPECT_EQ(str(ZTString::formatFromString(u"line %d", 5)), u"line 5");
  EXPECT_EQ(str(ZTString::formatFromString(u"%s: %d of %u, %S", u"wide", -2, 7u, "narrow")), u"wide: -2 of 7, narrow");
  // An escaped percent sign followed by 1 is not a numbered insert, so the text is still read
  // printf style.
  EXPECT_EQ(str(ZTString::formatFromString(u"100%%, %%1 stays")), u"100%, %1 stays");
  zttest::LogCaptureScope log;
  EXPECT_EQ(str(ZTString::formatFromString(u"%n", nullptr)), u"Failure in formatFromString()");
  EXPECT_EQ(str(ZTString::formatFromString(u"")), u"Failure in formatFromString()") << "nothing came out";
}

TEST(ZTStringResources, LoadsAndFallsBack) {
  zttest::LogCaptureScope log;
  // Without a module the lookup cannot start: the returned text names the id, and the log says
  // that no module was set.
  ZTString::setInstance(nullptr);
  EXPECT_EQ(str(ZTString::formatFromResource(12)), u"Failed to load string resource 12.");
  EXPECT_TRUE(log.capture->contains(u"ZTString::setInstance not called!"));

  std::string error;
  // Each entry is a number, an equals sign and the text; a line starting with # is a comment. The
  // doubled backslash leaves \n for the parser, which turns it into a line feed.
  auto module = pal::ResourceModule::fromText("# test strings\n7=Hello %1, you have %2!d! files\\n\n8=plain\n", &error);
  ASSERT_TRUE(module) << error;
  // Only a plain pointer is handed over and the module stays owned by this test, so it has to be
  // set back to null before the module is destroyed.
  ZTString::setInstance(module.get());
  EXPECT_EQ(str(ZTString::formatFromResource(7, u"Ann", 3)), u"Hello Ann, you have 3 files\n");
  EXPECT_EQ(str(ZTString::formatFromResource(99)), u"String resource 99 could not be found");
  ZTString s(u"old");
  EXPECT_EQ(s.fromRes(8, u"default").getCode(), ZTError::eNoError);
  EXPECT_EQ(str(s), u"plain");
  // The default text is stored, yet the code still says that the resource was missing.
  EXPECT_EQ(s.fromRes(99, u"default").getCode(), ZTError::eNotFound);
  EXPECT_EQ(str(s), u"default");
  EXPECT_EQ(s.fromRes(99, u"").getCode(), ZTError::eNotFound);
  EXPECT_EQ(str(s), u"default") << "an empty default leaves the text";
  ZTString::setInstance(nullptr);

  // A key that is not a number or an escape that is not known makes the whole text fail to load.
  EXPECT_FALSE(pal::ResourceModule::fromText("x=1\n"));
  EXPECT_FALSE(pal::ResourceModule::fromText("5=bad \\q escape\n"));
}

TEST(ZTStringUtf8, ConvertsThroughTheRuntimeCoder) {
  ZTString s;
  // Each half of the surrogate pair D83D DE00 arrives as its own three-byte sequence, and the two
  // halves are kept as two units.
  ASSERT_EQ(s.fromUTF8("\xED\xA0\xBD\xED\xB8\x80").getCode(), ZTError::eNoError);
  ASSERT_EQ(s.length(), 2);
  EXPECT_EQ(s.charAt(0), 0xD83D);
  EXPECT_EQ(s.charAt(1), 0xDE00);
  char out[16];
  int32_t written = 0;
  EXPECT_EQ(s.toUTF8(out, sizeof(out), &written, true).getCode(), ZTError::eNoError);
  // Six bytes of text and the terminator; converting back gives the same split form, not one
  // four-byte sequence.
  EXPECT_EQ(written, 7);
  EXPECT_EQ(std::string(out), "\xED\xA0\xBD\xED\xB8\x80");
  // A null buffer works as a size query: the call fails with eNoMemory but still reports the 7
  // bytes needed. Without a place for that number, as below, it is a bad parameter.
  EXPECT_EQ(s.toUTF8(nullptr, 0, &written, true).getCode(), ZTError::eNoMemory);
  EXPECT_EQ(written, 7);
  EXPECT_EQ(s.toUTF8(nullptr, 0, nullptr, true).getCode(), ZTError::eBadParameter);
  // The count is in bytes of the UTF-8 input.
  EXPECT_EQ(s.fromUTF8("abcdef", 3).getCode(), ZTError::eNoError);
  EXPECT_EQ(str(s), u"abc");
  EXPECT_EQ(str(ZTString("caf\xC3\xA9")), u"café");
  EXPECT_EQ(s.fromUTF8(nullptr).getCode(), ZTError::eNullPointer);
}

TEST(ZTCompactStringLimits, RefusesPastTheSixteenBitLimits) {
  // The longest text allowed; one more unit gives 65,535, or 0xFFFF, which is refused both as a
  // count and as a measured length.
  const std::u16string max(65534, u'm');
  const std::u16string over(65535, u'o');
  ZTCompactString s;
  EXPECT_TRUE(s.isEmpty());
  EXPECT_TRUE(s.assign(max.c_str()));
  EXPECT_EQ(s.length(), 65534);
  EXPECT_FALSE(s.append(u"x")) << "65,535 units are never valid";
  EXPECT_EQ(s.length(), 65534);
  EXPECT_FALSE(s.assign(over.c_str(), 0xFFFF));
  EXPECT_FALSE(s.assign(over.c_str()));
  EXPECT_EQ(s.length(), 65534) << "a refused assign leaves the text";
  ZTCompactString c;
  // Clipping stops one unit earlier than assign does, at 65,533, and still returns true when
  // nothing more fits.
  EXPECT_TRUE(c.appendClipped(over.c_str()));
  EXPECT_EQ(c.length(), 65533);
  EXPECT_TRUE(c.appendClipped(u"more"));
  EXPECT_EQ(c.length(), 65533);
  ZTCompactString p(u"tail");
  EXPECT_TRUE(p.prepend(u"head-"));
  EXPECT_EQ(std::u16string(p.c_str()), u"head-tail");
  EXPECT_FALSE(p.append(nullptr));
  // Starting at 2 in the nine units of "head-tail" leaves seven, so ten would run past the end.
  // Four units from 5 stay inside and give "tail".
  EXPECT_FALSE(p.assign(p.c_str() + 2, 10)) << "a source inside the buffer running past the text";
  EXPECT_TRUE(p.assign(p.c_str() + 5, 4));
  EXPECT_EQ(std::u16string(p.c_str()), u"tail");
  ZTCompactString empty;
  ZTCompactString other;
  // This compares the two pointers, not the texts.
  EXPECT_EQ(empty.c_str(), other.c_str()) << "empty texts share one constant";
}

TEST(ZTWideBufferEditing, GrowsOverwritesAndPrepends) {
  ZTWideBuffer b;
  // Capacity starts at 4 and doubles until the text fits: 5 units need 8, and 5 + 9 = 14 units
  // need 16.
  EXPECT_EQ(b.capacity(), 4u);
  EXPECT_EQ(b.lastIndexOf(u'x'), 0u);
  b.write(u"abcde", 5);
  EXPECT_EQ(b.capacity(), 8u);
  b.write(u"fghijklmn", 9);
  EXPECT_EQ(b.capacity(), 16u);
  ZTWideBuffer t;
  t.write(u"abcdef", 6);
  // putChar overwrites at the position and moves it on, so 'c' becomes 'X' and the position is 3.
  // appendChar writes at the end wherever the position stands.
  EXPECT_EQ(t.setPosition(2).getCode(), ZTError::eNoError);
  t.putChar(u'X');
  EXPECT_EQ(std::u16string(t.data(), t.length()), u"abXdef");
  EXPECT_EQ(t.position(), 3u);
  t.appendChar(u'!');
  EXPECT_EQ(std::u16string(t.data(), t.length()), u"abXdef!");
  EXPECT_EQ(t.setPosition(100).getCode(), ZTError::eNoAccess);
  ZTWideBuffer p;
  p.putChar(u'c');
  const uint32_t cap = p.capacity();
  p.prepend(u"ab", 2);
  EXPECT_EQ(std::u16string(p.data(), p.length()), u"abc");
  // A prepend adds just the units it needs instead of doubling, and the position keeps its number
  // although the text moved.
  EXPECT_EQ(p.capacity(), cap + 2);
  EXPECT_EQ(p.position(), 1u);
  EXPECT_EQ(p.lastIndexOf(u'b'), 1u);
  // Source and target are the same buffer, so the three units must be read correctly even if
  // growth moves them.
  p.append(p);
  EXPECT_EQ(std::u16string(p.data(), p.length()), u"abcabc");
  EXPECT_EQ(p.write(nullptr, 1).getCode(), ZTError::eNullPointer);
  // An explicit size is taken as it is, and the storage is zeroed up to its last unit.
  ZTWideBuffer r(100);
  EXPECT_EQ(r.capacity(), 100u);
  EXPECT_EQ(r.data()[99], 0);
}

}  // namespace
