// Test helpers of the X11 desktop backend: draw known pixels, set a known cursor and move the
// pointer on a (private) X display, so that tests can check real capture against what they drew.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/desktop/PalDisplay.h"

namespace pal::desktop {

class X11TestPainter {
 public:
  virtual ~X11TestPainter() = default;
  // Null when the display cannot be opened.
  static std::unique_ptr<X11TestPainter> open(const char* name);

  // XFillRectangle on the root window with the raw pixel value, then a round trip.
  virtual bool fillRect(const Rect& rect, uint32_t pixel) = 0;
  // Allocates 0x00RRGGBB in the default colormap; its pixel value, or -1.
  virtual int32_t allocColor(uint32_t rgb) = 0;
  // A 16 x 16 bitmap cursor with its hot spot at (7, 7) on the root window.
  virtual bool defineTestCursor() = 0;
  virtual bool movePointer(int32_t x, int32_t y) = 0;
  // Starts or stops the screen saver (XForceScreenSaver).
  virtual bool setScreenSaver(bool on) = 0;
};

}  // namespace pal::desktop
