/*
 * Checks a growable byte buffer and a variant of it that also keeps a read position. For the
 * first, the tests fix how capacity grows, that fields are appended in big-endian order, and that
 * bytes given up by shrinking return as zeros. For the second, fields are read in the order they
 * were appended, a refused read consumes nothing, and the read position stays within the used
 * size. Strings share one layout in both: a 32-bit count that includes the terminator, then the
 * text bytes and a zero.
 */
#include "runtime/core/ZTByteBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/ZTString.h"
#include "runtime/core/ZTWatermarkBuffer.h"
#include "runtime/tests/TestSupport.h"

using zttest::bytes;
using zttest::hex;

namespace {

std::vector<uint8_t> content(const ZTMemBlock& b) {
  return b.size() ? std::vector<uint8_t>(b.data(), b.data() + b.size()) : std::vector<uint8_t>();
}

ZTMemBlock block(const std::vector<uint8_t>& v) { return ZTMemBlock(v.data(), static_cast<uint32_t>(v.size())); }

// Gives 1, 2, 3 and so on. Up to 255 bytes none of them is zero, so a byte that was cleared stands
// out.
std::vector<uint8_t> counting(uint32_t n) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i + 1);
  return v;
}

// ---- ZTByteBuffer ------------------------------------------------------------------------------

TEST(ZTByteBufferCapacity, GrowsInKibibyteSteps) {
  struct Case {
    uint32_t reserve, capacity;
  };
  // A request of 1 is met exactly. Larger ones go to the next multiple of 1024 above the request,
  // even if the request is a multiple itself: 1000 gives 1024, but 1024 gives 2048 and 4096 gives
  // 5120.
  const Case cases[] = {{1, 1}, {2, 1024}, {1000, 1024}, {1024, 2048}, {1500, 2048}, {4096, 5120}};
  for (const Case& c : cases) {
    ZTByteBuffer b;
    ASSERT_EQ(b.reserve(c.reserve), ZTError::eNoError);
    EXPECT_EQ(b.capacity(), c.capacity) << c.reserve;
    EXPECT_EQ(b.size(), 0u);
  }
  ZTByteBuffer b(0);
  b.appendUInt8(7);
  EXPECT_EQ(b.capacity(), 1u);
  b.appendUInt8(8);
  EXPECT_EQ(b.capacity(), 1024u);
  EXPECT_EQ(hex(content(b)), "07 08");
}

TEST(ZTByteBufferCapacity, AHugeRequestFailsInsteadOfWrappingToASmallCapacity) {
  // Rounding either value up to the next step gives 2^32, which is 0 in 32 bits: 0xFFFFFC00 +
  // 0x400 wraps. Growth must notice this before it allocates.
  for (uint32_t n : {0xFFFFFC00u, 0xFFFFFFFFu}) {
    zttest::LogCaptureScope log;
    zttest::FailingAllocator alloc(1 << 20);
    ZTByteBuffer b(&alloc);
    EXPECT_NE(b.reserve(n), ZTError::eNoError) << n;
    EXPECT_NE(b.resize(n), ZTError::eNoError) << n;
    EXPECT_EQ(b.size(), 0u);
    // The refused requests must leave the buffer usable. This append also gives the next check one
    // byte of its own to point at.
    EXPECT_FALSE(b.appendUInt8(1).isError());
    EXPECT_EQ(b.appendBytes(b.data(), n).getCode(), ZTError::eBadParameter) << "a range past our own bytes";
  }
}

TEST(ZTByteBufferAppend, BigEndianFieldsAtTheUsedEnd) {
  ZTByteBuffer b;
  b.appendUInt8(0x01);
  b.appendUInt16(0x0203);
  b.appendUInt32(0x04050607);
  b.appendUInt64(0x08090A0B0C0D0E0Full);
  const std::vector<uint8_t> raw = bytes({0xAA, 0xBB});
  b.appendBytes(raw.data(), 2);
  // "A" is stored as count 2, 0x41 and a zero. The empty string still has its terminator and is
  // stored as count 1 and a zero.
  b.appendString(ZTString(u"A"));
  b.appendString(ZTString());
  EXPECT_EQ(hex(content(b)),
            "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F AA BB 00 00 00 02 41 00 00 00 00 01 00");
}

// A source inside the buffer goes stale when the storage moves, so appendBytes must not read
// through the old pointer after the old storage is released.
TEST(ZTByteBufferAppend, OwnBytesSurviveTheGrowth) {
  ZTByteBuffer b(0);
  b.appendUInt8(0x11);
  // Capacity 1: the next append moves the storage while the source lies in it.
  ASSERT_FALSE(b.appendBytes(b.data(), 1).isError());
  EXPECT_EQ(hex(content(b)), "11 11");
}

TEST(ZTByteBufferResize, BytesGivenUpAreZeroedAndComeBackAsZeros) {
  ZTByteBuffer b;
  const std::vector<uint8_t> data = counting(10);
  b.appendBytes(data.data(), 10);
  ASSERT_EQ(b.resize(4), ZTError::eNoError);
  ASSERT_EQ(b.resize(10), ZTError::eNoError);
  EXPECT_EQ(hex(content(b)), "01 02 03 04 00 00 00 00 00 00");
  // setUsedSize follows the same rule as resize: 03 and 04 are given up here and must not reappear
  // when the size goes back to 6.
  ASSERT_EQ(b.setUsedSize(2), ZTError::eNoError);
  ASSERT_EQ(b.setUsedSize(6), ZTError::eNoError);
  EXPECT_EQ(hex(content(b)), "01 02 00 00 00 00");
  // A capacity below the used size cuts the content as well, from 6 bytes to 3.
  ASSERT_EQ(b.setCapacity(3), ZTError::eNoError);
  EXPECT_EQ(b.capacity(), 3u);
  EXPECT_EQ(hex(content(b)), "01 02 00");
}

TEST(ZTByteBufferCopy, CopiesOnlyTheUsedBytes) {
  ZTByteBuffer b;
  b.appendUInt16(0x0102);
  ZTMemBlock asBlock(b);
  EXPECT_EQ(asBlock.size(), 2u);
  ZTByteBuffer fromBlock(block(bytes({5, 6, 7})));
  EXPECT_EQ(fromBlock.size(), 3u);
  // A buffer built from a block takes exactly the block's size as capacity, with no rounding to
  // 1024.
  EXPECT_EQ(fromBlock.capacity(), 3u);
  fromBlock = b;
  EXPECT_EQ(hex(content(fromBlock)), "01 02");
  EXPECT_TRUE(fromBlock == b);
}

// ---- ZTWatermarkBuffer -------------------------------------------------------------------------

TEST(ZTWatermarkBufferCapacity, ReservesTwiceTheSizeNeeded) {
  ZTWatermarkBuffer b;
  b.appendUInt16(1);
  EXPECT_EQ(b.capacity(), 4u);
  b.appendUInt32(2);
  EXPECT_EQ(b.capacity(), 12u);
}

TEST(ZTWatermarkBufferRead, AppendedFieldsAreConsumedInOrder) {
  ZTWatermarkBuffer b;
  b.appendUInt8(0x01);
  b.appendUInt16(0x0203);
  b.appendString(ZTString(u"h\u00e9"));
  b.appendUInt32(0x04050607);
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  ZTString s;
  ASSERT_FALSE(b.readUInt8(u8).isError());
  ASSERT_FALSE(b.readUInt16(u16).isError());
  ASSERT_FALSE(b.readString(s).isError());
  // Appending between reads must leave the unread bytes and the read position as they are; the
  // 32-bit field before this one is still waiting.
  b.appendUInt64(0x08090A0B0C0D0E0Full);
  ASSERT_FALSE(b.readUInt32(u32).isError());
  uint64_t u64 = 0;
  ASSERT_FALSE(b.readUInt64(u64).isError());
  EXPECT_EQ(u8, 0x01);
  EXPECT_EQ(u16, 0x0203);
  EXPECT_EQ(s, u"h\u00e9");
  EXPECT_EQ(u32, 0x04050607u);
  EXPECT_EQ(u64, 0x08090A0B0C0D0E0Full);
  EXPECT_EQ(b.readable(), 0u);
  EXPECT_EQ(b.readUInt8(u8).getCode(), ZTError::eEnd);
}

TEST(ZTWatermarkBufferRead, RefusesWhatTheBufferDoesNotHold) {
  enum Op { kU8, kU16, kU32, kU64, kBytes4, kString };
  struct Case {
    std::vector<uint8_t> data;
    Op op;
    ZTResultCode code;
  };
  // Most rows are one byte short of what is asked for. With the count 0xFFFFFFFF, adding the 4
  // bytes of the count itself wraps to 3 in 32 bits, so a check by plain addition would accept it.
  // A count of 0 is a format error and not a short buffer, because even an empty string counts its
  // terminator.
  const Case cases[] = {
      {bytes({}), kU8, ZTError::eEnd},
      {bytes({1}), kU16, ZTError::eEnd},
      {bytes({1, 2, 3}), kU32, ZTError::eEnd},
      {bytes({1, 2, 3, 4, 5, 6, 7}), kU64, ZTError::eEnd},
      {bytes({1, 2, 3}), kBytes4, ZTError::eEnd},
      {bytes({0, 0, 0}), kString, ZTError::eEnd},
      {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0}), kString, ZTError::eEnd},
      {bytes({0, 0, 0, 3, 0x41, 0}), kString, ZTError::eEnd},
      {bytes({0, 0, 0, 0}), kString, ZTError::eBadFormat},
  };
  for (const Case& c : cases) {
    ZTWatermarkBuffer b(block(c.data));
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    uint64_t u64;
    uint8_t four[4];
    ZTString s;
    ZTResult r;
    switch (c.op) {
      case kU8: r = b.readUInt8(u8); break;
      case kU16: r = b.readUInt16(u16); break;
      case kU32: r = b.readUInt32(u32); break;
      case kU64: r = b.readUInt64(u64); break;
      case kBytes4: r = b.readBytes(four, 4); break;
      case kString: r = b.readString(s); break;
    }
    EXPECT_EQ(r.getCode(), c.code) << hex(c.data);
    // A refused read leaves the position where it was, also for a string whose count could be read
    // but whose text is too short.
    EXPECT_EQ(b.readPosition(), 0u) << hex(c.data);
  }
}

TEST(ZTWatermarkBufferRead, AStringIsTextUpToItsFirstZeroByteWithinItsCount) {
  struct Case {
    std::vector<uint8_t> data;
    std::u16string text;
    uint32_t position;
  };
  // The position moves by the count and not by the text found. In the last row the text ends after
  // "a", yet all 4 counted bytes are consumed, so the position is 4 + 4 = 8.
  const Case cases[] = {
      {bytes({0, 0, 0, 2, 0x41, 0x42}), u"AB", 6},                    // no terminator
      {bytes({0, 0, 0, 1, 0x41, 0x42, 0}), u"A", 5},                  // never past the count
      {bytes({0, 0, 0, 4, 0x61, 0x00, 0x62, 0x00}), u"a", 8},         // zero inside
  };
  for (const Case& c : cases) {
    ZTWatermarkBuffer b(block(c.data));
    ZTString s;
    EXPECT_EQ(b.readString(s).getCode(), ZTError::eNoError) << hex(c.data);
    EXPECT_EQ(std::u16string(s.c_str()), c.text) << hex(c.data);
    EXPECT_EQ(b.readPosition(), c.position) << hex(c.data);
  }
}

TEST(ZTWatermarkBufferRead, TheReadPositionNeverPassesTheUsedSize) {
  ZTWatermarkBuffer b;
  b.appendUInt32(0x01020304);
  uint16_t u16;
  uint8_t u8;
  b.readUInt16(u16);
  b.readUInt8(u8);
  EXPECT_EQ(b.readPosition(), 3u);
  // Three bytes were read and only one is left, so the position has to come back to 1. Otherwise
  // the next read would start in bytes the buffer no longer holds.
  ASSERT_EQ(b.resize(1), ZTError::eNoError);
  EXPECT_EQ(b.readPosition(), 1u);
  b.appendUInt8(9);
  b.readUInt8(u8);
  EXPECT_EQ(b.readPosition(), 2u);
  ASSERT_EQ(b.setCapacity(0), ZTError::eNoError);
  EXPECT_EQ(b.readPosition(), 0u);
}

}  // namespace
