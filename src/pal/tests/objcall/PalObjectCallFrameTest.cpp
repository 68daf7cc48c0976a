#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pal/objcall/PalObjectCallFrame.h"

namespace pal::objcall {
namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 9));
  return v;
}

// Growth from the inline bytes through the heap to blocks of their own and past them keeps every
// byte, whichever way each step grows (append's doubling, reserve, a mapping grown again).
TEST(WipedBufferTest, GrowingAcrossEveryKindOfBlockKeepsTheContents) {
  const size_t steps[] = {100, 240, 241, 4096, 100000, 131071, 131072, 131073, 300000, 1u << 20, 3000001};
  WipedBuffer b;
  std::vector<uint8_t> expected;
  uint8_t seed = 1;
  for (size_t target : steps) {
    const std::vector<uint8_t> more = pattern(target - expected.size(), seed++);
    if (seed % 2) {
      ASSERT_TRUE(b.reserve(target));
    }
    ASSERT_TRUE(b.append(more.data(), more.size()));
    expected.insert(expected.end(), more.begin(), more.end());
    ASSERT_EQ(b.size(), expected.size());
    ASSERT_GE(b.capacity(), b.size());
    ASSERT_EQ(std::vector<uint8_t>(b.data(), b.data() + b.size()), expected) << "after growing to " << target;
  }
}

TEST(WipedBufferTest, MovedAndClearedBlocksKeepWhatTheyShould) {
  for (size_t n : {size_t{200}, size_t{5000}, size_t{400000}}) {
    const std::vector<uint8_t> bytes = pattern(n, 7);
    WipedBuffer a;
    ASSERT_TRUE(a.append(bytes.data(), n));
    WipedBuffer b(std::move(a));
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(std::vector<uint8_t>(b.data(), b.data() + b.size()), bytes) << n;
    WipedBuffer c;
    ASSERT_TRUE(c.append("x", 1));
    c = std::move(b);
    EXPECT_EQ(std::vector<uint8_t>(c.data(), c.data() + c.size()), bytes) << n;
    const size_t capacity = c.capacity();
    c.clear();
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.capacity(), capacity) << "the block stays for reuse";
    ASSERT_TRUE(c.append(bytes.data(), n));
    EXPECT_EQ(std::vector<uint8_t>(c.data(), c.data() + c.size()), bytes) << n;
  }
}

}  // namespace
}  // namespace pal::objcall
