// ZTImageTransform: draws a source image into a display image through a ZTCoordinateTransform,
// unscaled (`drawOneToOne`, pixel format conversion) or scaled with a separable two-pass resampler
// whose weights are Q15 fixed point. Weight tables and ring buffers live for one call only.
#pragma once

#include <cstdint>
#include <vector>

#include "capture/image/ZTImage.h"
#include "capture/transform/ZTCoordinateTransform.h"

class ZTImageTransform {
 public:
  explicit ZTImageTransform(ZTCoordinateTransform* transform) : transform_(transform) {}

  ZTResult draw(ZTImage* dst, const ZTImage* src, const ZTRect& dstRect, ZTPoint srcOrigin);
  ZTResult drawOneToOne(ZTImage* dst, const ZTImage* src, const ZTRect& dstRect, ZTPoint srcOrigin);
  // Weight table: [tap maximum, then per destination index: first, last, weights ...].
  ZTResult ComputeWeights(std::vector<int16_t>& weights, int32_t first, int32_t last, double start, int32_t count,
                          double scale) const;

  // Grows a rectangle by the filter's reach.
  void addDisplayMargin(ZTRect& rect) const;
  void addSourceMargin(ZTRect& rect) const;
  // Stores the square root: both passes apply it.
  void setIntensity(float factor);
  void setDim(bool dim) { dim_ = dim; }
  void setFilterType(int32_t type) { filterType_ = type; }

 private:
  double filter(double x) const;
  double radius() const { return filterType_ == 2 ? 2.0 : 1.0; }

  ZTCoordinateTransform* transform_;
  float intensity_ = 1.0f;
  bool dim_ = false;
  int32_t filterType_ = 2;
};
