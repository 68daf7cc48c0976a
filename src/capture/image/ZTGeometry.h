// ZTRect, ZTSize and ZTPoint: the plain geometry every capture, cloaking and imaging part
// exchanges. Right and bottom are exclusive.
#pragma once

#include <cstdint>

#include "runtime/core/ZTString.h"

struct ZTPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator!=(const ZTPoint& o) const { return x != o.x || y != o.y; }
  bool operator==(const ZTPoint& o) const { return !(*this != o); }
  ZTString toString() const;
};

struct ZTSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator!=(const ZTSize& o) const { return width != o.width || height != o.height; }
  bool operator==(const ZTSize& o) const { return !(*this != o); }
  ZTString toString() const;
};

struct ZTRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  bool operator!=(const ZTRect& o) const {
    return left != o.left || top != o.top || right != o.right || bottom != o.bottom;
  }
  bool operator==(const ZTRect& o) const { return !(*this != o); }

  bool isEmpty() const { return !(left < right && top < bottom); }
  int32_t width() const { return right > left ? right - left : left - right; }
  int32_t height() const { return bottom > top ? bottom - top : top - bottom; }
  ZTSize getSize() const { return {width(), height()}; }

  void unionWith(const ZTRect& other);
  void intersectWith(const ZTRect& other);
  static ZTRect intersection(const ZTRect& a, const ZTRect& b);
  // The parts of this rectangle outside `other`: above, below, right, left; answers their count.
  int32_t subtract(const ZTRect& other, ZTRect out[4]) const;
  // Other's own start is ignored: only its extent matters.
  void centerIn(const ZTRect& other, bool horizontally, bool vertically);
  ZTPoint clampPoint(ZTPoint point) const;
  bool containsPoint(ZTPoint point) const {
    return left <= point.x && point.x < right && top <= point.y && point.y < bottom;
  }
  void offset(int32_t dx, int32_t dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  ZTString toString() const;
};
