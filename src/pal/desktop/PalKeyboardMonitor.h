// pal::desktop::KeyboardMonitor: every key event of the X display as XInput2 raw events on the
// root window, read on a thread of its own and handed to one sink. Keys that XTest injected come
// from the XTEST slave device and carry the injected flag (0x10), as the low-level hook's events
// do. X cannot drop single key events after the fact: only Escape can be kept from the desktop,
// by grabbing it in advance (`setEscapeGrab`); the grabbed key still reaches the sink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace pal::desktop {

struct RawKeyEvent {
  // Windows virtual-key code where the key has one (Escape 0x1B, letters 'A'..'Z', digits), else 0.
  uint32_t virtualKey = 0;
  // The X key code minus 8, which is the PC scan code on the usual evdev keymaps.
  uint32_t scanCode = 0;
  // 0x10 injected, 0x80 released.
  uint32_t flags = 0;
  uint32_t time = 0;
};

class KeyboardMonitor {
 public:
  virtual ~KeyboardMonitor() = default;
  virtual bool setEscapeGrab(bool on) = 0;

  // Null when the display cannot be opened or has no XInput 2. The sink runs on the monitor's
  // thread until the monitor is destroyed.
  static std::unique_ptr<KeyboardMonitor> startX11(const char* display, std::function<void(const RawKeyEvent&)> sink);
};

// Types keys through XTest on `display` (tests); false when XTest is missing.
bool injectX11Key(const char* display, uint32_t virtualKey);

}  // namespace pal::desktop
