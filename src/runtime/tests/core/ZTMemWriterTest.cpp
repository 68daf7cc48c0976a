/*
 * Checks the bytes a ZTMemWriter puts into a block, how it makes the block grow and when it
 * refuses. It writes into a window that starts at a base offset: a limit fixes the window's size
 * at once, and without one the block grows with the items. The tests therefore compare position
 * and block content, and a refused item has to leave both as they were. A recording allocator
 * shows how often growth reallocates and whether secure bytes are wiped on the way.
 */
#include "runtime/core/ZTMemWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/core/ZTByteBuffer.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTString.h"
#include "runtime/tests/TestSupport.h"

using zttest::bytes;
using zttest::hex;

namespace {

std::string hexOf(const ZTMemBlock& b) { return hex(b.data(), b.size()); }

TEST(ZTMemWriterForm, ItemsAreWrittenInTheByteStreamForm) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    ZTResult (*write)(ZTMemWriter&);
    std::string form;
  };
  // A string is a 4-byte count, its bytes and a zero byte that the count includes, so "A" has a
  // count of 2. A block has no such zero. A result is its 4-byte code followed by its message as a
  // string.
  const Case cases[] = {
      {"empty string", [](ZTMemWriter& w) { return w.writeString(ZTString()); }, "00 00 00 01 00"},
      {"string A", [](ZTMemWriter& w) { return w.writeString(ZTString(u"A")); }, "00 00 00 02 41 00"},
      {"two-byte unit", [](ZTMemWriter& w) { return w.writeString(ZTString(u"\u00e9")); }, "00 00 00 03 C3 A9 00"},
      // Each unit of a surrogate pair on its own: two three-byte sequences.
      {"surrogate pair", [](ZTMemWriter& w) { return w.writeString(ZTString(u"\U0001F600")); },
       "00 00 00 07 ED A0 BD ED B8 80 00"},
      {"result 2008", [](ZTMemWriter& w) { return w.writeResult(ZTResult(ZTError::eNotFound)); },
       "00 00 07 D8 00 00 00 01 00"},
      {"result with text and level",
       [](ZTMemWriter& w) { return w.writeResult(ZTResult(ZTLogLevel::eError, ZTError::eEnd, u"%s", u"ab")); },
       "00 00 07 DE 00 00 00 03 61 62 00"},
      {"block", [](ZTMemWriter& w) { return w.writeMemBlock(ZTMemBlock("\x01\x02\x03", 3)); }, "00 00 00 03 01 02 03"},
      {"empty block", [](ZTMemWriter& w) { return w.writeMemBlock(ZTMemBlock()); }, "00 00 00 00"},
      {"bytes", [](ZTMemWriter& w) { return w.writeBytes("\xAA\xBB", 2); }, "AA BB"},
      {"uint16", [](ZTMemWriter& w) { return w.writeUInt16(0x1234); }, "12 34"},
      {"int32 -2", [](ZTMemWriter& w) { return w.writeInt32(-2); }, "FF FF FF FE"},
      {"uint64", [](ZTMemWriter& w) { return w.writeUInt64(0x0102030405060708ull); }, "01 02 03 04 05 06 07 08"},
  };
  for (const Case& c : cases) {
    ZTMemBlock block;
    ZTMemWriter w(&block);
    ASSERT_FALSE(c.write(w).isError()) << c.what;
    EXPECT_EQ(hexOf(block), c.form) << c.what;
    EXPECT_EQ(w.position(), block.size()) << c.what;
  }
}

TEST(ZTMemWriterForm, WritesWithoutAdvanceCanBePatchedLater) {
  ZTMemBlock block;
  ZTMemWriter w(&block);
  ASSERT_FALSE(w.writeUInt32(0, false).isError());
  ASSERT_EQ(w.position(), 0u);
  ASSERT_FALSE(w.advance(4).isError());
  w.writeString(ZTString(u"xy"));
  // end is 11: 4 for the placeholder, 4 for the string's count, 3 for its text and zero byte. The
  // patch stores 11 - 4 = 7 and does not cut off what lies behind it.
  const uint32_t end = w.position();
  w.setPosition(0);
  w.writeUInt32(end - 4);
  EXPECT_EQ(hexOf(block), "00 00 00 07 00 00 00 03 78 79 00");
}

TEST(ZTMemWriterWindow, ALimitedWindowIsAllocatedOnceAndNeverPassed) {
  ZTMemBlock block;
  // The limit is an offset in the block, so base 4 and limit 8 leave a window of 4 bytes.
  ZTMemWriter w(&block, 4, 8);
  EXPECT_EQ(block.size(), 8u) << "the whole window exists before the first write";
  EXPECT_EQ(w.size(), 4u);
  EXPECT_EQ(w.writeUInt64(1).getCode(), ZTError::eEnd);
  EXPECT_EQ(w.position(), 0u);
  EXPECT_EQ(hexOf(block), "00 00 00 00 00 00 00 00");
  ASSERT_FALSE(w.writeUInt32(0x01020304).isError());
  EXPECT_EQ(w.writeUInt8(5).getCode(), ZTError::eEnd);
  // Even an empty string needs five bytes.
  EXPECT_EQ(w.writeString(ZTString()).getCode(), ZTError::eEnd);
  EXPECT_EQ(hexOf(block), "00 00 00 00 01 02 03 04");
  EXPECT_EQ(w.remaining(), 0u);

  zttest::RecordingAllocator alloc;
  ZTMemBlock counted(&alloc);
  ZTMemWriter limited(&counted, 0, 64);
  // Eight values of eight bytes fill the 64 exactly.
  for (int i = 0; i < 8; ++i) limited.writeUInt64(static_cast<uint64_t>(i));
  EXPECT_EQ(alloc.allocations, 1);
}

TEST(ZTMemWriterWindow, BaseAndLimitRules) {
  struct Case {
    uint32_t base, limit;
    uint32_t blockSize, windowSize;
  };
  // A limit of 0 means no limit, and such a window starts out empty.
  const Case cases[] = {
      {0, 0, 0, 0},   // grows as it writes
      {4, 0, 4, 0},   // grows to its base
      {4, 2, 4, 0},   // a limit below the base is raised to it
      {2, 10, 10, 8},
  };
  for (const Case& c : cases) {
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter w(block, c.base, c.limit);
    EXPECT_EQ(block->size(), c.blockSize) << c.base << "/" << c.limit;
    EXPECT_EQ(w.size(), c.windowSize) << c.base << "/" << c.limit;
  }
}

TEST(ZTMemWriterWindow, AResultThatDoesNotFitLeavesNoStrayCode) {
  ZTMemBlock block;
  // Code, count and zero byte make 4 + 4 + 1 = 9, one too many. The code alone would fit, so the
  // whole item has to be measured before its first byte is written.
  ZTMemWriter w(&block, 0, 8);
  EXPECT_EQ(w.writeResult(ZTResult(ZTError::eEnd)).getCode(), ZTError::eEnd);
  EXPECT_EQ(w.position(), 0u);
  EXPECT_EQ(w.writeMemBlock(ZTMemBlock("12345", 5)).getCode(), ZTError::eEnd);
  EXPECT_EQ(w.position(), 0u);
  EXPECT_EQ(hexOf(block), "00 00 00 00 00 00 00 00");
}

TEST(ZTMemWriterWindow, WithoutABlockThereIsNoRoom) {
  // Queries answer 0 or null, while writing reports eNotInitialized, not the eNullPointer that a
  // reader without a block gives. Even setPosition(0) is refused.
  ZTMemWriter w;
  EXPECT_EQ(w.size(), 0u);
  EXPECT_EQ(w.getWritePointer(), nullptr);
  EXPECT_EQ(w.reserve(1).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(w.writeUInt8(1).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(w.writeString(ZTString(u"a")).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(w.writeBytes("a", 1).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(w.setPosition(0).getCode(), ZTError::eNotInitialized);
}

TEST(ZTMemWriterWindow, HugeCountsDoNotWrapIntoTheWindow) {
  ZTMemBlock block;
  ZTMemWriter w(&block, 16, 0);
  // One byte is enough as a source, because the count has to be refused before anything is copied.
  const char byte = 1;
  // base + count wraps past 4 GiB to a small end that the block already covers.
  EXPECT_TRUE(w.writeBytes(&byte, 0xFFFFFFF8u).isError());
  EXPECT_TRUE(w.reserve(0xFFFFFFF8u).isError());
  EXPECT_TRUE(w.setPosition(0xFFFFFFF8u).isError());
  EXPECT_EQ(block.size(), 16u);
  EXPECT_EQ(w.position(), 0u);
}

TEST(ZTMemWriterAdvance, PastTheWindowIsReportedAndRefused) {
  // Has to be in place before the failing advance, whose assertion message is looked up in it.
  zttest::LogCaptureScope log;
  ZTMemBlock block;
  ZTMemWriter w(&block, 0, 4);
  EXPECT_TRUE(w.advance(5).isError());
  EXPECT_EQ(w.position(), 0u);
  EXPECT_TRUE(log.capture->contains(u"Assertion failure"));
  EXPECT_FALSE(w.advance(4).isError());
}

TEST(ZTMemWriterAdvance, CutEndsTheBlockAtThePosition) {
  ZTMemBlock block("\x01\x02\x03\x04\x05\x06", 6);
  ZTMemWriter w(&block, 1, 0);
  // Two bytes on from base 1 is offset 3, so the cut drops 04 05 06.
  ASSERT_FALSE(w.advance(2, true).isError());
  EXPECT_EQ(hexOf(block), "01 02 03");
}

TEST(ZTMemWriterBlock, OwnBlockIsRefusedAndOwnBytesSurviveTheGrowth) {
  ZTMemBlock block("\x01\x02\x03", 3);
  // Base 3 is the end of the block, so the writer appends.
  ZTMemWriter w(&block, 3, 0);
  EXPECT_EQ(w.writeMemBlock(block).getCode(), ZTError::eBadParameter);
  // A plain block grows to exactly its new size, so this write reallocates under its source.
  ASSERT_FALSE(w.writeBytes(block.data(), 3).isError());
  EXPECT_EQ(hexOf(block), "01 02 03 01 02 03");
}

TEST(ZTMemWriterBlock, ASecureBlockIsWipedEachTimeTheWriterGrowsIt) {
  zttest::RecordingAllocator alloc;
  {
    ZTMemBlock block(&alloc);
    block.setSecure(true);
    ZTMemWriter w(&block);
    for (int i = 0; i < 6; ++i) w.writeUInt32(0xA5A5A5A5u);
    w.writeString(ZTString(u"secret"));
  }
  // Six writes and the string each allocate at least once, and the destructor releases the last
  // storage. The bound is open upwards, as the string may grow the block in more than one step.
  ASSERT_GE(alloc.freedZeroed.size(), 7u);
  for (size_t i = 0; i < alloc.freedZeroed.size(); ++i) EXPECT_TRUE(alloc.freedZeroed[i]) << "release " << i;
}

TEST(ZTMemWriterBlock, AByteBufferGrowsInStepsUnderAWriter) {
  zttest::RecordingAllocator alloc;
  // alloc is declared before the buffer and so is destroyed after it, when the last storage has
  // been returned.
  auto buffer = std::make_shared<ZTByteBuffer>(&alloc);
  ZTMemWriter w(buffer);
  for (int i = 0; i < 300; ++i) w.writeUInt32(static_cast<uint32_t>(i));
  EXPECT_EQ(buffer->size(), 1200u);
  EXPECT_EQ(buffer->capacity(), 2048u);
  EXPECT_EQ(alloc.allocations, 2) << "one allocation per 1,024-byte step, not one per write";
}

TEST(ZTMemWriterCopy, CopiesFromAReaderAndAdvancesBoth) {
  const ZTMemBlock source("\x01\x02\x03\x04\x05", 5);
  ZTMemReader r(&source);
  r.skip(1);
  ZTMemBlock target;
  ZTMemWriter w(&target);
  ASSERT_FALSE(w.copyFrom(r, 3).isError());
  EXPECT_EQ(hexOf(target), "02 03 04");
  EXPECT_EQ(r.position(), 4u);
  // Only one byte is left in the source. Asking for two moves neither side, not even by the byte
  // that is there.
  EXPECT_EQ(w.copyFrom(r, 2).getCode(), ZTError::eEnd);
  EXPECT_EQ(w.position(), 3u);
  EXPECT_EQ(r.position(), 4u);

  // own reads the very block that w would grow, so the copy is refused although the bytes exist.
  ZTMemReader own(&target);
  EXPECT_EQ(w.copyFrom(own, 1).getCode(), ZTError::eBadParameter);
}

}  // namespace
