/*
 * Shows the stamp as an arrow-shaped overlay window that is shaped and painted once in init, then
 * moved, shown and hidden. A zero window_ means there is no window, and show and moveTo then fail
 * with eNotInitialized. Because window_ is only ever filled through screen_, a nonzero window_
 * also means that screen_ is set.
 */
#include "screenshare/annotation/ZTStampToolWin32.h"

#include <algorithm>

#include "runtime/core/ZTLog.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

// Scales each colour byte by 12/10, multiplying first because 12 / 10 alone would be 1 in
// integers. 0xC86400 becomes 0xF07800, and a byte of 255 would give 306 and is held at 255.
uint32_t brighter(uint32_t rgb) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t c = std::min<uint32_t>(255, ((rgb >> shift) & 0xFF) * 12 / 10);
    out |= c << shift;
  }
  return out;
}

}  // namespace

ZTStampToolWin32::~ZTStampToolWin32() {
  if (window_ && screen_) screen_->destroyToolWindow(window_);
}

std::vector<pal::Point> ZTStampToolWin32::outline() {
  std::vector<pal::Point> points{{0, 8},   {20, 8},  {20, 0},  {21, 0},  {35, 14},
                                 {35, 15}, {21, 29}, {20, 29}, {20, 21}, {0, 21}};
  // The padding points at (0, 0) lie on the line x = 0 through the arrow's first and last points,
  // so they add no area.
  points.resize(20, pal::Point{0, 0});
  return points;
}

std::vector<uint32_t> ZTStampToolWin32::decoration(uint32_t color) {
  const uint32_t fill = ztannotation::overlayColor(color);
  std::vector<uint32_t> px(static_cast<size_t>(kWidth) * kHeight, fill);
  auto set = [&](int32_t x, int32_t y, uint32_t c) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) px[static_cast<size_t>(y) * kWidth + x] = c;
  };
  // The close mark is a grey square of 8 by 8 pixels with a white cross, painted inside kCloseBox.
  for (int32_t y = 10; y < 18; ++y)
    for (int32_t x = 1; x < 9; ++x) set(x, y, 0x888888);
  static constexpr pal::Point kCross[] = {{3, 12}, {7, 12}, {4, 13}, {6, 13}, {5, 14},
                                           {4, 15}, {6, 15}, {3, 16}, {7, 16}};
  for (const pal::Point& p : kCross) set(p.x, p.y, 0xFFFFFF);
  const uint32_t line = brighter(fill);
  for (int32_t x = 0; x < 20; ++x) {
    set(x, 8, line);
    set(x, 9, line);
  }
  // Three diagonals side by side light the upper edge of the arrowhead; the last runs from (20, 0)
  // to (34, 14).
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t k = 0; k < 15; ++k) set(18 + i + k, k, line);
  return px;
}

ZTResult ZTStampToolWin32::init() {
  if (window_) return ZTError::eNoError;
  if (screen_) window_ = screen_->createToolWindow({100, 100, 100 + kWidth, 100 + kHeight});
  if (!window_) {
    ztLog(ZTLogLevel::eError, nullptr, channels::kLogCategory, u"registerClassEx failed[%d]", 0);
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  screen_->shapeToolWindow(window_, outline());
  screen_->paintToolWindow(window_, decoration(color_));
  return ZTError::eNoError;
}

bool ZTStampToolWin32::isVisible() const { return window_ && screen_->toolWindowVisible(window_); }

ZTRect ZTStampToolWin32::windowRect() const {
  if (!window_) return {};
  const pal::Rect r = screen_->toolWindowRect(window_);
  return {r.left, r.top, r.right, r.bottom};
}

ZTResult ZTStampToolWin32::drawPoint(ZTPoint point) {
  if (isVisible()) {
    const ZTRect r = windowRect();
    // With the window at (100, 100), a click at (105, 110) becomes (5, 10) and closes the stamp,
    // while (112, 110) gives x = 12, just past the exclusive right edge, and places it anew.
    const int32_t x = point.x - r.left, y = point.y - r.top;
    if (x >= kCloseBox.left && x < kCloseBox.right && y >= kCloseBox.top && y < kCloseBox.bottom) {
      show(false);
      return ZTError::eIncomplete;
    }
  }
  return ZTStampTool::drawPoint(point);
}

ZTResult ZTStampToolWin32::show(bool visible) {
  if (!window_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  screen_->showToolWindow(window_, visible);
  return ZTError::eNoError;
}

ZTResult ZTStampToolWin32::moveTo(ZTPoint point) {
  if (!window_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  // A point at (133, 115) puts the window at (100, 100), so the point lies just inside the tip,
  // which ends at x = 35.
  screen_->moveToolWindow(window_, point.x - 33, point.y - 15);
  return ZTError::eNoError;
}

ZTResult ZTStampToolWin32::setOwner(uint32_t participant, uint32_t color, bool repaint) {
  ZTStampTool::setOwner(participant, color, repaint);
  if (repaint && window_) screen_->paintToolWindow(window_, decoration(color));
  return ZTError::eNoError;
}
