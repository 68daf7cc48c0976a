// The backend choice and the hooks the window system calls; headless needs none of them.
#include "pal/gui/PalGuiDisplay.h"

#include <atomic>
#include <mutex>

#include "pal/gui/PalGuiDisplayInternal.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace gui {
namespace {

std::mutex& choiceLock() {
  static std::mutex m;
  return m;
}
// Set once and kept for the process, so that readers need no lock.
std::atomic<DisplayBackend*> backend{nullptr};

WindowHandle topLevelOf(WindowHandle window) {
  for (WindowHandle up = window; up;) {
    if (!(getWindowLongPtr(up, win32::GWL_STYLE_) & win32::WS_CHILD_)) return up;
    up = getParent(up);
  }
  return 0;
}

}  // namespace

void displayPlaced(WindowHandle window) {
  DisplayBackend* b = backend.load();
  if (!b || (getWindowLongPtr(window, win32::GWL_STYLE_) & win32::WS_CHILD_)) return;
  Rect r;
  if (getWindowRect(window, r)) b->place(window, r, isWindowVisible(window));
  // The server stacks as the window system does: a top-most window stays above a later one.
  b->restack(childWindows(0));
  displayShaped(window);
}

namespace {

bool shapeOnly(DisplayBackend* b, WindowHandle window) {
  if ((getWindowLongPtr(window, win32::GWL_STYLE_) & win32::WS_CHILD_) || !b->windowId(window)) return false;
  bool shaped = false;
  uint8_t alpha = 255;
  const std::vector<Rect> rects = visibleShape(window, shaped, alpha);
  b->shape(window, shaped, rects, alpha);
  return true;
}

void presentImage(DisplayBackend* b, WindowHandle top) {
  // Taking the image and showing it are one step: a repaint of an exposure from the input
  // thread must not show an older image after a newer one.
  static std::mutex presenting;
  std::lock_guard lock(presenting);
  std::vector<uint32_t> pixels;
  Size size;
  if (top && windowPixels(top, pixels, size)) b->present(top, pixels, size);
}

}  // namespace

void displayShaped(WindowHandle window) {
  DisplayBackend* b = backend.load();
  // What a wider shape gives back shows the image again, not the X window's background.
  if (b && shapeOnly(b, window)) presentImage(b, window);
}

void displayExposed(WindowHandle window) {
  if (DisplayBackend* b = backend.load()) presentImage(b, window);
}

void displayCursor(WindowHandle window, const std::string& shape) {
  if (DisplayBackend* b = backend.load(); b && !shape.empty()) b->cursor(window, shape);
}

bool displayWorkArea(Rect& out) {
  DisplayBackend* b = backend.load();
  return b && b->workArea(out);
}

void displayAttention(WindowHandle window, bool on) {
  if (DisplayBackend* b = backend.load(); b && !(getWindowLongPtr(window, win32::GWL_STYLE_) & win32::WS_CHILD_))
    b->attention(window, on);
}

void displayDestroyed(WindowHandle window) {
  if (DisplayBackend* b = backend.load()) b->destroyed(window);
}

void displayPainted(WindowHandle window) {
  DisplayBackend* b = backend.load();
  if (!b) return;
  const WindowHandle top = topLevelOf(window);
  // A colour key shapes the window by what was painted; the shape goes first, so that the
  // parts it gives back get the new pixels.
  uint32_t key = 0, flags = 0;
  uint8_t alpha = 0;
  if (top && getLayeredWindowAttributes(top, key, alpha, flags) && (flags & win32::LWA_COLORKEY_)) shapeOnly(b, top);
  presentImage(b, top);
}

}  // namespace gui

bool selectDisplay(DisplayKind kind, const std::string& display) {
  std::lock_guard lock(gui::choiceLock());
  if (kind == DisplayKind::Headless) return gui::backend.load() == nullptr;
  if (gui::backend.load()) return true;
  auto opened = gui::openX11Backend(display);
  if (!opened) return false;
  gui::backend.store(opened.release());  // lives for the process
  return true;
}

DisplayKind currentDisplay() { return gui::backend.load() ? DisplayKind::X11 : DisplayKind::Headless; }

Size displayScreenSize() {
  gui::DisplayBackend* b = gui::backend.load();
  return b ? b->screenSize() : Size{1024, 768};
}

uint64_t displayWindowId(WindowHandle window) {
  gui::DisplayBackend* b = gui::backend.load();
  return b ? b->windowId(window) : 0;
}

bool readBackDisplayPixels(WindowHandle window, std::vector<uint32_t>& pixels, Size& size) {
  gui::DisplayBackend* b = gui::backend.load();
  return b && b->readBack(window, pixels, size);
}

bool readBackDisplayScreen(const Rect& area, std::vector<uint32_t>& pixels) {
  gui::DisplayBackend* b = gui::backend.load();
  return b && b->readBackScreen(area, pixels);
}

uint32_t readBackDisplayOpacity(WindowHandle window) {
  gui::DisplayBackend* b = gui::backend.load();
  return b ? b->readBackOpacity(window) : 0;
}

}  // namespace pal
