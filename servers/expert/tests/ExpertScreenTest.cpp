// The expert's picture of a screen shared in compression mode 0: the presenter announces 8 bits
// over the fixed palette and sends palette indices coded without loss, so the picture holds the
// palette's colour of every index the presenter chose, not something the 32-bit decoder made of them.
#include "../ExpertScreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/image/ZTImageUtils.h"
#include "capture/quantize/ZTQuantizer.h"
#include "codecs/mpc/ZTImageCodecMPC.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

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

TEST(ExpertScreenTest, NoPictureBeforeTheFirstDisplay) {
  expert::ScreenView view;
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  EXPECT_FALSE(view.picture(pixels, width, height));
  EXPECT_FALSE(view.savePng(::testing::TempDir() + "/never.png", width, height));
}

}  // namespace
