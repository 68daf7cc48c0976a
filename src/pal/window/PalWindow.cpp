#include "pal/window/PalWindow.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/wait/PalWait.h"

namespace pal {
namespace {

struct Window {
  WindowProc procedure = nullptr;
  uint32_t owner = 0;
  uint32_t exStyle = 0;
  intptr_t userData = 0;
  bool visible = false;
  bool minimized = false;
  bool layeredSet = false;
  uint32_t colorKey = 0;
  uint8_t alpha = 0;
  uint32_t layeredFlags = 0;
  std::u16string text;
};

struct Windows {
  std::mutex lock;
  std::map<std::u16string, WindowProc> classes;
  // Ordered by handle, which rises with each creation.
  std::map<WindowHandle, Window> windows;
  WindowHandle next = 0x10000;
  WindowHandle foreground = 0;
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
    Window w;
    w.procedure = procedure;
    w.owner = currentThreadId();
    w.exStyle = exStyle;
    s.windows[window] = w;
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
  if (s.foreground == window) s.foreground = 0;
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
  return withWindow(window, [&](Window& w) {
    w.visible = command != win32::SW_HIDE_;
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
        w.minimized = false;
        break;
      default:
        break;
    }
  });
}

bool isIconic(WindowHandle window) {
  bool minimized = false;
  withWindow(window, [&](Window& w) { minimized = w.minimized; });
  return minimized;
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

bool setWindowExStyle(WindowHandle window, uint32_t exStyle) {
  return withWindow(window, [&](Window& w) {
    w.exStyle = exStyle;
    if (!(exStyle & win32::WS_EX_LAYERED_)) w.layeredSet = false;
  });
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

bool setWindowText(WindowHandle window, const char16_t* text) {
  return withWindow(window, [&](Window& w) { w.text = text ? text : u""; });
}

int32_t getWindowText(WindowHandle window, char16_t* buffer, int32_t capacity) {
  if (!buffer || capacity <= 0) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return 0;
  }
  buffer[0] = 0;
  int32_t copied = 0;
  withWindow(window, [&](Window& w) {
    copied = static_cast<int32_t>(std::min<size_t>(w.text.size(), static_cast<size_t>(capacity - 1)));
    w.text.copy(buffer, static_cast<size_t>(copied));
    buffer[copied] = 0;
  });
  return copied;
}

std::vector<WindowHandle> topLevelWindows() {
  Windows& s = state();
  std::lock_guard lock(s.lock);
  std::vector<WindowHandle> out;
  out.reserve(s.windows.size());
  for (const auto& [handle, w] : s.windows) out.push_back(handle);
  return out;
}

uint32_t windowThreadId(WindowHandle window) {
  uint32_t owner = 0;
  withWindow(window, [&](Window& w) { owner = w.owner; });
  return owner;
}

bool threadOwnsWindows(uint32_t threadId) {
  Windows& s = state();
  std::lock_guard lock(s.lock);
  for (const auto& [handle, w] : s.windows)
    if (w.owner == threadId) return true;
  return false;
}

bool setForegroundWindow(WindowHandle window) {
  Windows& s = state();
  std::lock_guard lock(s.lock);
  if (s.windows.count(window) == 0) {
    setLastError(win32::ERROR_INVALID_WINDOW_HANDLE_);
    return false;
  }
  s.foreground = window;
  return true;
}

WindowHandle foregroundWindow() {
  Windows& s = state();
  std::lock_guard lock(s.lock);
  return s.foreground;
}

}  // namespace pal
