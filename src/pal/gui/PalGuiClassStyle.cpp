#include "pal/gui/PalGuiClassStyle.h"

#include "pal/gui/PalGuiInternal.h"

namespace pal {

namespace {

// Lock held: the class record of the window, null with ERROR_INVALID_WINDOW_HANDLE_.
gui::WindowClass* classOf(gui::State& s, WindowHandle window) {
  gui::Window* w = gui::find(s, window);
  if (!w) return nullptr;
  auto it = s.classes.find(w->className);
  if (it == s.classes.end()) {
    setLastError(win32::ERROR_INVALID_WINDOW_HANDLE_);
    return nullptr;
  }
  return &it->second;
}

}  // namespace

uint32_t getClassStyle(WindowHandle window) {
  gui::State& s = gui::state();
  std::lock_guard lock(s.lock);
  gui::WindowClass* cls = classOf(s, window);
  return cls ? cls->info.style : 0;
}

uint32_t setClassStyle(WindowHandle window, uint32_t style) {
  gui::State& s = gui::state();
  std::lock_guard lock(s.lock);
  gui::WindowClass* cls = classOf(s, window);
  if (!cls) return 0;
  const uint32_t previous = cls->info.style;
  cls->info.style = style;
  return previous;
}

}  // namespace pal
