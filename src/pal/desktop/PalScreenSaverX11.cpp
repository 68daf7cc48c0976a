// Our header first: Xlib's macros would rename its members.
#include "pal/desktop/PalScreenSaver.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>

namespace pal::desktop {
namespace {

class X11ScreenSaver final : public ScreenSaver {
 public:
  explicit X11ScreenSaver(::Display* d) : d_(d) {
    int event = 0, error = 0, major = 0, minor = 0;
    saver_ = XScreenSaverQueryExtension(d_, &event, &error) == True;
    xtest_ = XTestQueryExtension(d_, &event, &error, &major, &minor) == True;
  }
  ~X11ScreenSaver() override { XCloseDisplay(d_); }
  X11ScreenSaver(const X11ScreenSaver&) = delete;
  X11ScreenSaver& operator=(const X11ScreenSaver&) = delete;

  bool readRunning(bool& running) override {
    if (!saver_) return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return false;
    const bool read = XScreenSaverQueryInfo(d_, DefaultRootWindow(d_), info) != 0;
    if (read) running = info->state == ScreenSaverOn;
    XFree(info);
    return read;
  }

  bool readIdleMillis(uint64_t& ms) override {
    if (!saver_) return false;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return false;
    const bool read = XScreenSaverQueryInfo(d_, DefaultRootWindow(d_), info) != 0;
    if (read) ms = info->idle;
    XFree(info);
    return read;
  }

  void screenCentre(int32_t& x, int32_t& y) override {
    const int screen = DefaultScreen(d_);
    x = DisplayWidth(d_, screen) / 2;
    y = DisplayHeight(d_, screen) / 2;
  }

  bool movePointer(int32_t x, int32_t y) override {
    if (!xtest_) return false;
    XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, CurrentTime);
    // Round trip: the server has taken the motion as input before the next reading.
    XSync(d_, False);
    return true;
  }

 private:
  ::Display* d_;
  bool saver_ = false;
  bool xtest_ = false;
};

}  // namespace

std::unique_ptr<ScreenSaver> openX11ScreenSaver(const char* name) {
  ::Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  return std::make_unique<X11ScreenSaver>(d);
}

}  // namespace pal::desktop
