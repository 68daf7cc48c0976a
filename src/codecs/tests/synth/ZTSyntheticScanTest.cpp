#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/base/ZTCodecImage.h"
#include "codecs/mpc/ZTCompressor24.h"
#include "codecs/synth/ZTSyntheticScan.h"

namespace {

const ZTRunAnalysis::Channels kRgb32{{0xff0000, 0xff00, 0xff}, {16, 8, 0}};
const ZTRunAnalysis::Channels kRgb565{{0xf800, 0x7e0, 0x1f}, {11, 5, 0}};

// A background with one run of `colour`, `length` pixels long and `rows` rows high, at (2, 0).
ZTSyntheticColourSet scanPatch(uint32_t length, uint32_t rows, uint32_t height, uint32_t colour = 0x00804020,
                               uint32_t background = 0x00102030) {
  const uint32_t w = 16;
  std::vector<uint32_t> pixels(w * height, background);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 2; x < 2 + length; ++x) pixels[y * w + x] = colour;
  }
  ZTSyntheticColourSet set;
  EXPECT_TRUE(ztSyntheticScan(32, w, height, reinterpret_cast<const uint8_t*>(pixels.data()), w * 4, kRgb32, set));
  return set;
}

TEST(ZTSyntheticScanTest, RunsBecomeCandidatesByTheirArea) {
  struct Case {
    uint32_t length, rows, height;
    bool kept;
  };
  const Case cases[] = {
      {6, 1, 1, true},   // one row: a run of 6 is a candidate
      {5, 1, 1, false},  // 5 is not
      {3, 2, 4, true},   // 3 x 2 = 6
      {5, 1, 4, false},  // 5 x 1
  };
  for (const Case& c : cases) {
    const ZTSyntheticColourSet set = scanPatch(c.length, c.rows, c.height);
    EXPECT_EQ(set.count(0x00804020) == 1, c.kept) << c.length << "x" << c.rows;
  }
}

TEST(ZTSyntheticScanTest, BlackAndWhiteAreAlwaysIn) {
  ZTSyntheticColourSet set;
  ASSERT_TRUE(ztSyntheticScan(32, 0, 0, nullptr, 0, kRgb32, set));
  EXPECT_EQ(set.count(0), 1u);
  EXPECT_EQ(set.count(0x00ffffff), 1u);
}

// A flat run next to a colour a few steps away is a gradient, not a synthetic colour: 8-bit
// channels need 8 steps to stand apart, 5- and 6-bit channels 3.
TEST(ZTSyntheticScanTest, ThresholdFollowsTheChannelWidth) {
  EXPECT_EQ(scanPatch(8, 4, 4, 0x00807060, 0x00807060 + 0x070707).count(0x00807060), 0u);
  EXPECT_EQ(scanPatch(8, 4, 4, 0x00807060, 0x00807060 + 0x080808).count(0x00807060), 1u);
  for (uint16_t step : {2, 3}) {
    const uint16_t colour = 10 << 11 | 20 << 5 | 10, other = static_cast<uint16_t>(colour + step);
    std::vector<uint16_t> pixels(16 * 4, other);
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 8; ++x) pixels[y * 16 + x] = colour;
    }
    ZTSyntheticColourSet set;
    ztSyntheticScan(16, 16, 4, reinterpret_cast<const uint8_t*>(pixels.data()), 32, kRgb565, set);
    EXPECT_EQ(set.count(colour), step == 3 ? 1u : 0u) << step;
  }
}

TEST(ZTSyntheticScanTest, EngineAddsColoursOnceAndResets) {
  ZTCompressor24 engine;
  auto image = ztCodecImage(16, 4, 32, std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0));
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t p = x < 8 ? 0x00804020 : 0x00102030;
      std::memcpy(image->getScanLine(y) + x * 4, &p, 4);
    }
  }
  ASSERT_EQ(engine.calculateSyntheticColors(*image).getCode(), ZTError::eNoError);
  const size_t once = engine.syntheticColours().size();
  EXPECT_EQ(engine.syntheticColours().count(0x00804020), 1u);
  ASSERT_EQ(engine.calculateSyntheticColors(*image).getCode(), ZTError::eNoError);
  EXPECT_EQ(engine.syntheticColours().size(), once);
  auto indexed = ztCodecImage(16, 4, 8, nullptr);
  EXPECT_EQ(engine.calculateSyntheticColors(*indexed).getCode(), ZTError::eNoError);
  EXPECT_EQ(engine.syntheticColours().size(), once);
  engine.resetSyntheticColors();
  EXPECT_TRUE(engine.syntheticColours().empty());
}

TEST(ZTSyntheticScanTest, SixteenBitColoursNeedTheirChannelTables) {
  ZTCompressor24 engine;
  auto bare = std::make_shared<ZTColorInfo>(16, 0xf800, 0x7e0, 0x1f, 0);
  bare->redTable.clear();
  bare->greenTable.clear();
  bare->blueTable.clear();
  auto image = ztCodecImage(16, 4, 16, bare);
  EXPECT_EQ(engine.calculateSyntheticColors(*image).getCode(), ZTError::eNotInitialized);
  auto tables = std::make_shared<ZTColorInfo>(16, 0xf800, 0x7e0, 0x1f, 0);
  auto withTables = ztCodecImage(16, 4, 16, tables);
  ASSERT_EQ(engine.calculateSyntheticColors(*withTables).getCode(), ZTError::eNoError);
  // Black and the 16-bit white, in 32-bit form.
  EXPECT_EQ(engine.syntheticColours().count(0), 1u);
  EXPECT_EQ(engine.syntheticColours().count(0x00ffffff), 1u);
  // Zero masks are reported and replaced by the 5-5-5 defaults.
  auto zero = ztCodecImage(16, 4, 16, std::make_shared<ZTColorInfo>(16));
  EXPECT_EQ(engine.calculateSyntheticColors(*zero).getCode(), ZTError::eNotInitialized);
}

}  // namespace

// The few colours of a table (and black when in it) each sit alone at their slot, and every other
// colour meets a colour not its own there; a set no pair of shifts spreads, or one of more than
// eight colours, has no slots.
TEST(ZTSyntheticScanTest, FewColoursTakeSlotsOfTheirOwn) {
  ZTSyntheticColourSet steps = {0};
  for (uint32_t c = 0; c < 8; ++c) steps.insert(0x00ABCD00 + c * 3);
  ZTSyntheticColourSet greys, many;
  for (uint32_t c = 0; c < 9; ++c) greys.insert(c * 0x010101);
  for (uint32_t c = 0; c < 12; ++c) many.insert(0x00ABCD00 + c * 3);
  const struct {
    ZTSyntheticColourSet set;
    uint32_t slots;
  } cases[] = {
      {{}, 0},
      {{0}, 16},
      {{0x00FFFFFF}, 16},
      {{0, 0x00FFFFFF, 0x00F5F5F0, 0x00E1E1E1, 0x002850A0, 0x00787878}, 16},
      {steps, 16},
      {greys, 16},
      {{0x0E846B, 0x1E446B, 0x26446B, 0x0E452B, 0x0E476B, 0x10446B, 0x0FC46B, 0x0E45EB}, 32},
      {{0x6EFA35, 0x6F0735, 0x6EF739, 0x76F735, 0x6EF765, 0x6EF736, 0x6EF735, 0x6EF755, 0x6EF935}, 0},
      {many, 0},
  };
  std::mt19937 random(9);
  for (const auto& [set, slots] : cases) {
    const ZTSyntheticColourTable table(set);
    const ZTSyntheticColourTable::View view = table.view();
    ASSERT_EQ(view.slotted ? view.slotCount : 0, slots) << set.size() << " colours";
    if (!view.slotted) continue;
    std::vector<uint32_t> tried(set.begin(), set.end());
    for (uint32_t colour : set) {
      for (uint32_t bit = 0; bit < 32; ++bit) tried.push_back(colour ^ 1u << bit);
    }
    for (int i = 0; i < 4000; ++i) tried.push_back(random() & (i % 2 ? 0x00FFFFFF : 0xFFFFFFFF));
    tried.push_back(0);
    for (uint32_t colour : tried) {
      const bool member = view.slotted[ZTSyntheticColourTable::slotOf(colour, view.slotShifts, slots)] == colour;
      ASSERT_EQ(member, set.count(colour) == 1) << std::hex << colour << ", " << std::dec << set.size() << " colours";
    }
  }
}
