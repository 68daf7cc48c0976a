#include <gtest/gtest.h>

#include "capture/cursor/ZTCursorCapture.h"
#include "pal/desktop/PalDisplay.h"

namespace {

std::shared_ptr<ZTCursorInfoWin32> withBlock(std::vector<uint8_t> bytes) {
  auto record = std::make_shared<ZTCursorInfoWin32>();
  record->shape = std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return record;
}

std::vector<uint8_t> header(uint8_t w, uint8_t h, uint8_t depth, size_t body) {
  std::vector<uint8_t> b = {w, h, 1, 1, depth};
  b.resize(5 + body, 0);
  return b;
}

// The header is parsed; the base does not decode bitmaps.
TEST(ZTCursorShapeTest, BlockSizesAndRefusals) {
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    ZTResultCode code;
  } cases[] = {
      {"monochrome 32x32", header(32, 32, 1, 256), ZTError::eNotImplemented},
      {"32-bit 32x32", header(32, 32, 32, 128 + 4096 + 12), ZTError::eNotImplemented},
      {"five bytes", header(32, 32, 1, 0), ZTError::ePreconditionFailed},
      {"depth 2", header(32, 32, 2, 256), ZTError::eBadFormat},
      {"one byte short", header(32, 32, 32, 128 + 4096 + 11), ZTError::eIncomplete},
  };
  for (const auto& c : cases) {
    ZTCursorShapeInfo info;
    EXPECT_EQ(info.setShapeData(withBlock(c.block)).getCode(), c.code) << c.what;
  }
}

TEST(ZTCursorShapeTest, ArgbCursorBecomesADepth32Block) {
  pal::desktop::CursorShape shape;
  shape.width = 32;
  shape.height = 32;
  shape.hotX = 7;
  shape.hotY = 7;
  shape.argb.assign(32 * 32, 0xFF102030);
  shape.argb[0] = 0;
  std::shared_ptr<ZTMemBlock> block;
  ASSERT_FALSE(ZTCursorCaptureWin32::buildShape(shape, block).isError());
  ASSERT_EQ(block->size(), 5u + 128 + 4096 + 12);
  EXPECT_EQ(block->data()[2], 7);
  EXPECT_EQ(block->data()[4], 32);
  EXPECT_EQ(block->data()[5], 0x80) << "the transparent pixel keeps the screen";
  shape.width = 256;
  shape.argb.assign(256 * 32, 0);
  EXPECT_TRUE(ZTCursorCaptureWin32::buildShape(shape, block).isError());
}

}  // namespace

#include "capture/cursor/ZTCursorRenderer.h"
#include "capture/image/ZTImageUtils.h"

namespace {

// An 8 x 2 monochrome cursor: pixel 0 inverts (AND 1, XOR 1), pixel 1 is white (AND 0, XOR 1),
// the rest keep the screen (AND 1, XOR 0).
std::shared_ptr<ZTCursorInfoWin32> monochrome() {
  std::vector<uint8_t> b = {8, 2, 0, 0, 1};
  const uint8_t andRows[2][4] = {{0xBF, 0, 0, 0}, {0xFF, 0, 0, 0}};
  const uint8_t xorRows[2][4] = {{0xC0, 0, 0, 0}, {0, 0, 0, 0}};
  for (const auto& row : andRows) b.insert(b.end(), row, row + 4);
  for (const auto& row : xorRows) b.insert(b.end(), row, row + 4);
  return withBlock(b);
}

// Found by the image stream fuzz target: masks past the pixel asked for a 2^32-entry table.
TEST(ZTCursorRendererTest, ColourMasksOutsideThePixelAreRefused) {
  std::vector<uint8_t> b = {1, 1, 0, 0, 16};
  b.resize(5 + 4 + 4, 0);
  for (int32_t i = 0; i < 3; ++i) b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  ZTCursorRenderer renderer;
  EXPECT_EQ(renderer.setShapeData(withBlock(b)).getCode(), ZTError::eBadFormat);
  ZTColorInfo wide(16, 0xFFFF0000, 0xFF00, 0xFF, 0);
  EXPECT_TRUE(wide.redTable.empty());
}

TEST(ZTCursorRendererTest, MonochromeInvertsAndPaints) {
  ZTCursorRenderer renderer;
  ASSERT_FALSE(renderer.setShapeData(monochrome()).isError());
  auto image = ZTImageUtils::createImage({8, 2}, 32);
  for (int32_t i = 0; i < 16; ++i) {
    const uint32_t v = 0xAA123456;
    std::memcpy(image->getBits() + i * 4, &v, 4);
  }
  ASSERT_FALSE(renderer.render(image.get(), {0, 0, 8, 2}, {0, 0}).isError());
  uint32_t p[3];
  std::memcpy(p, image->getBits(), 12);
  EXPECT_EQ(p[0], 0x00123456u ^ 0xFFFFFFu) << "inverted, top byte 0";
  EXPECT_EQ(p[1], 0x00FFFFFFu);
  EXPECT_EQ(p[2], 0x00123456u);
}

TEST(ZTCursorRendererTest, EightBitTargetWritesOnlyChangedPixels) {
  ZTCursorRenderer renderer;
  ASSERT_FALSE(renderer.setShapeData(monochrome()).isError());
  auto image = ZTImageUtils::createImage({8, 2}, 8, ZTColorInfo::create256ColorPalette());
  std::memset(image->getBits(), 7, image->getDataSize());
  ASSERT_FALSE(renderer.render(image.get(), {0, 0, 20, 2}, {0, 0}).isError()) << "a wide target is cut";
  EXPECT_EQ(image->getBits()[0], 0) << "C0C0C0 inverted is not white";
  EXPECT_EQ(image->getBits()[1], 255);
  EXPECT_EQ(image->getBits()[2], 7);
}

TEST(ZTCursorLayerTest, SavesDrawsAndRestores) {
  struct Lower : IZTDisplayLayer {
    std::shared_ptr<ZTImage> pixels = ZTImageUtils::createImage({32, 32}, 32);
    ZTResult handleScreenUpdate(const ZTRect&) override { return ZTError::eNoError; }
    ZTResult handleScreenMove(int32_t, int32_t) override { return ZTError::eNoError; }
    ZTResult handleCursorUpdate(const std::shared_ptr<ZTCursorInfoWin32>&) override { return ZTError::eNoError; }
    ZTResult requestPixels(const ZTRect&, std::shared_ptr<ZTImage>& image) override {
      image = pixels;
      return ZTError::eNoError;
    }
    ZTResult releasePixels(const ZTRect&, const std::shared_ptr<ZTImage>&) override { return ZTError::eNoError; }
    ZTResult setDisplayRect(const ZTRect&) override { return ZTError::eNoError; }
    ZTResult setSourceRect(const ZTRect&) override { return ZTError::eNoError; }
    void reset() override {}
  } lower;
  std::memset(lower.pixels->getBits(), 0x11, lower.pixels->getDataSize());
  ZTCursorLayer layer;
  layer.setLowerLayer(&lower);
  layer.setSourceRect({0, 0, 32, 32});
  auto record = monochrome();
  record->x = 4;
  record->y = 4;
  record->flags = 1;
  ASSERT_FALSE(layer.handleCursorUpdate(record).isError());
  EXPECT_EQ(layer.visibleCursorRect(), (ZTRect{4, 4, 12, 6}));
  std::shared_ptr<ZTImage> image;
  ASSERT_FALSE(layer.requestPixels({0, 0, 32, 32}, image).isError());
  EXPECT_EQ(image->getPixelAddress(5, 4)[0], 0xFF);
  ASSERT_FALSE(layer.releasePixels({0, 0, 32, 32}, image).isError());
  EXPECT_EQ(image->getPixelAddress(5, 4)[0], 0x11);
}

}  // namespace
