// A small X client for tests of screen sharing on a private X server: a white top-level window
// that draws black text and records the text typed into it, so that a test can check capture
// against what the window shows and played-back input against what the window received.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pal/desktop/PalDisplay.h"

namespace pal::desktop {

class X11TestWindow {
 public:
  virtual ~X11TestWindow() = default;
  // Mapped, focused and drawn white before it returns; null when the display cannot be opened.
  static std::unique_ptr<X11TestWindow> open(const char* display, const Rect& rect);

  // Black text with the server's default font, baseline at (x, y) in the window; then a round
  // trip, so the pixels are on the screen when it returns.
  virtual bool drawText(int32_t x, int32_t y, const std::string& text) = 0;
  // Paints `rect` (window coordinates) white.
  virtual bool clear(const Rect& rect) = 0;
  // Puts 0x00RRGGBB pixels, rect.width() per row, into `rect` (24-bit displays); then a round trip.
  virtual bool putImage(const Rect& rect, const uint32_t* pixels) = 0;
  virtual bool focus() = 0;
  // Reads the key presses queued so far, as the X keymap translates them, and returns all text
  // typed since the window opened.
  virtual std::string typedText() = 0;
  // Pointer button presses received so far.
  virtual int32_t buttonPresses() = 0;
};

}  // namespace pal::desktop
