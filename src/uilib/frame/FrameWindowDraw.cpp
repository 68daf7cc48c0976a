// The frame's drawing: the frame bitmap, the backgrounds and the borders painted from the bitmap.
#include <algorithm>
#include <memory>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "uilib/draw/AntiAliasedShapes.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/GdiSelection.h"
#include "uilib/frame/FrameWindow.h"
#include "uilib/graphic/GraphicControl.h"
#include "uilib/theme/ZTThemeLibrary.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr pal::Color kGround = pal::rgb(51, 51, 51);
constexpr pal::Color kOuter = pal::rgb(56, 56, 56);
constexpr pal::Color kInset = pal::rgb(114, 140, 148);
constexpr int32_t kDialogPart = 29;

int32_t frameInset() {
  static const int32_t inset = pal::getSystemMetrics(SM_CXBORDER_);
  return inset;
}

void logWin32(const char16_t* where, int32_t level) {
  ztLogResultAt(level, ztResultFromWin32(where, static_cast<int32_t>(pal::lastError())), ZT_HERE);
}

// Clips to the rounded rectangle over `rect` grown by one pixel right and bottom.
void clipRounded(pal::DcHandle dc, const pal::Rect& rect, const char16_t* where) {
  const pal::RegionHandle region = pal::createRoundRectRgn(rect.left, rect.top, rect.right + 1, rect.bottom + 1,
                                                           FrameWindow::kCorner, FrameWindow::kCorner);
  if (!region || pal::selectClipRgn(dc, region) == 0) logWin32(where, ZTLogLevel::eWarning);
  pal::deleteObject(region);
}

void outline(pal::DcHandle dc, const pal::Rect& r, pal::Color brush, pal::Color pen, pal::Color arcs) {
  GdiSelection b = GdiSelection::brush(dc, brush);
  GdiSelection p = GdiSelection::pen(dc, pen);
  drawRoundRectAA(dc, r.left, r.top, r.right, r.bottom, FrameWindow::kCorner, FrameWindow::kCorner, arcs);
}

void deleteBitmap(pal::BitmapHandle* bitmap) {
  if (*bitmap) pal::deleteObject(*bitmap);
  delete bitmap;
}

}  // namespace

std::shared_ptr<pal::BitmapHandle>& FrameWindow::cachedFrameBitmap(Cache which) {
  static auto* caches = new std::shared_ptr<pal::BitmapHandle>[3];
  return caches[static_cast<int>(which)];
}

std::shared_ptr<pal::BitmapHandle> FrameWindow::getFrameBitmap(pal::DcHandle dc) {
  std::shared_ptr<pal::BitmapHandle>& cache = cachedFrameBitmap(Cache::Frame);
  if (!cache) cache = createFrameBitmap(frameBorderWidth(), frameBorderHeight(), dc, false, getHwnd());
  return cache;
}

std::shared_ptr<pal::BitmapHandle> FrameWindow::createFrameBitmap(int32_t borderWidth, int32_t borderHeight,
                                                                  pal::DcHandle dc, bool dialogBackground,
                                                                  pal::WindowHandle window) {
  const int32_t b = std::max(borderWidth, 13), side = 2 * b + 25, inset = frameInset();
  const pal::DcHandle memory = pal::createCompatibleDC(dc);
  const pal::BitmapHandle bitmap = memory ? GraphicControl::create32bppDIB(side, side, memory) : 0;
  if (!memory || !bitmap) {
    logWin32(u"FrameWindow::createFrameBitmap()", ZTLogLevel::eError);
    if (memory) pal::deleteDC(memory);
    return {};
  }
  const pal::GdiObject old = pal::selectObject(memory, bitmap);
  const pal::Rect square{0, 0, side, side};
  BaseWindow::uiFillSolidRect(memory, &square, kGround);
  outline(memory, pal::Rect{0, 0, side - 1, side - 1}, kOuter, kOuter, kGround);
  outline(memory, pal::Rect{inset, inset, side - 1 - inset, side - 1 - inset}, kGround, kInset, kInset);
  const int32_t dx = borderWidth - inset, dy = borderHeight - inset;
  const pal::Rect inner{dx, dy, side - dx, side - dy};
  if (dialogBackground)
    drawDialogBackground(inner, memory, window);
  else
    drawGradientBackground(inner, memory);
  outline(memory, pal::Rect{inner.left, inner.top, inner.right - 1, inner.bottom - 1}, kGround, kGround, kGround);
  pal::selectObject(memory, old);
  pal::deleteDC(memory);
  return std::shared_ptr<pal::BitmapHandle>(new pal::BitmapHandle(bitmap), &deleteBitmap);
}

void FrameWindow::drawGradientBackground(const pal::Rect& rect, pal::DcHandle dc) {
  clipRounded(dc, rect, u"FrameWindow::drawGradientBackground()");
  const int32_t middle = rect.top + rect.height() / 2;
  gradientFill(dc, pal::Rect{rect.left, rect.top, rect.right, middle}, pal::rgb(44, 44, 44), pal::rgb(0, 0, 0), false);
  gradientFill(dc, pal::Rect{rect.left, middle, rect.right, rect.bottom}, pal::rgb(45, 45, 45), pal::rgb(67, 67, 67),
               false);
  pal::selectClipRgn(dc, 0);
}

void FrameWindow::drawDialogBackground(const pal::Rect& rect, pal::DcHandle dc, pal::WindowHandle window) {
  clipRounded(dc, rect, u"FrameWindow::drawDialogBackground()");
  const int32_t middle = rect.top + rect.height() / 2;
  gradientFill(dc, pal::Rect{rect.left, rect.top, rect.right, middle}, pal::rgb(44, 44, 44), pal::rgb(0, 0, 0), false);
  drawDialogFace(pal::Rect{rect.left, middle, rect.right, rect.bottom}, dc, window,
                 u"FrameWindow::drawDialogBackground()");
  pal::selectClipRgn(dc, 0);
}

void FrameWindow::drawDialogFace(const pal::Rect& rect, pal::DcHandle dc, pal::WindowHandle window,
                                 const char16_t* where) {
  ZTThemeLibrary themes;
  if (themes.isAvailable()) {
    const ThemeHandle theme = themes.openThemeData(window, nullptr);
    const bool drawn = theme && themes.drawThemeBackground(theme, dc, kDialogPart, 0, &rect, nullptr) == 0;
    if (theme) themes.closeThemeData(theme);
    if (drawn) return;
  }
  if (!pal::fillRect(dc, rect, pal::getSysColorBrush(COLOR_BTNFACE_))) logWin32(where, ZTLogLevel::eWarning);
}

void FrameWindow::drawBorders(const pal::Rect& target, pal::DcHandle dc) {
  const pal::DcHandle memory = pal::createCompatibleDC(dc);
  if (!memory) {
    ztLog(ZTLogLevel::eError, u"", u"", u"%s - unable to create buffer dc [error:%d]", u"FrameWindow::drawBorders()",
          static_cast<int32_t>(pal::lastError()));
    return;
  }
  const std::shared_ptr<pal::BitmapHandle> frame = getFrameBitmap(dc);
  pal::BitmapInfo info;
  if (!frame || !*frame || !pal::getBitmapInfo(*frame, info)) {
    ztLog(ZTLogLevel::eWarning, u"", u"", u"%s - Invalid frame bitmap", u"FrameWindow::drawBorders()");
    pal::deleteDC(memory);
    return;
  }
  const int32_t side = info.width, h = side / 2, inset = frameInset();
  const pal::BitmapHandle copy = pal::createCompatibleBitmap(dc, side, side);
  const pal::GdiObject old = pal::selectObject(memory, copy);
  const pal::DcHandle source = pal::createCompatibleDC(dc);
  const pal::GdiObject oldSource = pal::selectObject(source, *frame);
  pal::bitBlt(memory, 0, 0, side, side, source, 0, 0, SRCCOPY_);
  pal::selectObject(source, oldSource);
  pal::deleteDC(source);
  if (!isForeground(true) && !isForeground(false))
    GraphicControl::fillTranslucentRect(memory, 0, 0, side, side, kInactiveTint, kInactiveAlpha);
  const int32_t x = target.left, y = target.top, w = target.width(), ht = target.height();
  const int32_t bw = frameBorderWidth(), bh = frameBorderHeight();
  pal::stretchBlt(dc, x, y, w, bh, memory, h, 0, 2 * inset, bh, SRCCOPY_);
  pal::stretchBlt(dc, x, y + ht - bh, w, bh, memory, h, side - bh, 2 * inset, bh, SRCCOPY_);
  pal::stretchBlt(dc, x, y, bw, ht, memory, 0, h, bw, inset, SRCCOPY_);
  pal::stretchBlt(dc, x + w - bw, y + bh, bw, ht - bh, memory, side - bw, h, bw, 2 * inset, SRCCOPY_);
  pal::bitBlt(dc, x, y, h, h, memory, 0, 0, SRCCOPY_);
  pal::bitBlt(dc, x + w - h, y, h, h, memory, side - h, 0, SRCCOPY_);
  pal::bitBlt(dc, x, y + ht - h, h, h, memory, 0, side - h, SRCCOPY_);
  pal::bitBlt(dc, x + w - h, y + ht - h, h, h, memory, side - h, side - h, SRCCOPY_);
  pal::selectObject(memory, old);
  pal::deleteObject(copy);
  pal::deleteDC(memory);
}

void FrameWindow::drawCustomBorders(pal::DcHandle dc, bool captionBar) {
  if (!isCustomFrame() || isMaximized()) return;
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  const int32_t bw = frameBorderWidth(), bh = frameBorderHeight();
  const pal::RegionHandle clip = pal::createRectRgn(0, 0, client.width(), client.height());
  const pal::RegionHandle bottom = pal::createRoundRectRgn(bw, client.height() - bh - 40, client.width() - bw,
                                                           client.height() - bh, kCorner, kCorner);
  const int32_t in = captionBar ? 1 : 0;
  const pal::RegionHandle top =
      pal::createRoundRectRgn(bw + in, bh + in, client.width() - bw - in, bh + in + 40, kCorner, kCorner);
  if (pal::combineRgn(clip, clip, bottom, RGN_DIFF_) == 0 || pal::combineRgn(clip, clip, top, RGN_DIFF_) == 0 ||
      pal::selectClipRgn(dc, clip) == 0)
    logWin32(u"FrameWindow::drawCustomBorders()", ZTLogLevel::eWarning);
  drawBorders(client, dc);
  pal::selectClipRgn(dc, 0);
  pal::deleteObject(clip);
  pal::deleteObject(bottom);
  pal::deleteObject(top);
}

}  // namespace uilib
