/*
 * Exercises the random number source through its public calls: byte requests that append through a
 * memory writer, fixed-width integers and big integers. The fixture builds a fresh source and an
 * empty block for each test, so sizes and positions start at 0. Refusals are checked by result
 * code, by log text where one is expected, and by the block staying empty. The last test does
 * without the fixture and hands the source a library manager that has not been started.
 */
#include "crypto/primitives/ZTRng.h"

#include <gtest/gtest.h>

#include <set>

#include "crypto/core/LibraryMgr.h"
#include "crypto/bigint/ZTBigInt.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/tests/TestSupport.h"

class Rng : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZTRng::create(rng).getCode(), ZTError::eNoError); }
  std::shared_ptr<ZTRng> rng;
  ZTMemBlock block;
  // Holds the address of block, so block has to be declared first: members are built in
  // declaration order and destroyed in reverse.
  ZTMemWriter writer{&block};
};

TEST_F(Rng, EmptyRequestIsRefusedAndLogged) {
  zttest::LogCaptureScope log;
  const ZTResult r = rng->getBytes(0, writer);
  EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
  EXPECT_EQ(writer.position(), 0u);
  EXPECT_EQ(block.size(), 0u);
  EXPECT_TRUE(log.capture->contains(u"(2005)")) << "the refusal is logged";
}

TEST_F(Rng, TooLargeRequestIsRefusedBeforeAnythingIsReserved) {
  zttest::LogCaptureScope log;
  const ZTResult r = rng->getBytes(ZTRng::kMaxBytes + 1, writer);
  EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
  EXPECT_EQ(r.message().isEmpty(), true) << "the caller gets the code only";
  EXPECT_EQ(block.size(), 0u);
  EXPECT_TRUE(log.capture->contains(u"Too many random bytes requested. Max allowed <268435455>.  Actual <268435456>. "));
}

TEST_F(Rng, LargestRequestIsFilled) {
  ASSERT_EQ(rng->getBytes(ZTRng::kMaxBytes, writer).getCode(), ZTError::eNoError);
  EXPECT_EQ(writer.position(), ZTRng::kMaxBytes);
  EXPECT_EQ(block.size(), ZTRng::kMaxBytes);
  // The tail is filled too, not just reserved: 64 zero bytes in a row would be a 2^-512 event.
  bool tailZero = true;
  for (uint32_t i = ZTRng::kMaxBytes - 64; i < ZTRng::kMaxBytes; ++i) tailZero = tailZero && block.data()[i] == 0;
  EXPECT_FALSE(tailZero);
}

TEST_F(Rng, BytesAreAppendedAtTheWriter) {
  ASSERT_EQ(rng->getBytes(16, writer).getCode(), ZTError::eNoError);
  EXPECT_EQ(writer.position(), 16u);
  ASSERT_EQ(rng->getBytes(16, writer).getCode(), ZTError::eNoError);
  EXPECT_EQ(writer.position(), 32u);
  // Two independent 16-byte draws match by chance once in 2^128, so equal halves would mean
  // repeated output.
  EXPECT_NE(std::vector<uint8_t>(block.data(), block.data() + 16), std::vector<uint8_t>(block.data() + 16, block.data() + 32));
}

TEST_F(Rng, FixedWidthValuesVary) {
  std::set<uint64_t> seen64;
  std::set<uint32_t> seen32;
  for (int i = 0; i < 8; ++i) {
    uint64_t v64 = 0;
    uint32_t v32 = 0;
    uint16_t v16 = 0;
    uint8_t v8 = 0;
    ASSERT_EQ(rng->getUInt64(v64).getCode(), ZTError::eNoError);
    ASSERT_EQ(rng->getUInt32(v32).getCode(), ZTError::eNoError);
    ASSERT_EQ(rng->getUInt16(v16).getCode(), ZTError::eNoError);
    ASSERT_EQ(rng->getUInt8(v8).getCode(), ZTError::eNoError);
    seen64.insert(v64);
    seen32.insert(v32);
  }
  // More than one distinct value among eight draws rules out a constant. The 16-bit and 8-bit
  // calls are checked by result code only, as narrow values can repeat by chance.
  EXPECT_GT(seen64.size(), 1u);
  EXPECT_GT(seen32.size(), 1u);
}

TEST_F(Rng, BigIntOfAGivenSizeHasAtMostThatManyBytes) {
  for (int i = 0; i < 20; ++i) {
    ZTBigInt::Ptr n;
    ASSERT_EQ(rng->getBigInt(128, n).getCode(), ZTError::eNoError);
    ASSERT_TRUE(n);
    // An upper bound, not an equality: a draw whose top byte is zero can have a shorter byte form.
    EXPECT_LE(n->sizeBytes(), 128u);
    EXPECT_TRUE(n->isSecure());
  }
  ZTBigInt::Ptr none;
  EXPECT_EQ(rng->getBigInt(0, none).getCode(), ZTError::eBadParameter);
}

TEST(RngWithoutLibrary, EveryRequestIsRefused) {
  auto manager = std::make_shared<qelcrypto::openssl::LibraryMgr>();
  ZTRng rng(manager);  // never started
  ZTMemBlock block;
  ZTMemWriter writer(&block);
  uint32_t value = 0;
  EXPECT_EQ(rng.getBytes(16, writer).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(rng.getUInt32(value).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(block.size(), 0u);
}
