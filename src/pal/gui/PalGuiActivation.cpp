// Telling top-level windows that they became active or stopped being active.
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/window/PalWindow.h"

namespace pal::gui {
namespace {

// A window of the calling thread hears at once, as Windows sends these; another thread's window
// gets them posted, so a backend thread never waits for a busy window. Message windows hear
// nothing, as of their other state changes: a posted notice would outlive them in the queue.
void tellActivation(WindowHandle window, bool active, WindowHandle other) {
  if (!window || !isWindow(window)) return;
  bool framed = false;
  withWindow(window, [&](Window& w) { framed = w.nonClient; });
  if (!framed) return;
  const uint64_t state = active ? win32::WA_ACTIVE_ : win32::WA_INACTIVE_;
  const int64_t otherParam = static_cast<int64_t>(other);
  if (notified(window)) {
    sendMessage(window, win32::WM_NCACTIVATE_, active ? 1 : 0, 0);
    if (isWindow(window)) sendMessage(window, win32::WM_ACTIVATE_, state, otherParam);
  } else {
    postWindowMessage(window, win32::WM_NCACTIVATE_, active ? 1 : 0, 0);
    postWindowMessage(window, win32::WM_ACTIVATE_, state, otherParam);
  }
}

}  // namespace

void announceActivation(WindowHandle previous, WindowHandle next) {
  if (previous == next) return;
  tellActivation(previous, false, next);
  tellActivation(next, true, previous);
}

}  // namespace pal::gui
