#include "capture/screen/ZTRegion.h"

#include <algorithm>

ZTRect ZTRegion::getBoundingRect() const {
  ZTRect box;
  for (const ZTRect& r : rects_) box.unionWith(r);
  return box;
}

bool ZTRegion::containsPoint(ZTPoint p) const {
  return std::any_of(rects_.begin(), rects_.end(), [p](const ZTRect& r) { return r.containsPoint(p); });
}

void ZTRegion::offset(int32_t dx, int32_t dy) {
  for (ZTRect& r : rects_) r.offset(dx, dy);
}

void ZTRegion::setRect(const ZTRect& rect) {
  rects_.clear();
  if (!rect.isEmpty()) rects_.push_back(rect);
}

void ZTRegion::intersect(const ZTRegion& other) {
  std::vector<ZTRect> out;
  for (const ZTRect& a : rects_) {
    for (const ZTRect& b : other.rects_) {
      const ZTRect c = ZTRect::intersection(a, b);
      if (!c.isEmpty()) out.push_back(c);
    }
  }
  rects_.swap(out);
}

void ZTRegion::subtractRect(const ZTRect& rect) {
  if (rect.isEmpty()) return;
  std::vector<ZTRect> out;
  for (const ZTRect& a : rects_) {
    ZTRect parts[4];
    const int32_t n = a.subtract(rect, parts);
    out.insert(out.end(), parts, parts + n);
  }
  rects_.swap(out);
}

void ZTRegion::subtract(const ZTRegion& other) {
  for (const ZTRect& r : other.rects_) subtractRect(r);
}

void ZTRegion::unionRect(const ZTRect& rect) {
  if (rect.isEmpty()) return;
  ZTRegion piece(rect);
  for (const ZTRect& r : rects_) piece.subtractRect(r);
  rects_.insert(rects_.end(), piece.rects_.begin(), piece.rects_.end());
}

void ZTRegion::unite(const ZTRegion& other) {
  for (const ZTRect& r : other.rects_) unionRect(r);
}

bool ZTRegion::equals(const ZTRegion& other) const {
  ZTRegion a = *this;
  a.subtract(other);
  ZTRegion b = other;
  b.subtract(*this);
  return a.isEmpty() && b.isEmpty();
}

int32_t ZTRegion::getRects(std::vector<ZTRect>& out) const {
  std::vector<ZTRect> sorted = rects_;
  std::sort(sorted.begin(), sorted.end(), [](const ZTRect& a, const ZTRect& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  });
  out.insert(out.end(), sorted.begin(), sorted.end());
  return static_cast<int32_t>(sorted.size());
}

int64_t ZTRegion::area() const {
  int64_t total = 0;
  for (const ZTRect& r : rects_) total += static_cast<int64_t>(r.width()) * r.height();
  return total;
}
