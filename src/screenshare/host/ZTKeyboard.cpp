#include "screenshare/host/ZTKeyboard.h"

#include <algorithm>
#include <array>

#include "pal/desktop/PalKeyboardLayout.h"

namespace {

// Number-pad operators, Cancel and Escape never give a character.
constexpr uint32_t kNeverTranslated[] = {0x6A, 0x6B, 0x6D, 0x6F, 0x03, 0x1B};

// The Windows-1252 spacing accents and their combining characters.
std::map<uint16_t, uint16_t> buildNonSpacingTable() {
  return {{0x5E, 0x0302}, {0x60, 0x0300}, {0x7E, 0x0303}, {0xA8, 0x0308}, {0xAF, 0x0304},
          {0xB0, 0x030A}, {0xB4, 0x0301}, {0xB8, 0x0327}, {0x88, 0x0302}, {0x98, 0x0303}};
}

}  // namespace

ZTKeyboard::ZTKeyboard(std::shared_ptr<const pal::desktop::KeyboardLayout> layout) : layout_(std::move(layout)) {}

const std::map<uint16_t, uint16_t>& ZTKeyboard::nonSpacingTable() {
  static const std::map<uint16_t, uint16_t> table = buildNonSpacingTable();
  return table;
}

bool ZTKeyboard::toUnicode(uint32_t virtualKey, const uint8_t* keyState, char16_t& character, bool& dead) const {
  dead = false;
  const uint32_t vk = virtualKey & 0xFF;
  if (std::find(std::begin(kNeverTranslated), std::end(kNeverTranslated), vk) != std::end(kNeverTranslated))
    return false;
  if (keyState[0x5B] || keyState[0x5C] || !layout_) return false;
  char16_t out[2] = {0, 0};
  const int32_t n = layout_->toUnicode(vk, keyState, out);
  character = out[0];
  if (n < 0 || n == 2) dead = true;
  return n == 1;
}

bool ZTKeyboard::toUnicode(uint32_t virtualKey, const uint8_t* keyState, char16_t& character) const {
  bool dead = false;
  return toUnicode(virtualKey, keyState, character, dead);
}

uint16_t ZTKeyboard::vkKeyScan(char16_t character) const {
  return layout_ ? layout_->vkKeyScan(character) : 0xFFFF;
}

bool ZTKeyboard::isCapsLockSensitive(uint32_t virtualKey) const {
  std::array<uint8_t, 256> state{};
  char16_t plain = 0, capital = 0;
  if (!toUnicode(virtualKey, state.data(), plain)) return false;
  state[0x14] = 1;
  if (!toUnicode(virtualKey, state.data(), capital)) return false;
  return plain != capital;
}

bool ZTKeyboard::makePrecomposedChar(char16_t base, char16_t accent, char16_t& character) const {
  const char16_t mark = getNonSpacingVersionW(accent);
  if (mark == 0 || !layout_) return false;
  return layout_->compose(base, mark, character);
}

bool ZTKeyboard::isModifierKey(uint32_t virtualKey) {
  return virtualKey == 16 || virtualKey == 17 || virtualKey == 18 || virtualKey == 91 || virtualKey == 92;
}

bool ZTKeyboard::isNumpadDigitKey(uint32_t virtualKey) { return virtualKey >= 96 && virtualKey <= 105; }

char16_t ZTKeyboard::getNonSpacingVersionW(char16_t accent) {
  const auto& table = nonSpacingTable();
  const auto it = table.find(accent);
  return it == table.end() ? 0 : it->second;
}
