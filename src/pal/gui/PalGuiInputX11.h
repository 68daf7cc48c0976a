// The X11 display's input: a thread on a connection of its own reads the pointer, key, exposure
// and focus events of the X windows it is told of and hands them to the window system
// (mouseInput, wheelInput, keyInput, a fresh copy of the window's image, the foreground window),
// and takes the files other programs drop on them (XDND, PalGuiDropX11.h).
// Keys are read through xkbcommon with the server's keymap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pal/window/PalWindow.h"

namespace pal::gui {

class X11Input {
 public:
  virtual ~X11Input() = default;
  // Starts reading the events of `xWindow`, which shows `window`; it has reached the server. The
  // selection has reached it too when this returns.
  virtual void watch(uint64_t xWindow, WindowHandle window) = 0;
  // Before the X window goes: its events are no longer read.
  virtual void forget(uint64_t xWindow) = 0;
};

// Null when the display cannot be opened. Without the keyboard extension keys are not read.
std::unique_ptr<X11Input> startX11Input(const std::string& display);

}  // namespace pal::gui
