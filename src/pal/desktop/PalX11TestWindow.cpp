#include "pal/desktop/PalX11TestWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pal::desktop {
namespace {

class X11Window : public X11TestWindow {
 public:
  X11Window(::Display* d, const Rect& rect) : d_(d) {
    const int screen = DefaultScreen(d_);
    window_ = XCreateSimpleWindow(d_, RootWindow(d_, screen), rect.left, rect.top, static_cast<unsigned>(rect.width()),
                                  static_cast<unsigned>(rect.height()), 0, BlackPixel(d_, screen),
                                  WhitePixel(d_, screen));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(d_, window_, CWOverrideRedirect, &attributes);
    XSelectInput(d_, window_, KeyPressMask | ButtonPressMask | StructureNotifyMask);
    XMapRaised(d_, window_);
    XEvent event;
    do {
      XWindowEvent(d_, window_, StructureNotifyMask, &event);
    } while (event.type != MapNotify);
    gc_ = XCreateGC(d_, window_, 0, nullptr);
    XSetForeground(d_, gc_, BlackPixel(d_, screen));
    XClearWindow(d_, window_);
    focus();
  }
  ~X11Window() override {
    XFreeGC(d_, gc_);
    XDestroyWindow(d_, window_);
    XCloseDisplay(d_);
  }

  bool drawText(int32_t x, int32_t y, const std::string& text) override {
    XDrawString(d_, window_, gc_, x, y, text.data(), static_cast<int>(text.size()));
    XSync(d_, False);
    return true;
  }
  bool clear(const Rect& rect) override {
    XClearArea(d_, window_, rect.left, rect.top, static_cast<unsigned>(rect.width()),
               static_cast<unsigned>(rect.height()), False);
    XSync(d_, False);
    return true;
  }
  bool putImage(const Rect& rect, const uint32_t* pixels) override {
    const int screen = DefaultScreen(d_);
    if (DefaultDepth(d_, screen) != 24) return false;
    XImage* image = XCreateImage(d_, DefaultVisual(d_, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)),
                                 static_cast<unsigned>(rect.width()), static_cast<unsigned>(rect.height()), 32, 0);
    if (!image) return false;
    XPutImage(d_, window_, gc_, image, 0, 0, rect.left, rect.top, static_cast<unsigned>(rect.width()),
              static_cast<unsigned>(rect.height()));
    image->data = nullptr;  // the caller's pixels
    XDestroyImage(image);
    XSync(d_, False);
    return true;
  }
  bool focus() override {
    XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
    XSync(d_, False);
    return true;
  }
  std::string typedText() override {
    XSync(d_, False);
    while (XPending(d_) > 0) {
      XEvent event;
      XNextEvent(d_, &event);
      if (event.type == ButtonPress) ++buttons_;
      if (event.type != KeyPress) continue;
      char buffer[16];
      KeySym keysym = 0;
      const int n = XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
      typed_.append(buffer, static_cast<size_t>(n > 0 ? n : 0));
    }
    return typed_;
  }
  int32_t buttonPresses() override {
    typedText();
    return buttons_;
  }

 private:
  ::Display* d_;
  ::Window window_ = 0;
  GC gc_ = nullptr;
  std::string typed_;
  int32_t buttons_ = 0;
};

}  // namespace

std::unique_ptr<X11TestWindow> X11TestWindow::open(const char* display, const Rect& rect) {
  ::Display* d = XOpenDisplay(display);
  if (!d) return nullptr;
  return std::make_unique<X11Window>(d, rect);
}

}  // namespace pal::desktop
