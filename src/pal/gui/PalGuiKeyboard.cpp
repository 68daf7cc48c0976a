#include "pal/gui/PalGuiKeyboard.h"

#include "pal/gui/PalGuiInternal.h"

namespace pal {

bool keyInput(WindowHandle top, uint32_t message, uint64_t wParam, int64_t lParam) {
  WindowHandle target = 0;
  {
    gui::State& s = gui::state();
    std::lock_guard lock(s.lock);
    const gui::Window* w = gui::find(s, top);
    if (!w) return false;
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
      up = u && (u->style & win32::WS_CHILD_) ? u->parent : 0;
    }
  }
  return postWindowMessage(target, message, wParam, lParam);
}

}  // namespace pal
