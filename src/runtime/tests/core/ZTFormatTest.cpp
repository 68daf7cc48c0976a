/*
 * Checks a printf-like formatter that writes UTF-8 or UTF-16 text and reports status, length
 * written and length needed. Two tables pair expected text with a function that formats one row;
 * the dialect tests run each row with ample room, and the truncation tests run the same rows again
 * at every buffer size. Further tests cover invalid directives, text without a terminator, huge
 * widths and the va_list forms. Where the dialect agrees with the C library, snprintf serves as
 * the reference over large grids of values and flags.
 */
#include "runtime/core/ZTFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pal/system/PalVirtualMemory.h"

namespace {

using Units = std::u16string;

// Makes wide text readable in failure messages: printable ASCII stays as it is, and other units
// become a four-digit hexadecimal escape. Surrogates are shown one by one, so a split pair can be
// seen.
std::string show(const Units& u) {
  std::string s;
  for (char16_t c : u) {
    if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      char b[12];
      std::snprintf(b, sizeof(b), "\\u%04X", static_cast<unsigned>(c));
      s += b;
    }
  }
  return s;
}

// Each row formats with its own arguments, into a caller-given buffer, and also asks for the
// length; the macros keep the format and its arguments written once.
using NarrowRun = ZTFormatOutcome (*)(char* out, uint32_t size, int64_t* length);
using WideRun = ZTFormatOutcome (*)(char16_t* out, uint32_t size, int64_t* length);

// A row holds a plain function pointer, which a lambda converts to only without captures.
// Arguments in a row must therefore be constants or objects at namespace scope.
struct NarrowRow {
  std::string expected;
  NarrowRun run;
  // The row's arguments as source text, printed by SCOPED_TRACE so that a failure names its row.
  const char* what;
};

struct WideRow {
  Units expected;
  WideRun run;
  const char* what;
};

// The arguments after the expected text go unchanged to both the length form and the writing form,
// so the two cannot be tested with different input by mistake.
#define NROW(expected, ...)                                            \
  NarrowRow {                                                          \
    expected, [](char* out, uint32_t size, int64_t* length) {          \
      *length = ztFormatLength(__VA_ARGS__);                           \
      return ztFormat(out, size, __VA_ARGS__);                         \
    },                                                                 \
        #__VA_ARGS__                                                   \
  }

// The wide twin of NROW. The type of the output pointer and the u"" format select the 16-bit
// overloads.
#define WROW(expected, ...)                                            \
  WideRow {                                                            \
    expected, [](char16_t* out, uint32_t size, int64_t* length) {      \
      *length = ztFormatLength(__VA_ARGS__);                           \
      return ztFormat(out, size, __VA_ARGS__);                         \
    },                                                                 \
        #__VA_ARGS__                                                   \
  }

// Typed nulls, so that a text conversion receives a pointer of the type it reads. A bare nullptr
// would be passed through the ellipsis as void*.
const char* const kNullNarrow = nullptr;
const char16_t* const kNullWide = nullptr;
// Short enough to show that %p fills up to 16 digits, in upper case and without a prefix.
void* const kPtr = reinterpret_cast<void*>(uintptr_t{0xABCD});

// Short sizes cut the value before it is printed: 70000 as %hd is 70000 - 65536 = 4464, and 0x80
// as %hhd is -128. With "#", a zero gets no 0x prefix, and at precision 0 the octal form still
// prints "0" while the hexadecimal form prints nothing. For text, width and precision count output
// bytes, so the two-byte letter under "%3S" gets one space, and "%3.2S" first drops the letter
// that does not fit and then pads the "a" that is left.
const NarrowRow kNarrowRows[] = {
    NROW("abc", "abc"),
    NROW("", ""),
    NROW("100%", "100%%"),
    NROW("%%", "%%%%"),
    // integers and their sizes
    NROW("42", "%d", 42),
    NROW("-42", "%i", -42),
    NROW("-2147483648", "%d", INT32_MIN),
    NROW("2147483647", "%d", INT32_MAX),
    NROW("4294967295", "%u", -1),
    NROW("ffffffff", "%x", -1),
    NROW("FFFFFFFF", "%lX", -1),  // l is 32-bit in this dialect
    NROW("-1", "%ld", -1),
    NROW("-2147483648", "%ld", INT32_MIN),
    NROW("4294967295", "%lu", 0xFFFFFFFFu),
    NROW("-1", "%I32d", -1),
    NROW("18446744073709551615", "%llu", ULLONG_MAX),
    NROW("-9223372036854775808", "%lld", LLONG_MIN),
    NROW("-9223372036854775808", "%I64d", LLONG_MIN),
    NROW("9223372036854775807", "%I64i", LLONG_MAX),
    NROW("123456789abcdef0", "%I64x", 0x123456789ABCDEF0ull),
    NROW("8000000000000000", "%Lx", 1ull << 63),
    NROW("ffffffffffffffff", "%Ix", static_cast<size_t>(-1)),
    NROW("ffffffffffffffff", "%zx", SIZE_MAX),
    NROW("-5", "%td", static_cast<ptrdiff_t>(-5)),
    NROW("-5", "%jd", static_cast<intmax_t>(-5)),
    NROW("4294967296", "%I64u", 1ull << 32),
    NROW("-1", "%hd", 0xFFFF),
    NROW("65535", "%hu", -1),
    NROW("4464", "%hd", 70000),
    NROW("-128", "%hhd", 0x80),
    NROW("ff", "%hhx", 0x1FF),
    NROW("777", "%o", 0777),
    NROW("1777777777777777777777", "%llo", ULLONG_MAX),
    // alternate forms
    NROW("0X800706BA", "%#X", 0x800706BAu),
    NROW("0x1f", "%#x", 31),
    NROW("0", "%#x", 0),
    NROW("0", "%#X", 0),
    NROW("0", "%#o", 0),
    NROW("017", "%#o", 15),
    NROW("00017", "%#.5o", 15),
    NROW("0", "%#.0o", 0),
    NROW("", "%#.0x", 0),
    NROW("0x001f", "%#06x", 31),
    NROW("  0x1f", "%#6x", 31),
    NROW("0x1f  |", "%-#6x|", 31),
    // signs, width, precision
    NROW("+5", "%+d", 5),
    NROW(" 5", "% d", 5),
    NROW("+5", "%+ d", 5),
    NROW("-5", "% d", -5),
    NROW("5", "%+u", 5),
    NROW("+0", "%+d", 0),
    NROW("   42", "%5d", 42),
    NROW("42   |", "%-5d|", 42),
    NROW("00042", "%05d", 42),
    NROW("-0042", "%05d", -42),
    NROW("+0042", "%+05d", 42),
    NROW("  042", "%05.3d", 42),  // a precision turns the '0' flag off
    NROW("42   ", "%-05d", 42),
    NROW("", "%.0d", 0),
    NROW("     ", "%5.0d", 0),
    NROW("00042", "%.5d", 42),
    NROW("-00042", "%.5d", -42),
    NROW("42", "%1d", 42),
    // '*' width and precision
    NROW("   42", "%*d", 5, 42),
    NROW("42   |", "%*d|", -5, 42),
    NROW("42   |", "%-*d|", -5, 42),
    NROW("00042", "%.*d", 5, 42),
    NROW("42", "%.*d", -3, 42),
    NROW("0", "%.*d", -1, 0),  // a negative precision is none, not 0
    NROW("abc", "%.*s", -1, "abc"),
    NROW("1.500000", "%.*f", -2, 1.5),
    NROW("  ab", "%*.*s", 4, 2, "abcdef"),
    NROW("x=   -7,y=0x00ff", "x=%*d,y=%#0*x", 5, -7, 6, 255),
    // pointers
    NROW("000000000000ABCD", "%p", kPtr),
    NROW("0000000000000000", "%p", nullptr),
    NROW("FFFFFFFFFFFFFFFF", "%p", reinterpret_cast<void*>(UINTPTR_MAX)),
    NROW("  000000000000ABCD", "%18p", kPtr),
    NROW("000000000000ABCD  |", "%-18p|", kPtr),
    // characters: %c and %hc a byte, %C %lc %wc a 16-bit unit
    NROW("A", "%c", 'A'),
    NROW("A", "%hc", 'A'),
    NROW("  A", "%3c", 'A'),
    NROW("A  |", "%-3c|", 'A'),
    NROW("\xC3\xA9", "%C", 0xE9),
    NROW("\xE2\x82\xAC", "%lc", 0x20AC),
    NROW("\xE2\x82\xAC", "%wc", u'\u20AC'),
    NROW("?", "%C", 0xD800),
    NROW(" \xC3\xA9", "%3C", 0xE9),  // width counts bytes
    // text: %s %hs 8-bit, %S %ls %ws 16-bit
    NROW("abc", "%s", "abc"),
    NROW("abc", "%hs", "abc"),
    NROW("h\xC3\xA9llo", "%S", u"h\u00E9llo"),
    NROW("\xF0\x9F\x98\x80", "%ls", u"\U0001F600"),
    NROW("wide", "%ws", u"wide"),
    NROW("a?b", "%S", u"a\xD800" u"b"),
    NROW("(null)", "%s", kNullNarrow),
    NROW("(null)", "%S", kNullWide),
    NROW("(nu", "%.3s", kNullNarrow),
    NROW("ab", "%.2s", "abcdef"),
    NROW("", "%.0s", "abc"),
    NROW("  abc", "%5s", "abc"),
    NROW("abc  |", "%-5s|", "abc"),
    NROW(" \xC3\xA9", "%3S", u"\u00E9"),
    NROW("\xC3\xA9 |", "%-3S|", u"\u00E9"),
    NROW("a", "%.2S", u"a\u00E9"),         // precision in bytes, never half a character
    NROW("a\xC3\xA9", "%.3S", u"a\u00E9"),
    NROW("", "%.3S", u"\U0001F600"),
    NROW("  a", "%3.2S", u"a\u00E9"),
    // doubles
    NROW("3.140000", "%f", 3.14),
    NROW("3.14", "%.2f", 3.14159),
    NROW("3.14", "%.2lf", 3.14159),
    NROW("3.14", "%.2Lf", 3.14159),  // L is ignored: long double is double in this dialect
    NROW("  3.1", "%5.1f", 3.14),
    NROW("003.1", "%05.1f", 3.14),
    NROW("-03.1", "%05.1f", -3.14),
    NROW("+3.1", "%+.1f", 3.14),
    NROW("3.", "%#.0f", 3.0),
    NROW("-0.000000", "%f", -0.0),
    NROW("1.500000e+00", "%e", 1.5),
    NROW("1.5E+10", "%.1E", 1.5e10),
    NROW("1e-05", "%g", 1e-5),
    NROW("100000", "%g", 1e5),
    NROW("1e+06", "%g", 1e6),
    NROW("1.00000", "%#g", 1.0),
    NROW("100.", "%#.3g", 100.0),
    NROW("0.000100000", "%#g", 0.0001),
    // '#' keeps all P digits even when rounding reaches the next power of ten (checked with
    // Python's % formatting; glibc's printf drops the zeros here).
    NROW("1.00000e+06", "%#g", 999999.5),
    NROW("1.00e+03", "%#.3g", 999.5),
    NROW("1.0e+02", "%#.2g", 99.5),
    NROW("1.e+01", "%#.1g", 9.5),
    NROW("1E+20", "%G", 1e20),
    NROW("0x1.8p+0", "%a", 1.5),
    NROW("0X1.8P+0", "%A", 1.5),
    NROW("0x01.8p+0", "%09a", 1.5),
    NROW("inf", "%f", INFINITY),
    NROW("-inf", "%e", -INFINITY),
    NROW("INF", "%F", INFINITY),
    NROW("nan", "%g", NAN),
    NROW("NAN", "%E", NAN),
    NROW("  inf", "%05f", INFINITY),
    NROW("+inf", "%+f", INFINITY),
    // mixed
    NROW("id=7 name=ab hr=0x80004005 t=1.5", "id=%u name=%s hr=%#x t=%.1f", 7, "ab", 0x80004005u, 1.5),
};

// The letters change sides in a wide format: %s and %c take 16-bit arguments here, %S and %C take
// 8-bit ones. Broken UTF-8 becomes U+FFFD, one for the lone byte 80 and one for the unfinished
// pair E2 82. Precision counts 16-bit units of output: "a" and an emoji need 1 + 2 units, so
// "%.2S" keeps only the "a".
const WideRow kWideRows[] = {
    WROW(u"abc", u"abc"),
    WROW(u"", u""),
    WROW(u"100%", u"100%%"),
    // text: %s %ls %ws 16-bit, %S %hs 8-bit
    WROW(u"wide", u"%s", u"wide"),
    WROW(u"wide", u"%ls", u"wide"),
    WROW(u"wide", u"%ws", u"wide"),
    WROW(u"h\u00E9llo", u"%S", "h\xC3\xA9llo"),
    WROW(u"h\u00E9llo", u"%hs", "h\xC3\xA9llo"),
    WROW(u"\U0001F600", u"%S", "\xF0\x9F\x98\x80"),
    WROW(u"a\uFFFDb", u"%S", "a\x80" "b"),
    WROW(u"\uFFFD", u"%S", "\xE2\x82"),
    WROW(u"(null)", u"%s", kNullWide),
    WROW(u"(null)", u"%S", kNullNarrow),
    WROW(u"(nu", u"%.3S", kNullNarrow),
    WROW(u"  \u00E9", u"%3S", "\xC3\xA9"),  // width counts units
    WROW(u"\u00E9  |", u"%-3S|", "\xC3\xA9"),
    WROW(u"a", u"%.2S", "a\xF0\x9F\x98\x80"),  // a pair is never split
    WROW(u"a\U0001F600", u"%.3S", "a\xF0\x9F\x98\x80"),
    WROW(u"ab", u"%.2s", u"abcdef"),
    WROW(u"   ab", u"%5.2s", u"abcdef"),
    // characters: %c %lc %wc a 16-bit unit, %C %hc a byte
    WROW(u"x", u"%c", u'x'),
    WROW(u"\u20AC", u"%c", 0x20AC),
    WROW(u"\u20AC", u"%lc", 0x20AC),
    WROW(u"\u20AC", u"%wc", 0x20AC),
    WROW(u"A", u"%C", 'A'),
    WROW(u"A", u"%hc", 'A'),
    WROW(u"\uFFFD", u"%C", 0xE9),  // a lone byte above 0x7F is no ANSI character
    WROW(u"  x", u"%3c", u'x'),
    // numbers
    WROW(u"-2147483648", u"%d", INT32_MIN),
    WROW(u"0X800706BA", u"%#X", 0x800706BAu),
    WROW(u"ffffffff", u"%lx", -1),
    WROW(u"18446744073709551615", u"%I64u", ULLONG_MAX),
    WROW(u"-9223372036854775808", u"%lld", LLONG_MIN),
    WROW(u"000000000000ABCD", u"%p", kPtr),
    WROW(u"  42", u"%*d", 4, 42),
    WROW(u"-0042", u"%05d", -42),
    WROW(u"3.14", u"%.2f", 3.14159),
    WROW(u"1.5E+10", u"%.1E", 1.5e10),
    WROW(u"0X1.8P+0", u"%A", 1.5),
    WROW(u"-inf", u"%f", -INFINITY),
    WROW(u"\u00E9t\u00E9 42", u"\u00E9t\u00E9 %d", 42),
};

// Character boundaries of valid UTF-8: a cut may only fall on one of these.
size_t lastBoundaryAtOrBefore(const std::string& s, size_t n) {
  while (n > 0 && n < s.size() && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
  // Continuation bytes have 10 as their top bits, which the mask tests. For the bytes 61 C3 A9 and
  // n = 2, the byte at 2 is a continuation, so the result is 1. The end of the string is a
  // boundary in itself and is not looked up.
  return n;
}

TEST(ZTFormatNarrow, DialectTable) {
  for (const auto& row : kNarrowRows) {
    SCOPED_TRACE(row.what);
    char out[128];
    // Filling with a value other than zero means that a zero behind the text was written by the
    // formatter and was not there by chance.
    std::memset(out, 0x55, sizeof(out));
    // -2 is neither a length nor the -1 that marks an invalid format, so a length that was not set
    // is noticed.
    int64_t length = -2;
    const ZTFormatOutcome r = row.run(out, sizeof(out), &length);
    EXPECT_EQ(r.status, ZTFormatStatus::eOk);
    // The string is built from the reported length, so a wrong length fails here even if the
    // characters are right.
    EXPECT_EQ(std::string(out, r.length), row.expected);
    EXPECT_EQ(out[r.length], 0);
    EXPECT_EQ(length, static_cast<int64_t>(row.expected.size()));
  }
}

TEST(ZTFormatWide, DialectTable) {
  for (const auto& row : kWideRows) {
    SCOPED_TRACE(row.what);
    char16_t out[128];
    // Filled unit by unit, since memset would work on bytes and give 0x5555.
    std::fill(std::begin(out), std::end(out), u'\x55');
    int64_t length = -2;
    // The size is a count of 16-bit units, so sizeof would claim twice the room there is.
    const ZTFormatOutcome r = row.run(out, 128, &length);
    EXPECT_EQ(r.status, ZTFormatStatus::eOk);
    EXPECT_EQ(show(Units(out, r.length)), show(row.expected));
    EXPECT_EQ(out[r.length], 0);
    EXPECT_EQ(length, static_cast<int64_t>(row.expected.size()));
  }
}

// Every row at every buffer size: the output is the longest prefix that fits (in narrow output,
// the longest that ends on a character boundary), and nothing past the buffer is touched.
TEST(ZTFormatNarrow, TruncatesEveryRowAtEverySize) {
  for (const auto& row : kNarrowRows) {
    SCOPED_TRACE(row.what);
    const size_t full = row.expected.size();
    // full + 1 is the first size that holds the text and its terminator, so the loop covers all
    // cuts and ends with one complete output.
    for (uint32_t size = 0; size <= full + 1; ++size) {
      SCOPED_TRACE("size " + std::to_string(size));
      // Eight extra characters behind the size given to the formatter keep their fill value unless
      // something writes past the end.
      std::vector<char> out(size + 8, '\x55');
      int64_t length;
      const ZTFormatOutcome r = row.run(out.data(), size, &length);
      const bool fits = size > full;
      // An empty text loses nothing at size 0, so that case is eOk and not a truncation.
      ASSERT_EQ(r.status, fits || full == 0 ? ZTFormatStatus::eOk : ZTFormatStatus::eTruncated);
      ASSERT_EQ(r.needed, full) << "a cut output still tells the whole length";
      // One place is kept for the terminator, hence size - 1. A row whose whole text is one
      // two-byte letter gives an empty output at size 2: a single byte would fit, but it would be
      // half a character.
      const size_t want = size == 0 ? 0 : fits ? full : lastBoundaryAtOrBefore(row.expected, size - 1);
      ASSERT_EQ(r.length, want);
      ASSERT_EQ(std::string(out.data(), want), row.expected.substr(0, want));
      if (size > 0) {
        ASSERT_EQ(out[want], 0);
      }
      for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], '\x55') << i;
    }
  }
}

TEST(ZTFormatWide, TruncatesEveryRowAtEverySize) {
  for (const auto& row : kWideRows) {
    SCOPED_TRACE(row.what);
    const size_t full = row.expected.size();
    for (uint32_t size = 0; size <= full + 1; ++size) {
      SCOPED_TRACE("size " + std::to_string(size));
      std::vector<char16_t> out(size + 8, u'\x55');
      int64_t length;
      const ZTFormatOutcome r = row.run(out.data(), size, &length);
      const bool fits = size > full;
      ASSERT_EQ(r.status, fits || full == 0 ? ZTFormatStatus::eOk : ZTFormatStatus::eTruncated);
      ASSERT_EQ(r.needed, full) << "a cut output still tells the whole length";
      // Wide output is cut at exactly size - 1 units. Unlike a precision, the end of the buffer
      // may separate a surrogate pair: an emoji at size 2 leaves its first half.
      const size_t want = size == 0 ? 0 : fits ? full : size - 1;
      ASSERT_EQ(r.length, want);
      ASSERT_EQ(Units(out.data(), want), row.expected.substr(0, want));
      if (size > 0) {
        ASSERT_EQ(out[want], 0);
      }
      for (size_t i = size; i < out.size(); ++i) ASSERT_EQ(out[i], u'\x55') << i;
    }
  }
}

// One cut of a fixed text: the buffer size, what must be left in the buffer, and the status.
struct Cut {
  uint32_t size;
  const char* text;
  ZTFormatStatus status;
};

// Cuts that fall inside a converted character (and inside UTF-8 from the format itself).
TEST(ZTFormatNarrow, NeverEndsInsideAUtf8Sequence) {
  // The text takes 1 + 3 + 1 = 5 bytes and needs a buffer of 6. At sizes 3 and 4 there is room for
  // one or two bytes of the euro sign, and they stay unused; at size 5 the sign fits whole and
  // only the "b" is lost.
  const Cut euroCuts[] = {
      {1, "", ZTFormatStatus::eTruncated},
      {2, "a", ZTFormatStatus::eTruncated},
      {3, "a", ZTFormatStatus::eTruncated},
      {4, "a", ZTFormatStatus::eTruncated},
      {5, "a\xE2\x82\xAC", ZTFormatStatus::eTruncated},
      {6, "a\xE2\x82\xAC" "b", ZTFormatStatus::eOk},
  };
  for (const auto& c : euroCuts) {
    SCOPED_TRACE(c.size);
    char out[8];
    const ZTFormatOutcome r = ztFormat(out, c.size, "%S", u"a\u20AC" u"b");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(std::string(out), c.text);
    EXPECT_EQ(r.length, std::strlen(c.text));
  }
  char out[8];
  // The emoji takes four bytes, so 4 is one too small once the terminator is counted, and 5 is
  // just enough.
  EXPECT_EQ(ztFormat(out, 4, "%S", u"\U0001F600").length, 0u);
  EXPECT_EQ(ztFormat(out, 5, "%S", u"\U0001F600").length, 4u);
  // The two-byte letter is part of the format here and not an argument; literal text obeys the
  // same rule.
  EXPECT_EQ(ztFormat(out, 3, "x\xC3\xA9").length, 1u);
  EXPECT_EQ(ztFormat(out, 3, "%C", 0x20AC).length, 0u);
  // Text that is not UTF-8 is passed through and cut where the buffer ends.
  EXPECT_EQ(ztFormat(out, 3, "%s", "\x80\x80\x80").length, 2u);
}

TEST(ZTFormat, SizeZeroOrNoBufferWritesNothing) {
  char narrow[2] = {'\x55', '\x55'};
  char16_t wide[2] = {u'\x55', u'\x55'};
  // With size 0 there is not even room for a terminator, so the status alone tells whether text
  // was lost. The fill values checked below prove that nothing was stored.
  EXPECT_EQ(ztFormat(narrow, 0, "x%d", 1).status, ZTFormatStatus::eTruncated);
  EXPECT_EQ(ztFormat(narrow, 0, "").status, ZTFormatStatus::eOk);
  EXPECT_EQ(ztFormat(narrow, 0, "%s", "").status, ZTFormatStatus::eOk);
  EXPECT_EQ(ztFormat(wide, 0, u"x").status, ZTFormatStatus::eTruncated);
  EXPECT_EQ(ztFormat(wide, 0, u"").status, ZTFormatStatus::eOk);
  EXPECT_EQ(narrow[0], '\x55');
  EXPECT_EQ(wide[0], u'\x55');
  // A null buffer counts as having no room, whatever size is passed with it.
  const ZTFormatOutcome r = ztFormat(static_cast<char*>(nullptr), 10, "x");
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.status, ZTFormatStatus::eTruncated);
}

// Width and precision far beyond the buffer are counted, not produced.
TEST(ZTFormat, HugeWidthAndPrecisionAreCountedCheaply) {
  char out[16];
  const ZTFormatOutcome r = ztFormat(out, sizeof(out), "%2000000000d", 7);
  EXPECT_EQ(r.status, ZTFormatStatus::eTruncated);
  // The padding comes before the digit, so the 15 places ahead of the terminator are all spaces
  // and the 7 lies far beyond the cut.
  EXPECT_EQ(std::string(out), std::string(15, ' '));
  EXPECT_EQ(ztFormatLength("%2000000000d", 7), 2000000000);
  EXPECT_EQ(ztFormatLength("%.2000000000d", 7), 2000000000);
  // A negative "*" width means left alignment in a field of its absolute value: 2000000000 places
  // for "ab", and one more for the bar.
  EXPECT_EQ(ztFormatLength("%-*s|", -2000000000, "ab"), 2000000001);
  // The absolute value of INT_MIN does not fit in an int, so the width must be widened before it
  // is negated.
  EXPECT_EQ(ztFormatLength(u"%*c", INT_MIN, u'x'), 2147483648LL);
  // "1", the point and 2000000000 digits.
  EXPECT_EQ(ztFormatLength("%.2000000000f", 1.0), 2000000002);
  char16_t wide[8];
  // The 5 is the last of a million digits, so the seven units that fit are all leading zeros.
  EXPECT_EQ(ztFormat(wide, 8, u"%.1000000d", 5).length, 7u);
  EXPECT_EQ(Units(wide), u"0000000");
}

// Text without a terminator, flush against an inaccessible page: with a precision the formatter
// may read only as far as the precision needs.
class GuardPage {
 public:
  // Takes two pages in a row and closes the second one, so that a read past the end of the first
  // faults at once and does not quietly return stray bytes.
  GuardPage() : page_(pal::pageSize()) {
    void* m = pal::allocatePages(2 * page_);
    EXPECT_NE(m, nullptr);
    base_ = static_cast<char*>(m);
    pal::protectPages(base_ + page_, page_, false);
  }
  ~GuardPage() { pal::freePages(base_, 2 * page_); }
  // A copy would free the same pages a second time.
  GuardPage(const GuardPage&) = delete;
  GuardPage& operator=(const GuardPage&) = delete;

  // Puts the n units so that the last one ends exactly at the closed page, and returns their
  // start. A later call writes over the same end of the page, so only the text placed last may be
  // used.
  template <class C>
  const C* place(const C* units, size_t n) {
    C* p = reinterpret_cast<C*>(base_ + page_) - n;
    std::memcpy(p, units, n * sizeof(C));
    return p;
  }

 private:
  size_t page_;
  // Start of both pages, which the destructor needs to free them together.
  char* base_ = nullptr;
};

TEST(ZTFormat, PrecisionBoundsTheReadOfUnterminatedText) {
  GuardPage g;
  char narrow[16];
  char16_t wide[16];
  EXPECT_EQ(std::string(narrow, ztFormat(narrow, 16, "%.3s", g.place("abc", 3)).length), "abc");
  EXPECT_EQ(Units(wide, ztFormat(wide, 16, u"%.3s", g.place(u"abc", 3)).length), u"abc");
  // Padding on the left needs the text's length before the text is written, and that measuring
  // must stop at the precision as well.
  EXPECT_EQ(std::string(narrow, ztFormat(narrow, 16, "%5.3s|", g.place("abc", 3)).length), "  abc|");
  // Three units become 1 + 1 + 2 = 4 bytes, which uses up the precision exactly at the end of the
  // page. Looking at a fourth unit to see whether it fits would fault.
  EXPECT_EQ(std::string(narrow, ztFormat(narrow, 16, "%.4S", g.place(u"ab\u00E9", 3)).length), "ab\xC3\xA9");
  // Here the four bytes become three units, and the width of 4 adds one space in front.
  EXPECT_EQ(Units(wide, ztFormat(wide, 16, u"%4.3S", g.place("ab\xC3\xA9", 4)).length), u" ab\u00E9");
}

struct Invalid {
  const char* format;
};

// The rows cover directives that end too early, unknown letters, sizes that do not suit their
// conversion such as "%hf" or "%llc", sizes like "%I6d" that are not complete, and %n in several
// sizes. 2147483648 is one more than an int can hold, so it is refused as width and as precision.
// In some rows valid text or a valid directive comes before the bad one.
const Invalid kInvalid[] = {
    {"%"},       {"abc%"},   {"%5"},     {"%-"},    {"%.3"},    {"%l"},     {"%ll"},   {"%I"},
    {"%I6d"},    {"%I3d"},   {"%k"},     {"%Z"},    {"%n"},     {"%hn"},    {"%lln"},  {"ab%5%"},
    {"%-%"},     {"%l%"},    {"%hf"},    {"%llf"},  {"%I64f"},  {"%llc"},   {"%Ls"},   {"%I64s"},
    {"%hhs"},    {"%lp"},    {"%wd"},    {"%wx"},   {"%*5d"},   {"%5.3.2d"}, {"%2147483648d"},
    {"%.2147483648d"},       {"%99999999999999999999d"}, {"ok %d then %y"}, {"%\xE4"}, {"%v"},
};

TEST(ZTFormat, InvalidDirectivesLeaveAnEmptyText) {
  for (const auto& c : kInvalid) {
    SCOPED_TRACE(c.format);
    int target = 1234;
    char narrow[32];
    std::memset(narrow, 'x', sizeof(narrow));
    // The address comes first, so that %n would have a place to write to if it were carried out;
    // the check of target further down would then fail.
    const ZTFormatOutcome r = ztFormat(narrow, sizeof(narrow), c.format, &target, 5, 6, 7);
    EXPECT_EQ(r.status, ZTFormatStatus::eInvalid);
    EXPECT_EQ(r.length, 0u);
    // Text in front of the bad directive is dropped too: "abc%" leaves an empty string and not
    // "abc".
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(ztFormatLength(c.format, &target, 5, 6, 7), -1);

    // The same in wide output.
    Units wideFormat;
    // Widened by way of uint8_t, so that the byte E4 becomes U+00E4. Where char is signed, a
    // direct cast would extend the sign and give FFE4.
    for (const char* p = c.format; *p != 0; ++p)
      wideFormat += static_cast<char16_t>(static_cast<uint8_t>(*p));
    char16_t wide[32];
    std::fill(std::begin(wide), std::end(wide), u'x');
    const ZTFormatOutcome w = ztFormat(wide, 32, wideFormat.c_str(), &target, 5, 6, 7);
    EXPECT_EQ(w.status, ZTFormatStatus::eInvalid);
    EXPECT_EQ(w.length, 0u);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(ztFormatLength(wideFormat.c_str(), &target, 5, 6, 7), -1);
    EXPECT_EQ(target, 1234);  // %n wrote nothing

    // Invalid wins over truncation, even without room.
    EXPECT_EQ(ztFormat(narrow, 0, c.format, &target, 5, 6, 7).status, ZTFormatStatus::eInvalid);
  }
}

TEST(ZTFormat, NonAsciiConversionCharacterIsInvalid) {
  // U+0164 must not be taken for 'd' (0x64) by narrowing the unit.
  char16_t wide[16];
  EXPECT_EQ(ztFormat(wide, 16, u"%\u0164", 5).status, ZTFormatStatus::eInvalid);
  // The same trap for 's': the low byte of U+0173 is 0x73. Taken as %s, it would read the 8-bit
  // "x" as 16-bit text.
  EXPECT_EQ(ztFormat(wide, 16, u"%\u0173", "x").status, ZTFormatStatus::eInvalid);
}

// A missing format is reported like a bad directive, and the buffer still ends up as a terminated
// empty string.
TEST(ZTFormat, NullFormatIsInvalid) {
  char narrow[4] = {'x', 'x', 'x', 'x'};
  char16_t wide[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(ztFormat(narrow, 4, static_cast<const char*>(nullptr)).status, ZTFormatStatus::eInvalid);
  EXPECT_EQ(narrow[0], 0);
  EXPECT_EQ(ztFormat(wide, 4, static_cast<const char16_t*>(nullptr)).status, ZTFormatStatus::eInvalid);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(ztFormatLength(static_cast<const char*>(nullptr)), -1);
}

// The way callers use the va_list forms: measure, then format, each with its own copy.
ZTFormatOutcome measureThenFormat(std::vector<char>& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up the list it is given, and a va_list cannot be reused after another function
  // has read from it. The copy is spent on the length so that args is still at the first argument
  // for the real formatting.
  va_copy(copy, args);
  const int64_t n = ztVFormatLength(format, copy);
  va_end(copy);
  // One place more than the measured length, for the terminator, which the length does not
  // include.
  out.assign(static_cast<size_t>(n) + 1, '\x55');
  const ZTFormatOutcome r = ztVFormat(out.data(), static_cast<uint32_t>(out.size()), format, args);
  va_end(args);
  return r;
}

TEST(ZTFormat, LengthFormSizesTheBufferExactly) {
  std::vector<char> out;
  const ZTFormatOutcome r =
      measureThenFormat(out, "%s=%08.3f [%S] %I64d", "key", -2.5, u"\u00E9\U0001F600", LLONG_MIN);
  EXPECT_EQ(r.status, ZTFormatStatus::eOk);
  // "%08.3f" of -2.5 puts the zeros between the sign and the digits: eight places hold "-002.500".
  // The two characters in brackets take two and four bytes, which the measured length must count
  // as bytes.
  const std::string expected = "key=-002.500 [\xC3\xA9\xF0\x9F\x98\x80] -9223372036854775808";
  EXPECT_EQ(std::string(out.data()), expected);
  EXPECT_EQ(out.size(), expected.size() + 1);
}

// Significant digits of a %#g result (mantissa digits less leading zeros; all of them for 0).
int significantDigits(const char* s) {
  // "0.000100000" has four leading zeros, which are skipped, and then six digits that count. Sign,
  // point and padding spaces are passed over, and the exponent ends the scan.
  int n = 0;
  int zeros = 0;
  bool leading = true;
  for (; *s != 0 && *s != 'e' && *s != 'E'; ++s) {
    if (*s < '0' || *s > '9') continue;
    if (leading && *s == '0') {
      ++zeros;
      continue;
    }
    leading = false;
    ++n;
  }
  // A zero has no digit other than 0, so its zeros are the significant ones: "0.00000" gives 6.
  return n == 0 ? zeros : n;
}

// glibc agrees with this dialect on doubles (inf and nan included, as documented), so its
// snprintf is the reference for a grid of values, flags, widths and precisions. One known glibc
// fault is allowed for: %#g rounding up to a power of ten loses its trailing zeros there, so
// there the result must be the same number with exactly P significant digits.
TEST(ZTFormat, DoublesMatchTheCLibraryInTheCLocale) {
  // The values include ties such as 0.5 and 2.5, numbers like 999999.5 that round up to a power of
  // ten, both signs of zero, the largest and smallest doubles, and the values that are not finite.
  const double values[] = {
      0.0,    -0.0,  1.0,   1.5,     0.1,    1.0 / 3, -2.0 / 3, 123456.789, 9.5,    0.5,
      2.5,    99999.5, 999999.5, 1e15, 123e-7, 1e-300, 5e-324,  1e100,      -1e-5,  1e21,
      0.0001, 0.00001, 7e22, 1.7976931348623157e308, 2.2250738585072014e-308,
      INFINITY, -INFINITY, NAN, -NAN};
  const char* const flags[] = {"", "+", " ", "#", "0", "-", "#0", "+0", "-#", " 0"};
  const char* const widths[] = {"", "1", "12", "30"};
  const char* const precisions[] = {"", ".0", ".1", ".3", ".6", ".17", ".40"};
  const char convs[] = {'e', 'E', 'f', 'F', 'g', 'G'};
  int checked = 0;
  int tolerated = 0;
  for (double v : values) {
    for (const char* f : flags) {
      for (const char* w : widths) {
        for (const char* p : precisions) {
          for (char c : convs) {
            char pattern[32];
            // The pattern is put together from the four parts; "#0", "12", ".3" and 'g' give
            // "%#012.3g". Both formatters then receive the same pattern.
            std::snprintf(pattern, sizeof(pattern), "%%%s%s%s%c", f, w, p, c);
            char want[512];
            std::snprintf(want, sizeof(want), pattern, v);
            // The longest output is the largest double with 40 decimals, 309 + 1 + 40 characters
            // and perhaps a sign, so 512 leaves room to spare.
            char got[512];
            const ZTFormatOutcome r = ztFormat(got, sizeof(got), pattern, v);
            ASSERT_EQ(r.status, ZTFormatStatus::eOk) << pattern << " " << want;
            // The allowance for a different text is limited to this case; elsewhere the two
            // outputs must match character by character.
            const bool altG = std::strchr(f, '#') != nullptr && (c == 'g' || c == 'G') && std::isfinite(v);
            if (altG && std::strcmp(got, want) != 0) {
              // Without a precision, %g uses 6 digits, and a precision of 0 counts as 1. For ".3"
              // the number starts behind the point, hence p + 1.
              const int digits = *p == 0 ? 6 : std::max(1, std::atoi(p + 1));
              ASSERT_EQ(std::strtod(got, nullptr), std::strtod(want, nullptr)) << pattern << " " << got;
              ASSERT_EQ(significantDigits(got), digits) << pattern << " " << got;
              ++tolerated;
              continue;
            }
            ASSERT_STREQ(got, want) << pattern;
            ++checked;
          }
        }
      }
    }
  }
  // The grid has 29 * 10 * 4 * 7 * 6 = 48720 combinations. The lower limit shows that the
  // comparison really ran, and the upper one keeps the allowance from hiding a wider difference.
  EXPECT_GT(checked, 10000);
  EXPECT_LT(tolerated, 200);
}

TEST(ZTFormat, HexDoublesMatchTheCLibraryForNormalValues) {
  const double values[] = {1.0, 1.5, -0.75, 0.1, 1.0 / 3, 1e100, 1e-100, 255.0, 1.7976931348623157e308};
  // The precisions go from rounding away the whole fraction, past the 13 hexadecimal digits a
  // double has, to 20, where zeros must follow. The other patterns add signs, both alignments and
  // zero padding, which belongs between the 0x and the digits.
  const char* const patterns[] = {"%a",    "%A",  "%.0a", "%.1a", "%.3a",   "%.13a", "%.20a",
                                  "%#.0a", "%+a", "% a",  "%20a", "%-20a|", "%020a", "%#020.2A"};
  for (double v : values) {
    for (const char* pattern : patterns) {
      char want[128];
      std::snprintf(want, sizeof(want), pattern, v);
      char got[128];
      ztFormat(got, sizeof(got), pattern, v);
      EXPECT_STREQ(got, want) << pattern << " of " << v;
    }
  }
}

// Precisions past what a double can carry: the extra digits are zeros, placed where the
// C library places them.
TEST(ZTFormat, LongPrecisionDoublesMatchTheCLibrary) {
  // The smallest double, 5e-324, is exactly 2^-1074 and ends after 1074 decimal places, so even
  // "%.1100f" must add zeros of its own. In the e forms, the added zeros belong in front of the
  // exponent and not at the end of the text.
  const char* const patterns[] = {"%.1500f", "%.1200e", "%#.1500g", "%.1500g",
                                  "%.1100f", "%.1101f", "%.3000a",  "%.2000E"};
  const double values[] = {1.0, 1.0 / 3, 5e-324, 1.7976931348623157e308, -0.1};
  for (const char* pattern : patterns) {
    for (double v : values) {
      // With no buffer and size 0, snprintf only returns the length, from which both buffers are
      // sized exactly.
      const int need = std::snprintf(nullptr, 0, pattern, v);
      std::vector<char> want(static_cast<size_t>(need) + 1);
      std::snprintf(want.data(), want.size(), pattern, v);
      std::vector<char> got(static_cast<size_t>(need) + 1);
      const ZTFormatOutcome r = ztFormat(got.data(), static_cast<uint32_t>(got.size()), pattern, v);
      if (std::strchr(pattern, 'a') != nullptr && v == 5e-324) continue;  // subnormal hex forms differ
      EXPECT_EQ(r.status, ZTFormatStatus::eOk) << pattern;
      EXPECT_STREQ(got.data(), want.data()) << pattern << " of " << v;
      // The length form must count the added zeros too, without any buffer.
      EXPECT_EQ(ztFormatLength(pattern, v), need);
    }
  }
}

// Integers against the C library where the two dialects agree (no l, which is 32-bit here).
TEST(ZTFormat, IntegersMatchTheCLibraryWhereTheDialectsAgree) {
  const long long values[] = {
      0, 1, -1, 7, -7, 42, 255, 4096, INT32_MAX, INT32_MIN, 0x7FFFFFFFFFFFLL, LLONG_MAX, LLONG_MIN};
  const char* const flags[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", "- "};
  const char* const widths[] = {"", "1", "5", "25"};
  // A lone "." is a precision of 0, so the value 0 then prints no digits at all. ".22" is longer
  // than the decimal digits of any 64-bit value and forces leading zeros.
  const char* const precisions[] = {"", ".", ".0", ".1", ".4", ".22"};
  const char convs[] = {'d', 'i', 'u', 'x', 'X', 'o'};
  for (long long v : values) {
    for (const char* f : flags) {
      for (const char* w : widths) {
        for (const char* p : precisions) {
          for (char c : convs) {
            char pattern[32];
            // The ll size is used because it means 64 bits in both dialects. The unsigned
            // conversions get the same signed value, so -1 appears as the largest 64-bit number.
            std::snprintf(pattern, sizeof(pattern), "%%%s%s%sll%c", f, w, p, c);
            char want[64];
            std::snprintf(want, sizeof(want), pattern, v);
            char got[64];
            ztFormat(got, sizeof(got), pattern, v);
            ASSERT_STREQ(got, want) << pattern << " of " << v;
            // I64 is this dialect's other way to write the 64-bit size. The pattern goes only to
            // ztFormat, and the text snprintf made for ll stays the reference.
            std::snprintf(pattern, sizeof(pattern), "%%%s%s%sI64%c", f, w, p, c);
            ztFormat(got, sizeof(got), pattern, v);
            ASSERT_STREQ(got, want) << pattern << " of " << v;
          }
        }
      }
    }
  }
}

}  // namespace
