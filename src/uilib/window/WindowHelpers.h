// Raw helpers on a window handle that the toolkit's windows and dialogs use all the time.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiWindow.h"

namespace uilib {

void setWindowUserData(pal::WindowHandle window, intptr_t value);
intptr_t getWindowUserData(pal::WindowHandle window);
// Answers the procedure it replaced.
pal::WindowProc setWindowProc(pal::WindowHandle window, pal::WindowProc procedure);
pal::WindowProc getWindowProc(pal::WindowHandle window);
// Hides the window, detaches it from its parent and destroys it; nothing for a handle that is
// not a window.
void destroyChildWindow(pal::WindowHandle window);

// RedrawWindow over the whole client area with RDW_ flags: RDW_INVALIDATE_ (with RDW_ERASE_)
// marks it for painting, RDW_ALLCHILDREN_ the descendants too, RDW_UPDATENOW_ paints at once.
// There is no non-client area, so RDW_FRAME_ adds nothing.
bool redrawWindow(pal::WindowHandle window, uint32_t flags);
// The direct child with that control id (GetDlgItem); 0 when there is none.
pal::WindowHandle findChildById(pal::WindowHandle parent, intptr_t id);

}  // namespace uilib
