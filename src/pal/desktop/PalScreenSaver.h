// pal::desktop::ScreenSaver: the X server's screen saver (MIT-SCREEN-SAVER) on one display
// connection: whether it has the screen, and the pointer moved as a device moves it (XTest),
// which the server counts as input and so ends a running screen saver; and how long the display
// has had no input.
#pragma once

#include <cstdint>
#include <memory>

namespace pal::desktop {

class ScreenSaver {
 public:
  virtual ~ScreenSaver() = default;

  // Whether the screen saver has the screen now; false when that cannot be read (the server
  // lacks the extension).
  virtual bool readRunning(bool& running) = 0;
  // Milliseconds since the server last had input from a device; false when that cannot be read.
  virtual bool readIdleMillis(uint64_t& ms) { return false; }
  // The centre of the default screen.
  virtual void screenCentre(int32_t& x, int32_t& y) = 0;
  // Moves the pointer to (x, y) of the default screen as input; false without XTest.
  virtual bool movePointer(int32_t x, int32_t y) = 0;
};

// The screen saver of the X display `name` (null: $DISPLAY); null when it cannot be opened.
std::unique_ptr<ScreenSaver> openX11ScreenSaver(const char* name);

}  // namespace pal::desktop
