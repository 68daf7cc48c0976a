// The seam between the window system and a display backend. The window system tells the backend
// of top-level windows only; calls come without any window-system or object lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiTypes.h"
#include "pal/window/PalWindow.h"

namespace pal::gui {

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual Size screenSize() = 0;
  // Where the window is and whether it shows; first call for a window creates its X window.
  virtual void place(WindowHandle window, const Rect& screen, bool visible) = 0;
  virtual void destroyed(WindowHandle window) = 0;
  // The window's whole image, top-down 0xAARRGGBB.
  virtual void present(WindowHandle window, const std::vector<uint32_t>& pixels, Size size) = 0;
  virtual uint64_t windowId(WindowHandle window) = 0;
  virtual bool readBack(WindowHandle window, std::vector<uint32_t>& pixels, Size& size) = 0;
  // The window's visible shape in window coordinates (not shaped: the whole window) and its
  // constant alpha.
  virtual void shape(WindowHandle window, bool shaped, const std::vector<Rect>& rects, uint8_t alpha) = 0;
  // What the server shows on the screen there, 0x00RRGGBB top-down, and the opacity it was given
  // (0xFFFFFFFF: opaque).
  virtual bool readBackScreen(const Rect& area, std::vector<uint32_t>& pixels) = 0;
  virtual uint32_t readBackOpacity(WindowHandle window) = 0;
  // The top-level windows in their stacking order, top first (those of no X window are skipped).
  virtual void restack(const std::vector<WindowHandle>& topFirst) = 0;
  // The cursor's shape over a top-level window (0: every one), by its Xcursor name.
  virtual void cursor(WindowHandle window, const std::string& shape) = 0;
  // The work area a running window manager announces for the current desktop, inside the
  // screen; false without a window manager or without a sound work area.
  virtual bool workArea(Rect& out) = 0;
  // The window asks for the user's attention (`on`), or asks no more.
  virtual void attention(WindowHandle window, bool on) = 0;
};

// The X11 backend (PalGuiDisplayX11.cpp); null when the display cannot be opened.
std::unique_ptr<DisplayBackend> openX11Backend(const std::string& display);

// Hooks of the window system: a top-level window moved, was shown or hidden, or was destroyed;
// its image changed (after endPaint or releaseDC).
void displayPlaced(WindowHandle window);
void displayDestroyed(WindowHandle window);
void displayPainted(WindowHandle window);
// Its region or layered attributes changed.
void displayShaped(WindowHandle window);
// The cursor's shape changed while the pointer is over a top-level window (0: over none).
void displayCursor(WindowHandle window, const std::string& shape);
// The server lost what a top-level window showed: its image is shown again as it is now.
void displayExposed(WindowHandle window);
// The window manager's work area (false headless, or without one); a top-level window asks for
// the user's attention or no more (nothing headless).
bool displayWorkArea(Rect& out);
void displayAttention(WindowHandle window, bool on);

// The screen's context (getDC(0)): a snapshot of the windows as shown (PalGuiScreen.cpp).
DcHandle screenDc();
bool releaseScreenDc(DcHandle dc);
// The window's region, less its colour-key pixels when it is layered with one; `shaped` false
// for neither (the whole window). `alpha`: its constant alpha, 255 when it has none.
std::vector<Rect> visibleShape(WindowHandle window, bool& shaped, uint8_t& alpha);

}  // namespace pal::gui
