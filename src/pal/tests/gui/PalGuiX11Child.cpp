// The other process of the X11 test: paints a scene on the X display named in argv[1] and exits
// 0 when the X window shows exactly the headless image (2: no display, 3: no pixels, 4: sizes
// differ, 5: pixels differ). With "shape" as argv[2] the window is also layered with a region,
// a colour key and a constant alpha, and the screen must show it shaped by them (6: wrong
// opacity, 7: a pixel inside the shape differs, 8: a pixel outside it shows the window). With
// "keyfirst" a window layered with a colour key before it ever paints must show without the key's
// pixels after each paint (9: a key pixel shows, 10: a painted pixel is missing, 3: no pixels).
// With "topmost" a top-most window must stay above a window shown after it (11: it does not).
// With "desktop" the root window's properties, set here as a window manager would, give the work
// area and the taskbar (14: wrong work area, 15: wrong taskbar), and a minimised window that
// flashes asks for attention until it is restored (16: the hints are wrong).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiShell.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"

namespace pal {
namespace {
int64_t sceneProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message != win32::WM_PAINT_) return defWindowProc(window, message, wParam, lParam);
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  const TriVertex v[2] = {{0, 0, 0xFF00, 0, 0, 0}, {64, 48, 0, 0, 0xFF00, 0}};
  const GradientRect g{0, 1};
  gradientFill(dc, v, {&g, 1}, win32::GRADIENT_FILL_RECT_V_);
  const GdiObject brush = createSolidBrush(rgb(250, 240, 10));
  selectObject(dc, brush);
  ellipse(dc, 4, 4, 30, 30);
  selectObject(dc, getStockObject(win32::WHITE_BRUSH_));
  deleteObject(brush);
  setBkMode(dc, win32::TRANSPARENT_);
  setTextColor(dc, rgb(255, 255, 255));
  Rect r{0, 20, 64, 48};
  drawText(dc, u"X11 &ok", -1, r, win32::DT_CENTER_ | win32::DT_SINGLELINE_);
  endPaint(window, paint);
  return 0;
}

WindowHandle paintScene() {
  WindowClassInfo info;
  info.name = u"PalGuiX11Test";
  info.procedure = &sceneProc;
  registerClass(info);
  CreateWindowArgs args;
  args.className = u"PalGuiX11Test";
  args.style = win32::WS_VISIBLE_;
  args.x = 10;
  args.y = 10;
  args.width = 64;
  args.height = 48;
  const WindowHandle w = createWindowEx(args);
  updateWindow(w);
  return w;
}

// The root is black (Xvfb -br): what the shape leaves out shows black.
int checkShape(WindowHandle w) {
  const Color key = rgb(255, 0, 255);
  const DcHandle dc = getDC(w);
  const GdiObject brush = createSolidBrush(key);
  fillRect(dc, Rect{0, 0, 8, 8}, brush);
  deleteObject(brush);
  releaseDC(w, dc);
  setWindowExStyle(w, win32::WS_EX_LAYERED_);
  setWindowRgn(w, createRectRgn(0, 0, 48, 48), false);
  setLayeredWindowAttributes(w, key, 128, win32::LWA_ALPHA_ | win32::LWA_COLORKEY_);
  if (readBackDisplayOpacity(w) != 0x80808080u) return 6;
  std::vector<uint32_t> image, screen;
  Size size;
  if (!windowPixels(w, image, size) || !readBackDisplayScreen(Rect{10, 10, 10 + size.cx, 10 + size.cy}, screen))
    return 3;
  for (int32_t y = 0; y < size.cy; ++y)
    for (int32_t x = 0; x < size.cx; ++x) {
      const size_t i = static_cast<size_t>(y * size.cx + x);
      const bool inside = x < 48 && !(x < 8 && y < 8);
      if (inside && screen[i] != (image[i] & 0x00FFFFFFu)) return 7;
      if (!inside && screen[i] != 0) return 8;
    }
  setLayeredWindowAttributes(w, key, 255, win32::LWA_COLORKEY_);
  return readBackDisplayOpacity(w) == 0xFFFFFFFFu ? 0 : 6;
}

// Paints green with a key-coloured 8 × 8 square at the corner given by the user data (0: top
// left, 1: bottom right).
constexpr Color kKey = rgb(255, 0, 255);
int64_t keyedProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message != win32::WM_PAINT_) return defWindowProc(window, message, wParam, lParam);
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  const GdiObject green = createSolidBrush(rgb(0, 200, 0)), key = createSolidBrush(kKey);
  fillRect(dc, Rect{0, 0, 32, 32}, green);
  const int32_t at = windowUserData(window) ? 24 : 0;
  fillRect(dc, Rect{at, at, at + 8, at + 8}, key);
  deleteObject(green);
  deleteObject(key);
  endPaint(window, paint);
  return 0;
}

// The screen under the window (at 100, 100) against where the key square lies.
int checkKeyedScreen(int32_t keyAt) {
  std::vector<uint32_t> screen;
  if (!readBackDisplayScreen(Rect{100, 100, 132, 132}, screen)) return 3;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const bool keyed = x >= keyAt && x < keyAt + 8 && y >= keyAt && y < keyAt + 8;
      const uint32_t shown = screen[static_cast<size_t>(y * 32 + x)];
      if (keyed == (shown == 0x0000C800u) || (keyed && shown != 0)) {
        std::fprintf(stderr, "key at %d: %d, %d shows %06x\n", keyAt, x, y, shown);
        return keyed ? 9 : 10;
      }
    }
  return 0;
}

int checkKeyBeforePaint() {
  WindowClassInfo info;
  info.name = u"PalGuiX11Keyed";
  info.procedure = &keyedProc;
  registerClass(info);
  CreateWindowArgs args;
  args.className = u"PalGuiX11Keyed";
  args.exStyle = win32::WS_EX_LAYERED_;
  args.x = 100;
  args.y = 100;
  args.width = 32;
  args.height = 32;
  const WindowHandle w = createWindowEx(args);
  if (!setLayeredWindowAttributes(w, kKey, 255, win32::LWA_COLORKEY_)) return 3;
  showWindow(w, win32::SW_SHOW_);
  updateWindow(w);
  if (const int first = checkKeyedScreen(0)) return first;
  setWindowUserData(w, 1);  // the key moves: the shape must follow the next paint
  invalidateRect(w, nullptr, false);
  updateWindow(w);
  return checkKeyedScreen(24);
}

// A 32 × 32 window at (x, y) filled by keyedProc (green, its key square left unset).
WindowHandle greenWindow(int32_t x, int32_t y, uint32_t exStyle) {
  CreateWindowArgs args;
  args.className = u"PalGuiX11Keyed";
  args.exStyle = exStyle;
  args.x = x;
  args.y = y;
  args.width = 32;
  args.height = 32;
  return createWindowEx(args);
}

int checkTopmostStaysAbove() {
  WindowClassInfo info;
  info.name = u"PalGuiX11Keyed";
  info.procedure = &keyedProc;
  registerClass(info);
  const WindowHandle tip = greenWindow(100, 100, win32::WS_EX_TOPMOST_);
  showWindow(tip, win32::SW_SHOW_);
  updateWindow(tip);
  const WindowHandle later = paintScene();  // a gradient window over the same place
  setWindowPos(later, 0, 90, 90, 0, 0, win32::SWP_NOSIZE_ | win32::SWP_NOZORDER_);
  updateWindow(later);
  std::vector<uint32_t> screen;
  // What the later window covered for a moment comes back with the server's exposure.
  for (int i = 0; i < 100; ++i) {
    if (!readBackDisplayScreen(Rect{110, 110, 112, 112}, screen)) return 3;
    if (screen[0] == 0x0000C800u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (screen[0] != 0x0000C800u) {
    std::fprintf(stderr, "the top-most window's place shows %06x\n", screen[0]);
    return 11;
  }
  return 0;
}

// A window manager's announcements on the root window, made on a connection of the test's own.
class StandInWindowManager {
 public:
  explicit StandInWindowManager(const char* name) : d_(XOpenDisplay(name)) {}
  ~StandInWindowManager() {
    if (d_) XCloseDisplay(d_);
  }
  bool open() const { return d_ != nullptr; }
  // The check window naming itself, as a running window manager keeps it.
  void start() {
    check_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    setWindow(DefaultRootWindow(d_), "_NET_SUPPORTING_WM_CHECK", check_);
    setWindow(check_, "_NET_SUPPORTING_WM_CHECK", check_);
  }
  // Ends, leaving its root properties behind.
  void end() {
    XDestroyWindow(d_, check_);
    XSync(d_, False);
  }
  void announce(const std::vector<long>& areas, long desktop) {
    XChangeProperty(d_, DefaultRootWindow(d_), atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(areas.data()), static_cast<int>(areas.size()));
    XChangeProperty(d_, DefaultRootWindow(d_), atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&desktop), 1);
    XSync(d_, False);
  }
  // Whether the X window carries the urgency hint, and _NET_WM_STATE_DEMANDS_ATTENTION.
  bool urgent(uint64_t window) {
    XWMHints* hints = XGetWMHints(d_, window);
    const bool on = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    return on;
  }
  bool demandsAttention(uint64_t window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d_, window, atom("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      found = std::count(atoms, atoms + count, atom("_NET_WM_STATE_DEMANDS_ATTENTION")) == 1;
    }
    if (data) XFree(data);
    return found;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(d_, name, False); }
  void setWindow(::Window on, const char* property, ::Window value) {
    XChangeProperty(d_, on, atom(property), XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value),
                    1);
    XSync(d_, False);
  }
  ::Display* d_;
  ::Window check_ = 0;
};

bool areaIs(const Rect& want) {
  Rect area;
  if (!getMonitorWorkArea(0, area)) return false;
  if (area == want) return true;
  std::fprintf(stderr, "work area %d,%d-%d,%d\n", area.left, area.top, area.right, area.bottom);
  return false;
}

// The screen is 320 × 240.
int checkDesktop(const char* display) {
  StandInWindowManager wm(display);
  if (!wm.open()) return 2;
  Rect taskbar;
  if (!areaIs(Rect{0, 0, 320, 240})) return 14;
  if (getTaskbarRect(taskbar)) return 15;
  // Properties without a window manager to stand behind them count for nothing.
  wm.announce({0, 0, 320, 216}, 0);
  if (!areaIs(Rect{0, 0, 320, 240})) return 14;
  wm.start();
  if (!areaIs(Rect{0, 0, 320, 216})) return 14;
  if (!getTaskbarRect(taskbar) || !(taskbar == Rect{0, 216, 320, 240})) return 15;
  // The second desktop's area, with its panel on the left; one beyond the screen is cut to it.
  wm.announce({0, 0, 320, 216, 40, 0, 400, 240}, 1);
  if (!areaIs(Rect{40, 0, 320, 240})) return 14;
  if (!getTaskbarRect(taskbar) || !(taskbar == Rect{0, 0, 40, 240})) return 15;
  wm.end();
  if (!areaIs(Rect{0, 0, 320, 240})) return 14;
  if (getTaskbarRect(taskbar)) return 15;

  const WindowHandle w = paintScene();
  const uint64_t x = displayWindowId(w);
  flashWindowOnce(w);
  if (wm.urgent(x) || wm.demandsAttention(x)) return 16;  // a window that shows is not flagged
  showWindow(w, win32::SW_MINIMIZE_);
  flashWindowOnce(w);
  if (!wm.urgent(x) || !wm.demandsAttention(x)) return 16;
  showWindow(w, win32::SW_RESTORE_);
  if (wm.urgent(x) || wm.demandsAttention(x)) return 16;
  return 0;
}

}  // namespace
}  // namespace pal

int main(int argc, char** argv) {
  using namespace pal;
  if (argc < 2) return 1;
  if (!x11test::selectX11(argv[1])) return 2;
  if (argc > 2 && std::string(argv[2]) == "keyfirst") return checkKeyBeforePaint();
  if (argc > 2 && std::string(argv[2]) == "topmost") return checkTopmostStaysAbove();
  if (argc > 2 && std::string(argv[2]) == "desktop") return checkDesktop(argv[1]);
  const WindowHandle w = paintScene();
  if (const int differ = x11test::compareShown(w)) return differ;
  return argc > 2 && std::string(argv[2]) == "shape" ? checkShape(w) : 0;
}
