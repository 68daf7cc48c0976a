// ZTWin32Utils: a window's opacity and bringing a window to the foreground.
#pragma once

#include <cstdint>

#include "pal/window/PalWindow.h"
#include "runtime/core/ZTResult.h"

class ZTWin32Utils {
 public:
  // 255 removes the layered style (fully opaque); anything lower makes the window layered with
  // that alpha. ePreconditionFailed for no window or an alpha above 255.
  static ZTResult setWindowTransparency(pal::WindowHandle window, uint32_t alpha);
  // Whether the window ended up in the foreground; with `minimizeAndRestore` a window that did
  // not is minimised and restored, which answers true.
  static bool forceForegroundWindow(pal::WindowHandle window, bool minimizeAndRestore);
};
