#include "codecs/base/ZTImage.h"

#include <cstring>
#include <new>

namespace {

uint32_t lowestBit(uint32_t mask) { return mask ? static_cast<uint32_t>(__builtin_ctz(mask)) : 0; }

bool validDepth(uint32_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

std::shared_ptr<ZTColorInfo> ZTColorInfo::fromMasks(uint32_t red, uint32_t green, uint32_t blue) {
  auto info = std::make_shared<ZTColorInfo>();
  info->redMask = red;
  info->greenMask = green;
  info->blueMask = blue;
  info->redShift = lowestBit(red);
  info->greenShift = lowestBit(green);
  info->blueShift = lowestBit(blue);
  return info;
}

std::shared_ptr<ZTImage> ZTImage::create(uint32_t width, uint32_t height, uint32_t bitsPerPixel,
                                         std::shared_ptr<const ZTColorInfo> colorInfo) {
  if (width == 0 || height == 0 || !validDepth(bitsPerPixel)) return nullptr;
  std::shared_ptr<ZTImage> image(new (std::nothrow) ZTImage());
  if (!image) return nullptr;
  image->width_ = width;
  image->height_ = height;
  image->bitsPerPixel_ = bitsPerPixel;
  image->stride_ = width * bytesPerPixelOf(bitsPerPixel);
  try {
    image->owned_.assign(static_cast<size_t>(image->stride_) * height, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  image->pixels_ = image->owned_.data();
  image->colorInfo_ = std::move(colorInfo);
  return image;
}

std::shared_ptr<ZTImage> ZTImage::wrap(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint32_t stride,
                                       uint8_t* pixels, std::shared_ptr<const ZTColorInfo> colorInfo) {
  if (width == 0 || height == 0 || !validDepth(bitsPerPixel) || !pixels) return nullptr;
  if (stride < width * bytesPerPixelOf(bitsPerPixel)) return nullptr;
  std::shared_ptr<ZTImage> image(new (std::nothrow) ZTImage());
  if (!image) return nullptr;
  image->width_ = width;
  image->height_ = height;
  image->bitsPerPixel_ = bitsPerPixel;
  image->stride_ = stride;
  image->pixels_ = pixels;
  image->colorInfo_ = std::move(colorInfo);
  return image;
}

uint8_t* ZTImage::pixelAddress(int32_t x, int32_t y) const {
  if (!pixels_ || x < 0 || y < 0 || static_cast<uint32_t>(x) >= width_ || static_cast<uint32_t>(y) >= height_) {
    return nullptr;
  }
  return row(static_cast<uint32_t>(y)) + static_cast<size_t>(x) * bytesPerPixel();
}

bool ZTImage::copyFrom(const ZTImage& from, uint32_t w, uint32_t h) {
  if (from.bitsPerPixel_ != bitsPerPixel_ || w > width_ || h > height_ || w > from.width_ || h > from.height_) {
    return false;
  }
  const size_t rowBytes = static_cast<size_t>(w) * bytesPerPixel();
  for (uint32_t y = 0; y < h; ++y) std::memmove(row(y), from.row(y), rowBytes);
  return true;
}
