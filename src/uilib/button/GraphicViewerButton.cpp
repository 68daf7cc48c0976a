// The viewer button's painter.
#include <algorithm>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTResult.h"
#include "uilib/button/ViewerButton.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/GdiSelection.h"

namespace uilib {

using namespace pal::win32;

namespace {

const int32_t kLineWidth = pal::getSystemMetrics(SM_CXBORDER_);  // read once when loaded

// The colour with its HLS lightness scaled by num / den.
pal::Color scaleLightness(pal::Color color, int32_t num, int32_t den) {
  const uint32_t hls = rgbToHls(color);
  const uint32_t lightness = ((hls >> 8) & 0xFF) * static_cast<uint32_t>(num) / static_cast<uint32_t>(den);
  return hlsToRgb((hls & 0xFF00FFu) | (std::min<uint32_t>(lightness, 255) << 8));
}

void outlineRect(pal::DcHandle dc, const pal::Rect& r, pal::Color color, int32_t w) {
  GdiSelection pen = GdiSelection::pen(dc, PS_SOLID_, w, color);
  GdiSelection brush = GdiSelection::brush(dc, GdiSelection::kNone);
  pal::rectangle(dc, r.left, r.top, r.right, r.bottom);
}

void outlineRound(pal::DcHandle dc, const pal::Rect& r, int32_t corner, pal::Color color, int32_t w) {
  GdiSelection pen = GdiSelection::pen(dc, PS_SOLID_, w, color);
  GdiSelection brush = GdiSelection::brush(dc, GdiSelection::kNone);
  pal::roundRect(dc, r.left, r.top, r.right, r.bottom, corner, corner);
}

pal::Rect shrink(const pal::Rect& r, int32_t dx, int32_t dy) {
  return {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
}

}  // namespace

pal::Color GraphicViewerButton::color(int32_t state, int32_t index) {
  static constexpr pal::Color kPressedColors[9] = {
      pal::rgb(0, 0, 0),       pal::rgb(0, 0, 0),       pal::rgb(139, 139, 139),
      pal::rgb(238, 238, 238), pal::rgb(238, 238, 238), pal::rgb(238, 238, 238),
      pal::rgb(0, 0, 0),       pal::rgb(0, 0, 0),       pal::rgb(0, 0, 0)};
  static constexpr pal::Color kDisabledColors[9] = {
      pal::rgb(230, 230, 230), pal::rgb(185, 185, 185), pal::rgb(238, 238, 238),
      pal::rgb(238, 238, 238), pal::rgb(238, 238, 238), pal::rgb(238, 238, 238),
      pal::rgb(131, 131, 131), pal::rgb(0, 0, 0),       pal::rgb(0, 0, 0)};
  static constexpr pal::Color kOtherColors[9] = {
      pal::rgb(64, 119, 161),  pal::rgb(30, 30, 30),    pal::rgb(245, 245, 245),
      pal::rgb(226, 226, 226), pal::rgb(209, 209, 209), pal::rgb(253, 253, 253),
      pal::rgb(0, 0, 0),       pal::rgb(245, 179, 81),  pal::rgb(111, 177, 220)};
  if (index < 0 || index > 8) return 0;
  if (state == kPressed) return kPressedColors[index];
  if (state == kDisabled) return kDisabledColors[index];
  return kOtherColors[index];
}

GraphicViewerButton::~GraphicViewerButton() {
  if (font_) pal::deleteObject(font_);
}

bool GraphicViewerButton::internalCreate() {
  font_ = createUIFont(-11, FW_NORMAL_);
  return true;
}

void GraphicViewerButton::drawFrame(pal::DcHandle dc, const pal::Rect& r, pal::Color c, int32_t w) {
  const pal::Color light = shadeColor(c, 40, 0);
  const pal::Rect in = shrink(r, 2 * w, 2 * w);
  const pal::Rect top{in.left, in.top, in.right, in.top + 2 * w},
      bottom{in.left, in.bottom - 2 * w, in.right, in.bottom};
  BaseWindow::uiFillSolidRect(dc, &top, light);
  BaseWindow::uiFillSolidRect(dc, &bottom, c);
  gradientFill(dc, pal::Rect{in.left, in.top + 2 * w, in.left + 2 * w, in.bottom - 2 * w}, light, c, false);
  gradientFill(dc, pal::Rect{in.right - 2 * w, in.top + 2 * w, in.right, in.bottom - 2 * w}, light, c, false);
}

void GraphicViewerButton::drawBorder(pal::DcHandle dc, const pal::Rect& r, int32_t look, int32_t w) {
  const pal::Color dark = scaleLightness(color(0, 0), 24, 32);
  outlineRect(dc, r, dark, w);
  outlineRect(dc, shrink(r, w, w), dark, w);
  outlineRound(dc, r, 6, color(0, 0), w);
  if (look != kPressed) outlineRound(dc, shrink(r, w, w), 8, shadeColor(color(0, 1), 70, 0), w);
  outlineRound(dc, shrink(r, w, w), 6, color(0, 1), w);
}

void GraphicViewerButton::drawLabel(pal::DcHandle dc, const pal::Rect& r, int32_t look, int32_t w) {
  if (!font_ || getText().empty()) return;
  const pal::GdiObject oldFont = pal::selectObject(dc, font_);
  pal::setBkMode(dc, TRANSPARENT_);
  pal::Size extent;
  pal::getTextExtentPoint(dc, getText().c_str(), getText().length(), extent);
  const int32_t x = (r.width() - extent.cx) / 2, y = (r.height() - extent.cy) / 2;
  if (look == kDisabled && !checked_) {
    pal::setTextColor(dc, pal::rgb(255, 255, 255));
    pal::textOut(dc, x + w, y + w, getText().c_str(), getText().length());
  }
  pal::setTextColor(dc, color(checked_ ? kHover : getState(), 6));
  pal::textOut(dc, x, y, getText().c_str(), getText().length());
  pal::selectObject(dc, oldFont);
}

void GraphicViewerButton::paint(pal::DcHandle dc, const pal::Rect& area) {
  const int32_t w = kLineWidth, width = area.width(), height = area.height();
  const pal::RegionHandle clip = pal::createRoundRectRgn(area.left, area.top, area.right + 1, area.bottom + 1, 6, 6);
  if (!clip || pal::selectClipRgn(dc, clip) == 0) ztResultFromWin32(u"GraphicViewerButton::paint()", 0).logWarning();
  const pal::DcHandle memory = pal::createCompatibleDC(dc);
  const pal::BitmapHandle bitmap = pal::createCompatibleBitmap(dc, width, height);
  const pal::GdiObject oldBitmap = pal::selectObject(memory, bitmap);
  pal::selectObject(memory, pal::getStockObject(NULL_BRUSH_));
  const int32_t s = checked_ && getState() != kPressed ? kHover : getState();
  const pal::Rect r{0, 0, width, height};
  if (s == kPressed) {
    BaseWindow::uiFillSolidRect(memory, &r, color(2, 5));
    gradientFill(memory, pal::Rect{0, 0, width, height * 3 / 4}, color(2, 2), color(2, 3), false);
  } else if (s == kDisabled) {
    BaseWindow::uiFillSolidRect(memory, &r, color(4, 2));
  } else {
    gradientFill(memory, pal::Rect{w, w, width - w, height / 2}, color(s, 2), color(s, 3), false);
    gradientFill(memory, pal::Rect{w, height / 2, width - w, height - w}, color(s, 4), color(s, 5), false);
  }
  if (s == kHover) {
    drawFrame(memory, r, color(1, 7), w);
  } else {
    if ((s == kNormal || s == kFocused) && default_) drawFrame(memory, r, color(0, 8), w);
    if (s == kPressed || s == kFocused) pal::drawFocusRect(memory, shrink(r, 3 * w, 3 * w));
    if ((s == kNormal || s == kFocused || s == kDisabled) && !default_)
      outlineRect(memory, shrink(r, 2 * w, 0), color(0, 3), w);
  }
  drawBorder(memory, r, s, w);
  drawLabel(memory, r, s, w);
  pal::bitBlt(dc, area.left, area.top, width, height, memory, 0, 0, SRCCOPY_);
  pal::selectObject(memory, oldBitmap);
  pal::deleteObject(bitmap);
  pal::deleteDC(memory);
  pal::selectClipRgn(dc, 0);
  if (clip) pal::deleteObject(clip);
}

}  // namespace uilib
