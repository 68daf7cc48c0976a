// The difference finders of change detection: raw memory compared eight bytes at a time where
// possible, stopping at the first difference.
#include <cstring>

#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTLog.h"

namespace {

constexpr const char16_t* kDiffCategory = u"QELCrypto";

// Offset of the first differing byte of two ranges, or -1.
int64_t firstDiffByte(const uint8_t* p, const uint8_t* q, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, q + i, 8);
    if (a != b) break;
  }
  for (; i < n; ++i) {
    if (p[i] != q[i]) return static_cast<int64_t>(i);
  }
  return -1;
}

int64_t lastDiffByte(const uint8_t* p, const uint8_t* q, size_t n) {
  size_t i = n;
  for (; i >= 8; i -= 8) {
    uint64_t a, b;
    std::memcpy(&a, p + i - 8, 8);
    std::memcpy(&b, q + i - 8, 8);
    if (a != b) break;
  }
  for (; i > 0; --i) {
    if (p[i - 1] != q[i - 1]) return static_cast<int64_t>(i - 1);
  }
  return -1;
}

bool contains(const ZTImage* a, const ZTImage* b, ZTPoint o) {
  return o.x >= 0 && o.y >= 0 && a->getWidth() >= o.x + b->getWidth() && a->getHeight() >= o.y + b->getHeight() &&
         a->getBitsPerPixel() == b->getBitsPerPixel();
}

void refuse(const char16_t* format, const char16_t* name) {
  ztLog(ZTLogLevel::eWarning, nullptr, kDiffCategory, format, name);
}

// Column comparison from `y0` in a (and `y0 - o.y` in b) over `count` rows, `dir` +1 or -1.
int32_t columnDiff(const ZTImage* a, const ZTImage* b, ZTPoint o, int32_t x, int32_t y0, int32_t count, int32_t dir) {
  const int32_t bpp = a->getBytesPerPixel();
  if (bpp < 1 || bpp > 4) return -1;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t y = y0 + dir * i;
    const uint8_t* p = a->getPixelAddress(x, y);
    const uint8_t* q = b->getPixelAddress(x - o.x, y - o.y);
    if (!p || !q) return -1;
    if (std::memcmp(p, q, bpp) != 0) return y;
  }
  return -1;
}

}  // namespace

int32_t ZTImageUtils::findLeftMostDifference(const ZTImage* a, const ZTImage* b, int32_t rowA, int32_t rowB) {
  const char16_t* name = u"ZTImageUtils::findLeftMostDifference()";
  if (!a || !b) return -1;
  if (a->getWidth() != b->getWidth() || a->getBitsPerPixel() != b->getBitsPerPixel()) {
    ztLog(ZTLogLevel::eWarning, nullptr, kDiffCategory, u"%s images are not the same width[%d %d]", name,
          a->getWidth(), b->getWidth());
    return -1;
  }
  const uint8_t* p = a->getScanLine(rowA);
  const uint8_t* q = b->getScanLine(rowB);
  if (!p || !q) {
    ztLog(ZTLogLevel::eWarning, nullptr, kDiffCategory, u"%s lines outside of images(s) [%d|%d] [%d|%d]", name, rowA,
          a->getHeight(), rowB, b->getHeight());
    return -1;
  }
  const int64_t at = firstDiffByte(p, q, static_cast<size_t>(a->getWidth()) * a->getBytesPerPixel());
  return at < 0 ? -1 : static_cast<int32_t>(at / a->getBytesPerPixel());
}

int32_t ZTImageUtils::findRightMostDifference(const ZTImage* a, const ZTImage* b, int32_t rowA, int32_t rowB) {
  const char16_t* name = u"ZTImageUtils::findRightMostDifference()";
  if (!a || !b) return -1;
  if (a->getWidth() != b->getWidth() || a->getBitsPerPixel() != b->getBitsPerPixel()) {
    ztLog(ZTLogLevel::eWarning, nullptr, kDiffCategory, u"%s -- images are not the same width[%d %d]", name,
          a->getWidth(), b->getWidth());
    return -1;
  }
  const uint8_t* p = a->getScanLine(rowA);
  const uint8_t* q = b->getScanLine(rowB);
  if (!p || !q) {
    ztLog(ZTLogLevel::eWarning, nullptr, kDiffCategory, u"%s -- lines outside of images(s) --> [%d-%d] [%d-%d]", name,
          rowA, a->getHeight(), rowB, b->getHeight());
    return -1;
  }
  const int64_t at = lastDiffByte(p, q, static_cast<size_t>(a->getWidth()) * a->getBytesPerPixel());
  return at < 0 ? -1 : static_cast<int32_t>(at / a->getBytesPerPixel());
}

int32_t ZTImageUtils::findLeftMostDifference(const ZTImage* a, const ZTImage* b, ZTPoint o, int32_t y) {
  const char16_t* name = u"ZTImageUtils::findLeftMostDifference()";
  if (!a || !b) return -1;
  if (!contains(a, b, o)) {
    refuse(u"%s -- image not fully contained by this image at origin", name);
    return -1;
  }
  if (y < o.y || y >= o.y + b->getHeight()) {
    ztLog(ZTLogLevel::eWarning, nullptr, kDiffCategory, u"%s -- lines outside of image(s) Y:%d [%d-%d]", name, y, o.y,
          o.y + b->getHeight());
    return -1;
  }
  const uint8_t* p = a->getPixelAddress(o.x, y);
  const uint8_t* q = b->getScanLine(y - o.y);
  if (!p || !q) return -1;
  const int64_t at = firstDiffByte(p, q, static_cast<size_t>(b->getWidth()) * b->getBytesPerPixel());
  return at < 0 ? -1 : o.x + static_cast<int32_t>(at / a->getBytesPerPixel());
}

int32_t ZTImageUtils::findRightMostDifference(const ZTImage* a, const ZTImage* b, ZTPoint o, int32_t y) {
  const char16_t* name = u"ZTImageUtils::findRightMostDifference()";
  if (!a || !b) return -1;
  if (!contains(a, b, o)) {
    refuse(u"%s -- image not fully conatined by this image at origin", name);
    return -1;
  }
  if (y < o.y || y >= o.y + b->getHeight()) {
    refuse(u"%s -- lines outside of image(s)", name);
    return -1;
  }
  const uint8_t* p = a->getPixelAddress(o.x, y);
  const uint8_t* q = b->getScanLine(y - o.y);
  if (!p || !q) return -1;
  const int64_t at = lastDiffByte(p, q, static_cast<size_t>(b->getWidth()) * b->getBytesPerPixel());
  return at < 0 ? -1 : o.x + static_cast<int32_t>(at / a->getBytesPerPixel());
}

int32_t ZTImageUtils::findTopMostDifference(const ZTImage* a, const ZTImage* b, ZTPoint o, int32_t x) {
  if (!a || !b) return -1;
  if (!contains(a, b, o)) {
    refuse(u"%s", u"ZTImage::findTopMostDifference() image not fully conatined by this image at origin");
    return -1;
  }
  if (x < o.x || x >= o.x + b->getWidth()) {
    refuse(u"%s", u"ZTImage::findTopMostDifference() lines outside of image(s)");
    return -1;
  }
  return columnDiff(a, b, o, x, o.y, b->getHeight(), 1);
}

int32_t ZTImageUtils::findBottomMostDifference(const ZTImage* a, const ZTImage* b, ZTPoint o, int32_t x) {
  const char16_t* name = u"ZTImageUtils::findBottomMostDifference()";
  if (!a || !b) return -1;
  if (!contains(a, b, o)) {
    refuse(u"%s -- image not fully contained by this image at origin", name);
    return -1;
  }
  if (x < o.x || x >= o.x + b->getWidth()) {
    ztLog(ZTLogLevel::eWarning, nullptr, kDiffCategory, u"%s -- lines outside of image: [%d] [%d,%d]", name, x, o.x,
          o.x + b->getWidth());
    return -1;
  }
  return columnDiff(a, b, o, x, o.y + b->getHeight() - 1, b->getHeight(), -1);
}
