/*
 * Moves a viewer window between windowed, full-screen, collapsed and minimised states and lays out
 * its parts for each. A system command enters through onMessage, goes to onSystemCommand and from
 * there to setFullScreen, which gets its rectangle from fullScreenRect, changes the window style
 * and places the toolbar strip. The layout methods read mode_ through isFullScreen, so it has to
 * be changed before they are asked. saved_ holds the way back to the window, and modeAtMinimize_
 * the way back to a full screen that was minimised.
 */
#include "customerui/viewer/ViewerFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

constexpr uint64_t kVkControl = 0x11;

// Right and bottom are exclusive: with monitors at 0 to 1920 and 1920 to 3840, x = 1920 is on the
// second. The result points into the vector and is valid only while that stays unchanged; null
// means no monitor is there.
const pal::Rect* monitorAt(const std::vector<pal::Rect>& monitors, int32_t x, int32_t y) {
  for (const pal::Rect& m : monitors)
    if (x >= m.left && x < m.right && y >= m.top && y < m.bottom) return &m;
  return nullptr;
}

// The monitor holding the window's centre, else the one closest to it.
pal::Rect nearestMonitor(const std::vector<pal::Rect>& monitors, const pal::Rect& window) {
  // The list must not be empty, since front() is taken below; fullScreenRect returns earlier in
  // that case.
  const int32_t cx = (window.left + window.right) / 2, cy = (window.top + window.bottom) / 2;
  if (const pal::Rect* m = monitorAt(monitors, cx, cy)) return *m;
  int64_t best = std::numeric_limits<int64_t>::max();
  pal::Rect out = monitors.front();
  for (const pal::Rect& m : monitors) {
    // The distance is 0 while the centre is within the monitor's span. For a span of 0 to 1920, a
    // centre at 2000 is 81 away and one at -50 is 50 away. The squares are computed in 64 bits, so
    // they do not overflow.
    const int64_t dx = std::max({m.left - cx, 0, cx - (m.right - 1)});
    const int64_t dy = std::max({m.top - cy, 0, cy - (m.bottom - 1)});
    // The strict comparison keeps the earlier monitor when two are equally near.
    if (dx * dx + dy * dy < best) {
      best = dx * dx + dy * dy;
      out = m;
    }
  }
  return out;
}

}  // namespace

ViewerFrame::ViewerFrame() : fullScreenChange_(u"FullScreenChangeEvent"), thumbnailUpdate_(u"ThumbnailUpdateEvent") {}

ViewerFrame::~ViewerFrame() = default;

pal::Rect ViewerFrame::fullScreenRect(int32_t mode, const std::vector<pal::Rect>& monitors, const pal::Rect& window,
                                      const pal::Rect& saved) {
  pal::Rect r{0, 0, pal::getSystemMetrics(SM_CXSCREEN_), pal::getSystemMetrics(SM_CYSCREEN_)};
  if (monitors.empty()) return r;
  const pal::Rect nearest = nearestMonitor(monitors, window);
  r = nearest;
  // Each walk takes at most as many steps as there are monitors, so it ends whatever the layout.
  const size_t steps = monitors.size();
  if (mode == eMonitorRow) {
    for (size_t i = 0; i < steps; ++i) {
      // r.right is the first column past the rectangle, so the probe lands on the right neighbour,
      // a third of the way down. The larger top is kept so the row has no gap above: from
      // 1920x1080 at the origin, a neighbour at 1920 to 3840 with top 100 gives right 3840 and top
      // 100.
      const pal::Rect* m = monitorAt(monitors, r.right, r.top + r.height() / 3);
      if (!m) break;
      r.right = m->right;
      r.top = std::max(r.top, m->top);
    }
    for (size_t i = 0; i < steps; ++i) {
      const pal::Rect* m = monitorAt(monitors, r.left - 1, r.top + r.height() / 3);
      if (!m) break;
      r.left = m->left;
      r.top = std::max(r.top, m->top);
    }
    for (size_t i = 0; i < steps; ++i) {
      // The downward walk comes last because it probes below the middle of the finished row.
      const pal::Rect* m = monitorAt(monitors, r.left + r.width() / 2, r.bottom);
      if (!m) break;
      r.bottom = m->bottom;
    }
  } else if (mode == eTouchedMonitors) {
    // The last pixel inside the window is at right - 1 and bottom - 1; the edges themselves could
    // already lie on the next monitor.
    const pal::Point corners[4] = {{saved.left, saved.top},
                                   {saved.right - 1, saved.top},
                                   {saved.right - 1, saved.bottom - 1},
                                   {saved.left, saved.bottom - 1}};
    for (int i = 0; i < 4; ++i) {
      const pal::Rect* m = monitorAt(monitors, corners[i].x, corners[i].y);
      if (!m) continue;
      // Each corner can push out only the two edges it lies on, and a corner off every monitor is
      // skipped. Starting from the nearest monitor, the rectangle can only grow.
      if (i == 0 || i == 1) r.top = std::min(r.top, m->top);
      if (i == 2 || i == 3) r.bottom = std::max(r.bottom, m->bottom);
      if (i == 0 || i == 3) r.left = std::min(r.left, m->left);
      if (i == 1 || i == 2) r.right = std::max(r.right, m->right);
    }
    // The top edge is probed every 100 pixels, and a gap gives up the larger rectangle for the
    // nearest monitor. With monitors at 0 to 1920 with top 0 and 1920 to 3840 with top 200, the
    // probe at x = 2000 finds nothing at y = 0.
    for (int32_t x = r.left; x < r.right; x += 100)
      if (!monitorAt(monitors, x, r.top)) return nearest;
  }
  return r;
}

// Repeating the current setting does nothing. After a change showNow comes last, so the strip
// starts out visible in either state.
void ViewerToolbar::setAutoHide(bool on) {
  if (on == autoHide_) return;
  autoHide_ = on;
  setFullScreenMode(on);
  setSlidingEnabled(on);
  showNow();
}

void ViewerToolbar::paint(const pal::PaintInfo& info) {
  pal::Rect client;
  if (!info.dc || !pal::getClientRect(getHwnd(), client)) return;
  uilib::MemoryDC buffer(info.dc, client);
  // The bar covers just the strip's own height; in auto-hide mode the tab is drawn below it.
  const pal::Rect bar{client.left, client.top, client.right, client.top + getHeight()};
  if (face_)
    face_(buffer.dc(), bar);
  else
    uiFillSolidRect(buffer.dc(), &bar, getBackgroundColor());
  if (!autoHide_) return;
  // The tab under the strip, with a small arrow pointing down to it.
  const pal::Rect tab = tabRect();
  uiFillSolidRect(buffer.dc(), &tab, pal::rgb(0x33, 0x33, 0x33));
  const int32_t x = (tab.left + tab.right) / 2, y = bar.bottom + 3;
  const pal::GdiObject pen = pal::createPen(PS_SOLID_, 1, pal::rgb(0xA6, 0xA6, 0xA6));
  const pal::GdiObject old = pal::selectObject(buffer.dc(), pen);
  // Each row starts one pixel further in and ends one earlier, giving lengths of 9, 7, 5 and 3.
  for (int32_t i = 0; i < 4; ++i) uilib::drawLine(buffer.dc(), x - 4 + i, y + i, x + 5 - i, y + i);
  // GDI does not delete a pen that is still selected, so the old one goes back first.
  pal::selectObject(buffer.dc(), old);
  pal::deleteObject(pen);
}

bool ViewerFrame::onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) {
  FrameWindow::onCreate(window, args);
  const pal::Rect top = topAreaRect();
  if (!toolbar_.create(getModule(), window, top)) return false;
  // The size label is a child of the status bar, so it is created only once the bar's window
  // exists.
  if (!status_.create(getModule(), window, statusRect()) ||
      !sizeLabel_.create(getModule(), status_.getHwnd(), kSizeLabel, pal::Rect{0, 0, 30, kStatusHeight})) {
    ztLogResultAt(ZTLogLevel::eError, ztResultFromWin32(u"ViewerFrame::onCreate()", 0), ZT_HERE);
    return false;
  }
  sizeLabel_.setActive(false);
  status_.addChild(&sizeLabel_);
  pal::showWindow(status_.getHwnd(), SW_SHOW_);
  layoutSizeLabel();
  fullScreenChange_.initialize(this, getModule());
  thumbnailUpdate_.initialize(this, getModule());
  return true;
}

// In full screen the content takes the whole client area and the strip lies over it. In a window
// 600 high with borders of 4 and the default heights, it runs from 4 + 30 + 8 = 42 to 600 - 4 - 25
// = 571. The final max keeps the height from going negative when the window is very low, as when
// collapsed.
pal::Rect ViewerFrame::contentRect() const {
  pal::Rect c{0, 0, 0, 0};
  pal::getClientRect(getHwnd(), c);
  const int32_t fw = isFullScreen() ? 0 : frameBorderWidth(), fh = isFullScreen() ? 0 : frameBorderHeight();
  const int32_t top = isFullScreen() ? c.top : c.top + fh + captionHeight() + toolbarHeight();
  const int32_t bottom = isFullScreen() ? c.bottom : c.bottom - fh - kStatusHeight;
  return pal::Rect{c.left + fw, top, c.right - fw, std::max(top, bottom)};
}

pal::Rect ViewerFrame::topAreaRect() const {
  pal::Rect c{0, 0, 0, 0};
  pal::getClientRect(getHwnd(), c);
  if (isFullScreen()) return pal::Rect{c.left, c.top, c.right, c.top + captionHeight() + toolbarHeight()};
  const int32_t fw = frameBorderWidth(), fh = frameBorderHeight();
  // With the frame's own caption the strip carries it; else the system draws the caption above.
  const int32_t top = c.top + fh + (isCustomFrame() ? 0 : captionHeight());
  return pal::Rect{c.left + fw, top, c.right - fw, c.top + fh + captionHeight() + toolbarHeight()};
}

pal::Rect ViewerFrame::statusRect() const {
  pal::Rect c{0, 0, 0, 0};
  pal::getClientRect(getHwnd(), c);
  const int32_t fw = frameBorderWidth(), fh = frameBorderHeight();
  return pal::Rect{c.left + fw, c.bottom - fh - kStatusHeight, c.right - fw, c.bottom - fh};
}

void ViewerFrame::layoutSizeLabel() {
  const pal::Rect s = statusRect();
  pal::moveWindow(status_.getHwnd(), s.left, s.top, s.width(), s.height(), true);
  status_.updateLayout();
  // The position is relative to the status bar. The label is placed after updateLayout so that
  // this position is the last one set.
  pal::moveWindow(sizeLabel_.getHwnd(), s.width() - 60, 0, 30, kStatusHeight, true);
}

// Turning on with mode 0 lets the held keys choose, Shift before Ctrl; any other mode is taken as
// given. Turning off ignores mode.
void ViewerFrame::setFullScreen(bool on, int32_t mode) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - FS: %s, RestoreLastMaximizedMode: %d",
        u"ViewerFrame::setFullScreen()", on ? u"true" : u"false", mode);
  const pal::WindowHandle w = getHwnd();
  if (on && mode == eWindowed) mode = held(VK_SHIFT_) ? eMonitorRow : (held(kVkControl) ? eTouchedMonitors : eOneMonitor);
  // The previous mode decides whether saved_ may be taken: going from one full-screen mode to
  // another must not replace the window's rectangle with a full-screen one.
  const int32_t before = mode_;
  mode_ = on ? mode : eWindowed;
  const uint32_t style = static_cast<uint32_t>(pal::getWindowLongPtr(w, GWL_STYLE_));
  if (on) {
    // Expanding comes first, so saved_ records the full height and not the collapsed one.
    if (collapsed_) collapse(false);
    // A minimised window's rectangle is not its place on the desktop, so saved_ keeps its earlier
    // value here.
    if (pal::isIconic(w))
      pal::showWindow(w, SW_RESTORE_);
    else if (before == eWindowed)
      pal::getWindowRect(w, saved_);
    pal::Rect current;
    pal::getWindowRect(w, current);
    std::vector<pal::Rect> monitors;
    if (monitors_) monitors = monitors_();
    else pal::getMonitorRects(monitors);
    const pal::Rect r = fullScreenRect(mode_, monitors, current, saved_);
    // The new style takes effect on the frame only through SWP_FRAMECHANGED in the setWindowPos
    // call below.
    pal::setWindowLongPtr(w, GWL_STYLE_, static_cast<int64_t>(style & ~(WS_CAPTION_ | WS_THICKFRAME_)));
    pal::showWindow(status_.getHwnd(), SW_HIDE_);
    pal::setWindowPos(w, HWND_TOPMOST_, r.left, r.top, r.width(), r.height(), SWP_FRAMECHANGED_);
    toolbar_.setAutoHide(true);
    // topAreaRect depends on the client area, so it is asked only after the window has its new
    // size.
    toolbar_.setBounds(topAreaRect());
  } else if (before != eWindowed) {
    toolbar_.setAutoHide(false);
    pal::setWindowLongPtr(w, GWL_STYLE_, static_cast<int64_t>(style | WS_THICKFRAME_));
    pal::showWindow(status_.getHwnd(), SW_SHOW_);
    pal::setWindowPos(w, HWND_NOTOPMOST_, saved_.left, saved_.top, saved_.width(), saved_.height(), SWP_FRAMECHANGED_);
    toolbar_.setBounds(topAreaRect());
    redrawAll();
  }
  onActivation();
}

void ViewerFrame::collapse(bool collapsed) {
  const pal::WindowHandle w = getHwnd();
  pal::Rect r;
  pal::getWindowRect(w, r);
  if (collapsed && !collapsed_) {
    if (isFullScreen()) setFullScreen(false, 0);
    // Leaving full screen has changed the window, so the rectangle is read again before its height
    // is kept for expanding.
    pal::getWindowRect(w, r);
    if (canvasWindow()) pal::showWindow(canvasWindow(), SW_HIDE_);
    expandedHeight_ = std::max(r.height(), topAreaHeight());
    pal::setWindowPos(w, 0, 0, 0, r.width(), topAreaHeight(), SWP_NOMOVE_ | SWP_NOZORDER_);
  } else if (!collapsed && collapsed_) {
    if (canvasWindow()) pal::showWindow(canvasWindow(), SW_SHOW_);
    // Only the height is restored: position is left alone by SWP_NOMOVE_, and the width is the
    // present one, so a change made while collapsed survives.
    pal::setWindowPos(w, 0, 0, 0, r.width(), expandedHeight_, SWP_NOMOVE_ | SWP_NOZORDER_);
  }
  collapsed_ = collapsed;
}

bool ViewerFrame::onSystemCommand(uint32_t command) {
  const pal::WindowHandle w = getHwnd();
  // Windows uses the low four bits of a system command itself. A double click on the caption
  // arrives as 0xF032 and has to match SC_MAXIMIZE, 0xF030.
  switch (command & 0xFFF0) {
    case SC_MINIMIZE_:
      beforeMinimize();
      // The mode is recorded before setFullScreen(false) resets it; SC_RESTORE_ reads it to bring
      // the full screen back.
      modeAtMinimize_ = mode_;
      if (isFullScreen()) setFullScreen(false, 0);
      pal::showWindow(w, SW_MINIMIZE_);
      afterMinimize();
      break;
    case SC_MAXIMIZE_:
      modeAtMinimize_ = eWindowed;
      // The window returns to its normal size first, so that setFullScreen saves that rectangle
      // and not a minimised or maximised one.
      if (pal::isIconic(w) || pal::isZoomed(w)) pal::showWindow(w, SW_SHOWNORMAL_);
      setFullScreen(true, 0);
      afterRestoreOrMaximize();
      break;
    case SC_RESTORE_:
      if (pal::isIconic(w) && modeAtMinimize_ != eWindowed) {
        pal::showWindow(w, SW_RESTORE_);
        // Passing the remembered mode keeps keys held at this moment from choosing another.
        setFullScreen(true, modeAtMinimize_);
      } else {
        if (pal::isIconic(w) || pal::isZoomed(w)) pal::showWindow(w, SW_SHOWNORMAL_);
        if (isFullScreen()) setFullScreen(false, 0);
        onActivation();
      }
      afterRestoreOrMaximize();
      break;
    case SC_CLOSE_:
      // The close is posted, so it runs after this command has returned. This path leaves early
      // and raises no FullScreenChangeEvent.
      pal::postWindowMessage(w, WM_CLOSE_, 0, 1);
      return true;
    default:
      return false;
  }
  fullScreenChange_.fire();
  return true;
}

int64_t ViewerFrame::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  if (message == WM_SYSCOMMAND_ && onSystemCommand(static_cast<uint32_t>(wParam))) {
    handled = true;
    return 0;
  }
  return FrameWindow::onMessage(message, wParam, lParam, handled);
}

int64_t ViewerFrame::onNcHitTest(uint64_t wParam, int64_t lParam) {
  if (pal::isWindowVisible(status_.getHwnd())) {
    pal::Rect r;
    // The coordinates are signed 16-bit values, as monitors left of or above the primary one have
    // negative positions: 0xFFF6 means -10.
    const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    // The last 12 by 12 pixels of the visible status bar act as the window's resize corner. In
    // full screen the bar is hidden, so the base class decides.
    if (pal::getWindowRect(status_.getHwnd(), r) && x >= r.right - 12 && x < r.right && y >= r.bottom - 12 &&
        y < r.bottom)
      return HTBOTTOMRIGHT_;
  }
  return FrameWindow::onNcHitTest(wParam, lParam);
}
