// Images the codecs build for themselves on the shared image model: zeroed images that own their
// pixels (scratch tiles, decode targets) and views on memory the caller keeps alive (a codec's
// grow-only block, a packet buffer) whose rows lie at a stride of the caller's choosing.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/image/ZTImage.h"

// A window onto foreign pixels with its own stride. It never frees them.
class ZTImageView : public ZTImage {
 public:
  // Null for an empty size, a depth other than 8, 16, 24 or 32, no pixels, or a stride below one
  // row of pixels.
  static std::shared_ptr<ZTImage> make(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride,
                                       uint8_t* pixels, std::shared_ptr<ZTColorInfo> colorInfo);

 private:
  ZTImageView(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t stride, uint8_t* pixels);
};

// An image owning zeroed pixels at the model's stride; null for the reasons above or no memory.
std::shared_ptr<ZTImage> ztCodecImage(int32_t width, int32_t height, int32_t bitsPerPixel,
                                      std::shared_ptr<ZTColorInfo> colorInfo);

// The pixel of three channel values in `info`'s layout; bits outside the masks are 0.
inline uint32_t ztComposePixel(const ZTColorInfo& info, uint32_t r, uint32_t g, uint32_t b) {
  return ((r << info.redShift) & info.redMask) | ((g << info.greenShift) & info.greenMask) |
         ((b << info.blueShift) & info.blueMask);
}
