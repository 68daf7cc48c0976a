// ZTRegion: a set of pixels stored as a list of disjoint rectangles. Every operation keeps the
// rectangles disjoint; `getRects` answers them sorted by top, then left.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/image/ZTGeometry.h"

class ZTRegion {
 public:
  ZTRegion() = default;
  explicit ZTRegion(const ZTRect& rect) { setRect(rect); }
  virtual ~ZTRegion() = default;

  ZTRect getBoundingRect() const;
  bool containsPoint(ZTPoint point) const;
  void offset(int32_t dx, int32_t dy);
  void offset(ZTPoint point) { offset(point.x, point.y); }
  void setRect(const ZTRect& rect);
  void copy(const ZTRegion& other) { rects_ = other.rects_; }
  void intersect(const ZTRegion& other);
  void intersectRect(const ZTRect& rect) { intersect(ZTRegion(rect)); }
  void subtractRect(const ZTRect& rect);
  void subtract(const ZTRegion& other);
  void unionRect(const ZTRect& rect);
  void unite(const ZTRegion& other);
  bool equals(const ZTRegion& other) const;
  // Appends the rectangles; answers their count.
  int32_t getRects(std::vector<ZTRect>& out) const;
  bool isEmpty() const { return rects_.empty(); }
  int64_t area() const;

 private:
  std::vector<ZTRect> rects_;
};
