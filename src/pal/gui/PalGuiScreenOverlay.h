// pal::ScreenOverlay: drawing straight onto the screen over every window, and the small windows
// and grabs that drawing tools need there. The X11 backend draws through a root GC with
// IncludeInferiors (so lines land on top of all windows and vanish when those windows repaint),
// makes override-redirect tool windows whose input region is empty (the pointer always passes
// through them), grabs the pointer while a tool is in use and can grab Escape: X cannot keep any
// other single key from the desktop.
//
// Colours are 0x00RRGGBB; on a screen with a palette each becomes the nearest colour the
// palette can give. Events of the grabs are read on the overlay's own thread and handed to
// the sink given at opening, one at a time; the sink may call back into the overlay.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalMessageQueue.h"

namespace pal {

enum class OverlayRop : uint8_t { Copy, And, Or };

// width × height pixels, 0x00RRGGBB, top row first.
struct OverlayImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

struct OverlayEvent {
  enum Kind : uint8_t { Move, LeftDown, LeftUp, RightDown, EscapeDown, EscapeUp };
  Kind kind = Move;
  int32_t x = 0;
  int32_t y = 0;
  bool shift = false;
};

class ScreenOverlay {
 public:
  using ToolWindow = uint64_t;

  virtual ~ScreenOverlay() = default;

  virtual Rect screenRect() = 0;
  virtual int32_t bitsPerPixel() = 0;
  // A line of `width` pixels with round ends, combined with the screen by `rop`.
  virtual bool drawLine(Point from, Point to, int32_t width, uint32_t rgb, OverlayRop rop) = 0;
  // Copies `image` onto the screen with its top-left corner at each point in turn; its black
  // pixels leave the screen as it is. A brush for screens whose pixels are palette indices,
  // where masking and or-ing colours mean nothing.
  virtual bool stampImage(const OverlayImage& image, const std::vector<Point>& at) = 0;
  // Every window, and the desktop behind them, paints itself again: what was drawn goes.
  virtual void repaintScreen() = 0;

  // A hidden tool window on `rect` that never takes input; 0 when it cannot be made.
  virtual ToolWindow createToolWindow(const Rect& rect) = 0;
  virtual void destroyToolWindow(ToolWindow window) = 0;
  // Its visible shape: the polygon (window coordinates) filled by the winding rule.
  virtual void shapeToolWindow(ToolWindow window, const std::vector<Point>& polygon) = 0;
  // Its pixels, width × height of the window, top row first; shown again after each exposure.
  virtual void paintToolWindow(ToolWindow window, const std::vector<uint32_t>& pixels) = 0;
  // Shown windows are raised above all others.
  virtual void showToolWindow(ToolWindow window, bool visible) = 0;
  virtual void moveToolWindow(ToolWindow window, int32_t x, int32_t y) = 0;
  virtual bool toolWindowVisible(ToolWindow window) = 0;
  virtual Rect toolWindowRect(ToolWindow window) = 0;
  // The X window behind a tool window, for tests; 0 when there is none.
  virtual uint64_t nativeWindow(ToolWindow window) = 0;

  // While grabbed, every pointer move and button goes to the sink and to no window; `cursor` is a
  // cursor theme name shown meanwhile. False when another client holds the pointer.
  virtual bool grabPointer(bool on, const std::string& cursor) = 0;
  virtual bool grabEscape(bool on) = 0;
};

// The X display `display` (empty: $DISPLAY); null when it cannot be opened or has no shape
// extension. `sink` receives the grabs' events until the overlay is destroyed.
std::shared_ptr<ScreenOverlay> openX11ScreenOverlay(const std::string& display,
                                                    std::function<void(const OverlayEvent&)> sink);

}  // namespace pal
