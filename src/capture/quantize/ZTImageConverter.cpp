// convertTo8Bit of the quantizer and convertTo32Bit of the converter.
#include <cstring>

#include "capture/image/ZTImageUtils.h"
#include "capture/quantize/ZTQuantizer.h"
#include "runtime/core/ZTLog.h"

ZTResult ZTQuantizer::convert8to8_(const ZTImage* src, const ZTRect& r, ZTImage* dst) {
  const ZTColorInfo* info = src->getColorInfo().get();
  if (!info) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- color info missing.", u"ZTQuantizer::convert8to8_()");
    return ZTError::eNotInitialized;
  }
  std::array<uint8_t, 256> map{};
  precomputeLookupTable_(info, map);
  for (int32_t i = 0; i < r.height(); ++i) {
    const uint8_t* s = src->getPixelAddress(r.left, r.top + i);
    uint8_t* d = dst->getScanLine(i);
    if (!s || !d) return ZTError::eBadParameter;
    for (int32_t j = 0; j < r.width(); ++j) d[j] = map[s[j]];
  }
  return ZTError::eNoError;
}

ZTResult ZTQuantizer::convertTo8Bit(const std::shared_ptr<ZTImage>& src, const ZTRect& r,
                                    std::shared_ptr<ZTImage>& dst) {
  if (!src || r.isEmpty()) return ZTError::eBadParameter;
  // The whole region must lie inside the source, not only fit its size.
  if (src->getWidth() < r.width() || src->getHeight() < r.height() || r.left < 0 || r.top < 0 ||
      r.right > src->getWidth() || r.bottom > src->getHeight()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"ZTQuantizer::convertTo8Bit() srcImage is smaller than the rect: width[%d %d] height[%d %d]",
          src->getWidth(), r.width(), src->getHeight(), r.height());
    return ZTError::eBadParameter;
  }
  if (!dst) {
    dst = ZTImageUtils::createImage(r.getSize(), 8, destInfo_);
    if (!dst) return ZTError::eNoMemory;
  } else if (dst->getBitsPerPixel() != 8 || dst->getWidth() < r.width() || dst->getHeight() < r.height()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"ZTQuantizer::convertTo8Bit() cannot continue: dst bpp/size is wrong");
    return ZTError::eBadParameter;
  }
  const int32_t bits = src->getBitsPerPixel();
  if (bits == 8) return convert8to8_(src.get(), r, dst.get());
  const bool palette16 = bits == 16 && dti_;
  if (bits == 16 && !dti_) return ZTError::eNotInitialized;
  if ((bits == 24 || bits == 32) && (!gdi_ || !gdi_->ready())) return ZTError::eNotInitialized;
  if (bits != 16 && bits != 24 && bits != 32) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
          u"ZTQuantizer::convertTo8Bit() attempting to convert an unsupported format[%d]", bits);
    return ZTError::eNoError;
  }
  const uint32_t mask15 = redMask_ | greenMask_ | blueMask_;
  const int32_t bpp = src->getBytesPerPixel();
  for (int32_t i = 0; i < r.height(); ++i) {
    const uint8_t* s = src->getPixelAddress(r.left, r.top + i);
    uint8_t* d = dst->getScanLine(i);
    if (!s || !d) return ZTError::eBadParameter;
    for (int32_t j = 0; j < r.width(); ++j) {
      const uint8_t* p = s + j * bpp;
      if (palette16) {
        const uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8);
        d[j] = dti_->lookup(dtiBits_ == 15 ? (v & mask15) : v);
      } else {
        d[j] = gdi_->lookup((p[0] >> 3) + (p[1] & 0xF8) * 4 + (p[2] >> 3) * 1024);
      }
    }
  }
  return ZTError::eNoError;
}

ZTResult ZTImageConverter::convertTo32Bit(const std::shared_ptr<ZTImage>& src, const ZTRect& rectIn,
                                          std::shared_ptr<ZTImage>& dst, ZTPoint p) {
  if (!src || !src->getBits()) return ZTError::ePreconditionFailed;
  if (src->getWidth() == 0 || src->getHeight() == 0) return ZTResult(ZTError::eBadParameter, u"srcImage has no size");
  ZTRect r = rectIn;
  if (!r.isEmpty()) {
    r.intersectWith({0, 0, src->getWidth(), src->getHeight()});
    if (r.isEmpty()) {
      return ZTResult(ZTError::eBadParameter, u"non-intersecting src rectangle%s", rectIn.toString().c_str());
    }
  } else {
    r = {0, 0, src->getWidth(), src->getHeight()};
  }
  if (!dst || dst->getBitsPerPixel() != 32 || dst->getWidth() < p.x + r.width() || dst->getHeight() < p.y + r.height()) {
    if (dst) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- need new dst image: BPP[%d --> %d] size[%d,%d --> %d,%d]",
            u"validateParameters_()", dst->getBitsPerPixel(), 32, dst->getWidth(), dst->getHeight(), r.width(),
            r.height());
    }
    dst = ZTImageUtils::createImage({r.width() + p.x, r.height() + p.y}, 32);
    if (!dst) return ZTError::eNoMemory;
  }
  const int32_t bits = src->getBitsPerPixel();
  if (bits == 32) {
    return ZTImageUtils::copy(dst.get(), {p.x, p.y, p.x + r.width(), p.y + r.height()}, src.get(), r);
  }
  const ZTColorInfo* info = src->getColorInfo().get();
  if ((bits == 8 || bits == 16 || bits == 15) && !info) {
    return ZTResult(ZTError::eNotInitialized, u"missing color information");
  }
  if ((bits == 16 || bits == 15) && (info->redTable.empty() || info->greenTable.empty() || info->blueTable.empty())) {
    return ZTResult(ZTError::eNotInitialized, u"color lookup tables missing.");
  }
  if (bits != 8 && bits != 15 && bits != 16 && bits != 24) return ZTError::eNoError;
  auto pick = [](const std::vector<uint32_t>& t, uint32_t i) { return i < t.size() ? t[i] : 0u; };
  for (int32_t i = 0; i < r.height(); ++i) {
    const uint8_t* s = src->getPixelAddress(r.left, r.top + i);
    uint8_t* d = dst->getPixelAddress(p.x, p.y + i);
    if (!s || !d) return ZTResult(ZTError::eNullPointer, u"getPixelPtr failed");
    for (int32_t j = 0; j < r.width(); ++j) {
      uint32_t v;
      if (bits == 8) {
        v = info->colorTable[s[j]] & 0xFFFFFF;
      } else if (bits == 24) {
        // Byte reads: nothing beyond the row's last pixel is touched.
        v = uint32_t{s[j * 3]} | (uint32_t{s[j * 3 + 1]} << 8) | (uint32_t{s[j * 3 + 2]} << 16);
      } else {
        const uint32_t w = uint32_t{s[j * 2]} | (uint32_t{s[j * 2 + 1]} << 8);
        v = pick(info->redTable, (w & info->redMask) >> info->redShift) |
            pick(info->greenTable, (w & info->greenMask) >> info->greenShift) |
            pick(info->blueTable, (w & info->blueMask) >> info->blueShift);
      }
      std::memcpy(d + j * 4, &v, 4);
    }
  }
  return ZTError::eNoError;
}
