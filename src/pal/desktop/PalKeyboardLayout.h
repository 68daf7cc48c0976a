// pal::desktop::KeyboardLayout: one xkb keymap compiled from its layout and variant names out of
// the installed xkb data (no X server needed), answering what the Windows keyboard functions
// answer: the character of a virtual key under a key state, the key that gives a character, and
// the composition of a dead accent with a base character.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pal::desktop {

// The Windows virtual-key code of an X keysym, 0 when it has none. Punctuation follows a US layout.
uint32_t virtualKeyOfKeysym(uint32_t keysym);
// The X keysym a key of virtual-key code `virtualKey` carries unshifted on a US layout (the left
// key for Shift, Ctrl, Alt and Win), 0 when none.
uint32_t keysymOfVirtualKey(uint32_t virtualKey);

class KeyboardLayout {
 public:
  // Null when the names do not compile.
  static std::unique_ptr<KeyboardLayout> fromNames(const std::string& layout, const std::string& variant = "");
  virtual ~KeyboardLayout() = default;

  // As ToUnicode: `keyState` holds 256 entries (0x80 down, 0x01 toggled). Answers 1 with one
  // character, 0 with none, -1 for a dead key (out[0] is the accent's spacing form) and 2 for a
  // character of two UTF-16 units.
  virtual int32_t toUnicode(uint32_t virtualKey, const uint8_t* keyState, char16_t out[2]) const = 0;
  // As VkKeyScanW: low byte the virtual key, high byte 1 Shift, 2 Ctrl, 4 Alt; 0xFFFF for none.
  virtual uint16_t vkKeyScan(char16_t character) const = 0;
  // The precomposed character of `base` under the combining mark `mark` through the installed
  // compose table; false when there is none.
  virtual bool compose(char16_t base, char16_t mark, char16_t& out) const = 0;
};

}  // namespace pal::desktop
