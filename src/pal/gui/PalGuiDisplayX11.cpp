// The X11 backend: one override-redirect X window per top-level window (no window manager may
// move it), filled from the window's image with XPutImage after each paint. A window's region
// and colour key shape its X window (the shape extension); its constant alpha is handed to the
// compositing manager as _NET_WM_WINDOW_OPACITY. The user's input on those X windows is read on
// a connection of its own (PalGuiInputX11.cpp). The cursor's shape is the process's, as on
// Windows: every X window of the process shows it.
//
// What a window manager announces (its work area) is read from the root window, and only while
// the window manager that announced it runs. A window that asks for the user's attention gets
// the urgency hint and _NET_WM_STATE_DEMANDS_ATTENTION; no window manager keeps the state of
// override-redirect windows, so the backend writes both properties itself.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "pal/gui/PalGuiDisplayInternal.h"
#include "pal/gui/PalGuiInputX11.h"
#include "pal/gui/PalGuiX11Properties.h"

namespace pal::gui {
namespace {

// The core cursor font's glyph for a shape, when the cursor theme has none.
unsigned int fontGlyphOf(const std::string& shape) {
  static const std::map<std::string, unsigned int> glyphs = {
      {"left_ptr", XC_left_ptr},   {"xterm", XC_xterm},
      {"watch", XC_watch},         {"crosshair", XC_crosshair},
      {"bottom_right_corner", XC_bottom_right_corner}, {"bottom_left_corner", XC_bottom_left_corner},
      {"sb_h_double_arrow", XC_sb_h_double_arrow},     {"sb_v_double_arrow", XC_sb_v_double_arrow},
      {"fleur", XC_fleur},         {"crossed_circle", XC_X_cursor},
      {"hand2", XC_hand2},         {"left_ptr_watch", XC_watch},
  };
  const auto it = glyphs.find(shape);
  return it == glyphs.end() ? XC_left_ptr : it->second;
}

class X11Backend final : public DisplayBackend {
 public:
  X11Backend(Display* display, std::unique_ptr<X11Input> input)
      : display_(display),
        input_(std::move(input)),
        screen_(DefaultScreen(display)),
        opacity_(XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False)),
        wmCheck_(XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False)),
        workArea_(XInternAtom(display, "_NET_WORKAREA", False)),
        desktop_(XInternAtom(display, "_NET_CURRENT_DESKTOP", False)),
        state_(XInternAtom(display, "_NET_WM_STATE", False)),
        demandsAttention_(XInternAtom(display, "_NET_WM_STATE_DEMANDS_ATTENTION", False)) {
    int event = 0, error = 0;
    hasShape_ = XShapeQueryExtension(display, &event, &error) != 0;
  }
  ~X11Backend() override {
    input_.reset();  // reads no more events of windows about to go
    XCloseDisplay(display_);
  }

  Size screenSize() override {
    std::lock_guard lock(lock_);
    return Size{DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
  }

  void place(WindowHandle window, const Rect& screen, bool visible) override {
    const unsigned w = static_cast<unsigned>(std::max(1, screen.width()));
    const unsigned h = static_cast<unsigned>(std::max(1, screen.height()));
    ::Window x = 0;
    bool created = false;
    {
      std::lock_guard lock(lock_);
      auto it = windows_.find(window);
      created = it == windows_.end();
      if (created) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(display_, screen_);
        x = XCreateWindow(display_, RootWindow(display_, screen_), screen.left, screen.top, w, h, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        windows_.emplace(window, x);
        if (current_) XDefineCursor(display_, x, current_);
        XSync(display_, False);
      } else {
        x = it->second;
      }
    }
    // Its events are read before it first shows, so that the first exposure shows its image.
    if (created && input_) input_->watch(x, window);
    std::lock_guard lock(lock_);
    if (!windows_.count(window)) return;  // destroyed meanwhile
    if (!created) XMoveResizeWindow(display_, x, screen.left, screen.top, w, h);
    if (visible)
      XMapRaised(display_, x);
    else
      XUnmapWindow(display_, x);
    XSync(display_, False);
  }

  void destroyed(WindowHandle window) override {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    if (input_) input_->forget(it->second);
    XDestroyWindow(display_, it->second);
    XSync(display_, False);
    windows_.erase(it);
  }

  void present(WindowHandle window, const std::vector<uint32_t>& pixels, Size size) override {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end() || size.cx <= 0 || size.cy <= 0) return;
    // A 24-bit TrueColor visual with 32-bit pixels takes 0x00RRGGBB as the image bytes hold them.
    std::vector<uint32_t> copy(pixels);
    XImage* image = XCreateImage(display_, DefaultVisual(display_, screen_), DefaultDepth(display_, screen_), ZPixmap,
                                 0, reinterpret_cast<char*>(copy.data()), static_cast<unsigned>(size.cx),
                                 static_cast<unsigned>(size.cy), 32, size.cx * 4);
    if (!image) return;
    XPutImage(display_, it->second, DefaultGC(display_, screen_), image, 0, 0, 0, 0, static_cast<unsigned>(size.cx),
              static_cast<unsigned>(size.cy));
    image->data = nullptr;  // the vector owns the bytes
    XDestroyImage(image);
    XSync(display_, False);
  }

  uint64_t windowId(WindowHandle window) override {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second;
  }

  bool readBack(WindowHandle window, std::vector<uint32_t>& pixels, Size& size) override {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, it->second, &attributes)) return false;
    XImage* image = XGetImage(display_, it->second, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    size = Size{attributes.width, attributes.height};
    pixels.resize(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
    for (int y = 0; y < size.cy; ++y)
      for (int x = 0; x < size.cx; ++x)
        pixels[static_cast<size_t>(y) * static_cast<size_t>(size.cx) + static_cast<size_t>(x)] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFFu;
    XDestroyImage(image);
    return true;
  }

  void shape(WindowHandle window, bool shaped, const std::vector<Rect>& rects, uint8_t alpha) override {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    if (hasShape_ && shaped) {
      std::vector<XRectangle> xr;
      for (const Rect& r : rects)
        xr.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                static_cast<unsigned short>(r.width()), static_cast<unsigned short>(r.height())});
      XShapeCombineRectangles(display_, it->second, ShapeBounding, 0, 0, xr.data(), static_cast<int>(xr.size()),
                              ShapeSet, YXBanded);
    } else if (hasShape_) {
      XShapeCombineMask(display_, it->second, ShapeBounding, 0, 0, None, ShapeSet);
    }
    if (alpha == 255) {
      XDeleteProperty(display_, it->second, opacity_);
    } else {
      const unsigned long value = static_cast<unsigned long>(alpha) * 0x01010101ul;
      XChangeProperty(display_, it->second, opacity_, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XSync(display_, False);
  }

  bool readBackScreen(const Rect& area, std::vector<uint32_t>& pixels) override {
    std::lock_guard lock(lock_);
    if (area.empty()) return false;
    XImage* image = XGetImage(display_, RootWindow(display_, screen_), area.left, area.top,
                              static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), AllPlanes,
                              ZPixmap);
    if (!image) return false;
    pixels.resize(static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()));
    for (int y = 0; y < area.height(); ++y)
      for (int x = 0; x < area.width(); ++x)
        pixels[static_cast<size_t>(y) * static_cast<size_t>(area.width()) + static_cast<size_t>(x)] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0x00FFFFFFu;
    XDestroyImage(image);
    return true;
  }

  uint32_t readBackOpacity(WindowHandle window) override {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    uint32_t value = 0xFFFFFFFFu;
    if (XGetWindowProperty(display_, it->second, opacity_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
      value = static_cast<uint32_t>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return value;
  }

  void restack(const std::vector<WindowHandle>& topFirst) override {
    std::lock_guard lock(lock_);
    std::vector<::Window> order;
    for (WindowHandle w : topFirst)
      if (auto it = windows_.find(w); it != windows_.end()) order.push_back(it->second);
    if (order.size() < 2) return;
    XRestackWindows(display_, order.data(), static_cast<int>(order.size()));
    XSync(display_, False);
  }

  void cursor(WindowHandle, const std::string& shape) override {
    std::lock_guard lock(lock_);
    auto it = cursors_.find(shape);
    if (it == cursors_.end()) {
      Cursor made = XcursorLibraryLoadCursor(display_, shape.c_str());
      if (!made) made = XCreateFontCursor(display_, fontGlyphOf(shape));
      it = cursors_.emplace(shape, made).first;
    }
    current_ = it->second;
    for (const auto& [handle, x] : windows_) XDefineCursor(display_, x, current_);
    XFlush(display_);
  }

  bool workArea(Rect& out) override {
    std::lock_guard lock(lock_);
    const ::Window root = RootWindow(display_, screen_);
    // A window manager names a window of its own that names itself; one that ended leaves its
    // properties on the root behind.
    const std::vector<uint32_t> check = x11PropertyItems(display_, root, wmCheck_, XA_WINDOW, 1);
    if (check.size() != 1 || x11PropertyItems(display_, check[0], wmCheck_, XA_WINDOW, 1) != check) return false;
    const std::vector<uint32_t> desktop = x11PropertyItems(display_, root, desktop_, XA_CARDINAL, 1);
    const uint32_t index = desktop.empty() || desktop[0] >= kMostDesktops ? 0 : desktop[0];
    const std::vector<uint32_t> areas = x11PropertyItems(display_, root, workArea_, XA_CARDINAL, 4 * (index + 1));
    const size_t at = areas.size() >= 4 * (index + 1) ? 4 * index : 0;
    if (areas.size() < at + 4) return false;
    // Inside the screen.
    const auto within = [](int64_t v, int32_t high) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, high)); };
    const int32_t width = DisplayWidth(display_, screen_), height = DisplayHeight(display_, screen_);
    const int64_t left = areas[at], top = areas[at + 1];
    const Rect area{within(left, width), within(top, height), within(left + areas[at + 2], width),
                    within(top + areas[at + 3], height)};
    if (area.empty()) return false;
    out = area;
    return true;
  }

  void attention(WindowHandle window, bool on) override {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    const ::Window x = it->second;
    XWMHints* hints = XGetWMHints(display_, x);
    XWMHints fresh{};
    XWMHints* h = hints ? hints : &fresh;
    h->flags = on ? (h->flags | XUrgencyHint) : (h->flags & ~XUrgencyHint);
    XSetWMHints(display_, x, h);
    if (hints) XFree(hints);
    std::vector<long> states;
    for (uint32_t state : x11PropertyItems(display_, x, state_, XA_ATOM, 64))
      if (state != demandsAttention_) states.push_back(static_cast<long>(state));
    if (on) states.push_back(static_cast<long>(demandsAttention_));
    if (states.empty())
      XDeleteProperty(display_, x, state_);
    else
      XChangeProperty(display_, x, state_, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    XSync(display_, False);
  }

 private:
  static constexpr uint32_t kMostDesktops = 64;

  std::mutex lock_;
  Display* display_;
  std::unique_ptr<X11Input> input_;  // null: the windows show but take no input
  int screen_;
  Atom opacity_;
  Atom wmCheck_, workArea_, desktop_, state_, demandsAttention_;
  bool hasShape_ = false;
  std::map<WindowHandle, ::Window> windows_;
  std::map<std::string, Cursor> cursors_;  // made once, kept for the connection
  Cursor current_ = None;
};

}  // namespace

std::unique_ptr<DisplayBackend> openX11Backend(const std::string& name) {
  XInitThreads();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) return nullptr;
  if (DefaultDepth(display, DefaultScreen(display)) != 24) {  // the image format above needs 24 bits
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<X11Backend>(display, startX11Input(name));
}

}  // namespace pal::gui
