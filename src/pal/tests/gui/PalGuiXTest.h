// A user at an X display, for the toolkit's X11 tests: pointer moves, clicks, typed text and the
// keyboard focus, made by the server as real input through XTest.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <string>

namespace pal::x11test {

class XTestUser {
 public:
  explicit XTestUser(const char* display) : d_(XOpenDisplay(display)) {
    int event = 0, error = 0, major = 0, minor = 0;
    usable_ = d_ && XTestQueryExtension(d_, &event, &error, &major, &minor);
  }
  ~XTestUser() {
    if (d_) XCloseDisplay(d_);
  }
  XTestUser(const XTestUser&) = delete;
  XTestUser& operator=(const XTestUser&) = delete;

  bool usable() const { return usable_; }
  void focus(uint64_t xWindow) {
    XSetInputFocus(d_, static_cast<::Window>(xWindow), RevertToPointerRoot, CurrentTime);
    XSync(d_, False);
  }
  void click(int x, int y, unsigned int button = 1) {
    XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, 0);
    XTestFakeButtonEvent(d_, button, True, 0);
    XTestFakeButtonEvent(d_, button, False, 0);
    XSync(d_, False);
  }
  void rightClick(int x, int y) { click(x, y, 3); }
  void move(int x, int y) {
    XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, 0);
    XSync(d_, False);
  }
  // The cursor the server shows now (XFixes): its serial and its name (empty without one); false
  // when the server has no XFixes.
  bool shownCursor(unsigned long& serial, std::string& name) {
    int event = 0, error = 0;
    if (!XFixesQueryExtension(d_, &event, &error)) return false;
    XFixesCursorImage* image = XFixesGetCursorImage(d_);
    if (!image) return false;
    serial = image->cursor_serial;
    name = image->name ? image->name : "";
    XFree(image);
    return true;
  }
  // Lower-case letters and digits, one key each.
  void type(const std::string& text) {
    for (char c : text) {
      const KeyCode key = XKeysymToKeycode(d_, static_cast<KeySym>(c));
      XTestFakeKeyEvent(d_, key, True, 0);
      XTestFakeKeyEvent(d_, key, False, 0);
    }
    XSync(d_, False);
  }

 private:
  Display* d_;
  bool usable_ = false;
};

}  // namespace pal::x11test
