#include "uilib/graphic/GraphicControl.h"

namespace uilib {

void GraphicControl::fadeReflection(uint32_t* bits, int32_t width, int32_t height) {
  const float half = static_cast<float>(height) * 0.5f;
  for (int32_t r = 0; r < height; ++r) {
    const uint32_t alpha = static_cast<float>(r) < static_cast<float>(height + 1) - half
                               ? 0u
                               : static_cast<uint32_t>(static_cast<int32_t>(255.0f * static_cast<float>(r) / half)) & 0xFFu;
    const float factor = static_cast<float>(alpha) / 255.0f;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t& p = bits[r * width + x];
      if (p == 0) continue;
      const auto scale = [&](uint32_t v) { return static_cast<uint32_t>(static_cast<float>(v) * factor); };
      p = (alpha << 24) | (scale((p >> 16) & 0xFF) << 16) | (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
    }
  }
}

bool GraphicControl::drawAlphaBitmap(pal::DcHandle dc, int32_t x, int32_t y, pal::BitmapHandle bitmap, uint8_t alpha) {
  pal::BitmapInfo info;
  if (!pal::getBitmapInfo(bitmap, info) || !info.bits) return false;
  const pal::DcHandle src = pal::createCompatibleDC(dc);
  const pal::GdiObject old = pal::selectObject(src, bitmap);
  pal::BlendFunction blend;
  blend.constantAlpha = alpha;
  blend.alphaFormat = pal::win32::AC_SRC_ALPHA_;
  const bool ok = pal::alphaBlend(dc, x, y, info.width, info.height, src, 0, 0, info.width, info.height, blend);
  pal::selectObject(src, old);
  pal::deleteDC(src);
  return ok;
}

bool GraphicControl::drawAlphaReflection(pal::DcHandle dc, int32_t x, int32_t y, int32_t width, int32_t height,
                                         pal::BitmapHandle bitmap, uint8_t alpha) {
  pal::BitmapInfo info;
  if (!pal::getBitmapInfo(bitmap, info)) return false;
  const int32_t w = info.width, h = info.height;
  const pal::DcHandle src = pal::createCompatibleDC(dc);
  const pal::DcHandle mirrorDc = pal::createCompatibleDC(dc);
  pal::DibHeader header;
  header.width = w;
  header.height = h;  // bottom-up: stored row 0 is the lowest row
  uint32_t* bits = nullptr;
  const pal::BitmapHandle mirror = pal::createDIBSection(dc, header, reinterpret_cast<void**>(&bits));
  const pal::GdiObject oldSrc = pal::selectObject(src, bitmap);
  const pal::GdiObject oldMirror = pal::selectObject(mirrorDc, mirror);
  bool ok = bits != nullptr;
  if (ok) {
    pal::stretchBlt(mirrorDc, 0, h, w, -h, src, 0, 0, w, h, pal::win32::SRCCOPY_);
    fadeReflection(bits, w, h);
    pal::BlendFunction blend;
    blend.constantAlpha = alpha;
    blend.alphaFormat = pal::win32::AC_SRC_ALPHA_;
    ok = pal::alphaBlend(dc, x, y, width, height, mirrorDc, 0, 0, w, h, blend);
  }
  pal::selectObject(src, oldSrc);
  pal::selectObject(mirrorDc, oldMirror);
  pal::deleteObject(mirror);
  pal::deleteDC(src);
  pal::deleteDC(mirrorDc);
  return ok;
}

}  // namespace uilib
