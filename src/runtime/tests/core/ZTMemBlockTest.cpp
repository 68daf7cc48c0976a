/*
 * Checks how a ZTMemBlock stores, resizes, wipes, searches, compares and converts its bytes. The
 * helpers turn byte vectors into blocks and back, so expectations can be plain lists or hex text.
 * Several tests repeat their steps with and without an allocator, because only a block without one
 * has inline storage. The wipe tests read the allocator's release records after an inner scope has
 * ended, since the last releases happen in the destructors.
 */
#include "runtime/core/ZTMemBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"

using zttest::bytes;
using zttest::hex;
using zttest::narrow;

namespace {

// An empty block is answered without touching data(), which is null when the block has an
// allocator and no bytes.
std::vector<uint8_t> content(const ZTMemBlock& b) {
  return b.size() ? std::vector<uint8_t>(b.data(), b.data() + b.size()) : std::vector<uint8_t>();
}

ZTMemBlock block(const std::vector<uint8_t>& v, ZTAllocator* allocator = nullptr) {
  return ZTMemBlock(v.data(), static_cast<uint32_t>(v.size()), allocator);
}

// Values start at 1, so up to n = 255 no byte is zero and copied data cannot pass for zero-filled
// space.
std::vector<uint8_t> counting(uint32_t n) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i + 1);
  return v;
}

// Tells inline storage from heap storage: a data pointer within [object, object + size) belongs to
// the block object itself.
bool insideObject(const void* object, size_t size, const void* p) {
  const auto* o = static_cast<const uint8_t*>(object);
  const auto* q = static_cast<const uint8_t*>(p);
  return q >= o && q < o + size;
}

// ---- ZTMemBlock --------------------------------------------------------------------------------

TEST(ZTMemBlockStorage, SmallBlocksUseTheInlineByteAndAllocatorBlocksStartWithoutData) {
  // Without an allocator even an empty block has a data pointer, into itself. One byte fits there;
  // the second one moves the storage out of the object.
  ZTMemBlock plain;
  EXPECT_TRUE(insideObject(&plain, sizeof(plain), plain.data()));
  ASSERT_EQ(plain.resize(1), ZTError::eNoError);
  EXPECT_TRUE(insideObject(&plain, sizeof(plain), plain.data())) << "one byte needs no heap storage";
  EXPECT_EQ(plain.data()[0], 0);
  ASSERT_EQ(plain.resize(2), ZTError::eNoError);
  EXPECT_FALSE(insideObject(&plain, sizeof(plain), plain.data()));

  // With an allocator there is no inline byte, and going back to size 0 returns the storage at
  // once, while the block still exists.
  zttest::RecordingAllocator alloc;
  {
    ZTMemBlock b(&alloc);
    EXPECT_EQ(b.data(), nullptr);
    ASSERT_EQ(b.resize(1), ZTError::eNoError);
    EXPECT_EQ(alloc.allocations, 1) << "with an allocator even one byte comes from it";
    ASSERT_EQ(b.resize(0), ZTError::eNoError);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(alloc.live(), 0u);
  }
}

TEST(ZTMemBlockResize, KeepsTheOldBytesAndZeroesTheNewOnes) {
  struct Case {
    uint32_t from, to;
  };
  // The pairs cross the one-byte inline size in both directions. For 3 -> 8 the expectation is
  // three 0xEE bytes and five zeroes, for 8 -> 3 just three 0xEE bytes.
  const Case cases[] = {{0, 1}, {1, 5}, {5, 1}, {5, 0}, {3, 8}, {8, 3}, {2, 2}};
  for (bool withAllocator : {false, true}) {
    for (const Case& c : cases) {
      zttest::RecordingAllocator alloc;
      ZTMemBlock b(withAllocator ? &alloc : nullptr);
      const std::vector<uint8_t> start(c.from, 0xEE);
      ASSERT_FALSE(b.assign(start.data(), c.from).isError());
      ASSERT_EQ(b.resize(c.to), ZTError::eNoError);
      std::vector<uint8_t> want(c.to, 0);
      for (uint32_t i = 0; i < std::min(c.from, c.to); ++i) want[i] = 0xEE;
      EXPECT_EQ(hex(content(b)), hex(want)) << c.from << " -> " << c.to << (withAllocator ? " (allocator)" : "");
    }
  }
}

TEST(ZTMemBlockSecure, StorageIsWipedOnEveryReleaseAndCopiesCarryTheFlag) {
  zttest::RecordingAllocator alloc;
  {
    ZTMemBlock b(&alloc);
    b.setSecure(true);
    const std::vector<uint8_t> secret(10, 0x5A);
    ASSERT_FALSE(b.assign(secret.data(), 10).isError());
    ASSERT_EQ(b.resize(40), ZTError::eNoError);
    ASSERT_EQ(b.resize(3), ZTError::eNoError);
    ZTMemBlock copy(b, &alloc);
    EXPECT_TRUE(copy.isSecure());
    ZTMemBlock assigned(&alloc);
    assigned = b;
    EXPECT_TRUE(assigned.isSecure());
  }
  // Growing to 40 releases the 10-byte storage and shrinking to 3 releases the 40-byte one; b,
  // copy and assigned then release theirs at the end of the scope, which makes five.
  ASSERT_EQ(alloc.freedZeroed.size(), 5u);
  for (size_t i = 0; i < alloc.freedZeroed.size(); ++i) EXPECT_TRUE(alloc.freedZeroed[i]) << "release " << i;

  zttest::RecordingAllocator plain;
  {
    ZTMemBlock b(&plain);
    const std::vector<uint8_t> data(10, 0x5A);
    b.assign(data.data(), 10);
  }
  ASSERT_EQ(plain.freedZeroed.size(), 1u);
  EXPECT_FALSE(plain.freedZeroed[0]) << "only secure blocks pay for the wipe";
}

// Large blocks' storage is kept by the thread for the next block of the same size: what the
// next owner finds there must never be the last owner's bytes when those were secret, and a
// growing block still reads zeroes in its new bytes.
TEST(ZTMemBlockStorage, StorageKeptForTheNextBlockCarriesNothingOver) {
  for (const uint32_t size : {4096u, 8192u, 16384u, 65536u}) {
    const uint8_t* released = nullptr;
    {
      ZTMemBlock secret;
      secret.setSecure(true);
      ASSERT_EQ(secret.resizeForOverwrite(size), ZTError::eNoError);
      std::memset(secret.data(), 0xA5, size);
      released = secret.data();
    }
    ZTMemBlock next;
    ASSERT_EQ(next.resizeForOverwrite(size), ZTError::eNoError);
    // Getting the same storage back is possible but not guaranteed, so the bytes are checked only
    // then. Anything but zero would be left over from the secret's 0xA5.
    if (next.data() == released) {
      for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(next.data()[i], 0) << size << " at " << i;
    }

    // A plain block is not wiped on release, so resize itself has to clear storage it takes over.
    // Otherwise the 0x5A written here could show up as new bytes in grown.
    ZTMemBlock plain;
    ASSERT_EQ(plain.resizeForOverwrite(size), ZTError::eNoError);
    std::memset(plain.data(), 0x5A, size);
    plain.resize(0);
    ZTMemBlock grown;
    ASSERT_EQ(grown.resize(size), ZTError::eNoError);
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(grown.data()[i], 0) << size << " at " << i;
  }
  // A thread that ends with storage kept, and blocks released on a thread other than their maker's.
  std::vector<ZTMemBlock> made(20);
  // i % 5 gives sizes from 4096 to 8192 in steps of 1024, four blocks of each.
  for (size_t i = 0; i < made.size(); ++i)
    ASSERT_EQ(made[i].resize(4096 + 1024 * static_cast<uint32_t>(i % 5)), ZTError::eNoError);
  std::thread([&made] {
    made.clear();
    ZTMemBlock again;
    EXPECT_EQ(again.resize(4096), ZTError::eNoError);
  }).join();
}

TEST(ZTMemBlockSecure, AssigningOverASecureBlockWipesTheOldBytesFirst) {
  zttest::RecordingAllocator alloc;
  ZTMemBlock target(&alloc);
  target.setSecure(true);
  const std::vector<uint8_t> secret(8, 0x77);
  target.assign(secret.data(), 8);
  const ZTMemBlock plain = block(counting(20));
  // Assignment replaces the flag along with the bytes, so the wipe has to go by the old flag: the
  // 8 secret bytes are cleared although target ends up plain.
  target = plain;
  ASSERT_EQ(alloc.freedZeroed.size(), 1u);
  EXPECT_TRUE(alloc.freedZeroed[0]);
  EXPECT_FALSE(target.isSecure());
  EXPECT_EQ(content(target), counting(20));
}

TEST(ZTMemBlockResize, AFailedAllocationIsReportedAndLeavesTheBlockAlone) {
  zttest::LogCaptureScope log;
  zttest::FailingAllocator alloc(16);
  ZTMemBlock b(&alloc);
  const std::vector<uint8_t> four = counting(4);
  ASSERT_FALSE(b.assign(four.data(), 4).isError());
  EXPECT_EQ(b.resize(100), ZTError::eNoMemory);
  EXPECT_EQ(content(b), four);
  EXPECT_TRUE(log.capture->contains(u"ZTMemBlock - resize allocation failed, size = 100"));
  // The temporary vector lives until the end of this statement, so its bytes are still there while
  // assign reads them.
  ZTResult r = b.assign(counting(50).data(), 50);
  EXPECT_EQ(r.getCode(), ZTError::eNoMemory);
  EXPECT_EQ(content(b), four);
}

TEST(ZTMemBlockAssign, OwnBytesSurviveTheReallocation) {
  for (bool withAllocator : {false, true}) {
    zttest::RecordingAllocator alloc;
    ZTMemBlock b(withAllocator ? &alloc : nullptr);
    const std::vector<uint8_t> ten = counting(10);
    b.assign(ten.data(), 10);
    // The source is inside b, so its bytes 03 to 07 must be taken before the old storage is given
    // up.
    ASSERT_FALSE(b.assign(b.data() + 2, 5).isError());
    EXPECT_EQ(hex(content(b)), "03 04 05 06 07");
    // The block now holds 5 bytes, and offset 3 plus 5 ends at 8.
    EXPECT_EQ(b.assign(b.data() + 3, 5).getCode(), ZTError::eBadParameter) << "a range running off our own end";

    // Back to ten bytes: writing 6 at offset 8 replaces 09 0A and adds four more.
    b.assign(ten.data(), 10);
    // Growing to 14 reallocates while the source still lies in the old storage.
    ASSERT_FALSE(b.writeAt(b.data(), 6, 8).isError());
    EXPECT_EQ(hex(content(b)), "01 02 03 04 05 06 07 08 01 02 03 04 05 06");
  }
}

TEST(ZTMemBlockAccess, WriteAtGrowsAndReadAtRefusesWhatIsNotThere) {
  ZTMemBlock b;
  const std::vector<uint8_t> abc = bytes({0x41, 0x42, 0x43});
  ASSERT_FALSE(b.writeAt(abc.data(), 3, 2).isError());
  EXPECT_EQ(hex(content(b)), "00 00 41 42 43");
  // 0xFFFFFFFE + 3 wraps to 1 in 32 bits, which would look like a write that fits.
  EXPECT_EQ(b.writeAt(abc.data(), 3, 0xFFFFFFFEu).getCode(), ZTError::eBadParameter);

  struct Case {
    bool nullBuffer;
    uint32_t count, offset;
    ZTResultCode code;
  };
  // The block holds 5 bytes. Reading nothing at offset 5, its very end, succeeds, but at offset 6
  // it does not. A count of 0xFFFFFFFF at offset 1 would wrap to an end of 0.
  const Case cases[] = {
      {false, 5, 0, ZTError::eNoError},          {false, 0, 5, ZTError::eNoError},
      {true, 1, 0, ZTError::eNullPointer},       {false, 6, 0, ZTError::eBadParameter},
      {false, 1, 5, ZTError::eBadParameter},     {false, 0, 6, ZTError::eBadParameter},
      {false, 0xFFFFFFFFu, 1, ZTError::eBadParameter},
  };
  for (const Case& c : cases) {
    uint8_t out[8] = {0};
    EXPECT_EQ(b.readAt(c.nullBuffer ? nullptr : out, c.count, c.offset), c.code) << c.count << " at " << c.offset;
  }
  uint8_t out[3];
  ASSERT_EQ(b.readAt(out, 3, 2), ZTError::eNoError);
  EXPECT_EQ(hex(out, 3), "41 42 43");
}

TEST(ZTMemBlockFind, FirstOccurrenceFromTheStart) {
  const ZTMemBlock hay = block(bytes({1, 2, 3, 1, 2, 3, 4}));
  struct Case {
    std::vector<uint8_t> pattern;
    uint32_t start;
    int32_t at;
  };
  // Answers count from the start of the block, not from the start offset: {1, 2} searched from 1
  // is found at 3.
  const Case cases[] = {
      {bytes({1, 2}), 0, 0},    {bytes({1, 2}), 1, 3},       {bytes({3, 4}), 0, 5}, {bytes({4}), 6, 6},
      {bytes({4, 5}), 0, -1},   {bytes({1, 2}), 7, -1},      {bytes({}), 0, -1},
      {bytes({1, 2, 3, 1, 2, 3, 4}), 0, 0}, {bytes({1, 2, 3, 1, 2, 3, 4, 5}), 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hay.find(c.pattern.data(), static_cast<uint32_t>(c.pattern.size()), c.start), c.at)
        << hex(c.pattern) << " from " << c.start;
  EXPECT_EQ(hay.find(nullptr, 2, 0), -1);

  const ZTMemBlock pattern = block(bytes({2, 3, 9}));
  // The count says how much of the pattern block to look for: 2 means {2, 3}, found at 1. With -1
  // the 9 is included, which hay does not hold.
  EXPECT_EQ(hay.find(pattern, 2, 0), 1);
  EXPECT_EQ(hay.find(pattern, -1, 0), -1) << "all three bytes";
  EXPECT_EQ(hay.find(pattern, 4, 0), -1) << "a count past the pattern block reads nothing beyond it";
  EXPECT_EQ(hay.find(pattern, -2, 0), -1);
}

TEST(ZTMemBlockCompare, EqualityAndOrder) {
  struct Case {
    std::vector<uint8_t> a, b;
    bool equal, less;
  };
  // A shorter block sorts first whatever its bytes, so {9} is less than {0, 0}. At equal length
  // the bytes compare as unsigned, so 0x80 is not less than 0x7F.
  const Case cases[] = {
      {bytes({}), bytes({}), true, false},           {bytes({1}), bytes({1}), true, false},
      {bytes({9}), bytes({0, 0}), false, true},      {bytes({1, 2}), bytes({1, 3}), false, true},
      {bytes({0x80}), bytes({0x7F}), false, false},  {bytes({1, 3}), bytes({1, 2}), false, false},
  };
  for (const Case& c : cases) {
    const ZTMemBlock a = block(c.a), b = block(c.b);
    EXPECT_EQ(a == b, c.equal) << hex(c.a) << " vs " << hex(c.b);
    EXPECT_EQ(a < b, c.less) << hex(c.a) << " vs " << hex(c.b);
  }
}

TEST(ZTMemBlockHex, UpperCaseDigitsOutAnyCaseIn) {
  ZTString text(u"left over");
  ASSERT_FALSE(block(bytes({0x00, 0xFF, 0x1A})).toHex(text).isError());
  EXPECT_EQ(text, u"00FF1A");

  struct Case {
    const char16_t* text;
    ZTResultCode code;
    std::string bytes;
  };
  // The block starts as 99, and a refused text leaves it so, be it an odd number of digits, a
  // letter past F or a space. Empty text is valid and empties the block.
  const Case cases[] = {
      {u"0a1B", ZTError::eNoError, "0A 1B"},       {u"", ZTError::eNoError, ""},
      {u"abc", ZTError::eBadParameter, "99"},      {u"0G", ZTError::eBadParameter, "99"},
      {u"12 4", ZTError::eBadParameter, "99"},     {u"ffFF", ZTError::eNoError, "FF FF"},
  };
  for (const Case& c : cases) {
    ZTMemBlock b = block(bytes({0x99}));
    EXPECT_EQ(b.fromHex(c.text).getCode(), c.code) << narrow(c.text);
    EXPECT_EQ(hex(content(b)), c.bytes) << narrow(c.text);
  }
}

TEST(ZTMemBlockHex, SecureFlagTravelsBothWays) {
  ZTMemBlock secret = block(bytes({1, 2}));
  secret.setSecure(true);
  ZTString text;
  secret.toHex(text);
  EXPECT_TRUE(text.isSecure());

  ZTString secureText(true);
  secureText.assign(u"0102");
  ZTMemBlock b;
  ASSERT_FALSE(b.fromHex(secureText).isError());
  EXPECT_TRUE(b.isSecure());
  ASSERT_FALSE(b.fromHex(ZTString(u"03")).isError());
  EXPECT_FALSE(b.isSecure()) << "new bytes from plain text";
  // The byte 03 is marked secret by hand. A single digit is refused, so the plain text's flag must
  // not replace the block's either.
  b.setSecure(true);
  EXPECT_TRUE(b.fromHex(ZTString(u"0")).isError());
  EXPECT_TRUE(b.isSecure()) << "kept secret bytes keep their protection";
}

TEST(ZTMemBlockBase64, EncodesOneLineAndEmptyBlocksGiveEmptyText) {
  // 60 bytes encode to 80 characters, more than the 76 at which MIME base64 breaks its lines.
  const std::vector<uint8_t> data = counting(60);
  ZTString text;
  ASSERT_FALSE(block(data).toBase64(text).isError());
  EXPECT_EQ(text.find(u"\r\n"), -1);
  ZTMemBlock back;
  ASSERT_FALSE(back.fromBase64(text).isError());
  EXPECT_EQ(content(back), data);

  zttest::RecordingAllocator alloc;
  for (ZTAllocator* a : {static_cast<ZTAllocator*>(nullptr), static_cast<ZTAllocator*>(&alloc)}) {
    ZTString stale(u"TWFu");
    ASSERT_FALSE(ZTMemBlock(a).toBase64(stale).isError());
    EXPECT_EQ(stale, u"") << "an empty block must not leave old text behind";
  }
}

}  // namespace
