/*
 * Tests translation between virtual keys and characters on US, German and French layouts compiled
 * by name, without a display. One direction takes a virtual key and a 256-byte key state and gives
 * a character, possibly a dead one. The other takes a character and gives the key with the
 * modifiers it needs. Accent composition and the static key classes are covered as well.
 */
#include "screenshare/host/ZTKeyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "pal/desktop/PalKeyboardLayout.h"

namespace {

// Uses EXPECT because the ASSERT macros need a function returning void. A layout that fails to
// compile is therefore reported here by name.
ZTKeyboard keyboard(const char* layout) {
  std::shared_ptr<const pal::desktop::KeyboardLayout> compiled = pal::desktop::KeyboardLayout::fromNames(layout);
  EXPECT_TRUE(compiled) << layout;
  return ZTKeyboard(compiled);
}

// A key state with the given keys down and, separately, Caps Lock toggled on.
std::array<uint8_t, 256> keysDown(std::initializer_list<uint8_t> keys, bool caps = false) {
  // Indexed by virtual key, as in a Windows key state: the high bit means the key is down, the low
  // bit that a lock is toggled on. Caps Lock (0x14) therefore gets 1 and not 0x80.
  std::array<uint8_t, 256> state{};
  for (uint8_t k : keys) state[k] = 0x80;
  if (caps) state[0x14] = 1;
  return state;
}

}  // namespace

TEST(ZTKeyboardTranslation, CharactersUnderModifierStates) {
  struct Case {
    const char* layout;
    uint32_t vk;
    std::array<uint8_t, 256> state;
    char16_t expected;
  };
  // Shift and Caps Lock cancel each other for letters, Ctrl with a letter gives its control
  // character, and Ctrl with Alt counts as AltGr. The German and French rows show that the virtual
  // key follows the letter of the layout and not its place on the keyboard.
  const Case cases[] = {
      {"us", 'A', keysDown({}), u'a'},
      {"us", 'A', keysDown({0x10}), u'A'},
      {"us", 'A', keysDown({}, true), u'A'},
      {"us", 'A', keysDown({0x10}, true), u'a'},
      {"us", '1', keysDown({0x10}), u'!'},
      {"us", 0xBA, keysDown({}), u';'},
      {"us", 'A', keysDown({0x11}), char16_t(0x01)},   // Ctrl+A
      {"de", 'Q', keysDown({0x11, 0x12}), u'@'},       // AltGr on a German layout
      {"de", 'Z', keysDown({}), u'z'},                 // the German Z sits where the US Y is
      {"fr", 'A', keysDown({}), u'a'},                 // the French A sits where the US Q is
      {"fr", '2', keysDown({}), char16_t(0xE9)},       // é on the digit row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " vk " + std::to_string(c.vk));
    const ZTKeyboard kb = keyboard(c.layout);
    char16_t ch = 0;
    // Starts as true, so the check below proves that the call really cleared it.
    bool dead = true;
    ASSERT_TRUE(kb.toUnicode(c.vk, c.state.data(), ch, dead));
    EXPECT_EQ(ch, c.expected);
    EXPECT_FALSE(dead);
  }
}

TEST(ZTKeyboardTranslation, KeysThatNeverTranslate) {
  const ZTKeyboard kb = keyboard("us");
  char16_t ch = 0;
  bool dead = true;
  // The four keypad operators, Cancel and Escape. The dead flag is set again before each call, so
  // every key has to clear it itself.
  for (uint32_t vk : {0x6A, 0x6B, 0x6D, 0x6F, 0x03, 0x1B}) {
    dead = true;
    EXPECT_FALSE(kb.toUnicode(vk, keysDown({}).data(), ch, dead)) << vk;
    EXPECT_FALSE(dead) << vk;
  }
  for (uint8_t win : {uint8_t(0x5B), uint8_t(0x5C)})
    EXPECT_FALSE(kb.toUnicode('A', keysDown({win}).data(), ch, dead)) << "Windows key down";
  EXPECT_FALSE(kb.toUnicode(0x10, keysDown({}).data(), ch, dead)) << "Shift alone gives nothing";
  EXPECT_FALSE(dead);
}

// A dead key returns false like a key without a character. The dead flag tells the two apart, and
// the accent itself is still delivered in ch.
TEST(ZTKeyboardTranslation, DeadCircumflexOnFrenchAndGermanLayouts) {
  const std::pair<const char*, uint32_t> keys[] = {{"fr", 0xDB}, {"de", 0xC0}};
  for (auto [layout, vk] : keys) {
    const ZTKeyboard kb = keyboard(layout);
    char16_t ch = 0;
    bool dead = false;
    EXPECT_FALSE(kb.toUnicode(vk, keysDown({}).data(), ch, dead)) << layout;
    EXPECT_TRUE(dead) << layout;
    EXPECT_EQ(ch, u'^') << layout;
  }
}

TEST(ZTKeyboardTranslation, PrecomposedCharactersFromWindows1252Accents) {
  const ZTKeyboard kb = keyboard("us");
  struct Case {
    char16_t base, accent, expected;
  };
  // The accent is first mapped to its combining form and then joined with the letter: 0xB4 becomes
  // U+0301, and with e that gives 0xE9. Either step can fail, which the two refusals below show: x
  // is no accent, and q with an acute has no single character.
  const Case cases[] = {{u'e', 0xB4, 0xE9}, {u'a', 0x60, 0xE0}, {u'o', 0x5E, 0xF4}, {u'n', 0x7E, 0xF1},
                        {u'u', 0xA8, 0xFC}, {u'c', 0xB8, 0xE7}};
  for (const Case& c : cases) {
    char16_t ch = 0;
    ASSERT_TRUE(kb.makePrecomposedChar(c.base, c.accent, ch)) << int(c.accent);
    EXPECT_EQ(ch, c.expected);
  }
  char16_t ch = 0;
  EXPECT_FALSE(kb.makePrecomposedChar(u'e', u'x', ch)) << "not an accent";
  EXPECT_FALSE(kb.makePrecomposedChar(u'q', 0xB4, ch)) << "no precomposed form";
  EXPECT_EQ(ZTKeyboard::getNonSpacingVersionW(0xB4), 0x0301);
  EXPECT_EQ(ZTKeyboard::getNonSpacingVersionW(u'a'), 0);
}

TEST(ZTKeyboardTranslation, KeyScanCapsSensitivityAndKeyClasses) {
  const ZTKeyboard us = keyboard("us");
  // The low byte is the virtual key and the high byte the modifiers: 1 for Shift, 2 for Ctrl, 4
  // for Alt. So 0x141 is Shift+A, and 0x651 is Ctrl+Alt+Q. 0xFFFF means that the layout has no key
  // for the character.
  EXPECT_EQ(us.vkKeyScan(u'a'), 0x41);
  EXPECT_EQ(us.vkKeyScan(u'A'), 0x141);
  EXPECT_EQ(us.vkKeyScan(u'!'), 0x131);
  EXPECT_EQ(us.vkKeyScan(char16_t(0x4E2D)), 0xFFFF);
  EXPECT_EQ(keyboard("de").vkKeyScan(u'@'), 0x651) << "AltGr+Q is Ctrl+Alt";
  // Characters the keypad gives too come from the main keys: a keypad key is no character in a
  // terminal's application keypad mode.
  const std::vector<std::pair<char16_t, uint16_t>> mainKeys = {
      {u'/', 0xBF}, {u'-', 0xBD}, {u'*', 0x138}, {u'+', 0x1BB}, {u'.', 0xBE}, {u'7', 0x37}};
  for (const auto& [character, scan] : mainKeys) EXPECT_EQ(us.vkKeyScan(character), scan) << char(character);
  EXPECT_EQ(keyboard("de").vkKeyScan(u'/'), 0x137) << "Shift+7 on a German keyboard";

  EXPECT_TRUE(us.isCapsLockSensitive('A'));
  EXPECT_FALSE(us.isCapsLockSensitive('1'));

  // Shift, Ctrl, Alt and the two Windows keys count as modifiers, while Caps Lock (20) does not.
  for (uint32_t vk : {16u, 17u, 18u, 91u, 92u}) EXPECT_TRUE(ZTKeyboard::isModifierKey(vk)) << vk;
  EXPECT_FALSE(ZTKeyboard::isModifierKey(20));
  EXPECT_TRUE(ZTKeyboard::isNumpadDigitKey(96));
  // 105 is the last keypad digit and 106 the first key after the range, so both sides of the upper
  // bound are checked.
  EXPECT_TRUE(ZTKeyboard::isNumpadDigitKey(105));
  EXPECT_FALSE(ZTKeyboard::isNumpadDigitKey(106));
  // Bit 24 alone decides: set by itself it gives true, and with the 24 bits below it set instead
  // the answer is false.
  EXPECT_TRUE(ZTKeyboard::isExtendedKey(1u << 24));
  EXPECT_FALSE(ZTKeyboard::isExtendedKey(0x00FFFFFF));
}
