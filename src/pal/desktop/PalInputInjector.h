// pal::desktop::InputInjector: synthetic keyboard and pointer input into the desktop, in the
// terms of the Windows input the remote side sends: keys by virtual-key code, characters by
// UTF-16 code, positions in desktop pixels, the wheel in units of 120 per notch. The X11 backend
// plays through XTest: key codes from the keysym of the virtual key, a character that no key
// gives through a spare key code remapped to it, the wheel as presses of buttons 4 and 5.
#pragma once

#include <cstdint>
#include <memory>

#include "pal/desktop/PalDisplay.h"

namespace pal::desktop {

class InputInjector {
 public:
  virtual ~InputInjector() = default;

  // Whether the key of virtual-key code `virtualKey` is down now (left and right keys apart:
  // 160-165; 16-18 are either).
  virtual bool keyDown(uint32_t virtualKey) = 0;
  // Whether Caps Lock (20), Num Lock (144) or Scroll Lock (145) is on.
  virtual bool lockOn(uint32_t virtualKey) = 0;
  virtual void sendKey(uint32_t virtualKey, bool up, bool extended) = 0;
  // A character no key of the layout gives: pressed and released.
  virtual void sendCharacter(char16_t character) = 0;
  virtual void moveTo(int32_t x, int32_t y) = 0;
  // 1 left, 2 middle, 3 right.
  virtual void sendButton(int32_t button, bool down) = 0;
  virtual void sendWheel(int32_t delta) = 0;
  virtual bool buttonsSwapped() = 0;
  virtual void setButtonsSwapped(bool swapped) = 0;
  virtual bool cursorPosition(int32_t& x, int32_t& y) = 0;
  virtual Rect screenRect() = 0;
  // Sends what is queued and waits until the server has it.
  virtual void flush() = 0;
};

// Injection into the X display `name` (null: $DISPLAY); null when it cannot be opened or has no
// XTest.
std::unique_ptr<InputInjector> openX11InputInjector(const char* name);

}  // namespace pal::desktop
