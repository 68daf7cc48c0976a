// ZTCoordinateTransform: the geometry of one view of a source image (a remote screen): source and
// display sizes, scale, scroll, a quarter-turn rotation and the source regions (monitors), with
// the conversions between source and display coordinates. Every setter recalculates the scale and
// the scroll at once, so the transform is always consistent. Not locked: used by its view's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/image/ZTGeometry.h"

class ZTCoordinateTransform {
 public:
  void displayToSource(double& x, double& y) const;
  void sourceToDisplay(double& x, double& y) const;
  void displayToSource(int32_t& x, int32_t& y) const;
  void sourceToDisplay(int32_t& x, int32_t& y) const;
  void displayRectToSource(ZTRect& rect) const;
  void sourceRectToDisplay(ZTRect& rect) const;

  void setSourceSize(int32_t width, int32_t height);
  void setDisplaySize(int32_t width, int32_t height);
  void setScale(double scale);
  void setScaleMode(int32_t mode);
  void setRotation(int32_t rotation);
  void setScrollPosition(int32_t x, int32_t y);
  bool canScroll(int32_t dx, int32_t dy) const;
  void setRegions(const std::vector<ZTRect>& regions, bool keepIndex);
  bool selectRegion(int32_t index, bool regionMode, bool fitRegion);
  void calculateScale(double hint);

  double getScale() const { return scale_; }
  int32_t getScaleMode() const { return scaleMode_; }
  int32_t getRotation() const { return rotation_; }
  int32_t getScrollX() const { return scrollX_; }
  int32_t getScrollY() const { return scrollY_; }
  int32_t getDisplayWidth() const { return displayWidth_; }
  int32_t getDisplayHeight() const { return displayHeight_; }
  int32_t getSourceWidth() const { return sourceWidth_; }
  int32_t getSourceHeight() const { return sourceHeight_; }
  const ZTRect& getScaledSourceRect() const { return scaled_; }
  // Whether the view moved (every clamp of the scroll moves it) since the last call.
  bool takeViewMoved() {
    const bool moved = scrollChanged_;
    scrollChanged_ = false;
    return moved;
  }

 private:
  ZTRect contentExtent(bool horizontal) const;
  void clampScroll();
  double fitScale(int32_t cw, int32_t ch) const;
  void mapRect(ZTRect& rect, bool toSource) const;

  int32_t displayWidth_ = 0, displayHeight_ = 0;
  ZTRect scaled_;
  ZTRect regionDisplay_;
  int32_t sourceWidth_ = 0, sourceHeight_ = 0;
  int32_t regionWidth_ = 0, regionHeight_ = 0;
  ZTRect selected_;
  std::vector<ZTRect> regions_;
  int32_t scrollX_ = 0, scrollY_ = 0;
  double scale_ = 1.0;
  int32_t scaleMode_ = 0;
  int32_t rotation_ = 0;
  int32_t currentIndex_ = 0;
  bool regionMode_ = false;
  bool fitRegion_ = false;
  bool scrollChanged_ = false;
};
