#include "codecs/base/ZTCodecImage.h"

#include <cstring>
#include <new>

namespace {

bool codecDepth(int32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

ZTImageView::ZTImageView(int32_t width, int32_t height, int32_t bits, int32_t stride, uint8_t* pixels)
    : ZTImage(width, height, bits) {
  stride_ = stride;
  rowPadding_ = stride - width * bytesPerPixel_;
  dataSize_ = static_cast<uint32_t>(static_cast<int64_t>(stride) * height);
  setBits(pixels, false);
}

std::shared_ptr<ZTImage> ZTImageView::make(int32_t width, int32_t height, int32_t bits, int32_t stride, uint8_t* pixels,
                                           std::shared_ptr<ZTColorInfo> colorInfo) {
  if (width < 1 || height < 1 || !codecDepth(bits) || !pixels) return nullptr;
  if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * (bits / 8)) return nullptr;
  if (static_cast<int64_t>(stride) * height > UINT32_MAX) return nullptr;
  std::shared_ptr<ZTImage> view(new (std::nothrow) ZTImageView(width, height, bits, stride, pixels));
  if (view) view->setColorInfo(colorInfo);
  return view;
}

std::shared_ptr<ZTImage> ztCodecImage(int32_t width, int32_t height, int32_t bits,
                                      std::shared_ptr<ZTColorInfo> colorInfo) {
  if (width < 1 || height < 1 || !codecDepth(bits)) return nullptr;
  std::shared_ptr<ZTImage> image;
  if (ZTImageFactory::create(width, height, bits, image).isError()) return nullptr;
  image->setColorInfo(colorInfo);
  if (image->allocate().isError()) return nullptr;
  std::memset(image->getBits(), 0, image->getDataSize());
  return image;
}
