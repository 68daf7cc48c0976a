// pal::desktop::Display: the screen as the capture engine sees it. One backend per display
// connection: the X11 backend (XShm capture, colormap palette, RandR/Xinerama monitors, XFixes
// cursor, XDamage hints) and a scripted fake for unit tests.
//
// Contract:
// - Coordinates are desktop pixels; rectangles are left, top, right, bottom with right and bottom
//   exclusive.
// - `capture` writes rows of `format().bitsPerPixel` bits, top row first, `stride` bytes apart. A
//   false answer means "not readable now, try again" (the caller retries); it never means the
//   display is gone for good.
// - `cursor` answers the current shape with a serial that changes exactly when the shape changes
//   (the stand-in of a cursor handle). Pixels are 0xAARRGGBB, premultiplied as X delivers them.
// - `takeDamage` hands over the areas reported changed since the last call; hints only: the
//   capture engine's own scan stays the reference. `reportsDamage` says whether the backend
//   reports changes at all (X11 with XDamage), so that an empty answer means "nothing drawn".
// - The X11 backend takes its lock in every call, so the capture thread and the local mouse
//   monitor may share it. The fake is not locked: one thread at a time, its setters called from
//   the test thread between the engine's calls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pal::desktop {

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct PixelFormat {
  // 8, 16, 24 or 32: the bits one pixel takes in captured rows.
  int32_t bitsPerPixel = 0;
  // Bits that carry colour (24 at 32 bits per pixel, 15 or 16 at 16).
  int32_t depth = 0;
  uint32_t redMask = 0;
  uint32_t greenMask = 0;
  uint32_t blueMask = 0;
  // Palette displays only (depth 8 and below): 0x00RRGGBB entries.
  bool hasPalette = false;
  std::array<uint32_t, 256> palette{};
  // Entries the palette holds (0 without one) and the colours the system keeps for itself, half
  // at each end of the palette. X keeps none: every colormap cell is the clients'.
  int32_t paletteSize = 0;
  int32_t reservedColors = 0;
};

struct CursorShape {
  int32_t width = 0;
  int32_t height = 0;
  int32_t hotX = 0;
  int32_t hotY = 0;
  uint64_t serial = 0;
  std::vector<uint32_t> argb;
};

class Display {
 public:
  virtual ~Display() = default;

  // The bounding rectangle of all monitors.
  virtual Rect screenRect() = 0;
  virtual PixelFormat format() = 0;
  // Monitors in enumeration order and the index of the primary one; false when none are known.
  virtual bool monitors(std::vector<Rect>& out, int32_t& primary) = 0;
  // `rect` must lie inside screenRect(); `stride` is at least a row of rect's width.
  virtual bool capture(const Rect& rect, uint8_t* pixels, int32_t stride) = 0;
  // As `capture`, choosing whether translucent (layered) windows over the desktop are read too.
  // X composes them into the screen pixels, so a backend without such a layer ignores the choice.
  virtual bool captureLayered(const Rect& rect, uint8_t* pixels, int32_t stride, bool withLayered) {
    (void)withLayered;
    return capture(rect, pixels, stride);
  }
  virtual bool cursorPosition(int32_t& x, int32_t& y) = 0;
  // False when the cursor cannot be read (no extension, no cursor).
  virtual bool cursor(CursorShape& out) = 0;
  virtual void takeDamage(std::vector<Rect>& out) = 0;
  virtual bool reportsDamage() { return false; }

  // Desktops: the screen shows either the user's desktop or one that takes input instead (on X
  // the screen saver's). False when the desktop taking input is not the one last selected;
  // `selectInputDesktop` selects the current one. A backend with one desktop answers true.
  virtual bool inputDesktopSelected() { return true; }
  virtual void selectInputDesktop() {}
};

// The X display `name` (null: $DISPLAY); null when it cannot be opened.
std::shared_ptr<Display> openX11Display(const char* name);

}  // namespace pal::desktop
