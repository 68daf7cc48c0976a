#include "uilib/draw/DrawingHelpers.h"

#include <algorithm>
#include <array>
#include <vector>

#include "pal/gui/PalGuiSystem.h"
#include "runtime/platform/ZTLoadLibrary.h"
#include "runtime/platform/ZTPlatform.h"

namespace uilib {
namespace {

double factorX = 0;
double factorY = 0;

void ensureFactors() {
  if (factorX == 0 || factorY == 0) factorX = factorY = 1.0;
}

float channelAt(float m1, float m2, float a) {
  if (a > 360) a -= 360;
  if (a < 0) a += 360;
  if (a < 60) return m1 + (m2 - m1) * a / 60;
  if (a < 180) return m2;
  if (a < 240) return m1 + (m2 - m1) * (240 - a) / 60;
  return m1;
}

uint32_t shift(uint32_t v, int32_t p) {
  if (p > 0) return v + (255 - v) * static_cast<uint32_t>(p) / 100;
  if (p < 0) return static_cast<uint32_t>(static_cast<int32_t>(v) * (100 + p) / 100);
  return v;
}

pal::Color swapRedBlue(pal::Color c) { return pal::rgb(pal::blueOf(c), pal::greenOf(c), pal::redOf(c)); }

}  // namespace

double getScaleX() {
  ensureFactors();
  return factorX;
}
double getScaleY() {
  ensureFactors();
  return factorY;
}
int32_t scaleX(int32_t n) { return static_cast<int32_t>(n * getScaleX()); }
int32_t scaleY(int32_t n) { return static_cast<int32_t>(n * getScaleY()); }

uint32_t rgbToHls(pal::Color color) {
  const float r = pal::redOf(color), g = pal::greenOf(color), b = pal::blueOf(color);
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float l = (max + min) / 510.0f;
  const auto lightness = static_cast<uint32_t>(l * 255);
  if (max == min) return lightness << 8;
  const float s = l <= 0.5f ? (max - min) / (max + min) : (max - min) / (510 - (max + min));
  const float rc = (max - r) / (max - min), gc = (max - g) / (max - min), bc = (max - b) / (max - min);
  float hue;
  if (b == max)
    hue = (4 + gc - rc) * 60;
  else if (g == max)
    hue = (2 + rc - bc) * 60;
  else
    hue = (6 + bc - gc) * 60;
  if (hue > 360) hue -= 360;
  return (static_cast<uint32_t>(s * 255) << 16) | (lightness << 8) | static_cast<uint32_t>(hue * 255 / 360);
}

pal::Color hlsToRgb(uint32_t hls) {
  const float s = ((hls >> 16) & 0xFF) / 255.0f;
  const auto lByte = static_cast<uint8_t>((hls >> 8) & 0xFF);
  const float l = lByte / 255.0f;
  if (s == 0) return pal::rgb(lByte, lByte, lByte);
  const float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
  const float m1 = 2 * l - m2;
  const float h = (hls & 0xFF) * 360.0f / 255;
  const auto byte = [](float v) { return static_cast<uint8_t>(v * 255); };
  return pal::rgb(byte(channelAt(m1, m2, h + 120)), byte(channelAt(m1, m2, h)), byte(channelAt(m1, m2, h - 120)));
}

pal::Color shadeColor(pal::Color color, int32_t lightnessPercent, int32_t saturationPercent) {
  const uint32_t hls = rgbToHls(swapRedBlue(color));
  const uint32_t l = shift((hls >> 8) & 0xFF, lightnessPercent);
  const uint32_t s = shift((hls >> 16) & 0xFF, saturationPercent);
  return swapRedBlue(hlsToRgb((s << 16) | (l << 8) | (hls & 0xFF)));
}

pal::RegionHandle regionFromBitmap(pal::BitmapHandle bitmap) {
  pal::BitmapInfo info;
  if (!bitmap || !pal::getBitmapInfo(bitmap, info)) return 0;
  const pal::DcHandle src = pal::createCompatibleDC(0);
  const pal::DcHandle dib = pal::createCompatibleDC(0);
  if (!src || !dib) return 0;
  pal::DibHeader header;
  header.width = info.width;
  header.height = -info.height;
  uint32_t* bits = nullptr;
  const pal::BitmapHandle copy = pal::createDIBSection(dib, header, reinterpret_cast<void**>(&bits));
  const pal::GdiObject oldSrc = pal::selectObject(src, bitmap);
  const pal::GdiObject oldDib = pal::selectObject(dib, copy);
  pal::bitBlt(dib, 0, 0, info.width, info.height, src, 0, 0, pal::win32::SRCCOPY_);
  std::vector<pal::Rect> runs;
  for (int32_t y = 0; bits && y < info.height; ++y) {
    for (int32_t x = 0; x < info.width;) {
      const auto magenta = [&](int32_t at) { return (bits[y * info.width + at] & 0x00FFFFFFu) == 0x00FF00FFu; };
      if (magenta(x)) {
        ++x;
        continue;
      }
      const int32_t start = x;
      while (x < info.width && !magenta(x)) ++x;
      runs.push_back(pal::Rect{start, y, x, y + 1});
    }
  }
  pal::selectObject(src, oldSrc);
  pal::selectObject(dib, oldDib);
  pal::deleteObject(copy);
  pal::deleteDC(src);
  pal::deleteDC(dib);
  return pal::createRegionFromRects(runs);
}

namespace {

GradientFillFunction boundGradientFill() {
  static GradientFillFunction function = [] {
    pal::ModuleHandle library;
    if (ZTLoadLibrary::loadLibrary(u"Msimg32.dll", ZTLoadLibrary::kSystemDirectory, &library).isError())
      return GradientFillFunction{nullptr};
    const auto found = reinterpret_cast<GradientFillFunction>(pal::moduleProc(library, "GradientFill"));
    if (!found) pal::freeModule(library);  // kept loaded for the process when found
    return found;
  }();
  return function;
}

uint16_t widened(uint8_t channel) { return static_cast<uint16_t>(channel << 8); }

}  // namespace

void gradientFill(pal::DcHandle dc, const pal::Rect& rect, pal::Color start, pal::Color end, bool horizontal) {
  gradientFillWith(boundGradientFill(), dc, rect, start, end, horizontal);
}

void gradientFillWith(GradientFillFunction function, pal::DcHandle dc, const pal::Rect& rect, pal::Color start,
                      pal::Color end, bool horizontal) {
  if (!function) {
    const pal::Color previous = pal::setBkColor(dc, end);
    pal::fillOpaque(dc, rect);
    pal::setBkColor(dc, previous);
    return;
  }
  const std::array<pal::TriVertex, 2> vertices = {
      pal::TriVertex{rect.left, rect.top, widened(pal::redOf(start)), widened(pal::greenOf(start)),
                     widened(pal::blueOf(start)), 0},
      pal::TriVertex{rect.right, rect.bottom, widened(pal::redOf(end)), widened(pal::greenOf(end)),
                     widened(pal::blueOf(end)), 0}};
  const pal::GradientRect one{0, 1};
  function(dc, vertices, {&one, 1},
           horizontal ? pal::win32::GRADIENT_FILL_RECT_H_ : pal::win32::GRADIENT_FILL_RECT_V_);
}

void drawLine(pal::DcHandle dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  pal::moveToEx(dc, x1, y1, nullptr);
  pal::lineTo(dc, x2, y2);
}

void drawRect(pal::DcHandle dc, const pal::Rect& rect) { pal::rectangle(dc, rect.left, rect.top, rect.right, rect.bottom); }

int32_t drawText(pal::DcHandle dc, const ZTString& text, pal::Rect& rect, uint32_t format) {
  return pal::drawText(dc, text.c_str(), -1, rect, format);
}

pal::FontHandle createUIFont(int32_t height, int32_t weight) {
  pal::LogFont font;
  if (!pal::getIconTitleLogFont(font)) return 0;
  font.height = height;
  font.weight = weight;
  font.outPrecision = 0;   // OUT_DEFAULT_PRECIS
  font.clipPrecision = 0;  // CLIP_DEFAULT_PRECIS
  font.quality = ZTPlatform::isWindowsXP(true) ? pal::win32::CLEARTYPE_QUALITY_ : pal::win32::ANTIALIASED_QUALITY_;
  return pal::createFontIndirect(font);
}

}  // namespace uilib
