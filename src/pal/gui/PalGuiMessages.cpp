// Messages sent across threads, timers, dispatching, painting requests and the default
// procedure.
//
// A send to another thread's window goes into the target thread's inbox here, with a wake-up in
// its queue (PalMessageQueue.h) so that its getMessage or peekMessage runs the inbox. The sender
// waits on the inbox condition and meanwhile runs its own inbox, which is what lets two threads
// send to each other. Timers are kept by one timer thread that posts WM_TIMER_.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

#include "pal/clock/PalClock.h"
#include "pal/gui/PalGuiClassStyle.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDrop.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"

namespace pal {
namespace gui {
namespace {

using Clock = std::chrono::steady_clock;

struct SentCall {
  WindowHandle window = 0;
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  int64_t result = 0;
  bool done = false;
  bool abandoned = false;  // the sender gave up; the answer is not wanted
};

struct Sends {
  std::mutex lock;
  std::condition_variable changed;
  std::map<uint32_t, std::deque<std::shared_ptr<SentCall>>> inbox;
};

Sends& sends() {
  static auto* s = new Sends;
  return *s;
}

struct Timer {
  WindowHandle window = 0;
  uint64_t id = 0;
  uint32_t thread = 0;
  Clock::duration interval{};
  Clock::time_point due{};
  TimerProc procedure = nullptr;
  bool pending = false;  // a WM_TIMER_ for it is queued
};

struct Timers {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<Timer> list;
  bool started = false;
};

Timers& timers() {
  static auto* t = new Timers;
  return *t;
}

[[noreturn]] void timerThread() {
  Timers& t = timers();
  std::unique_lock lock(t.lock);
  for (;;) {
    if (t.list.empty()) {
      t.changed.wait(lock);
      continue;
    }
    const auto next = std::min_element(t.list.begin(), t.list.end(),
                                       [](const Timer& a, const Timer& b) { return a.due < b.due; })->due;
    if (Clock::now() < next) {
      t.changed.wait_until(lock, next);
      continue;
    }
    const auto now = Clock::now();
    for (Timer& timer : t.list) {
      if (timer.due > now) continue;
      timer.due = now + timer.interval;
      if (timer.pending) continue;
      timer.pending = postMessage(timer.thread, timer.window, win32::WM_TIMER_, timer.id, 0);
    }
  }
}

// The timer procedure of the window's timer, clearing its pending mark; null for none.
TimerProc timerFired(WindowHandle window, uint64_t id) {
  Timers& t = timers();
  std::lock_guard lock(t.lock);
  for (Timer& timer : t.list)
    if (timer.window == window && timer.id == id) {
      timer.pending = false;
      return timer.procedure;
    }
  return nullptr;
}

// The cross-thread send the calling thread's procedure is handling; null outside one (and
// during a send within the thread).
thread_local SentCall* tHandling = nullptr;

// Lock of sends() held: gives the sender its answer and wakes it.
void answer(Sends& s, SentCall& call, int64_t result) {
  call.result = result;
  call.done = true;
  s.changed.notify_all();
}

// Runs one call from the inbox of the calling thread; false when it is empty.
bool runOneSent() {
  Sends& s = sends();
  const uint32_t self = currentThreadId();
  std::shared_ptr<SentCall> call;
  {
    std::lock_guard lock(s.lock);
    auto it = s.inbox.find(self);
    if (it == s.inbox.end() || it->second.empty()) return false;
    call = std::move(it->second.front());
    it->second.pop_front();
    if (call->abandoned) return true;
  }
  int64_t result = 0;
  SentCall* outer = std::exchange(tHandling, call.get());
  if (windowThreadId(call->window) == self) result = deliverSent(call->window, call->message, call->wParam, call->lParam, false);
  tHandling = outer;
  std::lock_guard lock(s.lock);
  if (!call->done) answer(s, *call, result);  // not answered early by replyMessage
  return true;
}

bool inboxEmpty(Sends& s, uint32_t self) {
  auto it = s.inbox.find(self);
  return it == s.inbox.end() || it->second.empty();
}

// Sends to another thread's window and waits as the header describes.
bool sendAcross(WindowHandle window, uint32_t thread, const SentCall& what, uint32_t timeoutMs, int64_t& result) {
  static std::once_flag installed;
  std::call_once(installed, [] { detail::setSentMessagePump(&runSentMessages); });
  Sends& s = sends();
  const uint32_t self = currentThreadId();
  auto call = std::make_shared<SentCall>(what);
  {
    std::lock_guard lock(s.lock);
    s.inbox[thread].push_back(call);
    s.changed.notify_all();  // a target that is itself waiting in a send
  }
  if (!postMessage(thread, 0, detail::kSentMessageWake, 0, 0)) {
    std::lock_guard lock(s.lock);
    call->abandoned = true;
    return false;
  }
  const bool infinite = timeoutMs == 0xFFFFFFFFu;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(s.lock);
  while (!call->done) {
    if (!inboxEmpty(s, self)) {
      lock.unlock();
      runSentMessages();
      lock.lock();
      continue;
    }
    uint32_t error = 0;
    if (!isWindow(window)) error = win32::ERROR_INVALID_WINDOW_HANDLE_;
    else if (!infinite && Clock::now() >= deadline) error = win32::ERROR_TIMEOUT_;
    if (error) {
      call->abandoned = true;
      setLastError(error);
      return false;
    }
    // The window may go away without anyone telling this condition: look again now and then.
    s.changed.wait_for(lock, std::chrono::milliseconds(20));
  }
  result = call->result;
  return true;
}

}  // namespace

int64_t packPoint(Point p) {
  return static_cast<int64_t>(static_cast<uint16_t>(p.x)) | (static_cast<int64_t>(static_cast<uint16_t>(p.y)) << 16);
}

void runSentMessages() {
  while (runOneSent()) {
  }
}

void forgetTimers(WindowHandle window) {
  Timers& t = timers();
  std::lock_guard lock(t.lock);
  std::erase_if(t.list, [&](const Timer& timer) { return timer.window == window; });
}

}  // namespace gui

bool sendMessageTimeout(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, uint32_t timeoutMs,
                        int64_t& result) {
  result = 0;
  const uint32_t thread = windowThreadId(window);
  if (!thread) return false;
  if (thread == currentThreadId()) {
    gui::SentCall* outer = std::exchange(gui::tHandling, nullptr);
    result = gui::deliverSent(window, message, wParam, lParam, true);
    gui::tHandling = outer;
    return true;
  }
  return gui::sendAcross(window, thread, gui::SentCall{window, message, wParam, lParam}, timeoutMs, result);
}

bool replyMessage(int64_t result) {
  gui::SentCall* call = gui::tHandling;
  if (!call) return false;
  gui::Sends& s = gui::sends();
  std::lock_guard lock(s.lock);
  if (call->done) return false;
  gui::answer(s, *call, result);
  return true;
}

bool inSendMessage() { return gui::tHandling != nullptr; }

int64_t sendMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  int64_t result = 0;
  sendMessageTimeout(window, message, wParam, lParam, 0xFFFFFFFFu, result);
  return result;
}

uint64_t setTimer(WindowHandle window, uint64_t id, uint32_t elapseMs, TimerProc procedure) {
  const uint32_t thread = windowThreadId(window);
  if (!thread) return 0;
  gui::Timers& t = gui::timers();
  std::lock_guard lock(t.lock);
  if (!t.started) {
    std::thread(&gui::timerThread).detach();
    t.started = true;
  }
  const auto interval = std::chrono::milliseconds(std::max<uint32_t>(elapseMs, 10));
  auto it = std::find_if(t.list.begin(), t.list.end(),
                         [&](const gui::Timer& timer) { return timer.window == window && timer.id == id; });
  if (it == t.list.end()) it = t.list.insert(t.list.end(), gui::Timer{window, id, thread});
  it->interval = interval;
  it->due = gui::Clock::now() + interval;
  it->procedure = procedure;
  t.changed.notify_all();
  return id ? id : 1;
}

bool killTimer(WindowHandle window, uint64_t id) {
  gui::Timers& t = gui::timers();
  std::lock_guard lock(t.lock);
  const auto removed =
      std::erase_if(t.list, [&](const gui::Timer& timer) { return timer.window == window && timer.id == id; });
  if (!removed) setLastError(win32::ERROR_INVALID_PARAMETER_);
  return removed != 0;
}

int64_t dispatchMessage(const Message& message) {
  if (message.target == 0) return 0;
  WindowProc procedure = windowProcedure(message.target);
  if (!procedure) return 0;
  if (windowThreadId(message.target) != currentThreadId()) {
    setLastError(win32::ERROR_ACCESS_DENIED_);
    return 0;
  }
  if (message.message == win32::WM_TIMER_) {
    if (TimerProc timer = gui::timerFired(message.target, message.wParam)) {
      timer(message.target, win32::WM_TIMER_, message.wParam, tickCount());
      return 0;
    }
  }
  if (message.message == win32::WM_PAINT_) {
    if (gui::offScreen(message.target)) {  // hidden after it was marked: nothing of it is on the screen
      validateRect(message.target, nullptr);
      return 0;
    }
    // Parents paint before their children, as on Windows, so a parent never paints over a child.
    std::vector<WindowHandle> ancestors;
    for (WindowHandle up = message.target; gui::withWindow(up, [&](gui::Window& w) { up = w.parent; }) && up;)
      ancestors.push_back(up);
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it) updateWindow(*it);
    Rect pending;
    if (!getUpdateRect(message.target, pending)) return 0;  // painted meanwhile (updateWindow)
  }
  switch (message.message) {
    case win32::WM_MOUSEMOVE_:
    case win32::WM_LBUTTONDOWN_:
    case win32::WM_RBUTTONDOWN_:
    case win32::WM_MBUTTONDOWN_: gui::askForCursor(message.target, message.message, message.lParam); break;
    default: break;
  }
  return procedure(message.target, message.message, message.wParam, message.lParam);
}

int64_t defWindowProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case win32::WM_NCCREATE_: return 1;
    case win32::WM_NCHITTEST_: return gui::defaultHitTest(window, lParam);
    case win32::WM_SETCURSOR_: return gui::defaultSetCursor(window, wParam, lParam);
    case win32::WM_PAINT_: {  // as an empty BeginPaint/EndPaint: the background is erased when asked
      PaintInfo paint;
      if (beginPaint(window, paint)) endPaint(window, paint);
      return 0;
    }
    case win32::WM_ERASEBKGND_: return gui::eraseBackground(window, static_cast<DcHandle>(wParam));
    case win32::WM_CLOSE_: destroyWindow(window); return 0;
    case win32::WM_DROPFILES_: dragFinish(wParam); return 0;
    case win32::WM_SYSCOMMAND_: gui::systemCommand(window, wParam); return 0;
    case win32::WM_GETICON_:
    case win32::WM_SETICON_: return gui::windowIconMessage(window, message, wParam, lParam);
    default: return 0;
  }
}

bool invalidateRect(WindowHandle window, const Rect* rect, bool erase) {
  // A window that is not on the screen has nothing to paint; showing it paints it whole.
  if (gui::offScreen(window)) return true;
  uint32_t thread = 0;
  bool first = false;
  if (!gui::withWindow(window, [&](gui::Window& w) {
        thread = w.thread;
        const Rect r = rect ? *rect : Rect{0, 0, w.rect.width(), w.rect.height()};
        const RegionHandle add = createRectRgn(r.left, r.top, r.right, r.bottom);
        first = !w.invalid;
        if (first)
          w.invalid = add;
        else {
          combineRgn(w.invalid, w.invalid, add, win32::RGN_OR_);
          deleteObject(add);
        }
        w.eraseNeeded = w.eraseNeeded || erase;
      }))
    return false;
  if (first) postMessage(thread, window, win32::WM_PAINT_, 0, 0);
  return true;
}

bool validateRect(WindowHandle window, const Rect* rect) {
  return gui::withWindow(window, [&](gui::Window& w) {
    if (!w.invalid) return;
    if (rect) {
      const RegionHandle cut = createRectRgn(rect->left, rect->top, rect->right, rect->bottom);
      const bool empty = combineRgn(w.invalid, w.invalid, cut, win32::RGN_DIFF_) == win32::NULLREGION_;
      deleteObject(cut);
      if (!empty) return;
    }
    deleteObject(w.invalid);
    w.invalid = 0;
    w.eraseNeeded = false;
  });
}

bool getUpdateRect(WindowHandle window, Rect& out) {
  RegionHandle invalid = 0;
  gui::withWindow(window, [&](gui::Window& w) { invalid = w.invalid; });
  out = Rect{};
  return invalid && getRgnBox(invalid, out) != win32::NULLREGION_;
}

bool updateWindow(WindowHandle window) {
  Rect pending;
  if (!isWindow(window)) return false;
  if (!gui::offScreen(window) && getUpdateRect(window, pending)) sendMessage(window, win32::WM_PAINT_, 0, 0);
  return true;
}

}  // namespace pal
