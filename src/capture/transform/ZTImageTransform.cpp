#include "capture/transform/ZTImageTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture/image/ZTImageUtils.h"
#include "runtime/core/ZTLog.h"


void ZTImageTransform::setIntensity(float factor) { intensity_ = std::sqrt(factor); }

double ZTImageTransform::filter(double x) const {
  x = std::fabs(x);
  if (filterType_ == 1) return std::max(0.0, 1.0 - x);
  const double B = 1.0 / 3.0, C = 1.0 / 3.0;
  if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
  if (x < 2) {
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
  }
  return 0;
}

void ZTImageTransform::addDisplayMargin(ZTRect& r) const {
  const int32_t m = std::max(1, static_cast<int32_t>(radius() * transform_->getScale() + 0.5));
  r = {r.left - m, r.top - m, r.right + m, r.bottom + m};
}

void ZTImageTransform::addSourceMargin(ZTRect& r) const {
  const int32_t m = std::max(1, static_cast<int32_t>(radius() / transform_->getScale() + 0.5));
  r = {r.left - m, r.top - m, r.right + m, r.bottom + m};
}

ZTResult ZTImageTransform::ComputeWeights(std::vector<int16_t>& weights, int32_t a, int32_t b, double p, int32_t n,
                                          double s) const {
  if (filterType_ != 1 && filterType_ != 2) return ZTError::eSomeError;
  const double iscale = 1.0 / s;
  const double f = s > 1 ? 1.0 : s;
  const double support = (s > 1 ? radius() : radius() / s) - 0.0001;
  const int32_t full = static_cast<int32_t>(32768 * intensity_);
  weights.clear();
  weights.reserve(2048);
  weights.push_back(0);
  int32_t maxTaps = 0;
  std::vector<double> raw;
  for (int32_t k = 0; k < n; ++k) {
    const double c = k * iscale + p;
    int32_t first = static_cast<int32_t>(c - support + 0.49999);
    int32_t last = static_cast<int32_t>(c + support - 0.5);
    first = std::min(std::max(first, a), b);
    last = std::min(std::max(last, a), b);
    if (first >= last + 2) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr,
            u"%s -- invalid vector size[%d] ipre[%d %d] srcClip[%d %d] startPos[%f] dstSize[%d] scale[%f]",
            u"ZTImageTransform::ComputeWeights()", last - first + 1, first, last, a, b, p, n, s);
      return ZTError::eUnexpected;
    }
    raw.clear();
    double sum = 0;
    for (int32_t j = first; j <= last; ++j) {
      raw.push_back(filter((j + 0.5 - c) * f));
      sum += raw.back();
    }
    if (sum == 0) sum = 1.0;
    weights.push_back(static_cast<int16_t>(first));
    weights.push_back(static_cast<int16_t>(last));
    const size_t at = weights.size();
    int32_t total = 0;
    for (double w : raw) {
      // A lone tap would need 32768, which int16 cannot hold.
      const int32_t q = std::min(32767, static_cast<int32_t>(w * 32768 * intensity_ / sum));
      weights.push_back(static_cast<int16_t>(q));
      total += q;
    }
    const int32_t span = last - first;
    if (total != full && span + 1 >= 3) weights[at + span - span / 2] += static_cast<int16_t>(full - total);
    maxTaps = std::max(maxTaps, span + 1);
  }
  weights[0] = static_cast<int16_t>(maxTaps);
  return ZTError::eNoError;
}
