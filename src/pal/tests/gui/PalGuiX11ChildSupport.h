// What the X11 test's child programs share: choosing the display while its server comes up, and
// comparing what the X window shows with the window's own image.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiPaint.h"

namespace pal::x11test {

// The X11 display `name`, tried for five seconds: the server may still be starting.
inline bool selectX11(const char* name) {
  for (int i = 0; i < 100; ++i) {
    if (selectDisplay(DisplayKind::X11, name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// 0 when the X window shows exactly the window's image; 3: no pixels, 4: sizes differ, 5: pixels
// differ.
inline int compareShown(WindowHandle w) {
  std::vector<uint32_t> expected, shown;
  Size size, shownSize;
  if (!windowPixels(w, expected, size) || !readBackDisplayPixels(w, shown, shownSize)) return 3;
  if (!(size == shownSize)) return 4;
  for (size_t i = 0; i < expected.size(); ++i)
    if ((expected[i] & 0x00FFFFFFu) != shown[i]) return 5;
  return 0;
}

}  // namespace pal::x11test
