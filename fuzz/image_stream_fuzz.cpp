// Arbitrary bytes through the image byte-stream reader and the cursor shape parser. The reader
// must answer a code without reading past its input (the address sanitizer watches the exactly
// sized block) and never allocate more than the input can fill; an image it accepts must survive
// a write and a second read unchanged. A shape the cursor renderer accepts is drawn into images
// of every target depth.
#include <cstdint>
#include <cstring>
#include <memory>

#include "capture/cursor/ZTCursorRenderer.h"
#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void roundTrip(const std::shared_ptr<ZTImage>& image) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  check(!ZTImageUtils::writeImage(image.get(), writer).isError());
  ZTMemReader reader(block);
  std::shared_ptr<ZTImage> back;
  check(!ZTImageUtils::readImage(reader, back).isError());
  check(back->getWidth() == image->getWidth() && back->getHeight() == image->getHeight());
  check(back->getBitsPerPixel() == image->getBitsPerPixel());
  const size_t row = static_cast<size_t>(image->getWidth()) * image->getBytesPerPixel();
  for (int32_t y = 0; y < image->getHeight(); ++y) check(std::memcmp(back->getScanLine(y), image->getScanLine(y), row) == 0);
}

void drawCursor(const uint8_t* data, size_t size) {
  auto record = std::make_shared<ZTCursorInfoWin32>();
  record->shape = std::make_shared<ZTMemBlock>(data, static_cast<uint32_t>(size));
  ZTCursorRenderer renderer;
  if (renderer.setShapeData(record).isError()) return;
  for (int32_t bits : {8, 24, 32}) {
    auto target = ZTImageUtils::createImage({40, 40}, bits, bits == 8 ? ZTColorInfo::create256ColorPalette() : nullptr);
    check(target != nullptr);
    std::memset(target->getBits(), 0x5A, target->getDataSize());
    renderer.render(target.get(), {3, 3, 40, 40}, {0, 0});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  auto block = std::make_shared<ZTMemBlock>(data, static_cast<uint32_t>(size));
  ZTMemReader reader(block);
  std::shared_ptr<ZTImage> image;
  if (!ZTImageUtils::readImage(reader, image).isError()) {
    check(image != nullptr);
    roundTrip(image);
  }
  drawCursor(data, size);
  return 0;
}
