/*
 * Checks how images come into being, either as views laid over pixels the caller owns or with
 * zeroed memory of their own, by reading strides, addresses and bytes back and by trying arguments
 * that must yield no image.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/base/ZTCodecImage.h"

namespace {

// A view keeps the caller's stride and pixels (and never frees them: the vector outlives every
// view); what cannot describe a real image is refused.
TEST(ZTCodecImageTest, ViewsKeepTheirStrideAndRefuseWhatCannotBeAnImage) {
  std::vector<uint8_t> memory(4096, 0);
  struct Case {
    int32_t width, height, bits, stride;
    bool pixels, made;
  };
  // Ten pixels of 24 bits fill 30 bytes, so strides 37 and 30 pass, though neither is a multiple
  // of four, and 29 fails.
  for (const Case& c :
       {Case{10, 4, 24, 37, true, true}, Case{10, 4, 24, 30, true, true}, Case{10, 4, 24, 29, true, false},
        Case{10, 4, 15, 20, true, false}, Case{0, 4, 32, 40, true, false}, Case{10, 4, 32, 40, false, false}}) {
    auto view = ZTImageView::make(c.width, c.height, c.bits, c.stride, c.pixels ? memory.data() : nullptr, nullptr);
    ASSERT_EQ(view != nullptr, c.made) << c.width << "x" << c.height << "@" << c.bits << " stride " << c.stride;
    if (!view) continue;
    EXPECT_EQ(view->getStride(), c.stride);
    EXPECT_EQ(view->getScanLine(1), memory.data() + c.stride);
    EXPECT_EQ(view->getPixelAddress(9, 3), memory.data() + 3 * c.stride + 27);
  }
}

TEST(ZTCodecImageTest, CreatedImagesAreZeroedAtTheModelsStride) {
  auto info = std::make_shared<ZTColorInfo>(32, 0xff0000, 0xff00, 0xff, 0);
  auto image = ztCodecImage(3, 2, 8, nullptr);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getStride(), 4);
  // Three 8-bit pixels round up to a 4-byte row; the 8 bytes checked include that padding.
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(image->getBits()[i], 0) << i;
  EXPECT_FALSE(ztCodecImage(3, 2, 15, nullptr));
  EXPECT_EQ(ztComposePixel(*info, 0x12, 0x34, 0x56), 0x123456u);
}

}  // namespace
