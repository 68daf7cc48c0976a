/*
 * Fills a spinner with frames loaded from resources or, if one is missing, with frames computed
 * here. addFrames uses the loaded bitmaps only as a complete set, so the two kinds never mix in
 * one animation; otherwise it frees them and copies each drawnFrame result into a bitmap of its
 * own.
 */
#include "customerui/viewer/ViewerSpinner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiPaint.h"
#include "runtime/platform/ZTResourceLibrary.h"

namespace viewerspinner {

std::vector<uint32_t> drawnFrame(int32_t frame) {
  constexpr double kRing = 7.5, kDot = 2.0;
  std::vector<uint32_t> pixels(static_cast<size_t>(kDrawnSize) * kDrawnSize, 0);
  const double centre = kDrawnSize / 2.0;
  for (int32_t dot = 0; dot < kFrames; ++dot) {
    // The dot the frame stands on is brightest, the ones behind it fade.
    const int32_t behind = ((frame - dot) % kFrames + kFrames) % kFrames;
    // An eighth is lost per step, down to a floor of 0.15: two steps behind gives 0.75, seven
    // would give 0.125 and is lifted to 0.15.
    const double strength = std::max(0.15, 1.0 - behind / 8.0);
    // Angle 0 is the top and angles grow clockwise, as y points down: dot 3 lies at 18.5, 11.
    const double angle = 2.0 * std::numbers::pi * dot / kFrames;
    const double dx = centre + kRing * std::sin(angle), dy = centre - kRing * std::cos(angle);
    for (int32_t y = 0; y < kDrawnSize; ++y)
      for (int32_t x = 0; x < kDrawnSize; ++x) {
        // Coverage of the pixel's centre, a one-pixel soft edge.
        const double d = std::hypot(x + 0.5 - dx, y + 0.5 - dy);
        const double cover = std::clamp(kDot + 0.5 - d, 0.0, 1.0) * strength;
        if (cover <= 0) continue;
        uint32_t& p = pixels[static_cast<size_t>(y) * kDrawnSize + x];
        // Soft edges of neighbouring dots overlap, so the larger alpha stays, whichever dot is
        // drawn later.
        const uint32_t a = std::max(p >> 24, static_cast<uint32_t>(std::lround(cover * 255)));
        p = (a << 24) | (a << 16) | (a << 8) | a;  // white, premultiplied
      }
  }
  return pixels;
}

void addFrames(uilib::SpinningProgress& spinner) {
  std::vector<pal::BitmapHandle> loaded;
  for (int32_t i = 0; i < kFrames; ++i) {
    const pal::BitmapHandle b = uilib::GraphicControl::loadPremultipliedBitmap(
        ZTResourceLibrary::getModuleHandle(), static_cast<uint16_t>(kFirstFrame + i), 0, 0);
    if (b) loaded.push_back(b);
  }
  if (loaded.size() == static_cast<size_t>(kFrames)) {
    for (pal::BitmapHandle b : loaded) spinner.addFrameBitmap(b);
    return;
  }
  for (pal::BitmapHandle b : loaded) pal::deleteObject(b);
  pal::DibHeader header;
  header.width = kDrawnSize;
  // A negative height marks the rows as top-down, the order drawnFrame writes them in.
  header.height = -kDrawnSize;
  const pal::DcHandle screen = pal::createCompatibleDC(0);
  for (int32_t i = 0; i < kFrames; ++i) {
    const pal::BitmapHandle b = uilib::GraphicControl::create32bppDIB(kDrawnSize, kDrawnSize, screen);
    if (!b) break;
    const std::vector<uint32_t> pixels = drawnFrame(i);
    pal::setDIBits(screen, b, 0, kDrawnSize, pixels.data(), header);
    spinner.addFrameBitmap(b);
  }
  pal::deleteDC(screen);
}

}  // namespace viewerspinner
