// The X11 backend: one override-redirect X window per top-level window (no window manager may
// move it), filled from the window's image with XPutImage after each paint.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "pal/gui/PalGuiDisplayInternal.h"

namespace pal::gui {
namespace {

class X11Backend final : public DisplayBackend {
 public:
  explicit X11Backend(Display* display) : display_(display), screen_(DefaultScreen(display)) {}
  ~X11Backend() override { XCloseDisplay(display_); }

  Size screenSize() override {
    std::lock_guard lock(lock_);
    return Size{DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
  }

  void place(WindowHandle window, const Rect& screen, bool visible) override {
    std::lock_guard lock(lock_);
    const unsigned w = static_cast<unsigned>(std::max(1, screen.width()));
    const unsigned h = static_cast<unsigned>(std::max(1, screen.height()));
    auto it = windows_.find(window);
    if (it == windows_.end()) {
      XSetWindowAttributes attributes{};
      attributes.override_redirect = True;
      attributes.background_pixel = BlackPixel(display_, screen_);
      const ::Window x = XCreateWindow(display_, RootWindow(display_, screen_), screen.left, screen.top, w, h, 0,
                                       CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &attributes);
      it = windows_.emplace(window, x).first;
    } else {
      XMoveResizeWindow(display_, it->second, screen.left, screen.top, w, h);
    }
    if (visible)
      XMapRaised(display_, it->second);
    else
      XUnmapWindow(display_, it->second);
    XSync(display_, False);
  }

  void destroyed(WindowHandle window) override {
    std::lock_guard lock(lock_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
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

 private:
  std::mutex lock_;
  Display* display_;
  int screen_;
  std::map<WindowHandle, ::Window> windows_;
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
  return std::make_unique<X11Backend>(display);
}

}  // namespace pal::gui
