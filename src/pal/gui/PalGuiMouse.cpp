#include "pal/gui/PalGuiMouse.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/clock/PalClock.h"
#include "pal/gui/PalGuiClassStyle.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"

namespace pal {
namespace {

// The hover timer's id: apart from the ids the window's own code picks.
constexpr uint64_t kHoverTimer = 0xFFFFFFFF00004856ull;

struct Tracking {
  uint32_t flags = 0;  // TME_HOVER_ | TME_LEAVE_ still to notify
  uint32_t hoverTime = 0;
  Point anchor;  // where the cursor started resting
};

// The last button press, which the next one may make a double click.
struct LastPress {
  uint32_t message = 0;  // 0: none that a press could follow
  WindowHandle window = 0;
  uint32_t tick = 0;
  Point at;
};

struct Mouse {
  std::mutex lock;
  Point cursor;
  uint64_t keys = 0;
  std::map<WindowHandle, Tracking> tracked;
  LastPress press;
};

Mouse& mouse() {
  static auto* m = new Mouse;
  return *m;
}

bool outsideHover(Point anchor, Point p) {
  return std::abs(p.x - anchor.x) > win32::kMouseHoverSize_ / 2 ||
         std::abs(p.y - anchor.y) > win32::kMouseHoverSize_ / 2;
}

void hoverDue(WindowHandle window, uint32_t, uint64_t id, uint32_t) {
  killTimer(window, id);
  Point cursor;
  uint64_t keys = 0;
  {
    Mouse& m = mouse();
    std::lock_guard lock(m.lock);
    auto it = m.tracked.find(window);
    if (it == m.tracked.end() || !(it->second.flags & win32::TME_HOVER_)) return;
    it->second.flags &= ~win32::TME_HOVER_;
    if (!it->second.flags) m.tracked.erase(it);
    cursor = m.cursor;
    keys = m.keys;
  }
  if (windowFromPoint(cursor) != window) return;
  screenToClient(window, cursor);
  postWindowMessage(window, win32::WM_MOUSEHOVER_, keys, gui::packPoint(cursor));
}

// The windows to tell they were left, and those whose hover wait starts over.
void followCursor(WindowHandle under, Point cursor) {
  std::vector<WindowHandle> left;
  std::vector<std::pair<WindowHandle, uint32_t>> restart;
  {
    Mouse& m = mouse();
    std::lock_guard lock(m.lock);
    for (auto it = m.tracked.begin(); it != m.tracked.end();) {
      Tracking& t = it->second;
      if (it->first != under) {
        if (t.flags & win32::TME_LEAVE_) left.push_back(it->first);
        if (t.flags & win32::TME_HOVER_) restart.push_back({it->first, 0});  // 0: stop
        it = m.tracked.erase(it);
        continue;
      }
      if ((t.flags & win32::TME_HOVER_) && outsideHover(t.anchor, cursor)) {
        t.anchor = cursor;
        restart.push_back({it->first, t.hoverTime});
      }
      ++it;
    }
  }
  for (WindowHandle w : left) postWindowMessage(w, win32::WM_MOUSELEAVE_, 0, 0);
  for (auto [w, time] : restart) {
    if (time)
      setTimer(w, kHoverTimer, time, &hoverDue);
    else
      killTimer(w, kHoverTimer);
  }
}

}  // namespace

bool getCursorPos(Point& out) {
  Mouse& m = mouse();
  std::lock_guard lock(m.lock);
  out = m.cursor;
  return true;
}

bool setCursorPos(int32_t x, int32_t y) {
  uint64_t keys;
  {
    Mouse& m = mouse();
    std::lock_guard lock(m.lock);
    keys = m.keys;
  }
  mouseInput(win32::WM_MOUSEMOVE_, Point{x, y}, keys);
  return true;
}

namespace {

// Moves the cursor for an input at `screen`: the capture window, else the window under it (0:
// none), which is to take the input.
WindowHandle inputTarget(Point screen, uint64_t keys) {
  {
    Mouse& m = mouse();
    std::lock_guard lock(m.lock);
    m.cursor = screen;
    m.keys = keys;
  }
  const WindowHandle under = windowFromPoint(screen);
  WindowHandle target = getCapture();
  if (!target) target = under;
  followCursor(under, screen);
  return target;
}

bool isPress(uint32_t message) {
  return message == win32::WM_LBUTTONDOWN_ || message == win32::WM_RBUTTONDOWN_ || message == win32::WM_MBUTTONDOWN_;
}

// A press becomes its button's double click (each DOWN code's DBLCLK is the next one) when it
// repeats the last press soon and near enough, on a window whose class asks for double clicks.
uint32_t pressOrDoubleClick(uint32_t message, WindowHandle target, Point screen) {
  if (!isPress(message)) return message;
  const bool wanted = (getClassStyle(target) & win32::CS_DBLCLKS_) != 0;
  const uint32_t now = tickCount();
  Mouse& m = mouse();
  std::lock_guard lock(m.lock);
  const LastPress& last = m.press;
  const bool repeat = wanted && last.message == message && last.window == target &&
                      now - last.tick <= win32::kDoubleClickTimeMs_ &&
                      std::abs(screen.x - last.at.x) <= win32::kDoubleClickSize_ / 2 &&
                      std::abs(screen.y - last.at.y) <= win32::kDoubleClickSize_ / 2;
  m.press = repeat ? LastPress{} : LastPress{message, target, now, screen};
  return repeat ? message + 2 : message;
}

}  // namespace

bool mouseInput(uint32_t message, Point screen, uint64_t keys) {
  const WindowHandle target = inputTarget(screen, keys);
  if (!target) return false;
  message = pressOrDoubleClick(message, target, screen);
  Point client = screen;
  screenToClient(target, client);
  return postWindowMessage(target, message, keys, gui::packPoint(client));
}

bool wheelInput(uint32_t message, Point screen, int32_t delta, uint64_t keys) {
  const WindowHandle target = inputTarget(screen, keys);
  if (!target) return false;
  const uint64_t wParam = (static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16) | (keys & 0xFFFF);
  return postWindowMessage(target, message, wParam, gui::packPoint(screen));
}

bool trackMouseEvent(TrackMouseEventInfo& info) {
  if (!isWindow(info.window) || windowThreadId(info.window) != currentThreadId()) {
    setLastError(win32::ERROR_INVALID_WINDOW_HANDLE_);
    return false;
  }
  const uint32_t asked = info.flags & (win32::TME_HOVER_ | win32::TME_LEAVE_);
  Mouse& m = mouse();
  std::unique_lock lock(m.lock);
  auto it = m.tracked.find(info.window);
  if (info.flags & win32::TME_QUERY_) {
    info.flags = it == m.tracked.end() ? 0 : it->second.flags;
    info.hoverTime = it == m.tracked.end() ? 0 : it->second.hoverTime;
    return true;
  }
  if (info.flags & win32::TME_CANCEL_) {
    if (it != m.tracked.end()) {
      it->second.flags &= ~asked;
      if (!it->second.flags) m.tracked.erase(it);
    }
    lock.unlock();
    if (asked & win32::TME_HOVER_) killTimer(info.window, kHoverTimer);
    return true;
  }
  const Point cursor = m.cursor;
  lock.unlock();
  if (windowFromPoint(cursor) != info.window) {
    // Not over the window: nothing to hover on, and it has been left already.
    if (asked & win32::TME_LEAVE_) postWindowMessage(info.window, win32::WM_MOUSELEAVE_, 0, 0);
    return true;
  }
  const uint32_t time = std::max<uint32_t>(info.hoverTime == win32::HOVER_DEFAULT_ ? win32::kMouseHoverTimeMs_ : info.hoverTime, 1);
  lock.lock();
  Tracking& t = m.tracked[info.window];
  t.flags |= asked;
  if (asked & win32::TME_HOVER_) {
    t.hoverTime = time;
    t.anchor = cursor;
  }
  lock.unlock();
  if (asked & win32::TME_HOVER_) setTimer(info.window, kHoverTimer, time, &hoverDue);
  return true;
}

}  // namespace pal
