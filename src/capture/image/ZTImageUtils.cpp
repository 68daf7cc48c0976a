#include "capture/image/ZTImageUtils.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/core/ZTLog.h"

namespace {

constexpr const char16_t* kUtilsCategory = u"QELCrypto";

bool supportedDepth(int32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

bool rectInside(const ZTRect& r, const ZTImage* image) {
  return 0 <= r.left && r.left <= r.right && r.right <= image->getWidth() && 0 <= r.top && r.top <= r.bottom &&
         r.bottom <= image->getHeight();
}

}  // namespace

ZTResult ZTImageUtils::createImage(const ZTSize& size, int32_t bits, const std::shared_ptr<ZTColorInfo>& colorInfo,
                                   std::shared_ptr<ZTImage>& out) {
  const char16_t* where = u"ZTImageUtils::createImage()";
  if (size.width < 1 || size.height < 1) {
    return ZTResult(ZTError::eBadParameter, u"%s -- invalid image size [%d,%d]", where, size.width, size.height);
  }
  if (!supportedDepth(bits)) return ZTResult(ZTError::eBadParameter, u"%s -- unsupported image bpp [%d]", where, bits);
  std::shared_ptr<ZTColorInfo> info = colorInfo;
  if (info && info->bitsPerPixel != bits) {
    return ZTResult(ZTError::eBadFormat, u"%s -- ZTColorInfo bit depth doesnt match[%d vs %d]", where,
                    static_cast<int32_t>(info->bitsPerPixel), bits);
  }
  if (!info) {
    info.reset(new (std::nothrow) ZTColorInfo());
    if (!info) return ZTError::eNoMemory;
    ZTResult r = info->initialize(bits);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  ZTResult r = ZTImageFactory::create(size.width, size.height, bits, out);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  out->setColorInfo(info);
  r = out->allocate();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

std::shared_ptr<ZTImage> ZTImageUtils::createImage(const ZTSize& size, int32_t bits,
                                                   const std::shared_ptr<ZTColorInfo>& colorInfo) {
  std::shared_ptr<ZTImage> image;
  ZTResult r = createImage(size, bits, colorInfo, image);
  if (r.isError()) {
    r.logWarning();
    return nullptr;
  }
  return image;
}

ZTResult ZTImageUtils::checkRegion(const ZTImage* image, int32_t x, int32_t y, int32_t width, int32_t height,
                                   const char16_t* location) {
  if (!image || !image->getBits()) return ZTError::ePreconditionFailed;
  const int32_t w = image->getWidth(), h = image->getHeight();
  if (x < 0 || x >= w) {
    return ZTResult(ZTError::eBadIndex, u"left X value out of bounds[%d] width[%d] >> %s", x, w, location);
  }
  if (x + width < 0 || x + width > w) {
    return ZTResult(ZTError::eBadIndex, u"right X value out of bounds[%d] width[%d] [%d+%d] >> %s", x + width, w, x,
                    width, location);
  }
  if (y < 0 || y >= h) {
    return ZTResult(ZTError::eBadIndex, u"top Y value out of bounds[%d] height[%d] >> %s", y, h, location);
  }
  if (y + height < 0 || y + height > h) {
    return ZTResult(ZTError::eBadIndex, u"bottom Y value out of bounds[%d] height[%d] [%d+%d] >> %s", y + height, h,
                    y, height, location);
  }
  return ZTError::eNoError;
}

ZTResult ZTImageUtils::copy(ZTImage* dst, const ZTRect& dstRect, const ZTImage* src, const ZTRect& srcRectIn) {
  if (!dst || !src) return ZTError::ePreconditionFailed;
  if (dst->getBitsPerPixel() != src->getBitsPerPixel()) {
    return ZTResult(ZTError::eSomeError, u"Images have different bit depths [%d %d] %s", src->getBitsPerPixel(),
                    dst->getBitsPerPixel(), u"ZTImageUtils::copy()");
  }
  if (!rectInside(dstRect, dst)) {
    return ZTResult(ZTError::eBadFormat, u"dst rect is bad: rect%s imageSize%s %s", dstRect.toString().c_str(),
                    dst->getSize().toString().c_str(), u"ZTImageUtils::copy()");
  }
  ZTRect srcRect = srcRectIn;
  if (srcRect.isEmpty()) {
    srcRect = {srcRect.left, srcRect.top, srcRect.left + src->getWidth(), srcRect.top + src->getHeight()};
  }
  if (!rectInside(srcRect, src)) {
    return ZTResult(ZTError::eBadFormat, u"src rect is bad: rect%s imageSize%s %s", srcRect.toString().c_str(),
                    src->getSize().toString().c_str(), u"ZTImageUtils::copy()");
  }
  int32_t width = dstRect.width(), height = dstRect.height();
  if (srcRect.width() < width) {
    ztLog(ZTLogLevel::eDebug, nullptr, kUtilsCategory, u"%s -- srcRect too narrow: dst[%d] actual[%d]",
          u"ZTImageUtils::copy()", width, srcRect.width());
    width = srcRect.width();
  }
  if (srcRect.height() < height) {
    ztLog(ZTLogLevel::eDebug, nullptr, kUtilsCategory, u"%s -- srcRect too short: dst[%d] actual[%d]",
          u"ZTImageUtils::copy()", height, srcRect.height());
    height = srcRect.height();
  }
  if (width == 0 || height == 0) return ZTError::eNoError;
  uint8_t* d = dst->getPixelAddress(dstRect.left, dstRect.top);
  uint8_t* s = src->getPixelAddress(srcRect.left, srcRect.top);
  if (!d || !s) {
    return ZTResult(ZTError::eNullPointer, u"NULL pixel ptr[%p][%p] >> %s", static_cast<void*>(d),
                    static_cast<void*>(s), u"ZTImageUtils::copy()");
  }
  const size_t bytes = static_cast<size_t>(width) * dst->getBytesPerPixel();
  for (int32_t y = 0; y < height; ++y) {
    d = dst->getPixelAddress(dstRect.left, dstRect.top + y);
    s = src->getPixelAddress(srcRect.left, srcRect.top + y);
    if (!d || !s) {
      ztLog(ZTLogLevel::eError, nullptr, kUtilsCategory, u"ZTImageUtils::copy() bits are NULL");
      return ZTError::eNullPointer;
    }
    std::memmove(d, s, bytes);
  }
  return ZTError::eNoError;
}

void ZTImageUtils::blendPixel(uint8_t* pixel, uint32_t color) {
  // 64 bits: the product of the two packed channels and alpha passes 2^31; the low 24 bits, the
  // only ones read, are those of the 32-bit arithmetic the formula was made for.
  const int64_t a = static_cast<int64_t>(color >> 24);
  int64_t w = (static_cast<int64_t>(pixel[2]) << 16) + pixel[0];
  w += ((static_cast<int64_t>(color & 0xFF00FF) - w) * a) >> 8;
  pixel[0] = static_cast<uint8_t>(w);
  pixel[2] = static_cast<uint8_t>(w >> 16);
  const int32_t g = static_cast<int32_t>((color >> 8) & 0xFF);
  pixel[1] = static_cast<uint8_t>(pixel[1] + ((a * (g - pixel[1])) >> 8));
}

ZTResult ZTImageUtils::clearAlpha(ZTImage* image) {
  if (!image || !image->getBits()) return ZTError::ePreconditionFailed;
  if (image->getBitsPerPixel() != 32) return ZTError::eNoError;
  for (int32_t y = 0; y < image->getHeight(); ++y) {
    uint8_t* row = image->getScanLine(y);
    if (!row) return ZTError::eBadFormat;
    for (int32_t x = 0; x < image->getWidth(); ++x) row[x * 4 + 3] = 0;
  }
  return ZTError::eNoError;
}

ZTResult ZTImageUtils::composite(ZTImage* dst, const ZTImage* src, const ZTImage* alpha, const ZTRect& r,
                                 ZTPoint sp) {
  const char16_t* where = u"ZTImageUtils::composite()";
  if (!dst || !src || r.isEmpty()) return ZTError::ePreconditionFailed;
  const int32_t db = dst->getBitsPerPixel(), sb = src->getBitsPerPixel();
  if (db != 24 && db != 32) {
    return ZTResult(ZTError::eBadParameter, u"%s -- destination image must be 32 or 24 bit --> [%d]", where, db);
  }
  if (sb != 8 && sb != 32) {
    return ZTResult(ZTError::eBadParameter, u"%s -- source image must be 8 or 32bit --> [%d]", where, sb);
  }
  if (alpha && alpha->getBitsPerPixel() != 8) {
    return ZTResult(ZTError::eBadParameter, u"%s -- source alpha must be 8bit -->[%d]", where,
                    alpha->getBitsPerPixel());
  }
  if (!alpha && sb != 32) {
    return ZTResult(ZTError::eBadParameter, u"%s -- no alpha image, src image must be 32 bit, is [%d]", where, sb);
  }
  int32_t width = std::min(src->getWidth() - sp.x, r.width());
  int32_t rows = std::min(src->getHeight() - sp.y, r.height());
  if (width + r.left < 0 || r.left > dst->getWidth()) {
    ztLog(ZTLogLevel::eDebug, nullptr, kUtilsCategory, u"%s -- rectangles do not overlap on X", where);
    return ZTError::eNoError;
  }
  if (rows + r.top < 0 || r.top > dst->getHeight()) {
    ztLog(ZTLogLevel::eDebug, nullptr, kUtilsCategory, u"%s -- rectangles do not overlap on Y", where);
    return ZTError::eNoError;
  }
  if (width + r.left > dst->getWidth()) {
    ztLog(ZTLogLevel::eDebug, nullptr, kUtilsCategory, u"%s -- width is too wide: req[%d] actual[%d].", where, width,
          dst->getWidth() - r.left);
    width = dst->getWidth() - r.left;
  }
  if (rows + r.top > dst->getHeight()) {
    ztLog(ZTLogLevel::eDebug, nullptr, kUtilsCategory, u"%s -- height is too much.", where);
    rows = dst->getHeight() - r.top;
  }
  ZTResult c = checkRegion(src, sp.x, sp.y, width, rows, where);
  if (c.isError()) return c;
  c = checkRegion(dst, r.left, r.top, width, rows, where);
  if (c.isError()) return c;
  if (alpha && (c = checkRegion(alpha, sp.x, sp.y, width, rows, where)).isError()) return c;
  if (db == 24 && (sb != 32 || alpha)) return ZTError::eNotImplemented;
  const ZTColorInfo* table = sb == 8 ? src->getColorInfo().get() : nullptr;
  if (sb == 8 && !table) return ZTError::eNullPointer;
  const int32_t dbpp = dst->getBytesPerPixel();
  for (int32_t i = 0; i < rows; ++i) {
    uint8_t* d = dst->getPixelAddress(r.left, r.top + i);
    const uint8_t* s = src->getPixelAddress(sp.x, sp.y + i);
    const uint8_t* a = alpha ? alpha->getPixelAddress(sp.x, sp.y + i) : nullptr;
    if (!d || !s || (alpha && !a)) {
      return ZTResult(ZTError::eBadFormat, u"%s - bad image ptr: src[%p] dst[%p] line[%d] >> %s", where,
                      static_cast<const void*>(s), static_cast<void*>(d), i, where);
    }
    for (int32_t j = 0; j < width; ++j) {
      uint32_t color;
      if (sb == 8) {
        color = (table->colorTable[s[j]] & 0xFFFFFF) | (uint32_t{a[j]} << 24);
      } else {
        std::memcpy(&color, s + j * 4, 4);
        if (a) color = (color & 0xFFFFFF) | (uint32_t{a[j]} << 24);
      }
      blendPixel(d + j * dbpp, color);
    }
  }
  return ZTError::eNoError;
}
