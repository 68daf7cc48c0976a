/*
 * Routes a key message to the focused window inside a top-level window's tree and posts it there,
 * noting on the way which virtual keys are down. The table of held keys is process-wide and
 * atomic, so isKeyHeld reads it without the window system's lock.
 */
#include "pal/gui/PalGuiKeyboard.h"

#include <array>
#include <atomic>

#include "pal/gui/PalGuiInternal.h"

namespace pal {

namespace {

std::array<std::atomic<bool>, 256> gHeld{};

void noteKey(uint32_t message, uint64_t vk) {
  const bool down = message == win32::WM_KEYDOWN_ || message == win32::WM_SYSKEYDOWN_;
  // Character messages stop here: their wParam is text, so a typed 'a' (0x61) must not mark
  // virtual key 0x61 as held.
  if ((!down && message != win32::WM_KEYUP_ && message != win32::WM_SYSKEYUP_) || vk > 0xFF) return;
  gHeld[vk].store(down);
}

}  // namespace

bool isKeyHeld(uint32_t vk) {
  if (vk > 0xFF) return false;
  if (gHeld[vk].load()) return true;
  switch (vk) {
    case 0x10: return gHeld[0xA0].load() || gHeld[0xA1].load();
    case 0x11: return gHeld[0xA2].load() || gHeld[0xA3].load();
    case 0x12: return gHeld[0xA4].load() || gHeld[0xA5].load();
    default: return false;
  }
}

bool keyInput(WindowHandle top, uint32_t message, uint64_t wParam, int64_t lParam) {
  WindowHandle target = 0;
  {
    gui::State& s = gui::state();
    std::lock_guard lock(s.lock);
    const gui::Window* w = gui::find(s, top);
    if (!w) return false;
    noteKey(message, wParam);
    target = top;
    auto focus = s.focus.find(w->thread);
    // The focus window counts only inside this window's tree: keys typed here are not another
    // window's.
    for (WindowHandle up = focus == s.focus.end() ? 0 : focus->second; up;) {
      if (up == top) {
        target = focus->second;
        break;
      }
      const gui::Window* u = gui::find(s, up);
      // A child leads on to its parent; a window without WS_CHILD_ ends the climb, and the message
      // stays with top.
      up = u && (u->style & win32::WS_CHILD_) ? u->parent : 0;
    }
  }
  return postWindowMessage(target, message, wParam, lParam);
}

}  // namespace pal
