#include "uilib/draw/AntiAliasedShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "uilib/draw/DrawingHelpers.h"

namespace uilib {
namespace {

struct Ellipse {
  int32_t a, b, cx, cy;
};

int32_t signOf(int32_t v) { return (v > 0) - (v < 0); }

// The pixel becomes weight × its colour + (1 − weight) × the arc's.
void blend(pal::DcHandle dc, int32_t x, int32_t y, double weight, pal::Color arc) {
  const pal::Color old = pal::getPixel(dc, x, y);
  if (old == pal::kInvalidColor) return;
  const auto mix = [&](uint8_t o, uint8_t c) { return static_cast<uint8_t>(weight * o + (1 - weight) * c); };
  pal::setPixel(dc, x, y,
                pal::rgb(mix(pal::redOf(old), pal::redOf(arc)), mix(pal::greenOf(old), pal::greenOf(arc)),
                         mix(pal::blueOf(old), pal::blueOf(arc))));
}

double radians(int32_t degrees) { return degrees / 180.0 * 3.1415; }

// One pass over offsets t from t0 towards t1: the curve's other coordinate is
// across · sqrt(1 − t² / along²); plot(t, whole part, fraction) for each step whose whole part
// moves by less than 2 from the step before.
template <typename Plot>
void pass(int32_t t0, int32_t t1, double along, double across, Plot plot) {
  const int32_t step = signOf(t1 - t0);
  if (step == 0) return;
  int32_t previous = -1;
  for (int32_t t = t0;; t += step) {
    const double exact = across * std::sqrt(std::max(0.0, 1 - (t * t) / (along * along)));
    const auto whole = static_cast<int32_t>(exact);
    if (previous < 0 || std::abs(whole - previous) < 2) plot(t, whole, exact - whole);
    previous = whole;
    if (t == t1) break;
  }
}

// One piece of at most a quarter: a pass over columns, then one over rows.
void quarterArc(pal::DcHandle dc, const Ellipse& e, int32_t from, int32_t to, pal::Color color) {
  const double a = e.a, b = e.b;
  const auto x0 = static_cast<int32_t>(std::lround(a * std::cos(radians(from))));
  const auto x1 = static_cast<int32_t>(a * std::cos(radians(to)));
  const auto y0 = static_cast<int32_t>(std::lround(b * std::sin(radians(from))));
  const auto y1 = static_cast<int32_t>(b * std::sin(radians(to)));
  const int32_t up = x1 > x0 ? -1 : 1;  // rows above the centre for a rising x
  pass(x0, x1, a, b, [&](int32_t x, int32_t q, double f) {
    blend(dc, e.cx + x, e.cy + up * q, f, color);
    blend(dc, e.cx + x, e.cy + up * (q + 1), 1 - f, color);
  });
  const int32_t side = y1 > y0 ? 1 : -1;  // columns right of the centre for a rising y
  pass(y0, y1, b, a, [&](int32_t y, int32_t p, double f) {
    blend(dc, e.cx + side * p, e.cy + y, f, color);
    blend(dc, e.cx + side * (p + 1), e.cy + y, 1 - f, color);
  });
}

}  // namespace

void drawArcAA(int32_t right, int32_t bottom, int32_t top, pal::DcHandle dc, int32_t left, int32_t startAngle,
               int32_t endAngle, pal::Color color) {
  const Ellipse e{std::abs(right - left) / 2, std::abs(bottom - top) / 2, (left + right) / 2, (top + bottom) / 2};
  if (e.a == 0 || e.b == 0) return;
  for (int32_t from = startAngle; from < endAngle;) {
    const int32_t to = std::min(endAngle, (from / 90 + 1) * 90);
    quarterArc(dc, e, from, to, color);
    from = to;
  }
}

void drawRoundRectAA(pal::DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                     int32_t cornerHeight, pal::Color color) {
  const int32_t rx = cornerWidth / 2, ry = cornerHeight / 2;
  // Too small for two corners: only the arcs are drawn.
  const bool edges = right - left >= 2 * rx && bottom - top >= 2 * ry;
  if (edges) drawLine(dc, left + rx, top, right - rx, top);
  drawArcAA(right, top + 2 * ry, top, dc, right - 2 * rx, 270, 360, color);
  if (edges) drawLine(dc, right, top + ry, right, bottom - ry);
  drawArcAA(right, bottom, bottom - 2 * ry, dc, right - 2 * rx, 0, 90, color);
  if (edges) drawLine(dc, right - rx, bottom, left + rx, bottom);
  drawArcAA(left + 2 * rx, bottom, bottom - 2 * ry, dc, left, 90, 180, color);
  if (edges) drawLine(dc, left, bottom - ry, left, top + ry);
  drawArcAA(left + 2 * rx, top + 2 * ry, top, dc, left, 180, 270, color);
}

}  // namespace uilib
