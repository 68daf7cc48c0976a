#include "capture/cloak/ZTCloakPixels.h"

#include <algorithm>
#include <cstring>

#include "capture/quantize/ZTQuantizer.h"

namespace {

uint32_t packChannel(uint32_t v8, uint32_t mask, uint32_t shift) {
  const uint32_t max = mask >> shift;
  return ((v8 * max + 127) / 255) << shift;
}

uint8_t nearestIndex(const ZTColorInfo& info, uint32_t c) {
  int32_t best = 0, bestDistance = INT32_MAX;
  for (int32_t i = 0; i < 256; ++i) {
    const uint32_t e = info.colorTable[i];
    const int32_t dr = static_cast<int32_t>((e >> 16) & 0xFF) - static_cast<int32_t>((c >> 16) & 0xFF);
    const int32_t dg = static_cast<int32_t>((e >> 8) & 0xFF) - static_cast<int32_t>((c >> 8) & 0xFF);
    const int32_t db = static_cast<int32_t>(e & 0xFF) - static_cast<int32_t>(c & 0xFF);
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

ZTResult ztConvertCloakPixels(ZTImage* dst, const std::shared_ptr<ZTImage>& src) {
  std::shared_ptr<ZTImage> wide;
  ZTResult r = ZTImageConverter::convertTo32Bit(src, {}, wide, {0, 0});
  if (r.isError()) return r;
  const ZTColorInfo* info = dst->getColorInfo().get();
  const int32_t bits = dst->getBitsPerPixel(), bpp = dst->getBytesPerPixel();
  if (!info && (bits == 8 || bits == 16)) return ZTError::eBadParameter;
  const int32_t w = std::min(dst->getWidth(), wide->getWidth()), h = std::min(dst->getHeight(), wide->getHeight());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = wide->getScanLine(y);
    uint8_t* d = dst->getScanLine(y);
    if (!s || !d) return ZTError::eNullPointer;
    for (int32_t x = 0; x < w; ++x) {
      uint32_t c;
      std::memcpy(&c, s + x * 4, 4);
      c &= 0xFFFFFF;
      uint32_t v = c;
      if (bits == 8) {
        v = nearestIndex(*info, c);
      } else if (bits == 16) {
        v = packChannel((c >> 16) & 0xFF, info->redMask, info->redShift) |
            packChannel((c >> 8) & 0xFF, info->greenMask, info->greenShift) |
            packChannel(c & 0xFF, info->blueMask, info->blueShift);
      }
      std::memcpy(d + x * bpp, &v, static_cast<size_t>(bpp));
    }
  }
  return ZTError::eNoError;
}
