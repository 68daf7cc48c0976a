// Painting around a window's children: the window system paints a parent over its children
// unless the parent leaves them out of its clip, so a parent that paints its whole client area
// first excludes its shown children.
#pragma once

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiWindow.h"

namespace customerui {

inline void excludeShownChildren(pal::DcHandle dc, pal::WindowHandle window) {
  pal::Rect own;
  if (!pal::getWindowRect(window, own)) return;
  for (pal::WindowHandle c = pal::getWindow(window, pal::win32::GW_CHILD_); c; c = pal::getWindow(c, pal::win32::GW_HWNDNEXT_)) {
    pal::Rect r;
    if (pal::isWindowVisible(c) && pal::getWindowRect(c, r))
      pal::excludeClipRect(dc, r.left - own.left, r.top - own.top, r.right - own.left, r.bottom - own.top);
  }
}

}  // namespace customerui
