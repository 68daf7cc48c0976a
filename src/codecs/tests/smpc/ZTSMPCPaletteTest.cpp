#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "codecs/smpc/ZTSMPCTypes.h"

namespace {

// Colours in insertion order; `stride` makes them share low bits, as one channel's steps do.
std::vector<uint32_t> coloursOf(uint32_t count, uint32_t stride) {
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < count; ++i) colours.push_back(0x00100000u + i * stride);
  return colours;
}

// The table grows past its first size, and every colour keeps the index it was added with.
TEST(ZTSMPCPaletteTest, ColoursKeepTheirIndicesAsTheTableGrows) {
  struct Case {
    uint32_t count;
    uint32_t stride;
  };
  for (const Case c : {Case{1, 1}, Case{2, 1}, Case{255, 1}, Case{256, 0x100}, Case{3000, 1}, Case{3000, 0x10000}}) {
    ZTSMPCPalette palette;
    const std::vector<uint32_t> colours = coloursOf(c.count, c.stride);
    for (uint32_t colour : colours) palette.add(colour);
    for (uint32_t colour : colours) palette.add(colour);  // again: no effect
    ASSERT_EQ(palette.size(), c.count) << c.count;
    EXPECT_EQ(palette.colours(), colours) << c.count;
    for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(palette.indexOf(colours[i]), static_cast<int32_t>(i)) << i;
    EXPECT_EQ(palette.indexOf(0x00FFFFFFu), -1);
    EXPECT_EQ(palette.indexOf(0), -1);
  }
}

TEST(ZTSMPCPaletteTest, TruncateMoveAndClear) {
  ZTSMPCPalette palette;
  const std::vector<uint32_t> colours = coloursOf(400, 7);
  for (uint32_t colour : colours) palette.add(colour);
  palette.truncate(255);
  ASSERT_EQ(palette.size(), 255u);
  for (uint32_t i = 0; i < 400; ++i) {
    ASSERT_EQ(palette.indexOf(colours[i]), i < 255 ? static_cast<int32_t>(i) : -1) << i;
  }
  palette.add(colours[300]);  // a cut colour comes back at the end
  EXPECT_EQ(palette.indexOf(colours[300]), 255);

  palette.moveToIndex1(colours[300]);
  EXPECT_EQ(palette.colours()[1], colours[300]);
  EXPECT_EQ(palette.colours()[255], colours[1]);
  EXPECT_EQ(palette.indexOf(colours[300]), 1);
  EXPECT_EQ(palette.indexOf(colours[1]), 255);
  EXPECT_EQ(palette.indexOf(colours[2]), 2);

  palette.clear();
  EXPECT_EQ(palette.size(), 0u);
  EXPECT_EQ(palette.indexOf(colours[0]), -1);
  palette.add(colours[5]);
  EXPECT_EQ(palette.indexOf(colours[5]), 0);
  EXPECT_EQ(palette.indexOf(colours[0]), -1);
}

// Every colour of a full map moved into index 1: probe chains through both slots must still
// find every colour.
TEST(ZTSMPCPaletteTest, MoveToIndex1KeepsEveryLookup) {
  const std::vector<uint32_t> colours = coloursOf(255, 0x010101);
  for (uint32_t k = 0; k < colours.size(); ++k) {
    ZTSMPCPalette palette;
    for (uint32_t colour : colours) palette.add(colour);
    palette.moveToIndex1(colours[k]);
    std::vector<uint32_t> expected = colours;
    std::swap(expected[1], expected[k]);
    ASSERT_EQ(palette.colours(), expected) << k;
    for (uint32_t i = 0; i < expected.size(); ++i) ASSERT_EQ(palette.indexOf(expected[i]), static_cast<int32_t>(i)) << k;
  }
}

}  // namespace
