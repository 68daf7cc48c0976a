// What a base window does for its frame: hit-testing of a custom frame, sizing limits, the
// round-cornered region, layering and the foreground test.
#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiRegion.h"
#include "runtime/core/ZTResult.h"
#include "uilib/window/BaseWindow.h"
#include "uilib/window/WindowHelpers.h"

namespace uilib {

using namespace pal::win32;

int64_t BaseWindow::onNcHitTest(uint64_t wParam, int64_t lParam) {
  (void)wParam;
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF);
  const int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  pal::Rect r;
  if (!hwnd_ || !pal::getWindowRect(hwnd_, r)) return HTNOWHERE_;
  const bool bottomCorner = y >= r.bottom - kCornerZone;
  const bool topCorner = y < r.top + kCornerZone;
  if (x >= r.right - kCornerZone && (bottomCorner || topCorner)) return bottomCorner ? HTBOTTOMRIGHT_ : HTTOPRIGHT_;
  if (x < r.left + kCornerZone && (bottomCorner || topCorner)) return bottomCorner ? HTBOTTOMLEFT_ : HTTOPLEFT_;
  if (x >= r.right - kEdgeZone) return HTRIGHT_;
  if (x < r.left + kEdgeZone) return HTLEFT_;
  if (y >= r.bottom - kEdgeZone) return HTBOTTOM_;
  if (y < r.top + kEdgeZone) return HTTOP_;
  return HTCAPTION_;  // the whole window drags
}

namespace {

// Moves the dragged side of one dimension so that its length lies within the limits; both tests
// look at the proposed length as it came in.
void limitSide(int32_t& low, int32_t& high, bool lowDragged, int32_t minimum, int32_t maximum) {
  const int32_t proposed = high - low;
  auto setLength = [&](int32_t length) {
    if (lowDragged)
      low = high - length;
    else
      high = low + length;
  };
  if (proposed < minimum) setLength(minimum);
  if (maximum < proposed) setLength(maximum);
}

}  // namespace

void BaseWindow::onSizing(uint64_t edge, pal::Rect* proposed) {
  if (!proposed) return;
  const bool top = edge == WMSZ_TOP_ || edge == WMSZ_TOPLEFT_ || edge == WMSZ_TOPRIGHT_;
  const bool bottom = edge == WMSZ_BOTTOM_ || edge == WMSZ_BOTTOMLEFT_ || edge == WMSZ_BOTTOMRIGHT_;
  const bool left = edge == WMSZ_LEFT_ || edge == WMSZ_TOPLEFT_ || edge == WMSZ_BOTTOMLEFT_;
  const bool right = edge == WMSZ_RIGHT_ || edge == WMSZ_TOPRIGHT_ || edge == WMSZ_BOTTOMRIGHT_;
  if (top || bottom) limitSide(proposed->top, proposed->bottom, top, minTrack_.cy, maxTrack_.cy);
  if (left || right) limitSide(proposed->left, proposed->right, left, minTrack_.cx, maxTrack_.cx);
}

void BaseWindow::updateWindowRegion(pal::WindowHandle window) {
  pal::Rect r;
  if (!pal::getWindowRect(window, r)) {
    ztResultFromWin32(u"BaseWindow::updateWindowRegion()", static_cast<int32_t>(pal::lastError())).logWarning();
    return;
  }
  pal::RegionHandle region = 0;
  if (!isMaximized()) region = pal::createRoundRectRgn(0, 0, r.width() + 1, r.height() + 1, kRegionCorner, kRegionCorner);
  if (!pal::setWindowRgn(window, region, true)) {
    ztResultFromWin32(u"BaseWindow::updateWindowRegion()", static_cast<int32_t>(pal::lastError())).logWarning();
    pal::deleteObject(region);
    return;
  }
  region_ = region;  // the window owns it now
}

void BaseWindow::makeLayered() {
  if (layered_ || !hwnd_ || !pal::isWindow(hwnd_)) return;
  const uint32_t exStyle = pal::windowExStyle(hwnd_);
  if (exStyle & WS_EX_LAYERED_) return;
  pal::setWindowExStyle(hwnd_, exStyle | WS_EX_LAYERED_);
  pal::setWindowPos(hwnd_, 0, 0, 0, 0, 0,
                    SWP_FRAMECHANGED_ | SWP_NOACTIVATE_ | SWP_NOZORDER_ | SWP_NOMOVE_ | SWP_NOSIZE_);
  if (!pal::setLayeredWindowAttributes(hwnd_, 0, alpha_, LWA_ALPHA_)) return;
  redrawWindow(hwnd_, RDW_INVALIDATE_ | RDW_ERASE_ | RDW_ALLCHILDREN_ | RDW_FRAME_);
  layered_ = true;
}

bool BaseWindow::isForeground(bool useRoot) const {
  pal::WindowHandle window = hwnd_;
  if (useRoot) {
    if (const pal::WindowHandle root = getRootParent(window)) window = root;
  }
  // One window of the process is active in the foreground; there is no input to attach to.
  return window && window == pal::foregroundWindow();
}

pal::WindowHandle BaseWindow::getRootParent(pal::WindowHandle window) {
  pal::WindowHandle root = 0;
  for (pal::WindowHandle up = pal::getParent(window); up && pal::isChild(up, window); up = pal::getParent(up))
    root = up;
  return root;
}

}  // namespace uilib
