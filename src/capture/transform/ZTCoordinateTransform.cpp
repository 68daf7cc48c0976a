#include "capture/transform/ZTCoordinateTransform.h"

#include <algorithm>
#include <utility>

#include "runtime/core/ZTLog.h"

void ZTCoordinateTransform::displayToSource(double& x, double& y) const {
  const double sx = scrollX_, sy = scrollY_;
  double nx, ny;
  switch (rotation_) {
    case 1:
      nx = (sy + y) / scale_;
      ny = (scaled_.right - (x + sx)) / scale_;
      break;
    case 2:
      nx = (scaled_.bottom - (sy + y)) / scale_;
      ny = (x + sx) / scale_;
      break;
    default:
      nx = (sx + x) / scale_;
      ny = (sy + y) / scale_;
  }
  x = nx;
  y = ny;
}

void ZTCoordinateTransform::sourceToDisplay(double& x, double& y) const {
  const double sx = scrollX_, sy = scrollY_;
  double nx, ny;
  switch (rotation_) {
    case 1:
      nx = scaled_.right - scale_ * y - sx;
      ny = x * scale_ - sy;
      break;
    case 2:
      nx = scale_ * y - sx;
      ny = scaled_.bottom - x * scale_ - sy;
      break;
    default:
      nx = x * scale_ - sx;
      ny = y * scale_ - sy;
  }
  x = nx;
  y = ny;
}

void ZTCoordinateTransform::displayToSource(int32_t& x, int32_t& y) const {
  double dx = x + 0.5, dy = y + 0.5;
  displayToSource(dx, dy);
  x = static_cast<int32_t>(dx);
  y = static_cast<int32_t>(dy);
}

void ZTCoordinateTransform::sourceToDisplay(int32_t& x, int32_t& y) const {
  double dx = x + 0.5, dy = y + 0.5;
  sourceToDisplay(dx, dy);
  x = static_cast<int32_t>(dx);
  y = static_cast<int32_t>(dy);
}

void ZTCoordinateTransform::mapRect(ZTRect& r, bool toSource) const {
  int32_t x0 = r.left, y0 = r.top, x1 = r.right - 1, y1 = r.bottom - 1;
  if (toSource) {
    displayToSource(x0, y0);
    displayToSource(x1, y1);
  } else {
    sourceToDisplay(x0, y0);
    sourceToDisplay(x1, y1);
  }
  r = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
}

void ZTCoordinateTransform::displayRectToSource(ZTRect& rect) const { mapRect(rect, true); }

void ZTCoordinateTransform::sourceRectToDisplay(ZTRect& rect) const { mapRect(rect, false); }

void ZTCoordinateTransform::setSourceSize(int32_t width, int32_t height) {
  sourceWidth_ = width;
  sourceHeight_ = height;
  if (!regionMode_) selected_ = {0, 0, width, height};
  calculateScale(1.0);
}

void ZTCoordinateTransform::setDisplaySize(int32_t width, int32_t height) {
  displayWidth_ = width;
  displayHeight_ = height;
  calculateScale(scale_);
}

void ZTCoordinateTransform::setScale(double scale) {
  scaleMode_ = scale != 1.0 ? 2 : 0;
  calculateScale(scale);
}

void ZTCoordinateTransform::setScaleMode(int32_t mode) {
  if (mode == scaleMode_ || mode == 2) return;
  scaleMode_ = mode;
  calculateScale(1.0);
}

void ZTCoordinateTransform::setRotation(int32_t rotation) {
  if (rotation == rotation_) return;
  const int32_t sw = scaled_.right, sh = scaled_.bottom, w = displayWidth_, h = displayHeight_;
  const int32_t sx = scrollX_, sy = scrollY_;
  const int32_t from = rotation_, to = rotation;
  if (from == 0 && to == 1) {
    scrollX_ = sh - w - sy;
    scrollY_ = sx;
  } else if (from == 0 && to == 2) {
    scrollX_ = sy;
    scrollY_ = sw - sx - h;
  } else if (from == 1 && to == 0) {
    scrollX_ = sy;
    scrollY_ = sw - sx - w;
  } else if (from == 2 && to == 0) {
    scrollX_ = sh - h - sy;
    scrollY_ = sx;
  } else {
    scrollX_ = sw - sx - w;
    scrollY_ = sh - h - sy;
  }
  if (from == 0 || to == 0) std::swap(scaled_.right, scaled_.bottom);
  rotation_ = rotation;
  calculateScale(scale_);
}

void ZTCoordinateTransform::setScrollPosition(int32_t x, int32_t y) {
  scrollX_ = x;
  scrollY_ = y;
  clampScroll();
}

ZTRect ZTCoordinateTransform::contentExtent(bool horizontal) const {
  if (fitRegion_) {
    const bool close = horizontal ? regionDisplay_.width() + 20 >= displayWidth_
                                  : regionDisplay_.height() + 20 >= displayHeight_;
    if (close) return regionDisplay_;
  }
  return scaled_;
}

bool ZTCoordinateTransform::canScroll(int32_t dx, int32_t dy) const {
  const ZTRect ex = contentExtent(true), ey = contentExtent(false);
  bool can = false;
  if (ex.width() >= displayWidth_) {
    can |= (dx > 0 && scrollX_ < ex.right - displayWidth_) || (dx < 0 && ex.left < scrollX_);
  }
  if (ey.height() >= displayHeight_) {
    can |= (dy > 0 && scrollY_ < ey.bottom - displayHeight_) || (dy < 0 && ey.top < scrollY_);
  }
  return can;
}

void ZTCoordinateTransform::clampScroll() {
  auto clampAxis = [](int32_t& scroll, int32_t lo, int32_t hi, int32_t scaledLo, int32_t scaledHi, int32_t view) {
    if (hi - lo < view) {
      const bool touchLo = lo == scaledLo, touchHi = hi == scaledHi;
      if (touchLo == touchHi) {
        scroll = (hi - lo - view) / 2;
      } else {
        scroll = touchLo ? lo : hi - view;
      }
    } else {
      scroll = std::min(std::max(scroll, lo), hi - view);
    }
  };
  const ZTRect ex = contentExtent(true), ey = contentExtent(false);
  clampAxis(scrollX_, ex.left, ex.right, scaled_.left, scaled_.right, displayWidth_);
  clampAxis(scrollY_, ey.top, ey.bottom, scaled_.top, scaled_.bottom, displayHeight_);
  scrollChanged_ = true;
}

double ZTCoordinateTransform::fitScale(int32_t cw, int32_t ch) const {
  if (cw == 0 || ch == 0 || displayWidth_ == 0 || displayHeight_ == 0) return 1.0;
  double w = displayWidth_, h = displayHeight_;
  if (rotation_ != 0) std::swap(w, h);
  return static_cast<double>(cw) / ch < w / h ? h / ch : w / cw;
}

void ZTCoordinateTransform::calculateScale(double hint) {
  double ox = 0, oy = 0;
  if (rotation_ == 1) ox = displayWidth_ - 1;
  if (rotation_ == 2) oy = displayHeight_ - 1;
  displayToSource(ox, oy);
  if (scaleMode_ == 1) {
    const int32_t cw = regionMode_ ? regionWidth_ : sourceWidth_;
    const int32_t ch = regionMode_ ? regionHeight_ : sourceHeight_;
    scale_ = fitScale(cw, ch);
    if (regionMode_) {
      const double whole = fitScale(sourceWidth_, sourceHeight_);
      if (whole / scale_ > 0.7) scale_ = whole;
    }
  } else {
    scale_ = hint;
  }
  if (scale_ == 0) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"ZTCoordinateTransform::calculateScale - scale is zero");
    scale_ = 1.0;
  }
  scaled_ = {0, 0, static_cast<int32_t>(sourceWidth_ * scale_ + 0.5), static_cast<int32_t>(sourceHeight_ * scale_ + 0.5)};
  if (rotation_ != 0) std::swap(scaled_.right, scaled_.bottom);
  scrollX_ = scrollY_ = 0;
  sourceToDisplay(ox, oy);
  if (rotation_ == 1) ox -= displayWidth_ - 1;
  if (rotation_ == 2) oy -= displayHeight_ - 1;
  regionDisplay_ = selected_;
  sourceRectToDisplay(regionDisplay_);
  scrollX_ = static_cast<int32_t>(ox + 0.5);
  scrollY_ = static_cast<int32_t>(oy + 0.5);
  clampScroll();
}

void ZTCoordinateTransform::setRegions(const std::vector<ZTRect>& regions, bool keepIndex) {
  regions_ = regions;
  regionWidth_ = regionHeight_ = 0;
  for (const ZTRect& r : regions_) {
    regionWidth_ = std::max(regionWidth_, r.width());
    regionHeight_ = std::max(regionHeight_, r.height());
  }
  if (regionWidth_ == 0 || regionHeight_ == 0) {
    regionWidth_ = sourceWidth_;
    regionHeight_ = sourceHeight_;
  }
  if (!(keepIndex && currentIndex_ >= 0 && currentIndex_ < static_cast<int32_t>(regions_.size()))) currentIndex_ = 0;
}

bool ZTCoordinateTransform::selectRegion(int32_t index, bool regionMode, bool fitRegion) {
  if (index < -1 || index >= static_cast<int32_t>(regions_.size())) return false;
  const bool wasFit = fitRegion_;
  regionMode_ = regionMode && !regions_.empty();
  fitRegion_ = regionMode_ && fitRegion;
  if (index >= 0) currentIndex_ = index;
  const ZTRect target = regionMode_ ? regions_[currentIndex_] : ZTRect{0, 0, sourceWidth_, sourceHeight_};
  if (target == selected_) {
    const bool atTop = scrollX_ == regionDisplay_.left && scrollY_ == regionDisplay_.top;
    if ((index == -1 || atTop) && !(fitRegion_ && !wasFit)) return false;
    scrollX_ = regionDisplay_.left;
    scrollY_ = regionDisplay_.top;
    clampScroll();
    return true;
  }
  selected_ = target;
  calculateScale(scale_);
  scrollX_ = scrollY_ = 0;
  regionDisplay_ = selected_;
  sourceRectToDisplay(regionDisplay_);
  scrollX_ = regionDisplay_.left;
  scrollY_ = regionDisplay_.top;
  clampScroll();
  return true;
}
