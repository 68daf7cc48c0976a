#include "capture/image/ZTDrawingWin32.h"

#include <cstring>
#include <vector>

#include "capture/screen/ZTRegion.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiText.h"

namespace {

// Draws white on black into a 32-bit bitmap over `boxIn` (image coordinates, clipped to the image)
// and gives every touched pixel the colour: one path for all depths, background kept. `draw`
// gets the context and the offset from image to bitmap coordinates.
template <class Draw>
ZTResult drawThroughMask(ZTImage* image, const ZTRect& boxIn, uint32_t color, pal::FontHandle font, Draw draw) {
  if (!image || !image->getBits()) return ZTError::eBadParameter;
  const ZTRect box = ZTRect::intersection(boxIn, {0, 0, image->getWidth(), image->getHeight()});
  if (box.isEmpty()) return ZTError::eNoError;
  const pal::DcHandle dc = pal::createCompatibleDC(0);
  if (!dc) return ZTError::eSomeError;
  pal::DibHeader header;
  header.width = box.width();
  header.height = -box.height();
  uint32_t* mask = nullptr;
  const pal::BitmapHandle bitmap = pal::createDIBSection(dc, header, reinterpret_cast<void**>(&mask));
  if (!bitmap || !mask) {
    if (bitmap) pal::deleteObject(bitmap);
    pal::deleteDC(dc);
    return ZTError::eNoMemory;
  }
  std::memset(mask, 0, static_cast<size_t>(box.width()) * box.height() * 4);
  const pal::Color white = pal::rgb(255, 255, 255);
  const pal::GdiObject pen = pal::createPen(pal::win32::PS_SOLID_, 1, white);
  const pal::GdiObject oldBitmap = pal::selectObject(dc, bitmap);
  const pal::GdiObject oldPen = pal::selectObject(dc, pen);
  const pal::GdiObject oldFont = font ? pal::selectObject(dc, font) : 0;
  pal::setTextColor(dc, white);
  pal::setBkMode(dc, pal::win32::TRANSPARENT_);
  draw(dc, ZTPoint{-box.left, -box.top});
  if (font) pal::selectObject(dc, oldFont);
  pal::selectObject(dc, oldPen);
  pal::selectObject(dc, oldBitmap);
  pal::deleteObject(pen);
  const int32_t bpp = image->getBytesPerPixel();
  ZTResult result = ZTError::eNoError;
  for (int32_t y = 0; y < box.height() && !result.isError(); ++y) {
    uint8_t* row = image->getPixelAddress(box.left, box.top + y);
    if (!row) {
      result = ZTError::eNullPointer;
      break;
    }
    const uint32_t* m = mask + static_cast<size_t>(y) * box.width();
    for (int32_t x = 0; x < box.width(); ++x) {
      if (m[x] & 0x00FFFFFFu) std::memcpy(row + x * bpp, &color, static_cast<size_t>(bpp));
    }
  }
  pal::deleteObject(bitmap);
  pal::deleteDC(dc);
  return result;
}

}  // namespace

ZTResult ZTDrawingWin32::fillRect(ZTImage* image, const ZTRect& rectIn, uint32_t color) {
  if (!image || !image->getBits()) return ZTError::eBadParameter;
  const ZTRect r = ZTRect::intersection(rectIn, {0, 0, image->getWidth(), image->getHeight()});
  const int32_t bpp = image->getBytesPerPixel();
  for (int32_t y = r.top; y < r.bottom; ++y) {
    uint8_t* p = image->getPixelAddress(r.left, y);
    if (!p) return ZTError::eNullPointer;
    for (int32_t x = 0; x < r.width(); ++x) std::memcpy(p + x * bpp, &color, static_cast<size_t>(bpp));
  }
  return ZTError::eNoError;
}

ZTResult ZTDrawingWin32::fillImage(ZTImage* image, uint32_t color) {
  if (!image) return ZTError::eBadParameter;
  return fillRect(image, {0, 0, image->getWidth(), image->getHeight()}, color);
}

ZTResult ZTDrawingWin32::fillRegion(ZTImage* image, const ZTRegion* region, uint32_t color) {
  if (!image || !region) return ZTError::ePreconditionFailed;
  if (region->isEmpty()) return ZTError::eNoError;
  std::vector<ZTRect> rects;
  region->getRects(rects);
  for (const ZTRect& r : rects) {
    ZTResult res = fillRect(image, r, color);
    if (res.isError()) return res;
  }
  return ZTError::eNoError;
}

ZTResult ZTDrawingWin32::drawText(ZTImage* image, const char16_t* text, pal::FontHandle font, const ZTRect& rect,
                                  uint32_t color, uint32_t alignment) {
  if (!text) return ZTError::eBadParameter;
  return drawThroughMask(image, rect, color, font, [&](pal::DcHandle dc, ZTPoint off) {
    pal::Size size;
    if (!pal::getTextExtentPoint(dc, text, -1, size)) return;
    ZTRect at{0, 0, size.cx, size.cy};
    switch (alignment & 3) {
      case 1: at.offset(rect.right - size.cx, 0); break;
      case 2: at.offset(rect.left + (rect.width() - size.cx) / 2, 0); break;
      default: at.offset(rect.left, 0); break;
    }
    switch (alignment & 12) {
      case 8: at.offset(0, rect.bottom - size.cy); break;
      case 12: at.centerIn(rect, false, true); break;
      default: at.offset(0, rect.top); break;
    }
    pal::textOut(dc, at.left + off.x, at.top + off.y, text, -1);
  });
}

ZTResult ZTDrawingWin32::drawTextAt(ZTImage* image, const char16_t* text, pal::FontHandle font, int32_t x, int32_t y,
                                    uint32_t color) {
  if (!text || !image) return ZTError::eBadParameter;
  return drawThroughMask(image, {0, 0, image->getWidth(), image->getHeight()}, color, font,
                         [&](pal::DcHandle dc, ZTPoint off) { pal::textOut(dc, x + off.x, y + off.y, text, -1); });
}

ZTResult ZTDrawingWin32::drawRectangle(ZTImage* image, const ZTRect& r, uint32_t color) {
  if (!image) return ZTError::eBadParameter;
  if (r.isEmpty()) return ZTError::eNoError;
  return drawThroughMask(image, r, color, 0, [&](pal::DcHandle dc, ZTPoint o) {
    pal::moveToEx(dc, r.left + o.x, r.top + o.y, nullptr);
    pal::lineTo(dc, r.right - 1 + o.x, r.top + o.y);
    pal::lineTo(dc, r.right - 1 + o.x, r.bottom - 1 + o.y);
    pal::lineTo(dc, r.left + o.x, r.bottom - 1 + o.y);
    pal::lineTo(dc, r.left + o.x, r.top + o.y);
  });
}

ZTResult ZTDrawingWin32::drawLine(ZTImage* image, ZTPoint from, ZTPoint to, uint32_t color) {
  if (!image) return ZTError::eBadParameter;
  return drawThroughMask(image, {0, 0, image->getWidth(), image->getHeight()}, color, 0,
                         [&](pal::DcHandle dc, ZTPoint o) {
                           pal::moveToEx(dc, from.x + o.x, from.y + o.y, nullptr);
                           pal::lineTo(dc, to.x + o.x, to.y + o.y);
                         });
}
