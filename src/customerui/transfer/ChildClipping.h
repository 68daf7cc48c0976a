// Painting around a window's children: the window system paints a parent over its children
// unless the parent leaves them out of its clip, so a parent that paints its whole client area
// first excludes its shown children.
#pragma once

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiWindow.h"

namespace customerui {

// A child with a region (the caption bar's rounded top corners) is left out only where its region
// lies, so the frame's corners beside it are painted.
inline void excludeShownChildren(pal::DcHandle dc, pal::WindowHandle window) {
  namespace w = pal::win32;
  pal::Rect own, client;
  if (!pal::getWindowRect(window, own) || !pal::getClientRect(window, client)) return;
  const pal::RegionHandle clip = pal::createRectRgn(client.left, client.top, client.right, client.bottom);
  const pal::RegionHandle shape = pal::createRectRgn(0, 0, 0, 0);
  for (pal::WindowHandle c = pal::getWindow(window, w::GW_CHILD_); c; c = pal::getWindow(c, w::GW_HWNDNEXT_)) {
    pal::Rect r;
    if (!pal::isWindowVisible(c) || !pal::getWindowRect(c, r)) continue;
    const int32_t x = r.left - own.left, y = r.top - own.top;
    const pal::RegionHandle covered = pal::createRectRgn(x, y, x + r.width(), y + r.height());
    if (pal::getWindowRgn(c, shape)) {
      pal::offsetRgn(shape, x, y);
      pal::combineRgn(covered, covered, shape, w::RGN_AND_);
    }
    pal::combineRgn(clip, clip, covered, w::RGN_DIFF_);
    pal::deleteObject(covered);
  }
  pal::selectClipRgn(dc, clip);
  pal::deleteObject(shape);
  pal::deleteObject(clip);
}

}  // namespace customerui
