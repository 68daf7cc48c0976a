// The expert's picture of a shared screen. In compression mode 0 the presenter announces 8 bits
// over the fixed palette and sends palette indices coded without loss, so the picture holds the
// palette's colour of every index the presenter chose, not something the 32-bit decoder made of them.
// In mode 1 it announces its true-colour masks and codes every tile lossily.
#include "../ExpertScreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/image/ZTImageUtils.h"
#include "capture/quantize/ZTQuantizer.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/tests/TestSupport.h"

namespace {

constexpr int32_t kWidth = 96, kHeight = 64;

// A tile of many colours, most of them between the palette's.
std::shared_ptr<ZTImage> colourfulTile() {
  auto image = ZTImageUtils::createImage({kWidth, kHeight}, 32);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint32_t pixel = (static_cast<uint32_t>(x * 7 % 256) << 16) | (static_cast<uint32_t>(y * 11 % 256) << 8) |
                             static_cast<uint32_t>((x + y) * 3 % 256);
      std::memcpy(image->getPixelAddress(x, y), &pixel, 4);
    }
  return image;
}

ZTDisplaySettings paletteDisplay() {
  ZTDisplaySettings settings;
  settings.rect = {0, 0, kWidth, kHeight};
  settings.bitsPerPixel = 8;
  settings.colorInfo = ZTColorInfo::create256ColorPalette();
  settings.displayRects = {settings.rect};
  return settings;
}

TEST(ExpertScreenTest, APaletteScreenIsPicturedInThePalettesColoursOfTheSentIndices) {
  auto source = std::make_shared<ZTColorInfo>();
  source->initialize(32);
  ZTQuantizer quantizer;
  ASSERT_FALSE(quantizer.updateColorInfo(source).isError());
  std::shared_ptr<ZTImage> indices;
  ASSERT_FALSE(quantizer.convertTo8Bit(colourfulTile(), {0, 0, kWidth, kHeight}, indices).isError());
  ZTImageCompressorMPC compressor;
  ZTMemBlock coded;
  ZTMemWriter writer(&coded);
  ASSERT_FALSE(compressor.compress(indices, kWidth, kHeight, writer).isError());

  expert::ScreenView view;
  ZTMutex lock(u"ExpertScreenTest");
  CViewDecompressor decompressor(&lock, &view);
  const ZTDisplaySettings settings = paletteDisplay();
  ASSERT_FALSE(decompressor.handleDisplaySettings(&settings).isError());
  ASSERT_FALSE(decompressor.setCompressionMode(0).isError());
  ZTMemReader reader(&coded);
  ASSERT_FALSE(decompressor.decodeTile({0, 0, kWidth, kHeight}, reader).isError());

  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(view.picture(pixels, width, height));
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  const auto& palette = settings.colorInfo->colorTable;
  int32_t wrong = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      wrong += pixels[static_cast<size_t>(y * kWidth + x)] != (palette[*indices->getPixelAddress(x, y)] & 0xFFFFFF);
  EXPECT_EQ(wrong, 0);
}

// A view whose image lacked the presenter's masks had the lossy decoder report an assertion, with a
// crash dump, for every tile: about 17 ms a tile, most of the demo's glass-to-glass time.
TEST(ExpertScreenTest, ATrueColourScreenIsPicturedFromLossyTilesWithoutAssertions) {
  const auto masks = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
  auto tile = ZTImageUtils::createImage({kWidth, kHeight}, 32, masks);
  ASSERT_TRUE(tile);
  // Black on the left, white on the right, as the glass step fills them.
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint32_t pixel = x < kWidth / 2 ? 0x000000 : 0xFFFFFF;
      std::memcpy(tile->getPixelAddress(x, y), &pixel, 4);
    }
  ZTImageCompressorMPC compressor;
  ZTMemBlock coded;
  ZTMemWriter writer(&coded);
  ASSERT_FALSE(compressor.compress(tile, kWidth, kHeight, writer).isError());

  expert::ScreenView view;
  ZTMutex lock(u"ExpertScreenTest");
  CViewDecompressor decompressor(&lock, &view);
  ZTDisplaySettings settings;
  settings.rect = {0, 0, kWidth, kHeight};
  settings.bitsPerPixel = 32;
  settings.colorInfo = masks;
  settings.displayRects = {settings.rect};
  ASSERT_FALSE(decompressor.handleDisplaySettings(&settings).isError());
  ASSERT_FALSE(decompressor.setCompressionMode(1).isError());
  zttest::LogCaptureScope log;
  ZTMemReader reader(&coded);
  ASSERT_FALSE(decompressor.decodeTile({0, 0, kWidth, kHeight}, reader).isError());
  EXPECT_FALSE(log.capture->contains(u"Assertion failure"));

  for (const auto& [x, expected] : {std::pair{4, 0x000000u}, {kWidth / 2 - 4, 0x000000u}, {kWidth / 2 + 4, 0xFFFFFFu},
                                    {kWidth - 4, 0xFFFFFFu}}) {
    uint32_t shown = 1;
    ASSERT_TRUE(view.pixelAt(x, kHeight / 2, shown));
    EXPECT_EQ(shown, expected) << "at x " << x;
  }
}

TEST(ExpertScreenTest, NoPictureBeforeTheFirstDisplay) {
  expert::ScreenView view;
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  EXPECT_FALSE(view.picture(pixels, width, height));
  EXPECT_FALSE(view.savePng(::testing::TempDir() + "/never.png", width, height));
}

}  // namespace
