// ZTKeyboard: keyboard helpers shared by input playback, the logon desktop and the viewer's
// input capture. Translation goes through a keyboard layout (the desktop's, or one compiled from
// its names); the class helpers need none. Accents travel as Windows-1252 codes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace pal::desktop {
class KeyboardLayout;
}

class ZTKeyboard {
 public:
  explicit ZTKeyboard(std::shared_ptr<const pal::desktop::KeyboardLayout> layout);

  // True when the key gives exactly one character; `dead` when it is a dead key or gives two.
  bool toUnicode(uint32_t virtualKey, const uint8_t* keyState, char16_t& character, bool& dead) const;
  bool toUnicode(uint32_t virtualKey, const uint8_t* keyState, char16_t& character) const;
  // Low byte the virtual key, high byte 1 Shift, 2 Ctrl, 4 Alt; 0xFFFF when no key gives it.
  uint16_t vkKeyScan(char16_t character) const;
  // The key gives two different characters with and without Caps Lock.
  bool isCapsLockSensitive(uint32_t virtualKey) const;
  // `base` under the accent `accent` (a Windows-1252 code) as one precomposed character.
  bool makePrecomposedChar(char16_t base, char16_t accent, char16_t& character) const;

  static bool isModifierKey(uint32_t virtualKey);
  static bool isNumpadDigitKey(uint32_t virtualKey);
  static bool isExtendedKey(uint32_t keyMessageParameter) { return (keyMessageParameter >> 24) & 1; }
  // The combining character of a Windows-1252 accent, 0 when none.
  static char16_t getNonSpacingVersionW(char16_t accent);
  static const std::map<uint16_t, uint16_t>& nonSpacingTable();

 private:
  std::shared_ptr<const pal::desktop::KeyboardLayout> layout_;
};
