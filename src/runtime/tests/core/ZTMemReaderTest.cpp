/*
 * Checks that a ZTMemReader gives back what a ZTMemWriter wrote and refuses what its window does
 * not hold. The round trips write items in a row and read them in the same order, so an item that
 * took too many or too few bytes would upset the ones behind it, and a final remaining() of 0
 * shows that nothing is left over. The refusal and string tests use hand-made bytes and check the
 * position along with the code, because callers depend on where a failed read leaves the reader.
 * The window tests cover base, limit, seeking and a block that changes under its reader.
 */
#include "runtime/core/ZTMemReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "runtime/core/ZTByteBuffer.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"

using zttest::bytes;
using zttest::hex;
using zttest::narrow;

namespace {

ZTMemBlock block(const std::vector<uint8_t>& v) { return ZTMemBlock(v.data(), static_cast<uint32_t>(v.size())); }

// ---- round trips -------------------------------------------------------------------------------

struct IntCase {
  // One of 8, 16, 32 or 64; together with isSigned it chooses the call in writeInt and readInt.
  int bits;
  bool isSigned;
  uint64_t raw;  // the value's bits, as wide as `bits`
  // The expected stream bytes as hex text, most significant byte first.
  std::string form;
};

// Folds width and signedness into one switch key: unsigned 16 gives 16, signed 16 gives -16. The
// default branch stands for -64, so a new width needs its own branches here and in readInt, or it
// is handled as a signed 64-bit value.
ZTResult writeInt(ZTMemWriter& w, const IntCase& c) {
  switch (c.bits * (c.isSigned ? -1 : 1)) {
    case 8: return w.writeUInt8(static_cast<uint8_t>(c.raw));
    case -8: return w.writeInt8(static_cast<int8_t>(c.raw));
    case 16: return w.writeUInt16(static_cast<uint16_t>(c.raw));
    case -16: return w.writeInt16(static_cast<int16_t>(c.raw));
    case 32: return w.writeUInt32(static_cast<uint32_t>(c.raw));
    case -32: return w.writeInt32(static_cast<int32_t>(c.raw));
    case 64: return w.writeUInt64(c.raw);
    default: return w.writeInt64(static_cast<int64_t>(c.raw));
  }
}

// Reads the case's type; signed values come back sign-extended, unsigned ones zero-extended.
ZTResult readInt(ZTMemReader& r, const IntCase& c, int64_t& value) {
  ZTResult result;
  switch (c.bits * (c.isSigned ? -1 : 1)) {
    case 8: { uint8_t v = 0; result = r.readUInt8(v); value = v; break; }
    case -8: { int8_t v = 0; result = r.readInt8(v); value = v; break; }
    case 16: { uint16_t v = 0; result = r.readUInt16(v); value = v; break; }
    case -16: { int16_t v = 0; result = r.readInt16(v); value = v; break; }
    case 32: { uint32_t v = 0; result = r.readUInt32(v); value = v; break; }
    case -32: { int32_t v = 0; result = r.readInt32(v); value = v; break; }
    // Values above INT64_MAX turn negative here; expected() converts in the same way, so the two
    // still agree.
    case 64: { uint64_t v = 0; result = r.readUInt64(v); value = static_cast<int64_t>(v); break; }
    default: { int64_t v = 0; result = r.readInt64(v); value = v; break; }
  }
  return result;
}

int64_t expected(const IntCase& c) {
  if (c.bits == 64) return static_cast<int64_t>(c.raw);
  const uint64_t sign = 1ull << (c.bits - 1);
  // For 16 bits sign is 0x8000 and (sign << 1) - 1 is 0xFFFF. Its complement fills the upper 48
  // bits, so 0xFFFE becomes -2.
  if (c.isSigned && (c.raw & sign)) return static_cast<int64_t>(c.raw | ~((sign << 1) - 1));
  return static_cast<int64_t>(c.raw);
}

TEST(ZTMemStreamRoundTrip, EveryIntegerWidthSignedAndUnsigned) {
  const IntCase cases[] = {
      {8, false, 0x00, "00"},
      {8, false, 0xFF, "FF"},
      {8, true, 0x80, "80"},  // -128
      {8, true, 0x7F, "7F"},
      {16, false, 0xFFFE, "FF FE"},
      {16, true, 0xFFFE, "FF FE"},  // -2
      {16, true, 0x8000, "80 00"},
      {32, false, 0x01020304, "01 02 03 04"},
      {32, false, 0xFFFFFFFF, "FF FF FF FF"},
      {32, true, 0x80000000, "80 00 00 00"},  // INT32_MIN
      {32, true, 0xFFFFFFFF, "FF FF FF FF"},  // -1
      {64, false, 0x0102030405060708ull, "01 02 03 04 05 06 07 08"},
      {64, false, 0xFFFFFFFFFFFFFFFFull, "FF FF FF FF FF FF FF FF"},
      {64, true, 0x8000000000000000ull, "80 00 00 00 00 00 00 00"},
      {64, true, 0x7FFFFFFFFFFFFFFFull, "7F FF FF FF FF FF FF FF"},
  };
  for (const IntCase& c : cases) {
    // A block of its own for each case, so the form is checked without neighbours.
    ZTMemBlock one;
    ZTMemWriter single(&one);
    ASSERT_FALSE(writeInt(single, c).isError());
    EXPECT_EQ(hex(one.data(), one.size()), c.form) << c.bits << (c.isSigned ? " signed" : " unsigned");
  }
  // All of them in one stream, read back in order.
  ZTMemBlock all;
  ZTMemWriter w(&all);
  for (const IntCase& c : cases) ASSERT_FALSE(writeInt(w, c).isError());
  ZTMemReader r(&all);
  for (const IntCase& c : cases) {
    int64_t value = 0;
    ASSERT_FALSE(readInt(r, c, value).isError());
    EXPECT_EQ(value, expected(c)) << c.bits << (c.isSigned ? " signed " : " unsigned ") << c.form;
  }
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ZTMemStreamRoundTrip, StringsIncludingSurrogatePairs) {
  // At three bytes for each U+20AC this is 210,000 bytes of text, more than a 16-bit count could
  // hold.
  const std::u16string longText(70000, u'\u20ac');
  const char16_t* texts[] = {u"", u"A", u"h\u00e9llo", u"\u20ac", u"\U0001F600", u"a\U0001F600b\U00010437",
                             longText.c_str()};
  ZTMemBlock stream;
  ZTMemWriter w(&stream);
  for (const char16_t* t : texts) ASSERT_FALSE(w.writeString(ZTString(t)).isError());
  ZTMemReader r(&stream);
  for (const char16_t* t : texts) {
    // Starts with text, so reading an empty string has to clear it and not just leave it alone.
    ZTString back(u"stale");
    ASSERT_FALSE(r.readString(back).isError()) << narrow(t);
    EXPECT_TRUE(back == t) << narrow(t);
  }
  EXPECT_EQ(r.remaining(), 0u);

  // This reader has its own position and starts at the front again, so it reads the empty string;
  // only the flag matters here.
  ZTString secret(true);
  ZTMemReader again(&stream);
  again.readString(secret);
  EXPECT_TRUE(secret.isSecure()) << "a secure target stays secure";
}

TEST(ZTMemStreamRoundTrip, ResultsTravelWithoutTheirLevel) {
  ZTMemBlock stream;
  ZTMemWriter w(&stream);
  // The critical level is there to be lost: the stream holds only code and message, and a result
  // read back has level 0.
  w.writeResult(ZTResult(ZTLogLevel::eCritical, ZTError::eNotFound, u"%s", u"no such key \u00e9"));
  w.writeResult(ZTResult(ZTError::eNoError));
  ZTMemReader r(&stream);
  ZTResult a, b;
  ASSERT_FALSE(r.readResult(a).isError());
  ASSERT_FALSE(r.readResult(b).isError());
  EXPECT_EQ(a.getCode(), ZTError::eNotFound);
  EXPECT_EQ(a.getLevel(), 0);
  EXPECT_EQ(std::u16string(a.getMessage()), u"no such key \u00e9");
  EXPECT_EQ(b.getCode(), ZTError::eNoError);
  EXPECT_EQ(std::u16string(b.getMessage()), u"");

  // Percent signs in a message are text, not a format.
  ZTMemBlock percent;
  ZTMemWriter pw(&percent);
  // Writes the code and the string separately, which is the form readResult takes, so the percent
  // signs get there without passing through ZTResult's own formatting.
  pw.writeUInt32(2001);
  pw.writeString(ZTString(u"100%s done %d"));
  ZTMemReader pr(&percent);
  ZTResult p;
  ASSERT_FALSE(pr.readResult(p).isError());
  EXPECT_EQ(std::u16string(p.getMessage()), u"100%s done %d");
}

TEST(ZTMemStreamRoundTrip, Blocks) {
  ZTMemBlock stream;
  ZTMemWriter w(&stream);
  const ZTMemBlock empty;
  // Begins with a zero byte, so the length has to come from the count and not from a terminator.
  const ZTMemBlock three("\x00\xFF\x10", 3);
  w.writeMemBlock(empty);
  w.writeMemBlock(three);
  ZTMemReader r(&stream);
  // Holds old bytes, so that reading the empty block has to bring its size down to 0.
  ZTMemBlock a("junk", 4);
  ZTByteBuffer b;
  ASSERT_FALSE(r.readMemBlock(a).isError());
  ASSERT_FALSE(r.readMemBlock(b).isError());
  EXPECT_EQ(a.size(), 0u);
  EXPECT_TRUE(b == three);
  EXPECT_EQ(r.remaining(), 0u);
}

// ---- refusals ----------------------------------------------------------------------------------

enum Op { kU8, kU16, kU32, kU64, kBytes3, kString, kResult, kBlock };

// Does one read of the chosen kind and returns its result. The values read are thrown away, so the
// targets need no start values.
ZTResult run(ZTMemReader& r, Op op) {
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  uint8_t three[3];
  ZTString s;
  ZTResult result;
  ZTMemBlock b;
  switch (op) {
    case kU8: return r.readUInt8(u8);
    case kU16: return r.readUInt16(u16);
    case kU32: return r.readUInt32(u32);
    case kU64: return r.readUInt64(u64);
    case kBytes3: return r.readBytes(three, 3);
    case kString: return r.readString(s);
    case kResult: return r.readResult(result);
    default: return r.readMemBlock(b);
  }
}

TEST(ZTMemReaderRefusal, WhatTheWindowDoesNotHoldIsNeverRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    Op op;
    ZTResultCode code;
    uint32_t position;
  };
  // A refused string puts the position back before its count, while a refused block stays behind
  // its 4-byte count and a refused result behind its code. A count of 0xFFFFFFFF added to position
  // 4 wraps to 3, so it has to be compared with the bytes left and not through a 32-bit sum.
  const Case cases[] = {
      {"u32 with 3 bytes", bytes({1, 2, 3}), kU32, ZTError::eEnd, 0},
      {"u64 with 7 bytes", bytes({1, 2, 3, 4, 5, 6, 7}), kU64, ZTError::eEnd, 0},
      {"u16 with 1 byte", bytes({1}), kU16, ZTError::eEnd, 0},
      {"u8 at the end", bytes({}), kU8, ZTError::eEnd, 0},
      {"bytes past the end", bytes({1, 2}), kBytes3, ZTError::eEnd, 0},
      {"string count cut", bytes({0, 0, 0}), kString, ZTError::eEnd, 0},
      {"hostile string count", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x00}), kString, ZTError::eEnd, 0},
      {"string count past the end", bytes({0, 0, 0, 5, 0x41, 0x00}), kString, ZTError::eEnd, 0},
      {"string count one past", bytes({0, 0, 0, 3, 0x41, 0x00}), kString, ZTError::eEnd, 0},
      {"hostile block length", bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2}), kBlock, ZTError::eEnd, 4},
      {"block length past the end", bytes({0, 0, 0, 3, 1, 2}), kBlock, ZTError::eEnd, 4},
      {"result without its message", bytes({0, 0, 7, 0xD8, 0, 0, 0}), kResult, ZTError::eEnd, 4},
      {"result with a hostile message", bytes({0, 0, 7, 0xD8, 0xFF, 0xFF, 0xFF, 0xFC, 0}), kResult, ZTError::eEnd, 4},
  };
  for (const Case& c : cases) {
    // The block is exactly as long as the data, so any read past it is a fault the address
    // sanitizer sees.
    const ZTMemBlock b = block(c.data);
    ZTMemReader r(&b);
    EXPECT_EQ(run(r, c.op).getCode(), c.code) << c.what;
    EXPECT_EQ(r.position(), c.position) << c.what;
  }
}

TEST(ZTMemReaderRefusal, WithoutABlockReadsAnswerNullPointer) {
  // The code differs from the eEnd that an empty block gives, so a caller can tell a missing block
  // from one that is used up.
  for (Op op : {kU8, kU16, kU32, kU64, kBytes3, kString, kResult, kBlock}) {
    ZTMemReader r;
    EXPECT_EQ(run(r, op).getCode(), ZTError::eNullPointer) << op;
  }
}

TEST(ZTMemReaderRefusal, ReadingABlockIntoItselfIsRefused) {
  // The count of 2 matches the two bytes behind it, so only the shared block can cause the
  // refusal: filling b would replace the very bytes being read. The check comes before the count
  // is consumed, hence position 0.
  ZTMemBlock b("\x00\x00\x00\x02\x01\x02", 6);
  ZTMemReader r(&b);
  EXPECT_EQ(r.readMemBlock(b).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(r.position(), 0u);
}

// The counted bytes are text up to their first zero byte; the position always moves past the
// count, and nothing behind the count is read.
TEST(ZTMemReaderString, CountedBytesDecodeUpToTheirFirstZeroByte) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    ZTResultCode code;
    std::u16string text;
    uint32_t position;
  };
  // With a count of 4 over 61 00 62 00 the text is just "a", yet the position is 4 + 4 = 8. In 41
  // C3 the two-byte sequence is cut by the count, so it becomes a question mark and the A9 behind
  // it is not borrowed. On eEnd both the target and the position stay as they were.
  const Case cases[] = {
      {"count 0 is the empty string", bytes({0, 0, 0, 0, 0x41}), ZTError::eNoError, u"", 4},
      {"count 0 at the very end", bytes({0, 0, 0, 0}), ZTError::eNoError, u"", 4},
      {"the usual form", bytes({0, 0, 0, 2, 0x41, 0x00}), ZTError::eNoError, u"A", 6},
      {"no terminator", bytes({0, 0, 0, 2, 0x41, 0x42}), ZTError::eNoError, u"AB", 6},
      {"no terminator, more behind", bytes({0, 0, 0, 1, 0x41, 0x42, 0x00}), ZTError::eNoError, u"A", 5},
      {"zero inside", bytes({0, 0, 0, 4, 0x61, 0x00, 0x62, 0x00}), ZTError::eNoError, u"a", 8},
      {"only a zero byte", bytes({0, 0, 0, 1, 0x00}), ZTError::eNoError, u"", 5},
      {"sequence cut by the count", bytes({0, 0, 0, 2, 0x41, 0xC3, 0xA9}), ZTError::eNoError, u"A?", 6},
      {"count past the end", bytes({0, 0, 0, 3, 0x41, 0x42}), ZTError::eEnd, u"stale", 0},
      {"hostile count", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x41}), ZTError::eEnd, u"stale", 0},
      {"count cut", bytes({0, 0, 0}), ZTError::eEnd, u"stale", 0},
  };
  for (const Case& c : cases) {
    // Exactly as long as the data: a read past it is a fault the address sanitizer sees.
    const ZTMemBlock b = block(c.data);
    ZTMemReader r(&b);
    ZTString s(u"stale");
    EXPECT_EQ(r.readString(s).getCode(), c.code) << c.what;
    EXPECT_EQ(std::u16string(s.c_str()), c.text) << c.what;
    EXPECT_EQ(r.position(), c.position) << c.what;
  }
}

TEST(ZTMemReaderString, AResultWithACountOf0HasAnEmptyMessage) {
  // The code 0x07D8 is 2008, and the count of 0 has not even a zero byte behind it.
  const ZTMemBlock b = block(bytes({0, 0, 7, 0xD8, 0, 0, 0, 0}));
  ZTMemReader r(&b);
  // The old message has to go although the stream brings no text to replace it.
  ZTResult result(ZTError::eSomeError, u"%s", u"old");
  ASSERT_FALSE(r.readResult(result).isError());
  EXPECT_EQ(result.getCode(), 2008);
  EXPECT_EQ(std::u16string(result.getMessage()), u"");
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ZTMemReaderRefusal, AStringStopsAtItsFirstZeroByte) {
  // The count covers 61 00 62 00, so the 7A at offset 8 is left for the next read.
  const ZTMemBlock b = block(bytes({0, 0, 0, 4, 0x61, 0x00, 0x62, 0x00, 0x7A}));
  ZTMemReader r(&b);
  ZTString s;
  ASSERT_FALSE(r.readString(s).isError());
  EXPECT_EQ(s, u"a");
  EXPECT_EQ(r.position(), 8u);
}

// ---- windows -----------------------------------------------------------------------------------

TEST(ZTMemReaderWindow, BaseAndLimitBoundEveryRead) {
  // The bytes equal their offsets, so the first one read shows where the window begins.
  const ZTMemBlock b = block(bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  struct Case {
    uint32_t base, limit, size;
  };
  // A limit of 0 means no limit. It is an offset in the block and not a length: {4, 8} holds the
  // four bytes at 4 to 7.
  const Case cases[] = {
      {0, 0, 10}, {4, 8, 4}, {4, 2, 0},  // a limit below the base is raised to it
      {2, 100, 8},                       // a limit past the block ends at the block
      {12, 0, 0},                        // a base past the block leaves nothing
  };
  for (const Case& c : cases) {
    ZTMemReader r(&b, c.base, c.limit);
    EXPECT_EQ(r.size(), c.size) << c.base << "/" << c.limit;
    // One more than the window, so the refused read has a full-sized target and data() is not null
    // for an empty window either.
    std::vector<uint8_t> all(c.size + 1);
    EXPECT_EQ(r.readBytes(all.data(), c.size + 1).getCode(), ZTError::eEnd);
    // Reading the whole window now works only because the refused read moved nothing.
    ASSERT_FALSE(r.readBytes(all.data(), c.size).isError());
    if (c.size) {
      EXPECT_EQ(all[0], c.base);
    }
    uint8_t one;
    EXPECT_EQ(r.readUInt8(one).getCode(), ZTError::eEnd);
  }
  // Over a shorter block the limit cannot reach past its end.
  const ZTMemBlock four = block(bytes({1, 2, 3, 4}));
  ZTMemReader r(&four, 0, 8);
  uint64_t v;
  EXPECT_EQ(r.readUInt64(v).getCode(), ZTError::eEnd);
}

TEST(ZTMemReaderWindow, PeekSeekAndSkip) {
  const ZTMemBlock b = block(bytes({0x12, 0x34, 0x56, 0x78}));
  ZTMemReader r(&b);
  uint16_t v = 0;
  // Passing false leaves the position alone, so all four bytes are still available afterwards.
  ASSERT_FALSE(r.readUInt16(v, false).isError());
  EXPECT_EQ(v, 0x1234);
  EXPECT_EQ(r.position(), 0u);
  EXPECT_FALSE(r.checkAvailable(4).isError());
  EXPECT_EQ(r.checkAvailable(5).getCode(), ZTError::eEnd);

  // The end itself is a valid place to seek to; one past it is refused without moving.
  EXPECT_FALSE(r.seek(4).isError());
  EXPECT_EQ(r.seek(5).getCode(), ZTError::eEnd);
  EXPECT_EQ(r.position(), 4u);
  r.seek(1);
  EXPECT_FALSE(r.skip(2).isError());
  EXPECT_EQ(r.position(), 3u);
  EXPECT_EQ(r.skip(2).getCode(), ZTError::eEnd);
  EXPECT_EQ(r.position(), 4u) << "a short skip ends at the window's end";

  // The unread bytes in one look, and moving past no more of them than were seen.
  ZTMemReader w(&b, 1, 3);
  uint32_t left = 0;
  const uint8_t* at = w.unread(left);
  // Positions count from the base: the window holds 34 56, and position 0 is offset 1 of the
  // block.
  ASSERT_EQ(left, 2u);
  EXPECT_EQ(at[0], 0x34);
  // advance is given the count that unread reported. 3 of 2 is refused without moving; 2 of 2 uses
  // the window up, and unread then answers null.
  EXPECT_FALSE(w.advance(3, left));
  EXPECT_EQ(w.position(), 0u);
  EXPECT_TRUE(w.advance(2, left));
  EXPECT_EQ(w.unread(left), nullptr);
  EXPECT_EQ(left, 0u);
}

TEST(ZTMemReaderWindow, ASharedBlockSeesTheWritersGrowth) {
  auto shared = std::make_shared<ZTByteBuffer>();
  ZTMemWriter w(shared);
  ZTMemReader r(std::static_pointer_cast<const ZTMemBlock>(shared));
  w.writeUInt16(0x0102);
  uint16_t v = 0;
  ASSERT_FALSE(r.readUInt16(v).isError());
  EXPECT_EQ(v, 0x0102);
  // The buffer grows to 1,202 bytes and may move while doing so, so the reader cannot hold on to
  // an earlier data pointer or size.
  for (int i = 0; i < 600; ++i) w.writeUInt16(static_cast<uint16_t>(i));
  // The reader stands at value 0; skipping 599 values of two bytes leaves just the last one.
  r.skip(599 * 2);
  ASSERT_FALSE(r.readUInt16(v).isError());
  EXPECT_EQ(v, 599);
  // The writer cuts the block under the reader, which then has nothing left.
  w.setPosition(2);
  // The block now ends at 2 while the reader stands at 1,202, so the bytes left must come out as 0
  // and not wrap to a huge number.
  w.advance(0, true);
  EXPECT_EQ(r.remaining(), 0u);
  uint8_t u8 = 0;
  EXPECT_EQ(r.readUInt8(u8).getCode(), ZTError::eEnd);
}

}  // namespace
