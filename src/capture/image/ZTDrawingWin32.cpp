#include "capture/image/ZTDrawingWin32.h"

#include <cstring>
#include <vector>

#include "capture/screen/ZTRegion.h"

ZTResult ZTDrawingWin32::fillRect(ZTImage* image, const ZTRect& rectIn, uint32_t color) {
  if (!image || !image->getBits()) return ZTError::eBadParameter;
  const ZTRect r = ZTRect::intersection(rectIn, {0, 0, image->getWidth(), image->getHeight()});
  const int32_t bpp = image->getBytesPerPixel();
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* p = image->getPixelAddress(r.left, y);
    if (!p) return ZTError::eNullPointer;
    for (int32_t x = 0; x < r.width(); ++x) std::memcpy(p + x * bpp, &color, static_cast<size_t>(bpp));
  }
  return ZTError::eNoError;
}

ZTResult ZTDrawingWin32::fillImage(ZTImage* image, uint32_t color) {
  if (!image) return ZTError::eBadParameter;
  return fillRect(image, {0, 0, image->getWidth(), image->getHeight()}, color);
}

ZTResult ZTDrawingWin32::fillRegion(ZTImage* image, const ZTRegion* region, uint32_t color) {
  if (!image || !region) return ZTError::ePreconditionFailed;
  if (region->isEmpty()) return ZTError::eNoError;
  std::vector<ZTRect> rects;
  region->getRects(rects);
  for (const ZTRect& r : rects) {
    ZTResult res = fillRect(image, r, color);
    if (res.isError()) return res;
  }
  return ZTError::eNoError;
}
