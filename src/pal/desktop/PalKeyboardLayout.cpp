#include "pal/desktop/PalKeyboardLayout.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <array>

namespace pal::desktop {
namespace {

struct KeysymVk {
  xkb_keysym_t keysym;
  uint8_t vk;
};

// Keys whose virtual-key code is not their character's (letters, digits, function keys and the
// keypad's digits are ranges below). The punctuation keys are those of a US layout.
constexpr KeysymVk kKeysymVks[] = {
    {XKB_KEY_BackSpace, 0x08},   {XKB_KEY_Tab, 0x09},          {XKB_KEY_ISO_Left_Tab, 0x09},
    {XKB_KEY_Clear, 0x0C},       {XKB_KEY_KP_Begin, 0x0C},     {XKB_KEY_Return, 0x0D},
    {XKB_KEY_KP_Enter, 0x0D},    {XKB_KEY_Shift_L, 0x10},      {XKB_KEY_Shift_R, 0x10},
    {XKB_KEY_Control_L, 0x11},   {XKB_KEY_Control_R, 0x11},    {XKB_KEY_Alt_L, 0x12},
    {XKB_KEY_Alt_R, 0x12},       {XKB_KEY_ISO_Level3_Shift, 0x12}, {XKB_KEY_Pause, 0x13},
    {XKB_KEY_Caps_Lock, 0x14},   {XKB_KEY_Escape, 0x1B},       {XKB_KEY_space, 0x20},
    {XKB_KEY_Prior, 0x21},       {XKB_KEY_KP_Prior, 0x21},     {XKB_KEY_Next, 0x22},
    {XKB_KEY_KP_Next, 0x22},     {XKB_KEY_End, 0x23},          {XKB_KEY_KP_End, 0x23},
    {XKB_KEY_Home, 0x24},        {XKB_KEY_KP_Home, 0x24},      {XKB_KEY_Left, 0x25},
    {XKB_KEY_KP_Left, 0x25},     {XKB_KEY_Up, 0x26},           {XKB_KEY_KP_Up, 0x26},
    {XKB_KEY_Right, 0x27},       {XKB_KEY_KP_Right, 0x27},     {XKB_KEY_Down, 0x28},
    {XKB_KEY_KP_Down, 0x28},     {XKB_KEY_Print, 0x2C},        {XKB_KEY_Insert, 0x2D},
    {XKB_KEY_KP_Insert, 0x2D},   {XKB_KEY_Delete, 0x2E},       {XKB_KEY_KP_Delete, 0x2E},
    {XKB_KEY_Super_L, 0x5B},     {XKB_KEY_Super_R, 0x5C},      {XKB_KEY_Menu, 0x5D},
    {XKB_KEY_KP_Multiply, 0x6A}, {XKB_KEY_KP_Add, 0x6B},       {XKB_KEY_KP_Separator, 0x6C},
    {XKB_KEY_KP_Subtract, 0x6D}, {XKB_KEY_KP_Decimal, 0x6E},   {XKB_KEY_KP_Divide, 0x6F},
    {XKB_KEY_Num_Lock, 0x90},    {XKB_KEY_Scroll_Lock, 0x91},  {XKB_KEY_semicolon, 0xBA},
    {XKB_KEY_equal, 0xBB},       {XKB_KEY_comma, 0xBC},        {XKB_KEY_minus, 0xBD},
    {XKB_KEY_period, 0xBE},      {XKB_KEY_slash, 0xBF},        {XKB_KEY_grave, 0xC0},
    {XKB_KEY_bracketleft, 0xDB}, {XKB_KEY_backslash, 0xDC},    {XKB_KEY_bracketright, 0xDD},
    {XKB_KEY_apostrophe, 0xDE},  {XKB_KEY_less, 0xE2},
};

uint32_t vkOf(xkb_keysym_t s) {
  if (s >= XKB_KEY_a && s <= XKB_KEY_z) return 'A' + (s - XKB_KEY_a);
  if ((s >= XKB_KEY_A && s <= XKB_KEY_Z) || (s >= XKB_KEY_0 && s <= XKB_KEY_9)) return s;
  if (s >= XKB_KEY_F1 && s <= XKB_KEY_F24) return 0x70 + (s - XKB_KEY_F1);
  if (s >= XKB_KEY_KP_0 && s <= XKB_KEY_KP_9) return 0x60 + (s - XKB_KEY_KP_0);
  for (const KeysymVk& e : kKeysymVks)
    if (e.keysym == s) return e.vk;
  return 0;
}

// X keycodes of the keys whose virtual key goes by position (a US layout's), for layouts where
// the key's own symbol has none: the digit row and the punctuation keys.
struct PositionVk {
  xkb_keycode_t keycode;
  uint8_t vk;
};
constexpr PositionVk kPositionVks[] = {
    {10, '1'},  {11, '2'},  {12, '3'},  {13, '4'},  {14, '5'},  {15, '6'},  {16, '7'},  {17, '8'},
    {18, '9'},  {19, '0'},  {20, 0xBD}, {21, 0xBB}, {34, 0xDB}, {35, 0xDD}, {47, 0xBA}, {48, 0xDE},
    {49, 0xC0}, {51, 0xDC}, {59, 0xBC}, {60, 0xBE}, {61, 0xBF}, {94, 0xE2},
};

struct DeadAccent {
  xkb_keysym_t keysym;
  char16_t spacing;
  char16_t combining;
};
constexpr DeadAccent kDeadAccents[] = {
    {XKB_KEY_dead_grave, 0x60, 0x300},      {XKB_KEY_dead_acute, 0xB4, 0x301},
    {XKB_KEY_dead_circumflex, 0x5E, 0x302}, {XKB_KEY_dead_tilde, 0x7E, 0x303},
    {XKB_KEY_dead_macron, 0xAF, 0x304},     {XKB_KEY_dead_breve, 0x2D8, 0x306},
    {XKB_KEY_dead_abovedot, 0x2D9, 0x307},  {XKB_KEY_dead_diaeresis, 0xA8, 0x308},
    {XKB_KEY_dead_abovering, 0xB0, 0x30A},  {XKB_KEY_dead_doubleacute, 0x2DD, 0x30B},
    {XKB_KEY_dead_caron, 0x2C7, 0x30C},     {XKB_KEY_dead_cedilla, 0xB8, 0x327},
    {XKB_KEY_dead_ogonek, 0x2DB, 0x328},
};

bool down(const uint8_t* state, uint32_t vk) { return (state[vk] & 0x80) != 0; }

class XkbLayout : public KeyboardLayout {
 public:
  XkbLayout(xkb_context* context, xkb_keymap* keymap) : context_(context), keymap_(keymap) {
    shift_ = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_SHIFT);
    caps_ = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CAPS);
    ctrl_ = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_CTRL);
    alt_ = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_ALT);
    num_ = xkb_keymap_mod_get_index(keymap_, XKB_MOD_NAME_NUM);
    level3_ = xkb_keymap_mod_get_index(keymap_, "Mod5");
    mapKeys();
    // The compose sequences of a UTF-8 locale; the process's own locale may be "C".
    compose_ = xkb_compose_table_new_from_locale(context_, "en_US.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
  }
  ~XkbLayout() override {
    if (compose_) xkb_compose_table_unref(compose_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
  }

  int32_t toUnicode(uint32_t virtualKey, const uint8_t* keyState, char16_t out[2]) const override {
    const xkb_keycode_t key = keycodeOf_[virtualKey & 0xFF];
    if (key == 0) return 0;
    xkb_state* state = xkb_state_new(keymap_);
    if (!state) return 0;
    xkb_state_update_mask(state, depressedMods(keyState), 0, lockedMods(keyState), 0, 0, 0);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, key);
    const uint32_t cp = xkb_state_key_get_utf32(state, key);
    xkb_state_unref(state);
    for (const DeadAccent& d : kDeadAccents) {
      if (d.keysym != sym) continue;
      out[0] = d.spacing;
      return -1;
    }
    if (cp == 0) return 0;
    if (cp < 0x10000) {
      out[0] = static_cast<char16_t>(cp);
      return 1;
    }
    out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    return 2;
  }

  // The main keys first: the keypad's keys (0x60-0x6F) give a character only outside a terminal's
  // application keypad mode.
  uint16_t vkKeyScan(char16_t character) const override {
    for (const bool keypad : {false, true}) {
      const uint16_t scan = scanKeys(character, keypad);
      if (scan != 0xFFFF) return scan;
    }
    return 0xFFFF;
  }

  uint16_t scanKeys(char16_t character, bool keypad) const {
    for (xkb_level_index_t level = 0; level < 4; ++level) {
      for (uint32_t vk = 1; vk < 256; ++vk) {
        const xkb_keycode_t key = keycodeOf_[vk];
        if ((vk >= 0x60 && vk <= 0x6F) != keypad) continue;
        if (key == 0 || level >= xkb_keymap_num_levels_for_key(keymap_, key, 0)) continue;
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms) != 1) continue;
        if (xkb_keysym_to_utf32(syms[0]) != character) continue;
        xkb_mod_mask_t masks[4] = {};
        if (xkb_keymap_key_get_mods_for_level(keymap_, key, 0, level, masks, 4) < 1) continue;
        return static_cast<uint16_t>(shiftStateOf(masks[0]) << 8 | vk);
      }
    }
    return 0xFFFF;
  }

  bool compose(char16_t base, char16_t mark, char16_t& out) const override {
    if (!compose_) return false;
    xkb_keysym_t dead = XKB_KEY_NoSymbol;
    for (const DeadAccent& d : kDeadAccents)
      if (d.combining == mark) dead = d.keysym;
    const xkb_keysym_t baseSym = xkb_utf32_to_keysym(base);
    if (dead == XKB_KEY_NoSymbol || baseSym == XKB_KEY_NoSymbol) return false;
    xkb_compose_state* state = xkb_compose_state_new(compose_, XKB_COMPOSE_STATE_NO_FLAGS);
    if (!state) return false;
    xkb_compose_state_feed(state, dead);
    xkb_compose_state_feed(state, baseSym);
    bool done = false;
    if (xkb_compose_state_get_status(state) == XKB_COMPOSE_COMPOSED) {
      const uint32_t cp = xkb_keysym_to_utf32(xkb_compose_state_get_one_sym(state));
      if (cp != 0 && cp < 0x10000) {
        out = static_cast<char16_t>(cp);
        done = true;
      }
    }
    xkb_compose_state_unref(state);
    return done;
  }

 private:
  // Keys claim the virtual key of their unshifted symbol first; the keys left over by position.
  void mapKeys() {
    std::array<bool, 256> placed{};
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap_); key <= xkb_keymap_max_keycode(keymap_); ++key) {
      const xkb_keysym_t* syms = nullptr;
      if (xkb_keymap_key_get_syms_by_level(keymap_, key, 0, 0, &syms) < 1) continue;
      const uint32_t vk = vkOf(syms[0]);
      if (vk == 0 || keycodeOf_[vk] != 0) continue;
      keycodeOf_[vk] = key;
      placed[key & 0xFF] = true;
    }
    for (const PositionVk& p : kPositionVks)
      if (keycodeOf_[p.vk] == 0 && !placed[p.keycode]) keycodeOf_[p.vk] = p.keycode;
  }
  xkb_mod_mask_t bit(xkb_mod_index_t index) const { return index == XKB_MOD_INVALID ? 0 : 1u << index; }
  // Ctrl and Alt together are AltGr, the third level.
  xkb_mod_mask_t depressedMods(const uint8_t* s) const {
    const bool ctrl = down(s, 0x11) || down(s, 0xA2) || down(s, 0xA3);
    const bool alt = down(s, 0x12) || down(s, 0xA4) || down(s, 0xA5);
    xkb_mod_mask_t mask = 0;
    if (down(s, 0x10) || down(s, 0xA0) || down(s, 0xA1)) mask |= bit(shift_);
    if (ctrl && alt) return mask | bit(level3_);
    if (ctrl) mask |= bit(ctrl_);
    return mask;
  }
  xkb_mod_mask_t lockedMods(const uint8_t* s) const {
    return ((s[0x14] & 1) ? bit(caps_) : 0) | ((s[0x90] & 1) ? bit(num_) : 0);
  }
  uint32_t shiftStateOf(xkb_mod_mask_t mask) const {
    uint32_t state = 0;
    if (mask & bit(shift_)) state |= 1;
    if (mask & bit(ctrl_)) state |= 2;
    if (mask & bit(alt_)) state |= 4;
    if (mask & bit(level3_)) state |= 6;
    return state;
  }

  xkb_context* context_;
  xkb_keymap* keymap_;
  xkb_compose_table* compose_ = nullptr;
  std::array<xkb_keycode_t, 256> keycodeOf_{};
  xkb_mod_index_t shift_, caps_, ctrl_, alt_, num_, level3_;
};

}  // namespace

uint32_t virtualKeyOfKeysym(uint32_t keysym) { return vkOf(keysym); }

uint32_t keysymOfVirtualKey(uint32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XKB_KEY_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return vk;
  if (vk >= 0x70 && vk <= 0x87) return XKB_KEY_F1 + (vk - 0x70);
  if (vk >= 0x60 && vk <= 0x69) return XKB_KEY_KP_0 + (vk - 0x60);
  switch (vk) {
    case 0xA0: return XKB_KEY_Shift_L;
    case 0xA1: return XKB_KEY_Shift_R;
    case 0xA2: return XKB_KEY_Control_L;
    case 0xA3: return XKB_KEY_Control_R;
    case 0xA4: return XKB_KEY_Alt_L;
    case 0xA5: return XKB_KEY_Alt_R;
    default: break;
  }
  // The table lists each key's plain symbol before its keypad or alternative one.
  for (const KeysymVk& e : kKeysymVks)
    if (e.vk == vk) return e.keysym;
  return 0;
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromNames(const std::string& layout, const std::string& variant) {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  if (!context) return nullptr;
  const xkb_rule_names names = {"evdev", "pc105", layout.c_str(), variant.c_str(), ""};
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (!keymap) {
    xkb_context_unref(context);
    return nullptr;
  }
  return std::make_unique<XkbLayout>(context, keymap);
}

}  // namespace pal::desktop
