// ZTPlatformUtils: display facts (palette, depth, screen and monitor rectangles) read from the
// process's current display backend. Until a backend is set (`setDisplay`) there is no display:
// no palette, depth 0, empty rectangles.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/image/ZTGeometry.h"
#include "runtime/core/ZTResult.h"

namespace pal::desktop {
class Display;
}

class ZTPlatformUtils {
 public:
  struct DisplayFormat {
    int32_t bitsPerPixel = 0;
    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  };

  // A logical palette made from the display's: 0x00RRGGBB entries and, per entry, whether it is
  // kept from being collapsed onto an equal colour (all but the reserved halves at both ends).
  struct SystemPalette {
    std::vector<uint32_t> entries;
    std::vector<bool> noCollapse;
  };

  // Thread-safe; the capture engine reads it on its own thread.
  static void setDisplay(std::shared_ptr<pal::desktop::Display> display);
  static std::shared_ptr<pal::desktop::Display> getDisplay();

  // Up to 256 entries 0x00RRGGBB; `byteSize` at least 1,024.
  static ZTResult getSystemColorTable(uint32_t* entries, int32_t byteSize);
  // Null on a display without a palette.
  static std::shared_ptr<SystemPalette> createSystemPalette();
  static int32_t getDisplayBitsPerPixel();
  static DisplayFormat getDisplayFormat();
  static ZTRect getScreenRect(bool primaryOnly);
  static ZTResult getMonitorRects(std::vector<ZTRect>& rects, int32_t& primaryIndex);
  // Whether the desktop taking input is the one this process works on (true without a display).
  static bool inputDesktopSelected();
  // Selects the desktop taking input when it is not already the selected one.
  static void selectInputDesktop();
};
