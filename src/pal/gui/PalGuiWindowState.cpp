// The window tree, stacking order, visibility, enabling, focus, capture, positions and
// hit-testing.
#include <algorithm>

#include "pal/gui/PalGuiDisplayInternal.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiRegion.h"

namespace pal {

using gui::State;
using gui::Window;
using gui::state;
using gui::withWindow;

namespace {

// Lock held. Whether `owner` owns `window`, directly or through windows between.
bool ownedBy(State& s, WindowHandle window, WindowHandle owner) {
  for (WindowHandle up = s.windows.at(window).owner; up; up = s.windows.at(up).owner)
    if (up == owner) return true;
  return false;
}

// Lock held. An owned top-level window stays above its owner: the window just placed goes no
// lower than its owner, and the windows it owns that fell below it go back above it, in their
// order. Only within one band (a top-most owner's windows that are not top-most stay below).
template <class Topmost>
void keepOwnedAbove(State& s, std::vector<WindowHandle>& list, WindowHandle window, const Topmost& topmost) {
  const WindowHandle owner = s.windows.at(window).owner;
  auto self = std::find(list.begin(), list.end(), window);
  auto above = std::find(list.begin(), list.end(), owner);
  if (owner && above != list.end() && above < self && topmost(owner) == topmost(window)) {
    list.erase(self);
    list.insert(std::find(list.begin(), list.end(), owner), window);
  }
  self = std::find(list.begin(), list.end(), window);
  std::vector<WindowHandle> owned;
  for (auto it = self + 1; it != list.end(); ++it)
    if (topmost(*it) == topmost(window) && ownedBy(s, *it, window)) owned.push_back(*it);
  if (owned.empty()) return;
  for (WindowHandle h : owned) std::erase(list, h);
  list.insert(std::find(list.begin(), list.end(), window), owned.begin(), owned.end());
}

// Lock held. Puts the window at its place among its siblings: the top-most band first for
// top-level windows, owned windows above their owners.
void restack(State& s, WindowHandle window, WindowHandle insertAfter) {
  Window& w = s.windows.at(window);
  auto& list = gui::siblings(s, w);
  std::erase(list, window);
  auto topmost = [&](WindowHandle h) { return (s.windows.at(h).exStyle & win32::WS_EX_TOPMOST_) != 0; };
  const bool isTopmost = !w.parent && topmost(window);
  auto bandBegin = list.begin();
  auto bandEnd = list.end();
  if (!w.parent) {
    auto split = std::stable_partition(list.begin(), list.end(), topmost);
    if (isTopmost)
      bandEnd = split;
    else
      bandBegin = split;
  }
  auto at = bandBegin;
  if (insertAfter == win32::HWND_BOTTOM_) {
    at = bandEnd;
  } else if (insertAfter != win32::HWND_TOP_ && insertAfter != win32::HWND_TOPMOST_ &&
             insertAfter != win32::HWND_NOTOPMOST_) {
    auto it = std::find(bandBegin, bandEnd, insertAfter);
    if (it != bandEnd) at = it + 1;
  }
  list.insert(at, window);
  if (!w.parent) keepOwnedAbove(s, list, window, topmost);
}

// Lock held: whether the window and all its parents are visible.
bool shown(State& s, const Window& w) {
  for (const Window* at = &w;;) {
    if (!at->visible) return false;
    if (!at->parent) return true;
    at = &s.windows.at(at->parent);
  }
}

// Marks `area` (the window's client coordinates) for painting, background first, in the window
// and in every shown child it overlaps: a window paints over its children, so they must paint
// again after it. Windows that are not shown take no part (gui::offScreen).
void invalidateTree(WindowHandle window, const Rect& area) {
  invalidateRect(window, &area, true);
  for (WindowHandle child : childWindows(window)) {
    Rect r;
    bool visible = false;
    withWindow(child, [&](Window& c) {
      r = c.rect;
      visible = c.visible;
    });
    const Rect part{std::max(area.left, r.left) - r.left, std::max(area.top, r.top) - r.top,
                    std::min(area.right, r.right) - r.left, std::min(area.bottom, r.bottom) - r.top};
    if (visible && !part.empty()) invalidateTree(child, part);
  }
}

Rect clientArea(const Rect& r) { return Rect{0, 0, r.width(), r.height()}; }

}  // namespace

bool gui::notified(WindowHandle window) {
  bool nonClient = false;
  uint32_t thread = 0;
  withWindow(window, [&](Window& w) {
    nonClient = w.nonClient;
    thread = w.thread;
  });
  return nonClient && thread == currentThreadId();
}

bool gui::offScreen(WindowHandle window) {
  State& s = state();
  std::lock_guard lock(s.lock);
  Window* w = gui::find(s, window);
  return w && w->nonClient && !shown(s, *w);
}

bool showWindow(WindowHandle window, int32_t command) {
  bool changed = false;
  bool nowVisible = false;
  bool paints = false;
  WindowHandle parent = 0;
  Rect place;
  bool restored = false;
  if (!withWindow(window, [&](Window& w) {
        nowVisible = command != win32::SW_HIDE_;
        changed = w.visible != nowVisible;
        w.visible = nowVisible;
        paints = w.nonClient;
        parent = w.parent;
        place = w.rect;
        switch (command) {
          case win32::SW_SHOWMINIMIZED_:
          case win32::SW_MINIMIZE_:
          case win32::SW_SHOWMINNOACTIVE_:
          case win32::SW_FORCEMINIMIZE_:
            w.minimized = true;
            break;
          case win32::SW_SHOWNORMAL_:
          case win32::SW_SHOWMAXIMIZED_:
          case win32::SW_RESTORE_:
            restored = w.minimized;
            w.minimized = false;
            w.maximized = command == win32::SW_SHOWMAXIMIZED_;
            break;
          default:
            break;
        }
      }))
    return false;
  if (changed) gui::displayPlaced(window);
  // Restored, the window has the user's attention.
  if (restored) gui::displayAttention(window, false);
  if (changed && gui::notified(window)) sendMessage(window, win32::WM_SHOWWINDOW_, nowVisible ? 1 : 0, 0);
  // A window that appears is painted with all it holds; one that goes gives its place back to
  // what lies under it.
  if (changed && paints && nowVisible) invalidateTree(window, clientArea(place));
  if (changed && paints && !nowVisible && parent) invalidateTree(parent, place);
  return true;
}

bool isIconic(WindowHandle window) {
  bool minimized = false;
  withWindow(window, [&](Window& w) { minimized = w.minimized; });
  return minimized;
}

bool isZoomed(WindowHandle window) {
  bool maximized = false;
  withWindow(window, [&](Window& w) { maximized = w.maximized && !w.minimized; });
  return maximized;
}

bool isWindowVisible(WindowHandle window) {
  bool visible = false;
  withWindow(window, [&](Window& w) { visible = w.visible; });
  return visible;
}

bool isWindowShown(WindowHandle window) {
  State& s = state();
  std::lock_guard lock(s.lock);
  Window* w = gui::find(s, window);
  return w && shown(s, *w);
}

bool setWindowTopMost(WindowHandle window, bool topMost) {
  return setWindowPos(window, topMost ? win32::HWND_TOPMOST_ : win32::HWND_NOTOPMOST_, 0, 0, 0, 0,
                      win32::SWP_NOMOVE_ | win32::SWP_NOSIZE_ | win32::SWP_NOACTIVATE_);
}

uint32_t windowExStyle(WindowHandle window) {
  uint32_t style = 0;
  withWindow(window, [&](Window& w) { style = w.exStyle; });
  return style;
}

bool setWindowExStyle(WindowHandle window, uint32_t exStyle) {
  if (!withWindow(window, [&](Window& w) {
        w.exStyle = exStyle;
        if (!(exStyle & win32::WS_EX_LAYERED_)) w.layeredSet = false;
      }))
    return false;
  gui::displayShaped(window);
  return true;
}

bool setLayeredWindowAttributes(WindowHandle window, uint32_t colorKey, uint8_t alpha, uint32_t flags) {
  bool layered = false;
  if (!withWindow(window, [&](Window& w) {
        layered = (w.exStyle & win32::WS_EX_LAYERED_) != 0;
        if (!layered) return;
        w.layeredSet = true;
        w.colorKey = colorKey;
        w.alpha = alpha;
        w.layeredFlags = flags;
      }))
    return false;
  if (!layered) setLastError(win32::ERROR_INVALID_PARAMETER_);
  if (layered) gui::displayShaped(window);
  return layered;
}

bool getLayeredWindowAttributes(WindowHandle window, uint32_t& colorKey, uint8_t& alpha, uint32_t& flags) {
  bool set = false;
  if (!withWindow(window, [&](Window& w) {
        set = w.layeredSet;
        colorKey = w.colorKey;
        alpha = w.alpha;
        flags = w.layeredFlags;
      }))
    return false;
  if (!set) setLastError(win32::ERROR_INVALID_PARAMETER_);
  return set;
}

WindowHandle getParent(WindowHandle window) {
  WindowHandle parent = 0;
  withWindow(window, [&](Window& w) { parent = w.parent ? w.parent : w.owner; });
  return parent;
}

WindowHandle setParent(WindowHandle window, WindowHandle parent) {
  State& s = state();
  std::lock_guard lock(s.lock);
  Window* w = gui::find(s, window);
  if (!w || (parent && !gui::find(s, parent))) return 0;
  for (WindowHandle up = parent; up; up = s.windows.at(up).parent)
    if (up == window) {  // a window cannot become its own descendant
      setLastError(win32::ERROR_INVALID_PARAMETER_);
      return 0;
    }
  const WindowHandle previous = w->parent;
  std::erase(gui::siblings(s, *w), window);
  w->parent = parent;
  if (parent)
    w->style |= win32::WS_CHILD_;
  else
    w->style &= ~win32::WS_CHILD_;
  auto& list = gui::siblings(s, *w);
  list.insert(list.begin(), window);
  return previous;
}

WindowHandle getWindow(WindowHandle window, uint32_t command) {
  State& s = state();
  std::lock_guard lock(s.lock);
  Window* w = gui::find(s, window);
  if (!w) return 0;
  if (command == win32::GW_OWNER_) return w->owner;
  if (command == win32::GW_CHILD_) return w->children.empty() ? 0 : w->children.front();
  const auto& list = gui::siblings(s, *w);
  auto it = std::find(list.begin(), list.end(), window);
  switch (command) {
    case win32::GW_HWNDFIRST_: return list.front();
    case win32::GW_HWNDLAST_: return list.back();
    case win32::GW_HWNDNEXT_: return it + 1 == list.end() ? 0 : *(it + 1);
    case win32::GW_HWNDPREV_: return it == list.begin() ? 0 : *(it - 1);
    default: setLastError(win32::ERROR_INVALID_PARAMETER_); return 0;
  }
}

bool isChild(WindowHandle parent, WindowHandle window) {
  State& s = state();
  std::lock_guard lock(s.lock);
  Window* w = gui::find(s, window);
  for (WindowHandle up = w ? w->parent : 0; up; up = s.windows.at(up).parent)
    if (up == parent) return true;
  return false;
}

std::vector<WindowHandle> childWindows(WindowHandle parent) {
  State& s = state();
  std::lock_guard lock(s.lock);
  if (!parent) return s.topLevel;
  Window* w = gui::find(s, parent);
  return w ? w->children : std::vector<WindowHandle>{};
}

bool enableWindow(WindowHandle window, bool enable) {
  bool wasDisabled = false;
  bool changed = false;
  withWindow(window, [&](Window& w) {
    wasDisabled = (w.style & win32::WS_DISABLED_) != 0;
    changed = wasDisabled == enable;
    if (enable)
      w.style &= ~win32::WS_DISABLED_;
    else
      w.style |= win32::WS_DISABLED_;
  });
  if (changed && !enable && getFocus() == window) setFocus(0);
  if (changed) sendMessage(window, win32::WM_ENABLE_, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool isWindowEnabled(WindowHandle window) {
  bool enabled = false;
  withWindow(window, [&](Window& w) { enabled = (w.style & win32::WS_DISABLED_) == 0; });
  return enabled;
}

WindowHandle setFocus(WindowHandle window) {
  State& s = state();
  const uint32_t self = currentThreadId();
  WindowHandle previous;
  {
    std::lock_guard lock(s.lock);
    if (window) {
      Window* w = gui::find(s, window);
      if (!w) return 0;
      if (w->thread != self) {
        setLastError(win32::ERROR_ACCESS_DENIED_);
        return 0;
      }
    }
    previous = s.focus[self];
    s.focus[self] = window;
  }
  if (previous == window) return previous;
  if (previous) sendMessage(previous, win32::WM_KILLFOCUS_, window, 0);
  if (window) sendMessage(window, win32::WM_SETFOCUS_, previous, 0);
  return previous;
}

WindowHandle getFocus() {
  State& s = state();
  std::lock_guard lock(s.lock);
  auto it = s.focus.find(currentThreadId());
  return it == s.focus.end() ? 0 : it->second;
}

WindowHandle setCapture(WindowHandle window) {
  State& s = state();
  WindowHandle previous;
  {
    std::lock_guard lock(s.lock);
    if (!gui::find(s, window)) return 0;
    previous = s.capture;
    s.capture = window;
  }
  if (previous && previous != window) sendMessage(previous, win32::WM_CAPTURECHANGED_, 0, static_cast<int64_t>(window));
  return previous;
}

bool releaseCapture() {
  State& s = state();
  WindowHandle previous;
  {
    std::lock_guard lock(s.lock);
    previous = s.capture;
    s.capture = 0;
  }
  if (previous) sendMessage(previous, win32::WM_CAPTURECHANGED_, 0, 0);
  return true;
}

WindowHandle getCapture() {
  State& s = state();
  std::lock_guard lock(s.lock);
  return s.capture;
}

bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy,
                  uint32_t flags) {
  State& s = state();
  bool moved = false;
  bool sized = false;
  bool wasShown = false;
  WindowHandle parent = 0;
  Rect before;
  Rect now;
  {
    std::lock_guard lock(s.lock);
    Window* w = gui::find(s, window);
    if (!w) return false;
    wasShown = w->nonClient && shown(s, *w);
    parent = w->parent;
    before = w->rect;
    Rect r = w->rect;
    if (!(flags & win32::SWP_NOMOVE_)) r = Rect{x, y, x + r.width(), y + r.height()};
    if (!(flags & win32::SWP_NOSIZE_)) r = Rect{r.left, r.top, r.left + std::max(0, cx), r.top + std::max(0, cy)};
    moved = r.left != w->rect.left || r.top != w->rect.top;
    sized = r.width() != w->rect.width() || r.height() != w->rect.height();
    w->rect = now = r;
    if (!(flags & win32::SWP_NOZORDER_)) {
      if (insertAfter == win32::HWND_TOPMOST_) w->exStyle |= win32::WS_EX_TOPMOST_;
      if (insertAfter == win32::HWND_NOTOPMOST_) w->exStyle &= ~win32::WS_EX_TOPMOST_;
      restack(s, window, insertAfter);
    }
  }
  if (flags & win32::SWP_SHOWWINDOW_) showWindow(window, win32::SW_SHOWNA_);
  if (flags & win32::SWP_HIDEWINDOW_) showWindow(window, win32::SW_HIDE_);
  if (moved || sized) gui::displayPlaced(window);
  // A child that moved or changed size uncovered its old place and is painted at its new one.
  if ((moved || sized) && parent && wasShown && !(flags & win32::SWP_NOREDRAW_)) {
    invalidateTree(parent, before);
    invalidateTree(window, clientArea(now));
  }
  if (!gui::notified(window)) return true;
  sendMessage(window, win32::WM_WINDOWPOSCHANGED_, 0, 0);
  if (moved) sendMessage(window, win32::WM_MOVE_, 0, gui::packPoint({now.left, now.top}));
  if (sized) sendMessage(window, win32::WM_SIZE_, 0, gui::packPoint({now.width(), now.height()}));
  return true;
}

bool moveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
  return setWindowPos(window, 0, x, y, width, height,
                      win32::SWP_NOZORDER_ | win32::SWP_NOACTIVATE_ | (repaint ? 0 : win32::SWP_NOREDRAW_));
}

bool getWindowRect(WindowHandle window, Rect& out) {
  State& s = state();
  std::lock_guard lock(s.lock);
  Window* w = gui::find(s, window);
  if (!w) return false;
  const Point p = gui::screenOrigin(s, *w);
  out = Rect{p.x, p.y, p.x + w->rect.width(), p.y + w->rect.height()};
  return true;
}

bool getClientRect(WindowHandle window, Rect& out) {
  return withWindow(window, [&](Window& w) { out = Rect{0, 0, w.rect.width(), w.rect.height()}; });
}

bool clientToScreen(WindowHandle window, Point& p) {
  Rect r;
  if (!getWindowRect(window, r)) return false;
  p.x += r.left;
  p.y += r.top;
  return true;
}

bool screenToClient(WindowHandle window, Point& p) {
  Rect r;
  if (!getWindowRect(window, r)) return false;
  p.x -= r.left;
  p.y -= r.top;
  return true;
}

// A window whose thread does not answer in this time is hit where its rectangle and region say:
// one GUI thread that stopped pumping must not hold up pointer input on the whole display.
constexpr uint32_t kHitTestAnswerMs = 250;

int64_t hitTest(WindowHandle window, Point screen) {
  const int64_t point = gui::packPoint(screen);
  int64_t code = 0;
  if (sendMessageTimeout(window, win32::WM_NCHITTEST_, 0, point, kHitTestAnswerMs, code)) return code;
  return gui::defaultHitTest(window, point);
}

int64_t gui::defaultHitTest(WindowHandle window, int64_t lParam) {
  const Point p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
  Rect r;
  RegionHandle region = 0;
  if (!getWindowRect(window, r)) return win32::HTNOWHERE_;
  withWindow(window, [&](Window& w) { region = w.region; });
  if (!r.contains(p.x, p.y)) return win32::HTNOWHERE_;
  if (region && !gui::regionContains(region, p.x - r.left, p.y - r.top)) return win32::HTNOWHERE_;
  return win32::HTCLIENT_;
}

namespace {

// The deepest shown window under the point among `list` and their children, top first. The
// children of a window that answers HTTRANSPARENT_ still get their own hits, as on Windows: only
// the window itself lets the point through to what lies beneath it.
WindowHandle windowAt(const std::vector<WindowHandle>& list, Point screen) {
  for (WindowHandle candidate : list) {
    if (!isWindowShown(candidate)) continue;
    if (gui::defaultHitTest(candidate, gui::packPoint(screen)) == win32::HTNOWHERE_) continue;
    if (const WindowHandle inner = windowAt(childWindows(candidate), screen)) return inner;
    const int64_t code = hitTest(candidate, screen);
    if (code == win32::HTNOWHERE_ || code == win32::HTTRANSPARENT_) continue;
    return candidate;
  }
  return 0;
}

}  // namespace

WindowHandle windowFromPoint(Point screen) { return windowAt(childWindows(0), screen); }

bool setWindowRgn(WindowHandle window, RegionHandle region, bool redraw) {
  RegionHandle old = 0;
  if (!withWindow(window, [&](Window& w) {
        old = w.region;
        w.region = region;
      }))
    return false;
  gui::deleteRegion(old);
  gui::displayShaped(window);
  if (redraw) invalidateRect(window, nullptr, true);
  return true;
}

bool getWindowRgn(WindowHandle window, RegionHandle out) {
  RegionHandle region = 0;
  withWindow(window, [&](Window& w) { region = w.region; });
  if (!region) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  return combineRgn(out, region, 0, win32::RGN_COPY_) != win32::ERROR_REGION_;
}

}  // namespace pal
