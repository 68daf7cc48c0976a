// The X11 event reader. Its connection is its own, so that the drawing connection's round trips
// never take its events off the wire unseen: the thread sleeps in poll on the connection and on
// an eventfd (new windows, stopping) and drains what arrived.
#include "pal/gui/PalGuiInputX11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "pal/desktop/PalKeyboardLayout.h"
#include "pal/gui/PalGuiDisplayInternal.h"
#include "pal/gui/PalGuiDropX11.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"

namespace pal::gui {
namespace {

constexpr long kEventMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask |
                            ExposureMask | FocusChangeMask;

uint64_t vkOfKeysym(xkb_keysym_t s) { return pal::desktop::virtualKeyOfKeysym(s); }

// The PC scan code of an evdev key (X keycode less 8) and whether it is an extended (E0) one.
uint32_t scanCodeOf(uint32_t evdev, bool& extended) {
  struct Extended {
    uint8_t evdev, scan;
  };
  static constexpr Extended kExtended[] = {{96, 0x1C},  {97, 0x1D},  {98, 0x35},  {99, 0x37},  {100, 0x38},
                                           {102, 0x47}, {103, 0x48}, {104, 0x49}, {105, 0x4B}, {106, 0x4D},
                                           {107, 0x4F}, {108, 0x50}, {109, 0x51}, {110, 0x52}, {111, 0x53},
                                           {125, 0x5B}, {126, 0x5C}, {127, 0x5D}};
  extended = false;
  if (evdev <= 88) return evdev;  // the first keys' evdev codes are their scan codes
  for (const Extended& e : kExtended)
    if (e.evdev == evdev) {
      extended = true;
      return e.scan;
    }
  return 0;
}

// The server's keymap of the core keyboard; the modifiers come with each event.
class Keyboard {
 public:
  ~Keyboard() { reset(); }

  bool load(Display* display) {
    xcb_connection_t* c = XGetXCBConnection(display);
    if (!context_) context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context_ || !xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                                  XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                                  nullptr))
      return false;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    xkb_keymap* keymap =
        device < 0 ? nullptr : xkb_x11_keymap_new_from_device(context_, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_x11_state_new_from_device(keymap, c, device) : nullptr;
    if (!state) {
      if (keymap) xkb_keymap_unref(keymap);
      return false;
    }
    reset();
    keymap_ = keymap;
    state_ = state;
    return true;
  }

  // The key's virtual-key code and the character it types (0: none) under the core state bits.
  void key(uint32_t keycode, unsigned coreState, uint64_t& vk, uint32_t& text) {
    vk = 0;
    text = 0;
    if (!state_) return;
    // Core state: the eight real modifiers (xkbcommon's first eight) and the group in bits 13-14.
    xkb_state_update_mask(state_, coreState & 0xFF, 0, 0, 0, 0, (coreState >> 13) & 3);
    const xkb_keysym_t effective = xkb_state_key_get_one_sym(state_, keycode);
    // A key's code is that of what it types unshifted ('1' for '!'), except on the keypad, where
    // Num Lock decides between digits and movement.
    xkb_keysym_t base = effective;
    const xkb_keysym_t* syms = nullptr;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
    if (!(effective >= XKB_KEY_KP_Space && effective <= XKB_KEY_KP_9) && layout != XKB_LAYOUT_INVALID &&
        xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 0, &syms) == 1)
      base = syms[0];
    vk = vkOfKeysym(base);
    if (!vk) vk = vkOfKeysym(effective);
    text = xkb_state_key_get_utf32(state_, keycode);
    if (text == 0x7F) text = 0;  // Delete types nothing
  }

 private:
  void reset() {
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    state_ = nullptr;
    keymap_ = nullptr;
  }

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};

uint64_t mouseKeys(unsigned state) {
  uint64_t keys = 0;
  if (state & Button1Mask) keys |= win32::MK_LBUTTON_;
  if (state & Button2Mask) keys |= win32::MK_MBUTTON_;
  if (state & Button3Mask) keys |= win32::MK_RBUTTON_;
  if (state & ShiftMask) keys |= win32::MK_SHIFT_;
  if (state & ControlMask) keys |= win32::MK_CONTROL_;
  return keys;
}

// A focus window that was left stops being the foreground window.
void leaveForeground(WindowHandle window) {
  State& s = state();
  {
    std::lock_guard lock(s.lock);
    if (s.foreground != window) return;
    s.foreground = 0;
  }
  announceActivation(window, 0);
}

class Reader final : public X11Input {
 public:
  Reader(Display* display, int wake)
      : display_(display),
        wake_(wake),
        proxy_(XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, 0, nullptr)),
        drops_(display, proxy_) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);  // a held key repeats presses only
    keyboard_.load(display_);
    thread_ = std::thread([this] { run(); });
  }
  ~Reader() override {
    stop_ = true;
    kick();
    thread_.join();
    XCloseDisplay(display_);
    close(wake_);
  }

  void watch(uint64_t xWindow, WindowHandle window) override {
    {
      std::lock_guard lock(lock_);
      windows_[xWindow] = window;
      XSelectInput(display_, xWindow, kEventMask);
      drops_.advertise(xWindow);
      XSync(display_, False);  // selected before the drawing connection may destroy it
    }
    kick();  // the round trip may have queued events the poll will not see
  }

  void forget(uint64_t xWindow) override {
    std::lock_guard lock(lock_);
    windows_.erase(xWindow);
  }

 private:
  void kick() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof(one));
  }

  struct Taken {
    XEvent event;
    WindowHandle window;
  };

  std::vector<Taken> drain() {
    std::vector<Taken> out;
    std::lock_guard lock(lock_);
    while (XPending(display_)) {
      Taken t{};
      XNextEvent(display_, &t.event);
      if (t.event.type == MappingNotify) {
        XRefreshKeyboardMapping(&t.event.xmapping);
        if (t.event.xmapping.request == MappingKeyboard) keyboard_.load(display_);
        continue;
      }
      // The dropped data comes to the proxy.
      if (t.event.type == SelectionNotify && t.event.xselection.requestor == proxy_) {
        out.push_back(t);
        continue;
      }
      auto it = windows_.find(t.event.xany.window);
      if (it == windows_.end()) continue;
      t.window = it->second;
      // Of a run of moves only the last matters.
      if (t.event.type == MotionNotify && !out.empty() && out.back().event.type == MotionNotify &&
          out.back().window == t.window)
        out.back() = t;
      else
        out.push_back(t);
    }
    return out;
  }

  void run() {
    while (!stop_) {
      for (Taken& t : drain()) handle(t.event, t.window);
      {
        // A round trip made while handling (a drop's status, the selection) may have read the
        // next events off the wire into the queue, where the poll would never see them.
        std::lock_guard lock(lock_);
        if (XPending(display_)) continue;
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(wake_, &count, sizeof(count));
      }
      if (fds[0].revents & (POLLHUP | POLLERR)) return;  // the server went away
    }
  }

  void handle(const XEvent& e, WindowHandle window) {
    switch (e.type) {
      case ButtonPress:
      case ButtonRelease: button(e.xbutton); break;
      case MotionNotify:
        mouseInput(win32::WM_MOUSEMOVE_, Point{e.xmotion.x_root, e.xmotion.y_root}, mouseKeys(e.xmotion.state));
        break;
      case KeyPress:
      case KeyRelease: key(e.xkey, window); break;
      case Expose:
        if (e.xexpose.count == 0) displayExposed(window);
        break;
      case FocusIn:
      case FocusOut:
        if (e.xfocus.detail == NotifyPointerRoot || e.xfocus.detail == NotifyDetailNone) break;
        if (e.type == FocusIn)
          setForegroundWindow(window);
        else
          leaveForeground(window);
        break;
      case ClientMessage: drops_.message(e.xclient, window); break;
      case SelectionNotify: drops_.selection(e.xselection); break;
      default: break;
    }
  }

  void button(const XButtonEvent& b) {
    const Point at{b.x_root, b.y_root};
    const bool down = b.type == ButtonPress;
    // The state is from before the event; the message tells the buttons after it.
    constexpr unsigned kMasks[] = {0, Button1Mask, Button2Mask, Button3Mask};
    unsigned state = b.state;
    if (b.button >= 1 && b.button <= 3) state = down ? state | kMasks[b.button] : state & ~kMasks[b.button];
    const uint64_t keys = mouseKeys(state);
    switch (b.button) {
      case 1: mouseInput(down ? win32::WM_LBUTTONDOWN_ : win32::WM_LBUTTONUP_, at, keys); break;
      case 2: mouseInput(down ? win32::WM_MBUTTONDOWN_ : win32::WM_MBUTTONUP_, at, keys); break;
      case 3: mouseInput(down ? win32::WM_RBUTTONDOWN_ : win32::WM_RBUTTONUP_, at, keys); break;
      // A wheel notch is a press and a release of one of these; the press counts.
      case 4: if (down) wheelInput(win32::WM_MOUSEWHEEL_, at, win32::WHEEL_DELTA_, keys); break;
      case 5: if (down) wheelInput(win32::WM_MOUSEWHEEL_, at, -win32::WHEEL_DELTA_, keys); break;
      case 6: if (down) wheelInput(win32::WM_MOUSEHWHEEL_, at, -win32::WHEEL_DELTA_, keys); break;
      case 7: if (down) wheelInput(win32::WM_MOUSEHWHEEL_, at, win32::WHEEL_DELTA_, keys); break;
      default: break;
    }
  }

  void key(const XKeyEvent& k, WindowHandle window) {
    const bool down = k.type == KeyPress;
    uint64_t vk = 0;
    uint32_t text = 0;
    {
      std::lock_guard lock(lock_);  // the keymap is reloaded under it
      keyboard_.key(k.keycode, k.state, vk, text);
    }
    if (!vk && !text) return;
    bool extended = false;
    const uint32_t scan = scanCodeOf(k.keycode >= 8 ? k.keycode - 8 : 0, extended);
    const bool alt = (k.state & Mod1Mask) || (down && vk == 0x12);
    const bool sys = alt && !(k.state & ControlMask);
    const bool wasDown = pressed_[k.keycode & 0xFF];
    pressed_[k.keycode & 0xFF] = down;
    int64_t lParam = 1 | (static_cast<int64_t>(scan & 0xFF) << 16);
    if (extended) lParam |= win32::KF_EXTENDED_LPARAM_;
    if (alt) lParam |= win32::KF_ALTDOWN_LPARAM_;
    if (wasDown || !down) lParam |= win32::KF_REPEAT_LPARAM_;
    if (!down) lParam |= win32::KF_UP_LPARAM_;
    const uint32_t message = down ? (sys ? win32::WM_SYSKEYDOWN_ : win32::WM_KEYDOWN_)
                                  : (sys ? win32::WM_SYSKEYUP_ : win32::WM_KEYUP_);
    if (vk) keyInput(window, message, vk, lParam);
    if (!down || !text) return;
    const uint32_t charMessage = sys ? win32::WM_SYSCHAR_ : win32::WM_CHAR_;
    if (text < 0x10000) {
      keyInput(window, charMessage, text, lParam);
    } else {  // beyond the first plane: a surrogate pair, one message each
      keyInput(window, charMessage, 0xD800 + ((text - 0x10000) >> 10), lParam);
      keyInput(window, charMessage, 0xDC00 + ((text - 0x10000) & 0x3FF), lParam);
    }
  }

  std::mutex lock_;  // the connection, the window map and the keymap
  Display* display_;
  int wake_;
  Keyboard keyboard_;
  ::Window proxy_;
  XdndReceiver drops_;  // the reader thread's, but for advertise
  std::map<uint64_t, WindowHandle> windows_;
  std::bitset<256> pressed_;  // the reader thread's only
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<X11Input> startX11Input(const std::string& name) {
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) return nullptr;
  const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<Reader>(display, wake);
}

}  // namespace pal::gui
