/*
 * Lays out, shapes, paints and slides the toolbar strip. setBounds is the centre of the layout: it
 * sizes the window, stores the bounds in kept_, then places the tab and cuts the window region
 * from both. The slide timer calls slideStep, which runs a four-state cycle of shown, hiding,
 * hidden and showing, while the hide timer only switches the state to hiding. Mouse messages on
 * the tab go through moveTabTo, which remembers the dragged place for later full-screen layouts.
 */
#include "uilib/toolbar/ToolbarPanel.h"

#include <algorithm>
#include <cstdlib>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/graphic/GraphicControl.h"

namespace uilib {

using namespace pal::win32;

namespace {
constexpr uint16_t kTabImage = 11820;
constexpr pal::Color kTabGround = pal::rgb(0x33, 0x33, 0x33);

pal::Rect toolbarUnion(const pal::Rect& a, const pal::Rect& b) {
  return pal::Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

void logToolbarError(const char16_t* method) {
  ztLogResultAt(ZTLogLevel::eError, ztResultFromWin32(method, static_cast<int32_t>(pal::lastError())), ZT_HERE);
}
}  // namespace

ToolbarPanel::~ToolbarPanel() {
  if (tabImage_) pal::deleteObject(tabImage_);
}

int32_t ToolbarPanel::tabWidth() const { return scaleX(108); }
int32_t ToolbarPanel::tabHeight() const { return scaleY(14); }

bool ToolbarPanel::create(ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect) {
  if (!Panel::create(module, parent, kControlId, rect)) {
    logToolbarError(u"ToolbarPanel::create()");
    return false;
  }
  layOutTab(rect);
  setBounds(rect);
  // A failed load does not fail create; paint then shows the tab as a plain coloured box.
  tabImage_ = GraphicControl::loadPremultipliedBitmap(module, kTabImage, tabWidth(), tabHeight());
  return true;
}

void ToolbarPanel::setBounds(const pal::Rect& bounds) {
  // In full screen the window is taller by the tab, but kept_ holds the height without it. With 60
  // and a tab of 14 the window is 74 high, and sliding up by 60 leaves 14 rows in view.
  const int32_t height = bounds.height() + (fullScreen_ ? tabHeight() : 0);
  if (!pal::setWindowPos(getHwnd(), 0, bounds.left, bounds.top, bounds.width(), height, SWP_NOZORDER_))
    logToolbarError(u"ToolbarPanel::setBounds()");
  // Must be set before layOutTab, because setTabRect limits the tab to the width of kept_.
  kept_ = bounds;
  pal::setWindowPos(getHwnd(), HWND_TOP_, 0, 0, 0, 0, SWP_NOMOVE_ | SWP_NOSIZE_ | SWP_NOACTIVATE_);
  layOutTab(bounds);
  setToolbarRegion(bounds);
}

void ToolbarPanel::layOutTab(const pal::Rect& b) {
  const int32_t h = b.bottom - b.top;
  if (fullScreen_ && rememberedTabX_ != kNoTabX) {
    int32_t x = std::abs(rememberedTabX_);
    const int32_t monitorWidth = monitor_.width();
    // On a 1920 monitor a remembered x of 1850 with a tab of 108 would end at 1958, so x becomes
    // 1811.
    if (x + tabWidth() > monitorWidth) x = monitorWidth - tabWidth() - 1;
    setTabRect(pal::Rect{x, h - 1, x + tabWidth(), b.bottom + tabHeight()}, true);
    return;
  }
  const int32_t inset = (b.right - b.left - tabWidth()) / 2;
  const int32_t left = b.left + inset;
  // The centred place is not remembered, so it cannot overwrite one the user dragged to. A strip
  // 1000 wide at left 0 puts a tab of 108 at 446 to 554.
  setTabRect(pal::Rect{left, h - 1, left + tabWidth(), b.bottom + tabHeight()}, false);
}

// Keeps the tab inside the strip: 950 to 1058 on a strip 1000 wide becomes 892 to 1000. The right
// edge is checked last, so it wins when the strip is narrower than the tab.
void ToolbarPanel::setTabRect(const pal::Rect& rect, bool remember) {
  tab_ = rect;
  if (tab_.left < 0) {
    tab_.left = 0;
    tab_.right = tabWidth();
  }
  if (kept_.width() < tab_.right) {
    tab_.right = kept_.width();
    tab_.left = kept_.width() - tabWidth();
  }
  if (remember) rememberedTabX_ = tab_.left;
}

void ToolbarPanel::setToolbarRegion(const pal::Rect& bounds) {
  const int32_t w = bounds.width(), h = bounds.height();
  pal::RegionHandle body = 0, round = 0;
  if (fullScreen_) {
    // The tab's shape starts 3 rows above the tab, so its rounded upper corners disappear in the
    // body and only the lower ones show.
    body = pal::createRectRgn(0, 0, w, h);
    round = pal::createRoundRectRgn(tab_.left, tab_.top - 3, tab_.right + 1, tab_.bottom + 1, 3, 3);
  } else {
    // The plain rectangle starts at row 13, below the curve of the rounded one, so the union is
    // round at the top and square at the bottom.
    body = pal::createRectRgn(0, 13, w + 1, h + 1);
    round = pal::createRoundRectRgn(0, 0, w + 1, h - 5, 13, 13);
  }
  pal::combineRgn(body, body, round, RGN_OR_);
  pal::deleteObject(round);
  // On success the system owns the region and it must not be deleted here; only a refused region
  // is still ours.
  if (!pal::setWindowRgn(getHwnd(), body, true)) {
    pal::deleteObject(body);
    logToolbarError(u"ToolbarPanel::setToolbarRegion()");
  }
}

// Changes the flag and the hide timer only; the window's height and the tab's place follow at the
// next setBounds. The strip first stays up for three seconds, unless the mouse visits it and so
// stops the timer.
void ToolbarPanel::setFullScreenMode(bool on) {
  if (on == fullScreen_) return;
  fullScreen_ = on;
  if (on)
    pal::setTimer(getHwnd(), kHideTimer, 3000);
  else
    pal::killTimer(getHwnd(), kHideTimer);
}

// Stopping leaves state_ and the window as they are, even in mid-slide; showNow brings both back
// to shown, without posting a position to the parent.
void ToolbarPanel::setSlidingEnabled(bool on) {
  if (on == sliding_) return;
  sliding_ = on;
  if (on) {
    pal::setTimer(getHwnd(), kSlideTimer, 50);
  } else {
    pal::killTimer(getHwnd(), kSlideTimer);
    pal::killTimer(getHwnd(), kHideTimer);
  }
}

void ToolbarPanel::showNow() {
  pal::setWindowPos(getHwnd(), 0, 0, 0, 0, 0, SWP_NOSIZE_ | SWP_NOZORDER_ | SWP_NOACTIVATE_);
  state_ = kShown;
}

void ToolbarPanel::onTimer(uint64_t wParam, int64_t) {
  if (wParam == kHideTimer) {
    // Window timers repeat, so this one is stopped at its first tick to act once.
    pal::killTimer(getHwnd(), kHideTimer);
    state_ = kHiding;
  } else if (wParam == kSlideTimer && pal::isWindowVisible(getHwnd())) {
    slideStep();
  }
}

void ToolbarPanel::moveTo(int32_t y) {
  pal::setWindowPos(getHwnd(), 0, 0, y, 0, 0, SWP_NOSIZE_ | SWP_NOZORDER_ | SWP_NOACTIVATE_);
  pal::postWindowMessage(pal::getParent(getHwnd()), kPositionMessage, 0, y);
}

void ToolbarPanel::slideWhileShown(const pal::Rect& w, const pal::Rect& p) {
  pal::Point cursor;
  pal::getCursorPos(cursor);
  const pal::Rect tab{p.left + tab_.left, w.bottom, p.left + tab_.right, w.bottom + tabHeight()};
  if (w.contains(cursor.x, cursor.y) || tab.contains(cursor.x, cursor.y) || keepShown_) {
    hideArmed_ = true;
    // hideArmed_ lets the hide timer start once per departure. Restarting it at each 50 ms tick
    // would reset its 700 ms count, and it would never run out.
    pal::killTimer(getHwnd(), kHideTimer);
  } else if (hideArmed_) {
    hideArmed_ = false;
    step_ = 0;
    pal::setTimer(getHwnd(), kHideTimer, 700);
  }
}

void ToolbarPanel::slideStep() {
  // Moving the window sends messages synchronously and the owner may call this too, so a nested
  // call returns without taking a second step.
  if (busy_) return;
  busy_ = true;
  pal::Rect w, p;
  pal::getWindowRect(getHwnd(), w);
  pal::getWindowRect(pal::getParent(getHwnd()), p);
  const int32_t h = kept_.height();
  if (state_ == kShown) monitor_ = screenRect();
  // Limits the starting point to the slide's range, -60 to 0 for a strip 60 high.
  w.top = std::clamp(w.top, monitor_.top - h, monitor_.top);
  if (state_ == kShown) {
    slideWhileShown(w, p);
  } else if (state_ == kHidden && pal::isWindowVisible(getHwnd())) {
    pal::Point cursor;
    pal::getCursorPos(cursor);
    const pal::Rect tab{p.left + tab_.left, p.top, p.left + tab_.right, p.top + tabHeight()};
    const bool inside = tab.contains(cursor.x, cursor.y);
    if (inside) {
      state_ = kShowing;
      step_ = 2;
      hideArmed_ = true;
    }
    tabInside_ = inside;
  } else if (state_ == kShowing) {
    // The step grows by 12 per tick, so the slide speeds up. From -60 with a first step of 2, y
    // goes -58, -44, -18 and then 0, where the overshoot to 20 is cut off.
    int32_t y = w.top - p.top + step_;
    if (y >= 0) {
      y = 0;
      state_ = kShown;
      hideArmed_ = true;
    } else {
      step_ += 12;
    }
    moveTo(y);
  } else if (state_ == kHiding) {
    // The same in reverse: with step_ at 0 and a height of 60, y goes 0, -12, -36, and -72 is cut
    // to -60.
    int32_t y = w.top - p.top - step_;
    const bool hidden = y <= -h;
    if (hidden) {
      y = -h;
      state_ = kHidden;
    } else {
      step_ += 12;
    }
    moveTo(y);
    if (hidden) {
      // The parent must repaint what the strip covered.
      const pal::Rect area{0, 0, w.width(), tabHeight() + h + 1};
      pal::invalidateRect(pal::getParent(getHwnd()), &area, true);
    }
  }
  busy_ = false;
}

pal::Rect ToolbarPanel::screenRect() const {
  return pal::Rect{0, 0, pal::getSystemMetrics(SM_CXSCREEN_), pal::getSystemMetrics(SM_CYSCREEN_)};
}

void ToolbarPanel::moveTabTo(int32_t x) {
  const pal::Rect old = tab_;
  // dragOffset_ keeps the grabbed point under the pointer: a tab at 446 grabbed at 500 has offset
  // 54, so moving to 520 puts it at 466.
  setTabRect(pal::Rect{x - dragOffset_, tab_.top, x - dragOffset_ + tabWidth(), tab_.bottom}, true);
  setToolbarRegion(kept_);
  // Covers the tab's old and new places, and both windows repaint at once so that no trail is left
  // while dragging.
  const pal::Rect changed = toolbarUnion(old, tab_);
  pal::invalidateRect(getHwnd(), &changed, true);
  pal::updateWindow(getHwnd());
  pal::updateWindow(pal::getParent(getHwnd()));
}

int64_t ToolbarPanel::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  // The coordinates are signed: with the mouse captured, the pointer can be left of the window,
  // and 0xFFF6 has to read as -10, not 65526.
  const auto x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  switch (message) {
    case WM_LBUTTONDOWN_:
      if (!(wParam & MK_LBUTTON_) || dragging_ || !tab_.contains(x, y)) break;
      pal::setCapture(getHwnd());
      dragging_ = true;
      dragOffset_ = x - tab_.left;
      ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - Started mouse capture", u"ToolbarPanel::onLButtonDown()");
      handled = true;
      return 0;
    case WM_MOUSEMOVE_:
      if (!dragging_ || !(wParam & MK_LBUTTON_)) break;
      moveTabTo(x);
      handled = true;
      return 0;
    case WM_LBUTTONUP_:
      if (!dragging_) break;
      dragging_ = false;
      pal::releaseCapture();
      moveTabTo(x);
      ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - Stopped mouse capture", u"ToolbarPanel::onLButtonUp()");
      handled = true;
      return 0;
    case WM_LBUTTONDBLCLK_:
      pal::postWindowMessage(pal::getParent(getHwnd()), WM_COMMAND_, kTabCommand, 0);
      handled = true;
      return 0;
    default: break;
  }
  return Panel::onMessage(message, wParam, lParam, handled);
}

// Outside full screen the mouse falls through to the window beneath. In full screen only the tab
// and the hot window's area take it. The point comes in screen coordinates and is converted for
// each window separately.
int64_t ToolbarPanel::onNcHitTest(uint64_t, int64_t lParam) {
  if (!fullScreen_) return HTTRANSPARENT_;
  pal::Point p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
  pal::Point inPanel = p;
  pal::screenToClient(getHwnd(), inPanel);
  if (tab_.contains(inPanel.x, inPanel.y)) return HTCLIENT_;
  pal::Rect hot;
  if (hotWindow_ && pal::getClientRect(hotWindow_, hot)) {
    pal::Point inHot = p;
    pal::screenToClient(hotWindow_, inHot);
    if (hot.contains(inHot.x, inHot.y)) return HTCLIENT_;
  }
  return HTNOWHERE_;
}

void ToolbarPanel::paint(const pal::PaintInfo& info) {
  pal::Rect client;
  if (!info.dc || !pal::getClientRect(getHwnd(), client)) return;
  MemoryDC buffer(info.dc, client);
  const pal::GdiObject ground = pal::createSolidBrush(getBackgroundColor());
  pal::fillRect(buffer.dc(), info.paint, ground);
  pal::deleteObject(ground);
  if (fullScreen_) {
    const pal::GdiObject tab = pal::createSolidBrush(kTabGround);
    pal::fillRect(buffer.dc(), tab_, tab);
    pal::deleteObject(tab);
    // The tab overlaps the strip by one row, so its image starts one row lower.
    if (tabImage_) GraphicControl::drawAlphaBitmap(buffer.dc(), tab_.left, tab_.top + 1, tabImage_, 255);
  }
}

}  // namespace uilib
