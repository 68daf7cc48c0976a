#include "capture/image/ZTGeometry.h"

#include <algorithm>

ZTString ZTPoint::toString() const { return ZTString::formatFromString(u"[%d,%d]", x, y); }

ZTString ZTSize::toString() const { return ZTString::formatFromString(u"[%d,%d]", width, height); }

ZTString ZTRect::toString() const {
  return ZTString::formatFromString(u"[%d,%d,%d,%d]", left, top, right, bottom);
}

void ZTRect::unionWith(const ZTRect& other) {
  if (isEmpty()) {
    *this = other;
    return;
  }
  if (other.isEmpty()) return;
  left = std::min(left, other.left);
  top = std::min(top, other.top);
  right = std::max(right, other.right);
  bottom = std::max(bottom, other.bottom);
}

void ZTRect::intersectWith(const ZTRect& other) {
  left = std::min(std::max(left, other.left), other.right);
  top = std::min(std::max(top, other.top), other.bottom);
  right = std::max(std::min(right, other.right), other.left);
  bottom = std::max(std::min(bottom, other.bottom), other.top);
}

ZTRect ZTRect::intersection(const ZTRect& a, const ZTRect& b) {
  ZTRect r = a;
  r.intersectWith(b);
  return r;
}

int32_t ZTRect::subtract(const ZTRect& other, ZTRect out[4]) const {
  if (intersection(*this, other).isEmpty()) {
    out[0] = *this;
    return 1;
  }
  const int32_t top2 = std::max(top, other.top);
  const int32_t bottom2 = std::min(bottom, other.bottom);
  const ZTRect parts[4] = {{left, top, right, other.top},
                           {left, other.bottom, right, bottom},
                           {other.right, top2, right, bottom2},
                           {left, top2, other.left, bottom2}};
  int32_t n = 0;
  for (const ZTRect& p : parts) {
    if (!p.isEmpty()) out[n++] = p;
  }
  return n;
}

void ZTRect::centerIn(const ZTRect& other, bool horizontally, bool vertically) {
  if (horizontally) {
    const int32_t e = width();
    left = other.width() / 2 - e / 2;
    right = left + e;
  }
  if (vertically) {
    const int32_t e = height();
    top = other.height() / 2 - e / 2;
    bottom = top + e;
  }
}

ZTPoint ZTRect::clampPoint(ZTPoint p) const {
  return {std::min(std::max(p.x, left), right - 1), std::min(std::max(p.y, top), bottom - 1)};
}
