// XInput2 raw key events on the root window, on a thread of their own.
#include "pal/desktop/PalKeyboardMonitor.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace pal::desktop {
namespace {

uint32_t virtualKeyOf(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<uint32_t>('A' + (sym - XK_a));
  if (sym >= XK_A && sym <= XK_Z) return static_cast<uint32_t>('A' + (sym - XK_A));
  if (sym >= XK_0 && sym <= XK_9) return static_cast<uint32_t>('0' + (sym - XK_0));
  switch (sym) {
    case XK_Escape: return 0x1B;
    case XK_Return: return 0x0D;
    case XK_space: return 0x20;
    case XK_Tab: return 0x09;
    case XK_BackSpace: return 0x08;
    default: return 0;
  }
}

KeySym keySymOf(uint32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  switch (vk) {
    case 0x1B: return XK_Escape;
    case 0x0D: return XK_Return;
    case 0x20: return XK_space;
    default: return NoSymbol;
  }
}

class X11KeyboardMonitor : public KeyboardMonitor {
 public:
  X11KeyboardMonitor(::Display* d, int opcode, std::function<void(const RawKeyEvent&)> sink)
      : d_(d), opcode_(opcode), sink_(std::move(sink)) {
    findXTestDevices();
    XIEventMask mask;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(d_, DefaultRootWindow(d_), &mask, 1);
    XSync(d_, False);
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }

  ~X11KeyboardMonitor() override {
    stop_ = true;
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_) {
      if (fd >= 0) close(fd);
    }
    XCloseDisplay(d_);
  }

  bool setEscapeGrab(bool on) override {
    std::lock_guard<std::mutex> hold(lock_);
    const Window root = DefaultRootWindow(d_);
    const int code = XKeysymToKeycode(d_, XK_Escape);
    if (on) {
      XGrabKey(d_, code, AnyModifier, root, True, GrabModeAsync, GrabModeAsync);
    } else {
      XUngrabKey(d_, code, AnyModifier, root);
    }
    XSync(d_, False);
    return code != 0;
  }

 private:
  void findXTestDevices() {
    int n = 0;
    XIDeviceInfo* devices = XIQueryDevice(d_, XIAllDevices, &n);
    for (int i = 0; devices && i < n; ++i) {
      if (devices[i].use == XISlaveKeyboard && std::strstr(devices[i].name, "XTEST")) xtest_.insert(devices[i].deviceid);
    }
    if (devices) XIFreeDeviceInfo(devices);
  }

  void handle(XEvent& e) {
    if (e.xcookie.type != GenericEvent || e.xcookie.extension != opcode_ || !XGetEventData(d_, &e.xcookie)) return;
    const auto* raw = static_cast<XIRawEvent*>(e.xcookie.data);
    if (raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease) {
      RawKeyEvent k;
      k.scanCode = raw->detail >= 8 ? static_cast<uint32_t>(raw->detail - 8) : 0;
      k.virtualKey = virtualKeyOf(XkbKeycodeToKeysym(d_, static_cast<KeyCode>(raw->detail), 0, 0));
      k.flags = (raw->evtype == XI_RawKeyRelease ? 0x80u : 0u) | (xtest_.count(raw->sourceid) ? 0x10u : 0u);
      k.time = static_cast<uint32_t>(raw->time);
      sink_(k);
    }
    XFreeEventData(d_, &e.xcookie);
  }

  void run() {
    pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (!stop_) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        while (XPending(d_) > 0) {
          XEvent e;
          XNextEvent(d_, &e);
          handle(e);
        }
      }
      if (poll(fds, wake_[0] >= 0 ? 2 : 1, 200) < 0) break;
    }
  }

  ::Display* d_;
  int opcode_;
  std::function<void(const RawKeyEvent&)> sink_;
  std::set<int> xtest_;
  std::mutex lock_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<KeyboardMonitor> KeyboardMonitor::startX11(const char* display,
                                                           std::function<void(const RawKeyEvent&)> sink) {
  ::Display* d = XOpenDisplay(display);
  if (!d) return nullptr;
  int opcode = 0, event = 0, error = 0, major = 2, minor = 0;
  if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error) || XIQueryVersion(d, &major, &minor) != Success) {
    XCloseDisplay(d);
    return nullptr;
  }
  return std::make_unique<X11KeyboardMonitor>(d, opcode, std::move(sink));
}

bool injectX11Key(const char* display, uint32_t virtualKey) {
  ::Display* d = XOpenDisplay(display);
  if (!d) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  const KeyCode code = XKeysymToKeycode(d, keySymOf(virtualKey));
  const bool ok = XTestQueryExtension(d, &event, &error, &major, &minor) && code != 0;
  if (ok) {
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XSync(d, False);
  }
  XCloseDisplay(d);
  return ok;
}

}  // namespace pal::desktop
