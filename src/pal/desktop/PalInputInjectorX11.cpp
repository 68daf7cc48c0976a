// Our headers first: Xlib's macros would rename their members.
#include "pal/desktop/PalInputInjector.h"
#include "pal/desktop/PalKeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <mutex>
#include <vector>

namespace pal::desktop {
namespace {

class X11InputInjector : public InputInjector {
 public:
  explicit X11InputInjector(::Display* d) : d_(d) { findSpareKeycode(); }
  ~X11InputInjector() override {
    if (spare_ != 0) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(d_, spare_, 1, &none, 1);
    }
    XCloseDisplay(d_);
  }

  bool keyDown(uint32_t vk) override {
    std::lock_guard<std::mutex> hold(lock_);
    char keys[32] = {};
    XQueryKeymap(d_, keys);
    if (vk >= 16 && vk <= 18) {
      const uint32_t left = 160 + 2 * (vk - 16);
      return pressed(keys, left) || pressed(keys, left + 1);
    }
    return pressed(keys, vk);
  }
  bool lockOn(uint32_t vk) override {
    std::lock_guard<std::mutex> hold(lock_);
    unsigned int state = 0;
    if (XkbGetIndicatorState(d_, XkbUseCoreKbd, &state) != Success) return false;
    // Indicators 0, 1 and 2 are Caps, Num and Scroll Lock in the standard keymaps.
    const int bit = vk == 20 ? 0 : vk == 144 ? 1 : vk == 145 ? 2 : -1;
    return bit >= 0 && (state >> bit) & 1;
  }
  void sendKey(uint32_t vk, bool up, bool) override {
    std::lock_guard<std::mutex> hold(lock_);
    const KeyCode code = keycodeOf(vk);
    if (code != 0) XTestFakeKeyEvent(d_, code, up ? False : True, CurrentTime);
    XFlush(d_);
  }
  void sendCharacter(char16_t character) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (spare_ == 0) return;
    KeySym sym = character < 0x100 ? character : 0x01000000 | character;
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(d_, spare_, 2, both, 1);
    XSync(d_, False);
    XTestFakeKeyEvent(d_, spare_, True, CurrentTime);
    XTestFakeKeyEvent(d_, spare_, False, CurrentTime);
    XSync(d_, False);
  }
  void moveTo(int32_t x, int32_t y) override {
    std::lock_guard<std::mutex> hold(lock_);
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XFlush(d_);
  }
  void sendButton(int32_t button, bool down) override {
    std::lock_guard<std::mutex> hold(lock_);
    XTestFakeButtonEvent(d_, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    XFlush(d_);
  }
  void sendWheel(int32_t delta) override {
    std::lock_guard<std::mutex> hold(lock_);
    const unsigned button = delta > 0 ? 4 : 5;
    for (int32_t n = (delta > 0 ? delta : -delta) / 120; n > 0; --n) {
      XTestFakeButtonEvent(d_, button, True, CurrentTime);
      XTestFakeButtonEvent(d_, button, False, CurrentTime);
    }
    XFlush(d_);
  }
  bool buttonsSwapped() override {
    std::lock_guard<std::mutex> hold(lock_);
    unsigned char map[3] = {1, 2, 3};
    return XGetPointerMapping(d_, map, 3) >= 3 && map[0] == 3 && map[2] == 1;
  }
  void setButtonsSwapped(bool swapped) override {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<unsigned char> map(32);
    const int n = XGetPointerMapping(d_, map.data(), static_cast<int>(map.size()));
    if (n < 3) return;
    map[0] = swapped ? 3 : 1;
    map[2] = swapped ? 1 : 3;
    // The server answers busy while a button is down; the mapping then stays.
    XSetPointerMapping(d_, map.data(), n);
    XSync(d_, False);
  }
  bool cursorPosition(int32_t& x, int32_t& y) override {
    std::lock_guard<std::mutex> hold(lock_);
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    x = rx;
    y = ry;
    return true;
  }
  Rect screenRect() override {
    std::lock_guard<std::mutex> hold(lock_);
    const int s = DefaultScreen(d_);
    return {0, 0, DisplayWidth(d_, s), DisplayHeight(d_, s)};
  }
  void flush() override {
    std::lock_guard<std::mutex> hold(lock_);
    XSync(d_, False);
  }

 private:
  KeyCode keycodeOf(uint32_t vk) {
    KeyCode code = 0;
    if (const uint32_t sym = keysymOfVirtualKey(vk)) code = XKeysymToKeycode(d_, sym);
    // A keymap without the right-hand key: its left twin.
    if (code == 0 && vk >= 161 && vk <= 165 && (vk & 1)) return keycodeOf(vk - 1);
    return code;
  }
  bool pressed(const char* keys, uint32_t vk) {
    const KeyCode code = keycodeOf(vk);
    return code != 0 && (keys[code / 8] >> (code % 8)) & 1;
  }
  // The highest key code without symbols, borrowed for characters no key gives.
  void findSpareKeycode() {
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(d_, &low, &high);
    KeySym* map = XGetKeyboardMapping(d_, static_cast<KeyCode>(low), high - low + 1, &per);
    if (!map) return;
    for (int code = high; code >= low && spare_ == 0; --code) {
      bool empty = true;
      for (int i = 0; i < per; ++i) empty = empty && map[(code - low) * per + i] == NoSymbol;
      if (empty) spare_ = static_cast<KeyCode>(code);
    }
    XFree(map);
  }

  ::Display* d_;
  std::mutex lock_;
  KeyCode spare_ = 0;
};

}  // namespace

std::unique_ptr<InputInjector> openX11InputInjector(const char* name) {
  ::Display* d = XOpenDisplay(name);
  if (!d) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    XCloseDisplay(d);
    return nullptr;
  }
  return std::make_unique<X11InputInjector>(d);
}

}  // namespace pal::desktop
