/*
 * Exercises the zlib compressor and decompressor on in-memory blocks, checking result codes,
 * cursor positions and how far the output block grows. Input bytes are wrapped by blockOf,
 * process() moves them from a reader to a writer over a fresh block, and written() takes the
 * result back out for comparison. Outside the round trip, the valid streams to inflate come from
 * zlib's own compress(), so an error shared by both classes under test cannot hide itself.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/smpc/ZTSMPCZLib.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "testsupport/TvqShell.h"

namespace {

std::shared_ptr<ZTMemBlock> blockOf(const std::vector<uint8_t>& bytes) {
  auto block = std::make_shared<ZTMemBlock>();
  // An empty vector leaves the block as constructed, so memcpy is not handed a pointer that may be
  // null.
  if (!bytes.empty()) {
    block->resize(static_cast<uint32_t>(bytes.size()));
    std::memcpy(block->data(), bytes.data(), bytes.size());
  }
  return block;
}

// Copies from the writer's base up to its cursor. The block's size would be wrong here because
// room is reserved ahead: the inflate test below ends with a block of 49,152 bytes for 40,000
// written.
std::vector<uint8_t> written(const ZTMemWriter& out) {
  const uint8_t* at = out.block()->data() + out.base();
  return std::vector<uint8_t>(at, at + out.position());
}

// Alternates 37 bytes of noise in 0..3 with 74 zeros: i = 0..36 is noise, 37..110 is zero and 111
// starts noise again. The fixed seed gives the same bytes on each run.
std::vector<uint8_t> screenLikeBytes(size_t n) {
  std::mt19937 random(5);
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = (i / 37) % 3 == 0 ? static_cast<uint8_t>(random() % 4) : 0;
  return bytes;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    // High half first, so 0x5A becomes "5a". Python's hex() prints lower case too, and the two
    // texts compare directly.
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

TEST(ZTSMPCZLibTest, DeflateRoundTripsAndPythonReadsIt) {
  const std::vector<uint8_t> input = screenLikeBytes(10000);
  auto source = blockOf(input);
  ZTMemReader in(source);
  auto target = std::make_shared<ZTMemBlock>();
  ZTMemWriter out(target);
  ZTSMPCZLibCompressor deflater(6);
  ASSERT_EQ(deflater.process(in, out).getCode(), ZTError::eNoError);
  EXPECT_EQ(in.remaining(), 0u);
  // The output room was reserved up front: 12 + 1.01 x 10,000.
  EXPECT_GE(target->size(), 10112u);
  const std::vector<uint8_t> stream = written(out);

  std::string printed;
  // The Python comparison counts only when the helper returns true; the round trip below runs
  // either way.
  if (tvqtest::python("import sys,zlib;print(zlib.decompress(bytes.fromhex(sys.argv[1])).hex())", {hex(stream)},
                      printed)) {
    // print() ends its text with a line break, which is cut off before comparing.
    EXPECT_EQ(printed.substr(0, printed.find('\n')), hex(input));
  }

  auto packed = blockOf(stream);
  ZTMemReader back(packed);
  auto inflated = std::make_shared<ZTMemBlock>();
  ZTMemWriter restored(inflated);
  ASSERT_EQ(ZTSMPCZLibDecompressor().process(back, restored).getCode(), ZTError::eNoError);
  EXPECT_EQ(written(restored), input);
}

TEST(ZTSMPCZLibTest, EmptyInputIsACompleteStream) {
  auto source = blockOf({});
  ZTMemReader in(source);
  auto target = std::make_shared<ZTMemBlock>();
  ZTMemWriter out(target);
  ASSERT_EQ(ZTSMPCZLibCompressor().process(in, out).getCode(), ZTError::eNoError);
  EXPECT_EQ(in.position(), 0u);
  // More than the 2-byte zlib header must be there: an empty final block and the 4-byte checksum
  // follow it, 8 bytes in the usual encoding.
  EXPECT_GT(out.position(), 2u);
  EXPECT_LT(out.position(), 16u);
}

std::vector<uint8_t> zlibOf(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(bytes.size());
  std::vector<uint8_t> out(size);
  // size goes in as the capacity of out and comes back as the stream's true length, hence the
  // second resize.
  compress(out.data(), &size, bytes.data(), bytes.size());
  out.resize(size);
  return out;
}

TEST(ZTSMPCZLibTest, InflateGrowsInStepsAndLeavesTrailingBytes) {
  const std::vector<uint8_t> plain = screenLikeBytes(40000);
  std::vector<uint8_t> stream = zlibOf(plain);
  const size_t streamSize = stream.size();
  // One byte that is not part of the stream: the reader has to stop right before it.
  stream.push_back(0x5A);
  auto packed = blockOf(stream);
  ZTMemReader in(packed);
  auto target = std::make_shared<ZTMemBlock>();
  ZTMemWriter out(target);
  ASSERT_EQ(ZTSMPCZLibDecompressor().process(in, out).getCode(), ZTError::eNoError);
  // Room comes in steps of 16,384 bytes: two make 32,768, too few for 40,000, so a third makes
  // 49,152.
  EXPECT_EQ(target->size(), 49152u);
  EXPECT_EQ(out.position(), 40000u);
  EXPECT_EQ(in.position(), streamSize);
}

TEST(ZTSMPCZLibTest, DamagedStreamsFailWithoutMovingTheCursors) {
  const std::vector<uint8_t> plain = screenLikeBytes(5000);
  std::vector<uint8_t> cut = zlibOf(plain);
  cut.resize(cut.size() / 2);
  // A header zlib accepts, then a block of the reserved type 3, so this one fails on its content
  // while the cut stream fails by running out of input.
  std::vector<uint8_t> garbage = {0x78, 0x9c, 0xff, 0xff, 0xff, 0x00};
  for (const auto& bytes : {cut, garbage}) {
    auto packed = blockOf(bytes);
    ZTMemReader in(packed);
    auto target = std::make_shared<ZTMemBlock>();
    ZTMemWriter out(target);
    const ZTResult result = ZTSMPCZLibDecompressor().process(in, out);
    EXPECT_EQ(result.getCode(), ZTError::eBadFormat);
    EXPECT_NE(std::u16string(result.getMessage()).find(u"Cannot inflate stream"), std::u16string::npos);
    EXPECT_EQ(in.position(), 0u);
    EXPECT_EQ(out.position(), 0u);
  }
}

// A small stream that inflates far beyond what the caller can use is refused at the cap.
TEST(ZTSMPCZLibTest, InflateStopsAtTheOutputCap) {
  const std::vector<uint8_t> bomb = zlibOf(std::vector<uint8_t>(4 << 20, 0));
  auto packed = blockOf(bomb);
  ZTMemReader in(packed);
  auto target = std::make_shared<ZTMemBlock>();
  ZTMemWriter out(target);
  EXPECT_EQ(ZTSMPCZLibDecompressor().process(in, out, 20000).getCode(), ZTError::eBadFormat);
  // The block may pass the cap by one growth step at most: 36,384 bytes here, against 4,194,304
  // for the whole stream.
  EXPECT_LE(target->size(), 20000u + 16384u);
  EXPECT_EQ(in.position(), 0u);
}

// One inflater serves every tile of a decoder: after a whole stream, a damaged one and a capped
// one, the next stream still inflates exactly.
TEST(ZTSMPCZLibTest, OneInflaterReadsEachStreamAfterAnyOther) {
  const std::vector<uint8_t> first = screenLikeBytes(30000), second = screenLikeBytes(7000);
  std::vector<uint8_t> cut = zlibOf(first);
  cut.resize(cut.size() / 2);
  const std::vector<uint8_t> bomb = zlibOf(std::vector<uint8_t>(1 << 20, 0));
  struct Step {
    std::vector<uint8_t> stream;
    uint32_t cap;
    const std::vector<uint8_t>* plain;  // null where the step fails
  };
  // A good stream follows each failing one, so state left behind by the failure would show there.
  // The cap of 40,000 leaves room for both plain texts, 30,000 and 7,000 bytes.
  const Step steps[] = {{zlibOf(first), 40000, &first},   {zlibOf(second), 40000, &second},
                        {cut, 40000, nullptr},            {zlibOf(second), 40000, &second},
                        {bomb, 20000, nullptr},           {zlibOf(first), 40000, &first}};
  ZTSMPCZLibDecompressor inflater;
  for (size_t i = 0; i < std::size(steps); ++i) {
    auto packed = blockOf(steps[i].stream);
    ZTMemReader in(packed);
    auto target = std::make_shared<ZTMemBlock>();
    ZTMemWriter out(target);
    const ZTResult result = inflater.process(in, out, steps[i].cap);
    if (!steps[i].plain) {
      EXPECT_EQ(result.getCode(), ZTError::eBadFormat) << "step " << i;
      continue;
    }
    ASSERT_EQ(result.getCode(), ZTError::eNoError) << "step " << i;
    EXPECT_EQ(written(out), *steps[i].plain) << "step " << i;
    EXPECT_EQ(in.position(), steps[i].stream.size()) << "step " << i;
  }
}

}  // namespace
