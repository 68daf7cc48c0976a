/*
 * Reads and swaps the style, name and icons reached through a window handle, under the one lock of
 * the gui state. A handle is resolved to its Window, and that window's className is then looked up
 * in the class table, so a write lands in the record shared by the windows of that class.
 * windowIconMessage stops at the window and works on the icons kept there. The two helpers take no
 * lock themselves, so a caller must hold it until it has finished with the pointer they return.
 */
#include "pal/gui/PalGuiClassStyle.h"

#include <utility>

#include "pal/gui/PalGuiInternal.h"

namespace pal {

namespace {

// Lock held: the class record of the window, null with ERROR_INVALID_WINDOW_HANDLE_.
gui::WindowClass* classOf(gui::State& s, WindowHandle window) {
  gui::Window* w = gui::find(s, window);
  if (!w) return nullptr;
  // A window refers to its class by name, so a name that is no longer in the table is reported
  // like a missing window.
  auto it = s.classes.find(w->className);
  if (it == s.classes.end()) {
    setLastError(win32::ERROR_INVALID_WINDOW_HANDLE_);
    return nullptr;
  }
  return &it->second;
}

// Lock held: the class's icon slot for the index, null with ERROR_INVALID_INDEX_.
uint64_t* iconSlot(gui::WindowClass& cls, int32_t index) {
  if (index == win32::GCL_HICON_) return &cls.icon;
  if (index == win32::GCL_HICONSM_) return &cls.smallIcon;
  setLastError(win32::ERROR_INVALID_INDEX_);
  return nullptr;
}

}  // namespace

std::u16string getClassName(WindowHandle window) {
  gui::State& s = gui::state();
  std::lock_guard lock(s.lock);
  gui::Window* w = gui::find(s, window);
  return w ? w->className : std::u16string();
}

uint64_t getClassIcon(WindowHandle window, int32_t index) {
  gui::State& s = gui::state();
  std::lock_guard lock(s.lock);
  gui::WindowClass* cls = classOf(s, window);
  uint64_t* slot = cls ? iconSlot(*cls, index) : nullptr;
  return slot ? *slot : 0;
}

uint64_t setClassIcon(WindowHandle window, int32_t index, uint64_t icon) {
  gui::State& s = gui::state();
  std::lock_guard lock(s.lock);
  gui::WindowClass* cls = classOf(s, window);
  uint64_t* slot = cls ? iconSlot(*cls, index) : nullptr;
  // A 0 can also mean that the slot held no icon before; success does not clear the last error
  // here.
  return slot ? std::exchange(*slot, icon) : 0;
}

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
  // The whole style word is replaced, so a caller that wants to change one bit reads the style
  // first and passes the other bits back.
  cls->info.style = style;
  return previous;
}

namespace gui {

int64_t windowIconMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  State& s = state();
  std::lock_guard lock(s.lock);
  Window* w = find(s, window);
  if (!w) return 0;
  if (message == win32::WM_SETICON_) {
    // wParam indexes the icons directly, so this bound must come before the exchange; ICON_SMALL2_
    // (2) can be read but not set.
    if (wParam > win32::ICON_BIG_) return 0;
    return static_cast<int64_t>(std::exchange(w->icons[wParam], static_cast<uint64_t>(lParam)));
  }
  // Handled before the range check below, because 2 names a choice between two slots and is not an
  // index.
  if (wParam == win32::ICON_SMALL2_)
    return static_cast<int64_t>(w->icons[win32::ICON_SMALL_] ? w->icons[win32::ICON_SMALL_] : w->icons[win32::ICON_BIG_]);
  return wParam <= win32::ICON_BIG_ ? static_cast<int64_t>(w->icons[wParam]) : 0;
}

}  // namespace gui
}  // namespace pal
