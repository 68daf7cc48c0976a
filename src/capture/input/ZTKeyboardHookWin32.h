// Local input detection. ZTKeyboardHookWin32 is the process's one keyboard hook: every real key
// event (not one that software injected) goes to its listeners, which may ask for the key to be
// kept from the desktop. ZTKeyboardHook creates it for the first listener and destroys it with
// the last. Events arrive from pal's X keyboard monitor (XInput2 raw events) on the monitor's
// thread; listeners are added and removed only through ZTKeyboardHook, never from a handler.
//
// On X a key cannot be dropped after it was delivered: `swallow` answers -1 as the hook contract
// asks, and only Escape is really kept from the desktop, by a grab set while a listener wants it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace pal::desktop {
class KeyboardMonitor;
struct RawKeyEvent;
}  // namespace pal::desktop

struct ZTKeyboardEvent {
  uint32_t virtualKey = 0;
  uint32_t scanCode = 0;
  // 0x01 extended, 0x10 injected, 0x20 Alt, 0x80 released.
  uint32_t flags = 0;
  uint32_t time = 0;
  bool swallow = false;
};

class IZTKeyboardListener {
 public:
  virtual ~IZTKeyboardListener() = default;
  virtual void handleEvent(ZTKeyboardEvent& event) = 0;
};

// An ordered list of listeners it neither owns nor frees.
class ZTNotifier {
 public:
  virtual ~ZTNotifier() = default;
  void addListener(IZTKeyboardListener* l) { listeners_.push_back(l); }
  void removeListener(IZTKeyboardListener* l);
  bool empty() const { return listeners_.empty(); }
  // Every listener in list order, also after one has set `swallow`.
  void notify(ZTKeyboardEvent& event);

 private:
  std::vector<IZTKeyboardListener*> listeners_;
};

class ZTKeyboardHookWin32 : public ZTNotifier {
 public:
  static constexpr int32_t kHcAction = 0;

  // `display` null: no hook is installed (tests drive hookProc themselves).
  explicit ZTKeyboardHookWin32(const char* display);
  ~ZTKeyboardHookWin32() override;

  // -1: the key is dropped; 0: passed on.
  static int64_t hookProc(int32_t code, const ZTKeyboardEvent& raw);
  int64_t handleHookEvent_(int32_t code, const ZTKeyboardEvent& raw);
  bool hasHook() const { return monitor_ != nullptr; }
  void setEscapeGrab(bool on);

 private:
  std::unique_ptr<pal::desktop::KeyboardMonitor> monitor_;
};

class ZTKeyboardHook {
 public:
  static void addListener(IZTKeyboardListener* listener, const char* display);
  static void removeListener(IZTKeyboardListener* listener);
  static bool hookExists();
};
