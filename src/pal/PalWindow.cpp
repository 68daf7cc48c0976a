#include "pal/PalWindow.h"

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "pal/PalLastError.h"
#include "pal/PalWait.h"

namespace pal {
namespace {

struct Window {
  WindowProc procedure = nullptr;
  uint32_t owner = 0;
  uint32_t exStyle = 0;
  intptr_t userData = 0;
  bool visible = false;
};

struct Windows {
  std::mutex lock;
  std::map<std::u16string, WindowProc> classes;
  std::unordered_map<WindowHandle, Window> windows;
  WindowHandle next = 0x10000;
};

Windows& state() {
  static auto* s = new Windows;
  return *s;
}

template <typename F>
bool withWindow(WindowHandle window, F f) {
  Windows& s = state();
  std::lock_guard lock(s.lock);
  auto it = s.windows.find(window);
  if (it == s.windows.end()) {
    setLastError(win32::ERROR_INVALID_WINDOW_HANDLE_);
    return false;
  }
  f(it->second);
  return true;
}

// The procedure of a window of the calling thread.
WindowProc ownProcedure(WindowHandle window) {
  WindowProc procedure = nullptr;
  uint32_t owner = 0;
  if (!withWindow(window, [&](Window& w) {
        procedure = w.procedure;
        owner = w.owner;
      }))
    return nullptr;
  if (owner != currentThreadId()) {
    setLastError(win32::ERROR_ACCESS_DENIED_);
    return nullptr;
  }
  return procedure;
}

}  // namespace

bool registerWindowClass(const char16_t* className, WindowProc procedure, int32_t iconId) {
  (void)iconId;  // nothing shows an icon
  if (!className || !*className || !procedure) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  Windows& s = state();
  std::lock_guard lock(s.lock);
  if (!s.classes.emplace(className, procedure).second) {
    setLastError(win32::ERROR_CLASS_ALREADY_EXISTS_);
    return false;
  }
  return true;
}

WindowHandle createWindow(const char16_t* className, uint32_t exStyle, uint32_t style, void* createParam) {
  (void)style;
  Windows& s = state();
  WindowHandle window;
  WindowProc procedure;
  {
    std::lock_guard lock(s.lock);
    auto it = className ? s.classes.find(className) : s.classes.end();
    if (it == s.classes.end()) {
      setLastError(win32::ERROR_CANNOT_FIND_WND_CLASS_);
      return 0;
    }
    procedure = it->second;
    window = s.next++;
    s.windows[window] = Window{procedure, currentThreadId(), exStyle, 0, false};
  }
  ensureMessageQueue();
  if (procedure(window, win32::WM_CREATE_, 0, reinterpret_cast<intptr_t>(createParam)) == -1) {
    std::lock_guard lock(s.lock);
    s.windows.erase(window);
    setLastError(win32::ERROR_CANCELLED_);
    return 0;
  }
  return window;
}

bool destroyWindow(WindowHandle window) {
  const WindowProc procedure = ownProcedure(window);
  if (!procedure) return false;
  procedure(window, win32::WM_DESTROY_, 0, 0);
  Windows& s = state();
  std::lock_guard lock(s.lock);
  s.windows.erase(window);
  return true;
}

bool isWindow(WindowHandle window) {
  Windows& s = state();
  std::lock_guard lock(s.lock);
  return s.windows.count(window) != 0;
}

bool postWindowMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  uint32_t owner = 0;
  if (!withWindow(window, [&](Window& w) { owner = w.owner; })) return false;
  return postMessage(owner, window, message, wParam, lParam);
}

int64_t dispatchMessage(const Message& message) {
  if (message.target == 0) return 0;
  const WindowProc procedure = ownProcedure(message.target);
  if (!procedure) return 0;
  return procedure(message.target, message.message, message.wParam, message.lParam);
}

int64_t defWindowProc(WindowHandle, uint32_t, uint64_t, int64_t) { return 0; }

intptr_t setWindowUserData(WindowHandle window, intptr_t value) {
  intptr_t previous = 0;
  withWindow(window, [&](Window& w) {
    previous = w.userData;
    w.userData = value;
  });
  return previous;
}

intptr_t windowUserData(WindowHandle window) {
  intptr_t value = 0;
  withWindow(window, [&](Window& w) { value = w.userData; });
  return value;
}

bool showWindow(WindowHandle window, int32_t command) {
  return withWindow(window, [&](Window& w) { w.visible = command != 0; });
}

bool isWindowVisible(WindowHandle window) {
  bool visible = false;
  withWindow(window, [&](Window& w) { visible = w.visible; });
  return visible;
}

bool setWindowTopMost(WindowHandle window, bool topMost) {
  return withWindow(window, [&](Window& w) {
    w.exStyle = topMost ? (w.exStyle | win32::WS_EX_TOPMOST_) : (w.exStyle & ~win32::WS_EX_TOPMOST_);
  });
}

uint32_t windowExStyle(WindowHandle window) {
  uint32_t style = 0;
  withWindow(window, [&](Window& w) { style = w.exStyle; });
  return style;
}

}  // namespace pal
