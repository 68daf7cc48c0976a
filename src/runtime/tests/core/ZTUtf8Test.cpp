/*
 * Exercises two families of conversion between UTF-16 units and bytes: a runtime form that codes
 * each unit on its own, so a surrogate pair takes six bytes, and an ANSI form that follows
 * standard UTF-8 and replaces malformed input. Tables of cases feed loops that ask for the needed
 * size, convert into a real buffer and compare the results as hex text. Sources can be laid
 * against a protected page to catch reads past the end, while output buffers are prefilled with
 * 0x55 to catch writes past the answer. Two seeded random tests then check that the size queries
 * and the cut conversions agree with the full conversion.
 */
#include "runtime/core/ZTUtf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pal/system/PalVirtualMemory.h"

namespace {

// As a source count this means "read up to the terminator". Passed as a buffer size to the
// runtime-form conversions, it asks for the needed size instead.
constexpr uint32_t kAll = 0xFFFFFFFFu;

using Bytes = std::vector<uint8_t>;
using Units = std::u16string;

// Results are compared as hex strings so that a failed expectation prints readable codes. Two
// digits, a space and the terminator fill the four-character buffer exactly.
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof(b), "%02X ", p[i]);
    s += b;
  }
  return s;
}
std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
// Walks the string by its length rather than to a zero, so embedded zero units show up as 0000 and
// take part in the comparison.
std::string hex(const Units& u) {
  std::string s;
  char b[8];
  for (char16_t c : u) {
    std::snprintf(b, sizeof(b), "%04X ", static_cast<unsigned>(c));
    s += b;
  }
  return s;
}

// Places bytes or units flush against an inaccessible page, so a read one past the end faults
// instead of passing silently.
class Guarded {
 public:
  // Allocates two adjacent pages and takes access away from the second. Data is then written
  // backwards from the boundary between them.
  Guarded() {
    page_ = pal::pageSize();
    void* m = pal::allocatePages(2 * page_);
    EXPECT_NE(m, nullptr);
    base_ = static_cast<uint8_t*>(m);
    pal::protectPages(base_ + page_, page_, false);
  }
  ~Guarded() { pal::freePages(base_, 2 * page_); }
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Copies the data so that its last byte sits just before the protected page: three bytes start
  // at page_ - 3. Each call writes up to the same boundary, so a pointer from an earlier call sees
  // its data overwritten by the next one. The data must fit in one page. Empty input yields the
  // boundary itself, where reading even one byte faults.
  const char* bytes(const Bytes& b) {
    uint8_t* p = base_ + page_ - b.size();
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
    return reinterpret_cast<const char*>(p);
  }
  // The bytes followed by their terminator, the terminator being the last readable byte.
  const char* text(Bytes b) {
    // The parameter is a copy, so the added zero does not end up in the caller's table row.
    b.push_back(0);
    return bytes(b);
  }
  // Same placement for 16-bit units, sharing the page with bytes(), so the two overwrite each
  // other. Without a terminator the last unit of the text is the last readable one, which suits
  // the counted calls; with it, the zero is.
  const char16_t* units(const Units& u, bool terminated) {
    const size_t n = u.size() + (terminated ? 1 : 0);
    auto* p = reinterpret_cast<char16_t*>(base_ + page_) - n;
    std::memcpy(p, u.data(), u.size() * sizeof(char16_t));
    if (terminated) p[u.size()] = 0;
    return p;
  }

 private:
  size_t page_ = 0;
  uint8_t* base_ = nullptr;
};

Bytes toBytes(const char* p, size_t n) {
  return Bytes(reinterpret_cast<const uint8_t*>(p), reinterpret_cast<const uint8_t*>(p) + n);
}

// ---- The runtime's UTF-8 form ----

struct RoundTrip {
  // The ANSI encoder table reuses this type. There the bytes are just the expected output and need
  // not decode back to these units: a lone D800 gives 3F.
  Units units;
  Bytes bytes;
};

// Each unit is coded on its own, surrogates included.
const RoundTrip kRoundTrips[] = {
    {u"", {}},
    {u"A", {0x41}},
    {u"\u007F", {0x7F}},
    {u"\u0080", {0xC2, 0x80}},
    {u"\u00E9", {0xC3, 0xA9}},
    {u"\u07FF", {0xDF, 0xBF}},
    {u"\u0800", {0xE0, 0xA0, 0x80}},
    {u"\u20AC", {0xE2, 0x82, 0xAC}},
    {u"\uFFFF", {0xEF, 0xBF, 0xBF}},
    {Units{char16_t(0xD83D), char16_t(0xDE00)}, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}},
    {Units{char16_t(0xDC00)}, {0xED, 0xB0, 0x80}},
    {Units{u'a', char16_t(0xD800), u'b'}, {0x61, 0xED, 0xA0, 0x80, 0x62}},
    {u"a\u00E9\u20AC", {0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
};

// Sizes, encoding and decoding are checked against the same row, first with a terminator and then
// by count alone.
TEST(ZTUtf8RuntimeForm, EncodesEachUnitAndDecodesItBack) {
  Guarded g;
  for (const auto& c : kRoundTrips) {
    SCOPED_TRACE(hex(c.units));
    const auto n = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(ztUtf8Length(c.units.c_str(), false), n);
    EXPECT_EQ(ztUtf8Length(c.units.c_str(), true), n + 1);

    std::vector<char> out(n + 4, '\x55');
    // The size given is exactly what is needed, terminator included. The buffer is larger, so the
    // byte after the terminator can be checked for an overrun.
    EXPECT_EQ(ztWideToUtf8(out.data(), c.units.c_str(), n + 1, true), n + 1);
    EXPECT_EQ(hex(toBytes(out.data(), n)), hex(c.bytes));
    EXPECT_EQ(out[n], 0);
    EXPECT_EQ(out[n + 1], '\x55');

    const char* text = g.text(c.bytes);
    const auto units = static_cast<uint32_t>(c.units.size());
    EXPECT_EQ(ztUtf8CharCount(text, kAll, false), units);
    EXPECT_EQ(ztUtf8CharCount(text, kAll, true), units + 1);
    std::vector<char16_t> back(units + 4, u'\x55');
    EXPECT_EQ(ztUtf8ToWide(back.data(), text, units + 1, true), units + 1);
    // Built without a length, so this also depends on the conversion having written its
    // terminator.
    EXPECT_EQ(hex(Units(back.data())), hex(c.units));

    const char* counted = g.bytes(c.bytes);
    std::fill(back.begin(), back.end(), u'\x55');
    // The source has no terminator here, so the count alone must stop the reading. In the empty
    // row the size is 0, which makes the call a size query; its answer is 0 as well and the buffer
    // stays untouched.
    EXPECT_EQ(ztUtf8ToWideN(back.data(), counted, n, units, false), units);
    EXPECT_EQ(hex(Units(back.data(), units)), hex(c.units));
    EXPECT_EQ(back[units], u'\x55');
  }
}

// One input for the decoder with the units it must yield. The label appears in the failure trace,
// since the bytes alone do not tell why a row exists.
struct Decode {
  const char* what;
  Bytes bytes;
  bool counted;  // false: the bytes are followed by a terminator
  Units units;
};

// The runtime form is lenient about two- and three-byte sequences: it masks the continuation bytes
// without checking them. C3 41 gives (3 << 6) | 1 = 00C1, and E2 41 41 gives (2 << 12) | (1 << 6)
// | 1 = 2041. Sequences of four to six bytes, and sequences cut short, become a single '?'. A
// sequence that decodes to zero, such as C0 80, ends the text just as a zero byte does.
const Decode kDecodes[] = {
    {"four-byte sequence", {0xF0, 0x9F, 0x98, 0x80}, false, u"?"},
    {"four-byte sequence then text", {0xF0, 0x9F, 0x98, 0x80, 0x41}, false, u"?A"},
    {"five-byte sequence", {0xF8, 0x88, 0x80, 0x80, 0x80, 0x42}, false, u"?B"},
    {"six-byte sequence", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80, 0x43}, false, u"?C"},
    {"six-byte sequence from FF", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80}, false, u"?"},
    {"stray continuation A9", {0xA9}, false, u"\u00A9"},
    {"stray continuation 80 then text", {0x80, 0x41}, false, u"\u0080A"},
    {"continuation bits unchecked (2)", {0xC3, 0x41}, false, u"\u00C1"},
    {"continuation bits unchecked (3)", {0xE2, 0x41, 0x41}, false, u"\u2041"},
    {"overlong zero ends the text", {0xC0, 0x80, 0x41}, false, u""},
    {"overlong slash", {0xE0, 0x80, 0xAF}, false, u"/"},
    {"two-byte cut by zero", {0x61, 0xC3}, false, u"a?"},
    {"three-byte cut by zero", {0x61, 0xE2, 0x82}, false, u"a?"},
    {"four-byte cut by zero", {0xF0, 0x9F, 0x98}, false, u"?"},
    {"six-byte cut by zero", {0xFC, 0x84, 0x80, 0x80}, false, u"?"},
    {"two-byte cut at end", {0x61, 0xC3}, true, u"a?"},
    {"three-byte cut at end", {0xE2, 0x82}, true, u"?"},
    {"five-byte cut at end", {0x41, 0xF8, 0x80, 0x80, 0x80}, true, u"A?"},
    {"whole counted data", {0xE2, 0x82, 0xAC, 0x41}, true, u"\u20ACA"},
    {"zero byte ends counted data", {0x41, 0x00, 0x42}, true, u"A"},
    {"nothing counted", {}, true, u""},
};

TEST(ZTUtf8RuntimeForm, DecodesForeignMalformedAndCutInputWithoutReadingPastIt) {
  Guarded g;
  for (const auto& c : kDecodes) {
    SCOPED_TRACE(c.what);
    const char* data = c.counted ? g.bytes(c.bytes) : g.text(c.bytes);
    // Terminated rows pass no real length, so the decoder has to find the end itself, even when
    // the zero falls inside a sequence.
    const uint32_t count = c.counted ? static_cast<uint32_t>(c.bytes.size()) : kAll;
    const auto units = static_cast<uint32_t>(c.units.size());
    EXPECT_EQ(ztUtf8CharCount(data, count, false), units);
    EXPECT_EQ(ztUtf8CharCount(data, count, true), units + 1);
    // The query through the converter has to agree with the separate counting function, because
    // callers may size a buffer with either.
    EXPECT_EQ(ztUtf8ToWideN(nullptr, data, count, 0, true), units + 1);

    // With room to spare, it is the end of the input and not the buffer that stops the conversion.
    std::vector<char16_t> out(units + 8, u'\x55');
    EXPECT_EQ(ztUtf8ToWideN(out.data(), data, count, static_cast<uint32_t>(out.size()), true), units + 1);
    EXPECT_EQ(hex(Units(out.data(), units)), hex(c.units));
    EXPECT_EQ(out[units], 0);
    // This variant takes no source count, so it can run just on rows that carry a terminator.
    if (!c.counted) {
      std::fill(out.begin(), out.end(), u'\x55');
      EXPECT_EQ(ztUtf8ToWide(out.data(), data, static_cast<uint32_t>(out.size()), false), units);
      EXPECT_EQ(hex(Units(out.data(), units)), hex(c.units));
    }
  }
}

// A conversion into a buffer that may be too small. When a terminator is requested, one byte of
// the size is reserved for it and it is included in the answer. For "a" and 00E9 with size 3, two
// bytes remain for text; 'a' takes one, the two-byte sequence no longer fits, so 61 and a zero are
// written and the answer is 2.
struct EncodeCut {
  Units text;
  uint32_t size;
  bool terminator;
  Bytes written;  // terminator not included
  uint32_t answer;
};

const EncodeCut kEncodeCuts[] = {
    {u"a\u00E9", 3, true, {0x61}, 2},
    {u"a\u00E9", 4, true, {0x61, 0xC3, 0xA9}, 4},
    {u"a\u00E9", 1, true, {}, 1},
    {u"a\u00E9", 2, false, {0x61}, 1},
    {u"a\u00E9", 3, false, {0x61, 0xC3, 0xA9}, 3},
    {u"\u20AC", 2, false, {}, 0},
    {u"\u20AC", 3, true, {}, 1},
    {u"\u20ACx", 4, true, {0xE2, 0x82, 0xAC}, 4},
    // a cut between the two halves of a pair keeps the first
    {Units{char16_t(0xD83D), char16_t(0xDE00)}, 5, false, {0xED, 0xA0, 0xBD}, 3},
};

TEST(ZTUtf8RuntimeForm, EncodingStopsBeforeASequenceThatDoesNotFit) {
  for (const auto& c : kEncodeCuts) {
    SCOPED_TRACE(hex(c.text) + " size " + std::to_string(c.size));
    std::vector<char> out(c.size + 4, '\x55');
    EXPECT_EQ(ztWideToUtf8(out.data(), c.text.c_str(), c.size, c.terminator), c.answer);
    const size_t n = c.written.size();
    EXPECT_EQ(hex(toBytes(out.data(), n)), hex(c.written));
    if (c.terminator) {
      EXPECT_EQ(out[n], 0);
    }
    // Bytes beyond the answer must keep their fill, which shows that no part of the dropped
    // sequence was written.
    for (size_t i = n + (c.terminator ? 1 : 0); i < out.size(); ++i) EXPECT_EQ(out[i], '\x55') << i;
  }
}

// The decoding counterpart, with size and answer counted in units, not bytes. Size 2 with a
// terminator leaves room for one unit, so the text is cut to "a" and the answer is 2. A four-byte
// sequence needs a single unit here because it becomes '?'.
struct DecodeCut {
  Bytes bytes;
  uint32_t size;
  bool terminator;
  Units written;
  uint32_t answer;
};

const DecodeCut kDecodeCuts[] = {
    {{0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 1, true, u"", 1},
    {{0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 2, true, u"a", 2},
    {{0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 3, true, u"a\u00E9", 3},
    {{0x61, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 2, false, u"a\u00E9", 2},
    {{0xF0, 0x9F, 0x98, 0x80, 0x41}, 1, false, u"?", 1},
};

TEST(ZTUtf8RuntimeForm, DecodingStopsAtTheBufferSize) {
  Guarded g;
  for (const auto& c : kDecodeCuts) {
    SCOPED_TRACE(hex(c.bytes) + " size " + std::to_string(c.size));
    std::vector<char16_t> out(c.size + 4, u'\x55');
    EXPECT_EQ(ztUtf8ToWide(out.data(), g.text(c.bytes), c.size, c.terminator), c.answer);
    const size_t n = c.written.size();
    EXPECT_EQ(hex(Units(out.data(), n)), hex(c.written));
    if (c.terminator) {
      EXPECT_EQ(out[n], 0);
    }
    // Nothing may be written after the cut, nor after the terminator if there is one.
    for (size_t i = n + (c.terminator ? 1 : 0); i < out.size(); ++i) EXPECT_EQ(out[i], u'\x55') << i;
  }
}

// Three ways of asking for the size must agree: a null buffer, a size of 0 and a size of
// 0xFFFFFFFF. The text takes 1 + 2 + 3 = 6 bytes or 3 units, plus one when the terminator is
// counted.
TEST(ZTUtf8RuntimeForm, NullBufferOrQuerySizesAnswerTheNeededSize) {
  const char16_t* text = u"a\u00E9\u20AC";
  const char* bytes = "a\xC3\xA9\xE2\x82\xAC";
  char narrow[4] = {'\x55', '\x55', '\x55', '\x55'};
  char16_t wide[4] = {u'\x55', u'\x55', u'\x55', u'\x55'};
  for (bool t : {false, true}) {
    const uint32_t bytesNeeded = 6 + (t ? 1 : 0);
    const uint32_t unitsNeeded = 3 + (t ? 1 : 0);
    EXPECT_EQ(ztWideToUtf8(nullptr, text, 100, t), bytesNeeded);
    EXPECT_EQ(ztWideToUtf8(narrow, text, 0, t), bytesNeeded);
    EXPECT_EQ(ztWideToUtf8(narrow, text, kAll, t), bytesNeeded);
    EXPECT_EQ(ztUtf8ToWide(nullptr, bytes, 100, t), unitsNeeded);
    EXPECT_EQ(ztUtf8ToWide(wide, bytes, 0, t), unitsNeeded);
    EXPECT_EQ(ztUtf8ToWide(wide, bytes, kAll, t), unitsNeeded);
    // The first three bytes hold two whole characters, so the query must honour the source count
    // and leave out the third.
    EXPECT_EQ(ztUtf8ToWideN(nullptr, bytes, 3, 0, t), 2 + (t ? 1u : 0u));
  }
  // The queries wrote nothing.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(narrow[i], '\x55');
    EXPECT_EQ(wide[i], u'\x55');
  }
}

TEST(ZTUtf8RuntimeForm, NullSourceIsAnEmptyText) {
  // The length functions answer 0 for a null source even when asked to count the terminator,
  // unlike for an empty string, where they answer 1.
  EXPECT_EQ(ztUtf8Length(nullptr, true), 0u);
  EXPECT_EQ(ztUtf8CharCount(nullptr, kAll, true), 0u);
  EXPECT_EQ(ztWideLength(nullptr), 0u);
  char narrow[2] = {'x', 'x'};
  char16_t wide[2] = {u'x', u'x'};
  // The conversions differ from the length functions here: given a buffer and asked for a
  // terminator, they still write one and count it, leaving the caller with a valid empty string.
  EXPECT_EQ(ztWideToUtf8(narrow, nullptr, 2, true), 1u);
  EXPECT_EQ(narrow[0], 0);
  EXPECT_EQ(ztUtf8ToWide(wide, nullptr, 2, true), 1u);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(ztUtf8ToWide(wide, nullptr, 2, false), 0u);
}

// Arbitrary bytes, weighted towards lead bytes and zeros: the count must size the buffer
// exactly, and a buffer one unit short must get the same text minus its last unit.
TEST(ZTUtf8RuntimeForm, CharCountSizesDecodingBuffersExactly) {
  // The fixed seed makes each run produce the same inputs, so a failing round can be repeated.
  std::mt19937 rng(20240611);
  const uint8_t interesting[] = {0x00, 0x41, 0x80, 0xBF, 0xC0, 0xC3, 0xDF, 0xE0,
                                 0xE2, 0xEF, 0xF0, 0xF7, 0xF8, 0xFB, 0xFC, 0xFF};
  Guarded g;
  for (int round = 0; round < 3000; ++round) {
    Bytes data(rng() % 12);
    for (auto& b : data) {
      // About a third of the bytes are fully random. The others come from the edges of the lead
      // and continuation ranges, which random bytes would hit less often.
      b = (rng() % 3 == 0) ? static_cast<uint8_t>(rng()) : interesting[rng() % sizeof(interesting)];
    }
    SCOPED_TRACE(hex(data));
    const bool counted = rng() % 2 == 0;
    const char* p = counted ? g.bytes(data) : g.text(data);
    const uint32_t count = counted ? static_cast<uint32_t>(data.size()) : kAll;

    const uint32_t need = ztUtf8CharCount(p, count, true);
    // The terminator is counted, so even empty data needs one unit. The index need - 1 below
    // depends on this.
    ASSERT_GE(need, 1u);
    std::vector<char16_t> full(need + 2, u'\x55');
    ASSERT_EQ(ztUtf8ToWideN(full.data(), p, count, need, true), need);
    ASSERT_EQ(full[need - 1], 0);
    ASSERT_EQ(full[need], u'\x55');
    // One more unit of room changes nothing.
    std::vector<char16_t> roomy(need + 1, u'\x55');
    ASSERT_EQ(ztUtf8ToWideN(roomy.data(), p, count, need + 1, true), need);
    // With need at 1 the shorter size would be 0, which is a size query and not a cut.
    if (need >= 2) {
      std::vector<char16_t> shorter(need, u'\x55');
      ASSERT_EQ(ztUtf8ToWideN(shorter.data(), p, count, need - 1, true), need - 1);
      // A buffer of need - 1 units holds need - 2 units of text and the terminator. In this form
      // each sequence yields one unit, so losing one unit of room costs exactly one character.
      ASSERT_EQ(Units(shorter.data(), need - 2), Units(full.data(), need - 2));
    }
  }
}

// A byte sequence and the length reported for it. Zero means that the first byte is a continuation
// byte or that one of the bytes after it is not.
struct SeqLen {
  Bytes bytes;  // placed flush against the guard page
  uint32_t length;
};

// Rows such as E2 00 and F0 9F 00 are shorter than their lead byte announces. The check has to
// stop at the first byte that is not a continuation, because the next read would hit the protected
// page. Overlong forms are accepted, so C0 80 has length 2.
const SeqLen kSeqLens[] = {
    {{0x41}, 1},
    {{0x00}, 1},
    {{0x7F}, 1},
    {{0xC3, 0xA9}, 2},
    {{0xC3, 0x41}, 0},
    {{0x80}, 0},
    {{0xBF, 0x80}, 0},
    {{0xC0, 0x80}, 2},
    {{0xE2, 0x82, 0xAC}, 3},
    {{0xE2, 0x82, 0x41}, 0},
    {{0xE2, 0xC3, 0xA9}, 0},
    {{0xE2, 0x00}, 0},
    {{0xF0, 0x9F, 0x98, 0x80}, 4},
    {{0xF0, 0x9F, 0x00}, 0},
    {{0xF7, 0xBF, 0xBF, 0xBF}, 4},
    {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5},
    {{0xFB, 0x88, 0x80, 0x80, 0x00}, 0},
    {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 6},
    {{0xFD, 0x84, 0x80, 0x80, 0x80, 0x80}, 6},
    // 0xFC to 0xFF are one class: a lead byte of six.
    {{0xFE, 0x80, 0x80, 0x80, 0x80, 0x80}, 6},
    {{0xFE, 0x80, 0x80, 0x80, 0x80, 0x00}, 0},
    {{0xFF, 0x80, 0x80, 0x80, 0x80, 0x80}, 6},
    {{0xFF, 0x80, 0x80, 0x80, 0x80, 0x7F}, 0},
};

TEST(ZTUtf8RuntimeForm, SequenceLengthChecksContinuationsUpToTheFirstBadOne) {
  Guarded g;
  for (const auto& c : kSeqLens) {
    SCOPED_TRACE(hex(c.bytes));
    EXPECT_EQ(ztUtf8SequenceLength(reinterpret_cast<const uint8_t*>(g.bytes(c.bytes))), c.length);
  }
  EXPECT_EQ(ztUtf8SequenceLength(nullptr), 0u);
}

// One step forward from a byte index. The bound is a byte count, so the last index that can be
// reached is bound - 1.
struct NextCase {
  Bytes bytes;
  uint32_t index;
  uint32_t bound;
  uint32_t next;
};

// A step that would go beyond the last index is not taken: E2 82 AC with bound 3 would lead to 3,
// past the last index 2, so the answer stays 0. With a fourth byte and bound 4, the same step is
// allowed. Starting on a continuation byte skips the whole run of them, up to the last index at
// most.
const NextCase kNexts[] = {
    {{0x61, 0x62, 0x63, 0x00}, 0, 4, 1},
    {{0x61, 0x62, 0x63, 0x00}, 2, 4, 3},
    {{0x61, 0x62, 0x63, 0x00}, 3, 4, 3},  // at last: stays
    {{0x61, 0x62, 0x63, 0x00}, 9, 4, 3},  // past last: last
    {{0x61, 0x00, 0x62, 0x00}, 1, 4, 1},  // zero byte: no step
    {{0xC3, 0xA9, 0x41, 0x00}, 0, 4, 2},
    {{0xE2, 0x82, 0xAC, 0x00}, 0, 4, 3},
    {{0xE2, 0x82, 0xAC}, 0, 3, 0},  // would pass last
    {{0x80, 0x80, 0x41, 0x00}, 0, 4, 2},
    {{0x80, 0xBF, 0xC3, 0xA9, 0x00}, 0, 5, 2},
    {{0x80, 0x80, 0x80, 0x80}, 1, 4, 3},  // continuation run up to last
    {{0xF0, 0x9F, 0x98, 0x80, 0x00}, 0, 5, 4},
    {{0xF8, 0x88, 0x80, 0x80, 0x80, 0x00}, 0, 6, 5},
    {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 7, 6},
    {{0xFF, 0x84, 0x80, 0x80, 0x80, 0x80}, 0, 6, 0},
    {{0x41}, 0, 1, 0},
};

TEST(ZTUtf8RuntimeForm, NextStepsByTheFirstByteWithinTheBound) {
  Guarded g;
  for (const auto& c : kNexts) {
    SCOPED_TRACE(hex(c.bytes) + " at " + std::to_string(c.index));
    EXPECT_EQ(ztUtf8Next(g.bytes(c.bytes), c.index, c.bound), c.next);
  }
  // With a bound of 0 there is no last index, and the answer must be 0 rather than a value wrapped
  // around from 0 - 1.
  EXPECT_EQ(ztUtf8Next("abc", 0, 0), 0u);
  // A null text answers 0, not the index that was passed in.
  EXPECT_EQ(ztUtf8Next(nullptr, 2, 5), 0u);
}

// A walk of count characters from the start. The index is the byte offset reached, and complete
// tells whether the full count was walked.
struct AdvanceCase {
  // The bounds in the table include the literal's own terminator, so the last reachable index is
  // that of the closing zero. "a" followed by E2 82 has bound 4: stepping three bytes from index 1
  // would reach 4, beyond the last index 3, so the walk stays at 1.
  const char* data;
  uint32_t bound;
  uint32_t count;
  uint32_t index;
  bool complete;
};

const AdvanceCase kAdvances[] = {
    {"a\xC3\xA9\xE2\x82\xAC", 7, 0, 0, true},
    {"a\xC3\xA9\xE2\x82\xAC", 7, 2, 3, true},
    {"a\xC3\xA9\xE2\x82\xAC", 7, 3, 6, true},
    {"a\xC3\xA9\xE2\x82\xAC", 7, 4, 6, false},
    {"a\xE2\x82", 4, 2, 1, false},  // the cut sequence does not fit the bound
    {"ab\0cd", 6, 3, 2, false},     // the zero byte ends the walk
};

TEST(ZTUtf8RuntimeForm, AdvanceWalksCharactersAndReportsAShortWalk) {
  for (const auto& c : kAdvances) {
    SCOPED_TRACE(std::to_string(c.count) + " in " + hex(toBytes(c.data, c.bound)));
    // Starts as the opposite of the expected value, so a call that never sets the flag fails the
    // check.
    bool complete = !c.complete;
    EXPECT_EQ(ztUtf8Advance(c.data, c.count, c.bound, &complete), c.index);
    EXPECT_EQ(complete, c.complete);
    // The flag is optional, and leaving it out must not change the index.
    EXPECT_EQ(ztUtf8Advance(c.data, c.count, c.bound, nullptr), c.index);
  }
}

TEST(ZTUtf8RuntimeForm, WideLengthCountsUnitsToTheZero) {
  EXPECT_EQ(ztWideLength(u""), 0u);
  // A character outside the 16-bit range counts as two units, hence 1 + 1 + 2.
  EXPECT_EQ(ztWideLength(u"a\u00E9\U0001F600"), 4u);
  const char16_t embedded[] = {u'a', 0, u'b', 0};
  EXPECT_EQ(ztWideLength(embedded), 1u);
}

// ---- The ANSI code page (standard UTF-8) ----
// Expected bytes and units below were produced with Python's codecs: text.encode("utf-8",
// "replace") for the encoder (lone surrogates read with "surrogatepass") and
// data.decode("utf-8", "replace") for the decoder.

const RoundTrip kAnsiEncodes[] = {
    {u"", {}},
    {u"A", {0x41}},
    {u"\u00E9", {0xC3, 0xA9}},
    {u"\u20AC", {0xE2, 0x82, 0xAC}},
    {u"\uFFFF", {0xEF, 0xBF, 0xBF}},
    {Units{char16_t(0x7F), char16_t(0x80), char16_t(0x7FF), char16_t(0x800)},
     {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80}},
    {Units{char16_t(0xD7FF), char16_t(0xE000)}, {0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80}},
    {Units{char16_t(0xD83D), char16_t(0xDE00)}, {0xF0, 0x9F, 0x98, 0x80}},
    {Units{char16_t(0xDBFF), char16_t(0xDFFF)}, {0xF4, 0x8F, 0xBF, 0xBF}},
    {Units{char16_t(0xD800)}, {0x3F}},
    {Units{char16_t(0xDC00)}, {0x3F}},
    {Units{char16_t(0xDC00), char16_t(0xD800)}, {0x3F, 0x3F}},
    {Units{char16_t(0xD800), u'A'}, {0x3F, 0x41}},
    {Units{u'a', char16_t(0xD83D)}, {0x61, 0x3F}},
};

// Here a surrogate pair becomes one four-byte sequence and a surrogate without its partner becomes
// '?'. The latter still takes one byte, so lengths and conversions have to treat it alike.
TEST(ZTUtf8Ansi, EncodesStandardUtf8) {
  Guarded g;
  for (const auto& c : kAnsiEncodes) {
    SCOPED_TRACE(hex(c.units));
    const auto n = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(ztAnsiLength(c.units.c_str(), false), n);
    EXPECT_EQ(ztAnsiLength(c.units.c_str(), true), n + 1);
    EXPECT_EQ(ztWideToAnsi(nullptr, c.units.c_str(), 0, true), n + 1);

    std::vector<char> out(n + 4, '\x55');
    // The source ends at the protected page, so reading on past the terminator faults.
    EXPECT_EQ(ztWideToAnsi(out.data(), g.units(c.units, true), n + 1, true), n + 1);
    EXPECT_EQ(hex(toBytes(out.data(), n)), hex(c.bytes));
    EXPECT_EQ(out[n], 0);

    const auto units = static_cast<uint32_t>(c.units.size());
    std::fill(out.begin(), out.end(), '\x55');
    // No zero follows the text here. In rows that end with a high surrogate, looking for its
    // partner without first checking the count would fault.
    EXPECT_EQ(ztWideToAnsiN(out.data(), g.units(c.units, false), units, n, false), n);
    EXPECT_EQ(hex(toBytes(out.data(), n)), hex(c.bytes));
    EXPECT_EQ(out[n], '\x55');
    EXPECT_EQ(ztWideToAnsiN(nullptr, g.units(c.units, false), units, 0, false), n);
  }
}

struct AnsiDecode {
  Bytes bytes;
  Units units;
};

// A replacement unit stands for the longest run of bytes that could still have begun a valid
// sequence. E2 82 41 gives one FFFD and then 'A', while E0 80 80 gives three, because 80 may not
// follow E0 and each byte then stands alone. In the last row F1 80 80, E1 80 and C2 yield one FFFD
// apiece before 'b'.
const AnsiDecode kAnsiDecodes[] = {
    {{}, u""},
    {{0x41, 0x62}, u"Ab"},
    {{0xC3, 0xA9, 0xE2, 0x82, 0xAC}, u"\u00E9\u20AC"},
    {{0xEF, 0xBF, 0xBF}, u"\uFFFF"},
    {{0xE0, 0xA0, 0x80}, u"\u0800"},
    {{0xED, 0x9F, 0xBF}, u"\uD7FF"},
    {{0xF0, 0x90, 0x80, 0x80}, Units{char16_t(0xD800), char16_t(0xDC00)}},
    {{0xF0, 0x9F, 0x98, 0x80}, Units{char16_t(0xD83D), char16_t(0xDE00)}},
    {{0xF4, 0x8F, 0xBF, 0xBF}, Units{char16_t(0xDBFF), char16_t(0xDFFF)}},
    {{0x80}, u"\uFFFD"},
    {{0xC0, 0x80}, u"\uFFFD\uFFFD"},
    {{0xC1, 0xBF}, u"\uFFFD\uFFFD"},
    {{0xC2}, u"\uFFFD"},
    {{0xC2, 0x41}, u"\uFFFDA"},
    {{0xE2, 0x82}, u"\uFFFD"},
    {{0xE2, 0x82, 0x41}, u"\uFFFDA"},
    {{0xE0, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD"},
    {{0xED, 0xA0, 0x80}, u"\uFFFD\uFFFD\uFFFD"},
    {{0xF0, 0x80, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {{0xF4, 0x90, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {{0xF5, 0x80}, u"\uFFFD\uFFFD"},
    {{0xFF}, u"\uFFFD"},
    {{0xF0, 0x9F, 0x98}, u"\uFFFD"},
    {{0xF0, 0x9F, 0x98, 0x41}, u"\uFFFDA"},
    {{0xF8, 0x88, 0x80, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {{0xFE, 0xFE, 0xFF, 0xFF}, u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {{0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64},
     u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
};

TEST(ZTUtf8Ansi, DecodesStandardUtf8ReplacingEachMaximalBadSubpart) {
  Guarded g;
  for (const auto& c : kAnsiDecodes) {
    SCOPED_TRACE(hex(c.bytes));
    const auto units = static_cast<uint32_t>(c.units.size());
    const char* text = g.text(c.bytes);
    EXPECT_EQ(ztAnsiToWideLength(text, false), units);
    EXPECT_EQ(ztAnsiToWideLength(text, true), units + 1);
    EXPECT_EQ(ztAnsiToWide(nullptr, text, 0, true), units + 1);

    std::vector<char16_t> out(units + 4, u'\x55');
    EXPECT_EQ(ztAnsiToWide(out.data(), text, units + 1, true), units + 1);
    EXPECT_EQ(hex(Units(out.data(), units)), hex(c.units));
    EXPECT_EQ(out[units], 0);

    // Counted, flush against the guard: a cut sequence at the end must not be read past.
    const auto n = static_cast<uint32_t>(c.bytes.size());
    const char* counted = g.bytes(c.bytes);
    // The counted query must give the same number as the terminated one, although no zero marks
    // the end of the data.
    EXPECT_EQ(ztAnsiToWideN(nullptr, counted, n, 0, false), units);
    std::fill(out.begin(), out.end(), u'\x55');
    EXPECT_EQ(ztAnsiToWideN(out.data(), counted, n, units, false), units);
    EXPECT_EQ(hex(Units(out.data(), units)), hex(c.units));
    EXPECT_EQ(out[units], u'\x55');
  }
}

TEST(ZTUtf8Ansi, CountedFormsConvertEmbeddedZerosAndStopAtTheCount) {
  Guarded g;
  char narrow[8];
  // Unlike the runtime form, where a zero byte ends counted data, the ANSI form converts a zero
  // inside the count as an ordinary character. Three units and the terminator make four bytes.
  EXPECT_EQ(ztWideToAnsiN(narrow, u"a\0b", 3, sizeof(narrow), true), 4u);
  EXPECT_EQ(hex(toBytes(narrow, 4)), hex(Bytes{0x61, 0x00, 0x62, 0x00}));

  // A pair cut by the count is a lone surrogate.
  const Units pair{u'x', char16_t(0xD83D), char16_t(0xDE00)};
  // The high half is the last readable unit, so this also shows that the encoder does not look
  // beyond the count for the low half.
  EXPECT_EQ(ztWideToAnsiN(narrow, g.units(Units(pair, 0, 2), false), 2, sizeof(narrow), false), 2u);
  EXPECT_EQ(hex(toBytes(narrow, 2)), hex(Bytes{0x78, 0x3F}));
  EXPECT_EQ(ztWideToAnsiN(narrow, g.units(pair, false), 3, sizeof(narrow), false), 5u);

  // 0xFFFFFFFF reads up to the zero unit.
  EXPECT_EQ(ztWideToAnsiN(narrow, g.units(u"ab", true), kAll, sizeof(narrow), true), 3u);
  EXPECT_EQ(std::string(narrow), "ab");

  char16_t wide[8];
  EXPECT_EQ(ztAnsiToWideN(wide, g.bytes({0x61, 0x00, 0x62}), 3, 8, true), 4u);
  EXPECT_EQ(hex(Units(wide, 4)), hex(Units{u'a', 0, u'b', 0}));
  // The sequence is cut by the terminator, which must still be seen as the end and not be
  // swallowed by the replacement.
  EXPECT_EQ(ztAnsiToWideN(wide, g.text({0x61, 0xE2, 0x82}), kAll, 8, false), 2u);
  EXPECT_EQ(hex(Units(wide, 2)), hex(Units(u"a\uFFFD")));
  // A count of 0 means no text at all, not "read to the terminator", so just the terminator is
  // written.
  EXPECT_EQ(ztAnsiToWideN(wide, "abc", 0, 8, true), 1u);
  EXPECT_EQ(wide[0], 0);
}

// Same meaning as the runtime form's encoding cuts, but a pair is one character here and is kept
// or dropped whole. 'a' and a pair with size 5 leave 5 - 1 - 1 = 3 bytes, too few for the pair's
// four, so the answer is 2; size 6 holds everything.
struct AnsiCut {
  Units text;
  uint32_t size;
  bool terminator;
  Bytes written;
  uint32_t answer;
};

const AnsiCut kAnsiEncodeCuts[] = {
    {Units{u'a', char16_t(0xD83D), char16_t(0xDE00)}, 5, true, {0x61}, 2},
    {Units{u'a', char16_t(0xD83D), char16_t(0xDE00)}, 6, true, {0x61, 0xF0, 0x9F, 0x98, 0x80}, 6},
    {Units{u'a', char16_t(0xD83D), char16_t(0xDE00)}, 4, false, {0x61}, 1},
    {u"\u00E9\u00E9", 3, false, {0xC3, 0xA9}, 2},
    {u"\u00E9\u00E9", 3, true, {0xC3, 0xA9}, 3},
    {u"\u00E9\u00E9", 2, true, {}, 1},
    {u"\u20AC", 1, true, {}, 1},
};

TEST(ZTUtf8Ansi, EncodingDropsWholeCharactersThatDoNotFit) {
  for (const auto& c : kAnsiEncodeCuts) {
    SCOPED_TRACE(hex(c.text) + " size " + std::to_string(c.size));
    std::vector<char> out(c.size + 4, '\x55');
    EXPECT_EQ(ztWideToAnsi(out.data(), c.text.c_str(), c.size, c.terminator), c.answer);
    const size_t n = c.written.size();
    EXPECT_EQ(hex(toBytes(out.data(), n)), hex(c.written));
    if (c.terminator) {
      EXPECT_EQ(out[n], 0);
    }
    // A dropped character must leave no trace behind the terminator or the last whole character.
    for (size_t i = n + (c.terminator ? 1 : 0); i < out.size(); ++i) EXPECT_EQ(out[i], '\x55') << i;
  }
}

TEST(ZTUtf8Ansi, DecodingDropsWholeCharactersThatDoNotFit) {
  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // preceding escape.
  const char* text = "a\xF0\x9F\x98\x80" "b";
  char16_t out[8];
  EXPECT_EQ(ztAnsiToWide(out, text, 3, true), 2u);  // the pair needs two units; one is left
  EXPECT_EQ(hex(Units(out)), hex(Units(u"a")));
  // Three units remain beside the terminator, enough for 'a' and the pair, so this time the cut
  // falls before 'b'.
  EXPECT_EQ(ztAnsiToWide(out, text, 4, true), 4u);
  EXPECT_EQ(hex(Units(out)), hex(Units{u'a', char16_t(0xD83D), char16_t(0xDE00)}));
  EXPECT_EQ(ztAnsiToWide(out, text, 2, false), 1u);
  EXPECT_EQ(ztAnsiToWide(out, text, 1, true), 1u);
  EXPECT_EQ(out[0], 0);
}

// Random well-formed text of every class: the conversion round-trips, and every buffer size
// gets the longest whole-character prefix of the full conversion.
TEST(ZTUtf8Ansi, RoundTripsAndCutsOnlyBetweenCharacters) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    Units text;
    std::vector<size_t> charEnds;  // unit index after each character
    const int chars = static_cast<int>(rng() % 8);
    for (int i = 0; i < chars; ++i) {
      switch (rng() % 4) {
        // Starts at 1 because a zero unit would end the text early in the terminated calls below.
        case 0: text += static_cast<char16_t>(1 + rng() % 0x7F); break;
        case 1: text += static_cast<char16_t>(0x80 + rng() % 0x780); break;
        case 2: {
          char16_t u = static_cast<char16_t>(0x800 + rng() % 0xF800);
          // A lone surrogate would be encoded as '?' and could not round-trip, and two in a row
          // might join into a pair, so the whole range is replaced by one ordinary character.
          if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
          text += u;
          break;
        }
        default: {
          const uint32_t cp = 0x10000 + rng() % 0x100000;
          // Splits the code point into ten high and ten low bits: 1F600 less 10000 is F600, which
          // gives D800 + 3D = D83D and DC00 + 200 = DE00. The low bits can be taken from cp
          // directly because 10000 does not touch them.
          text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
          text += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
      }
      charEnds.push_back(text.size());
    }
    SCOPED_TRACE(hex(text));
    const uint32_t need = ztAnsiLength(text.c_str(), true);
    std::vector<char> full(need);
    ASSERT_EQ(ztWideToAnsi(full.data(), text.c_str(), need, true), need);
    std::vector<char16_t> back(text.size() + 1);
    ASSERT_EQ(ztAnsiToWideLength(full.data(), true), text.size() + 1);
    ASSERT_EQ(ztAnsiToWide(back.data(), full.data(), static_cast<uint32_t>(back.size()), true),
              text.size() + 1);
    ASSERT_EQ(Units(back.data()), text);

    // Begins at 1, since size 0 would be a query, and ends at the size that holds everything.
    for (uint32_t size = 1; size <= need; ++size) {
      std::vector<char> part(size);
      const uint32_t got = ztWideToAnsi(part.data(), text.c_str(), size, true);
      ASSERT_LE(got, size);
      ASSERT_EQ(part[got - 1], 0);
      ASSERT_EQ(std::string(part.data()), std::string(full.data(), got - 1));
      // The cut lies on a character boundary, and the next character would not have fitted.
      size_t k = 0;
      while (k < charEnds.size() && ztAnsiLength(text.substr(0, charEnds[k]).c_str(), true) <= got) ++k;
      // k is the number of leading characters whose encoding, with terminator, fits in the answer.
      // If the cut had split a character, the answer would exceed this prefix length. For 'a' and
      // 20AC with size 4, the answer is 2, k is 1, and the next prefix needs 5 bytes, more than
      // the size.
      const uint32_t prefix = k == 0 ? 1 : ztAnsiLength(text.substr(0, charEnds[k - 1]).c_str(), true);
      ASSERT_EQ(prefix, got);
      if (k < charEnds.size()) {
        ASSERT_GT(ztAnsiLength(text.substr(0, charEnds[k]).c_str(), true), size);
      }
    }
    // The same sweep for decoding, with sizes in units. The full bytes are the source, so the
    // result can be compared with the original text.
    for (uint32_t size = 1; size <= text.size() + 1; ++size) {
      std::vector<char16_t> part(size);
      const uint32_t got = ztAnsiToWide(part.data(), full.data(), size, true);
      ASSERT_EQ(Units(part.data()), text.substr(0, got - 1));
      // The answer less its terminator is a unit index, which must be one of the recorded
      // character ends, or 0 if no character fitted.
      const bool onBoundary =
          got == 1 || std::find(charEnds.begin(), charEnds.end(), got - 1) != charEnds.end();
      ASSERT_TRUE(onBoundary) << got;
      ASSERT_GE(got + 1, size);  // at most one unit lost, to a pair
    }
  }
}

// The single-character steps return how much source they took and report through the last argument
// how much they wrote. Callers need both, because the two differ: a pair is two units in and four
// bytes out.
TEST(ZTUtf8Ansi, CharacterStepsReportWhatTheyTook) {
  char bytes[4];
  // Starts at a value no step can report, so a count left unset is noticed.
  uint32_t n = 99;
  const char16_t pair[] = {char16_t(0xD83D), char16_t(0xDE00), 0};
  EXPECT_EQ(ztAnsiEncodeChar(pair, kAll, bytes, &n), 2u);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(ztAnsiEncodeChar(pair, 1, bytes, &n), 1u);  // the low half is out of reach
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(bytes[0], '?');
  // With nothing left to read, both numbers are 0, which tells the end of counted input apart from
  // a character that was read.
  EXPECT_EQ(ztAnsiEncodeChar(pair, 0, bytes, &n), 0u);
  EXPECT_EQ(n, 0u);

  char16_t units[2];
  EXPECT_EQ(ztAnsiDecodeChar("\xF0\x9F\x98\x80", kAll, units, &n), 4u);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(units[0], 0xD83D);
  EXPECT_EQ(ztAnsiDecodeChar("\xE2\x82", kAll, units, &n), 2u);  // stops at the terminator
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(units[0], 0xFFFD);
  // The terminator itself counts as a character: one byte is taken and a zero unit is written, so
  // a loop over terminated text has to check for that zero itself.
  EXPECT_EQ(ztAnsiDecodeChar("", kAll, units, &n), 1u);
  EXPECT_EQ(units[0], 0);
  EXPECT_EQ(ztAnsiDecodeChar("x", 0, units, &n), 0u);
  EXPECT_EQ(n, 0u);
}

}  // namespace
