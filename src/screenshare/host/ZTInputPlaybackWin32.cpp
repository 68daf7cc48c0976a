#include "screenshare/host/ZTInputPlaybackWin32.h"

#include <array>

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

constexpr uint32_t kShift = 16, kCtrl = 17, kAlt = 18, kCapsLock = 20, kLeftWin = 91, kRightWin = 92;
constexpr uint32_t kNumLock = 144, kScrollLock = 145, kLeftShift = 160, kRightShift = 161, kRightAlt = 165;

// Keys whose scan code has the 0xE0 prefix.
bool isExtendedKey(uint32_t vk) {
  switch (vk) {
    case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x28:
    case 0x2C: case 0x2D: case 0x2E: case 0x5B: case 0x5C: case 0x5D: case 0x6F: case 0x90:
    case 0xA3: case 0xA5:
      return true;
    default:
      return false;
  }
}

bool isModifierOrWin(uint32_t vk) {
  return (vk >= kShift && vk <= kAlt) || vk == kLeftWin || vk == kRightWin || (vk >= kLeftShift && vk <= kRightAlt);
}

}  // namespace

ZTInputPlaybackWin32::ZTInputPlaybackWin32(std::shared_ptr<pal::desktop::InputInjector> injector,
                                           std::shared_ptr<ZTKeyboard> keyboard)
    : injector_(std::move(injector)), keyboard_(std::move(keyboard)) {}

ZTInputPlaybackWin32::~ZTInputPlaybackWin32() { releaseAll(); }

ZTResult ZTInputPlaybackWin32::create(std::shared_ptr<pal::desktop::InputInjector> injector,
                                      std::shared_ptr<ZTKeyboard> keyboard,
                                      std::shared_ptr<ZTInputPlaybackWin32>& out) {
  if (!injector || !keyboard) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  out = std::make_shared<ZTInputPlaybackWin32>(std::move(injector), std::move(keyboard));
  return out ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eNoMemory, ZT_HERE);
}

ZTResult ZTInputPlaybackWin32::handleInputEvent(const ZTInputEvent& event) {
  ztLog(ZTLogLevel::eDebug, nullptr, channels::kLogCategory,
        u"ZTInputPlaybackWin32::handleInputEvent() type[%d] keyFlags[%#x] keyCode[%#x] mouseFlags[%#x] x[%d] y[%d] "
        u"wheel[%d]",
        event._eventType, event.keyFlags, event.keyCode, event.mouseFlags, event.x, event.y, event.wheelDelta);
  switch (event._eventType) {
    case ZTInputEvent::eAllKeysAndButtonsUp: releaseAll(); break;
    case ZTInputEvent::eKeydown: unicodePlayback(event.keyFlags, event.keyCode, true); break;
    case ZTInputEvent::eKeyup: unicodePlayback(event.keyFlags, event.keyCode, false); break;
    case ZTInputEvent::eMouse: playMouse(event.mouseFlags, event.x, event.y, event.wheelDelta); break;
    default: break;
  }
  return ZTError::eNoError;
}

void ZTInputPlaybackWin32::releaseAll() {
  if (!injector_) return;
  for (uint32_t vk = 1; vk <= 254; ++vk) setKeyState(vk, false);
  playMouse(0, lastX_, lastY_, 0);
  injector_->cursorPosition(lastX_, lastY_);
  injector_->flush();
}

void ZTInputPlaybackWin32::setKeyState(uint32_t vk, bool down) {
  const bool current = injector_->keyDown(vk);
  if (!down && vk >= kShift && vk <= kAlt) {
    const uint32_t left = kLeftShift + 2 * (vk - kShift), right = left + 1;
    if (injector_->keyDown(left)) injector_->sendKey(left, true, false);
    if (injector_->keyDown(right)) injector_->sendKey(right, true, right != kRightShift);
  }
  if (current == down) return;
  injector_->sendKey(vk, !down, isExtendedKey(vk));
  if (vk == kShift || vk == kLeftShift || vk == kRightShift) ZTSleep(20);
}

void ZTInputPlaybackWin32::alignModifiers(uint32_t modifiers) {
  if (!(modifiers & ZTInputEvent::kKeyAlt)) setKeyState(kAlt, false);
  if (!(modifiers & ZTInputEvent::kKeyCtrl)) setKeyState(kCtrl, false);
  if (!(modifiers & ZTInputEvent::kKeyShift)) setKeyState(kShift, false);
  if (modifiers & ZTInputEvent::kKeyShift) setKeyState(kShift, true);
  if (modifiers & ZTInputEvent::kKeyCtrl) setKeyState(kCtrl, true);
  if (modifiers & ZTInputEvent::kKeyAlt) setKeyState(kAlt, true);
}

bool ZTInputPlaybackWin32::unicodePlayback(uint32_t flags, uint16_t code, bool down) {
  uint32_t vk = code;
  uint32_t modifiers = flags;
  bool altGr = false;
  if (!(flags & ZTInputEvent::kKeyAction)) {
    const uint16_t scan = keyboard_->vkKeyScan(static_cast<char16_t>(code));
    if (scan == 0xFFFF) {
      if (!down) return false;
      injector_->sendCharacter(static_cast<char16_t>(code));
      return true;
    }
    vk = scan & 0xFF;
    modifiers = ((scan >> 8) & 0x07) | flags;
    altGr = (modifiers & (ZTInputEvent::kKeyCtrl | ZTInputEvent::kKeyAlt)) ==
            (ZTInputEvent::kKeyCtrl | ZTInputEvent::kKeyAlt);
    const uint32_t held = modifiers & 0x0F;
    if (injector_->lockOn(kCapsLock) && (held == 0 || held == ZTInputEvent::kKeyShift) &&
        keyboard_->isCapsLockSensitive(vk)) {
      modifiers ^= ZTInputEvent::kKeyShift;
    }
    std::array<uint8_t, 256> state{};
    if (modifiers & ZTInputEvent::kKeyAlt) state[kAlt] = 0x80;
    if (modifiers & ZTInputEvent::kKeyShift) state[kShift] = 0x80;
    if (modifiers & ZTInputEvent::kKeyCtrl) state[kCtrl] = 0x80;
    if (modifiers & ZTInputEvent::kKeyWin) state[kLeftWin] = 0x80;
    char16_t character = 0;
    bool dead = false;
    if (!keyboard_->toUnicode(vk, state.data(), character, dead) && dead) {
      if (down) injector_->sendCharacter(character);
      return true;
    }
  }
  playKey(vk, modifiers, down, altGr);
  if (!down) syncLock(vk, flags);
  return true;
}

void ZTInputPlaybackWin32::playKey(uint32_t vk, uint32_t modifiers, bool down, bool altGr) {
  const bool extended = (modifiers & ZTInputEvent::kKeyExtended) != 0;
  if (isModifierOrWin(vk)) {
    injector_->sendKey(vk, !down, extended);
    return;
  }
  alignModifiers(modifiers);
  injector_->sendKey(vk, !down, extended);
  if (!down && altGr) {
    if (modifiers & ZTInputEvent::kKeyAlt) setKeyState(kAlt, false);
    if (modifiers & ZTInputEvent::kKeyCtrl) setKeyState(kCtrl, false);
    if (modifiers & ZTInputEvent::kKeyShift) setKeyState(kShift, false);
  }
}

void ZTInputPlaybackWin32::syncLock(uint32_t vk, uint32_t flags) {
  if (vk != kCapsLock && vk != kNumLock && vk != kScrollLock) return;
  const bool on = injector_->lockOn(vk);
  const bool wanted = (flags & ZTInputEvent::kKeyToggleOn) != 0;
  const bool unwanted = !wanted && (flags & ZTInputEvent::kKeyToggleOff) != 0;
  if ((wanted && !on) || (unwanted && on)) {
    injector_->sendKey(vk, false, isExtendedKey(vk));
    injector_->sendKey(vk, true, isExtendedKey(vk));
  }
}

void ZTInputPlaybackWin32::playMouse(uint32_t flags, int32_t x, int32_t y, int32_t wheel) {
  // Remote buttons are the physical ones: a local left-handed mapping is lifted meanwhile.
  const bool swapped = injector_->buttonsSwapped();
  if (swapped) injector_->setButtonsSwapped(false);
  alignModifiers(flags & 0x07);
  if (x != lastX_ || y != lastY_) injector_->moveTo(x, y);
  struct Button {
    uint32_t bit;
    int32_t number;
  };
  static constexpr Button kReleaseOrder[] = {{ZTInputEvent::kMouseRButton, 3}, {ZTInputEvent::kMouseMButton, 2},
                                             {ZTInputEvent::kMouseLButton, 1}};
  static constexpr Button kPressOrder[] = {{ZTInputEvent::kMouseLButton, 1}, {ZTInputEvent::kMouseMButton, 2},
                                           {ZTInputEvent::kMouseRButton, 3}};
  for (const Button& b : kReleaseOrder)
    if ((lastMouseFlags_ & b.bit) && !(flags & b.bit)) injector_->sendButton(b.number, false);
  for (const Button& b : kPressOrder)
    if (!(lastMouseFlags_ & b.bit) && (flags & b.bit)) injector_->sendButton(b.number, true);
  if (wheel != 0) injector_->sendWheel(wheel);
  if (swapped) {
    injector_->flush();
    injector_->setButtonsSwapped(true);
  }
  lastMouseFlags_ = flags;
  lastX_ = x;
  lastY_ = y;
}
