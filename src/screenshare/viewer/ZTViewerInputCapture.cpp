#include "screenshare/viewer/ZTViewerInputCapture.h"

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"

namespace {

using E = ZTInputEvent;

constexpr uint32_t kVkShift = 0x10, kVkCtrl = 0x11, kVkAlt = 0x12, kVkCapsLock = 0x14, kVkLeftWin = 0x5B,
                   kVkRightWin = 0x5C, kVkNumLock = 0x90, kVkScrollLock = 0x91, kVkLeftShift = 0xA0,
                   kVkRightShift = 0xA1, kVkLeftCtrl = 0xA2, kVkRightCtrl = 0xA3, kVkLeftAlt = 0xA4,
                   kVkRightAlt = 0xA5, kVkProcessKey = 0xE5, kVkPacket = 0xE7;
constexpr uint32_t kImeChar = 0x0286;

int32_t signedLow(int64_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int32_t signedHigh(int64_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

void appendFlag(ZTString& text, uint32_t flags, uint32_t bit, const char16_t* name) {
  if (flags & bit) text += name;
}

}  // namespace

ZTString describe(const ZTInputEvent& e) {
  ZTString t;
  switch (e._eventType) {
    case E::eAllKeysAndButtonsUp: return ZTString::formatFromString(u"AllKeysAndButtonsUp Event[src=%d]", e.participantId);
    case E::eKeydown:
    case E::eKeyup: {
      t = ZTString::formatFromString(e._eventType == E::eKeydown ? u"Keydown Event[src=%d]:" : u"Keyup Event[src=%d]:",
                           e.participantId);
      t += (e.keyFlags & E::kKeyAction) ? u"ACTION[" : u"CONTENT[";
      t += ZTString::formatFromString(u"%d]: ", static_cast<int32_t>(e.keyCode));
      appendFlag(t, e.keyFlags, E::kKeyShift, u" Shift");
      appendFlag(t, e.keyFlags, E::kKeyCtrl, u" Ctrl");
      appendFlag(t, e.keyFlags, E::kKeyAlt, u" Alt");
      appendFlag(t, e.keyFlags, E::kKeyWin, u" WinKey");
      appendFlag(t, e.keyFlags, E::kKeyExtended, u" Extended");
      appendFlag(t, e.keyFlags, E::kKeyToggleOn, u" ToggleOn");
      appendFlag(t, e.keyFlags, E::kKeyToggleOff, u" ToggleOff");
      return t;
    }
    case E::eMouse:
      t = ZTString::formatFromString(u"Mouse Event[src=%d]: x=%d, y=%d", e.participantId, e.x, e.y);
      if (e.wheelDelta != 0) t += ZTString::formatFromString(u", wheel delta=%d", static_cast<int32_t>(e.wheelDelta));
      t += u" ";
      appendFlag(t, e.mouseFlags, E::kMouseCtrl, u" Ctrl");
      appendFlag(t, e.mouseFlags, E::kMouseAlt, u" Alt");
      appendFlag(t, e.mouseFlags, E::kMouseShift, u" Shift");
      appendFlag(t, e.mouseFlags, E::kMouseLButton, u" LButton");
      appendFlag(t, e.mouseFlags, E::kMouseRButton, u" RButton");
      appendFlag(t, e.mouseFlags, E::kMouseMButton, u" MButton");
      appendFlag(t, e.mouseFlags, E::kMouseAnnotation, u" Annotation");
      return t;
    case E::eAnnotation:
      t = ZTString::formatFromString(u"Annotation Event[src=%d]:", e.participantId);
      if (e.annotationCommand == 16) t += u" start annotating";
      if (e.annotationCommand == 17) t += u" stop annotating";
      if (e.annotationCommand == 18) t += u" erase annotations";
      t += ZTString::formatFromString(u" data=[%c]", static_cast<int32_t>(e.annotationData));
      return t;
    default: return ZTString::formatFromString(u"Unknown Event[src=%d]", e.participantId);
  }
}

ZTViewerInputCaptureHandler::ZTViewerInputCaptureHandler(std::shared_ptr<ZTKeyboard> keyboard, Sink sink)
    : keyboard_(std::move(keyboard)), sink_(std::move(sink)) {}

void ZTViewerInputCaptureHandler::trackModifiers(uint32_t vk, bool down) {
  switch (vk) {
    case kVkShift: case kVkLeftShift: case kVkRightShift: shift_ = down; break;
    case kVkCtrl: case kVkLeftCtrl: case kVkRightCtrl: ctrl_ = down; break;
    case kVkAlt: case kVkLeftAlt: case kVkRightAlt: alt_ = down; break;
    case kVkLeftWin: leftWin_ = down; break;
    case kVkRightWin: rightWin_ = down; break;
    case kVkCapsLock: if (down) capsLock_ = !capsLock_; break;
    case kVkNumLock: if (down) numLock_ = !numLock_; break;
    case kVkScrollLock: if (down) scrollLock_ = !scrollLock_; break;
    default: break;
  }
}

std::array<uint8_t, 256> ZTViewerInputCaptureHandler::modifierState() const {
  std::array<uint8_t, 256> s{};
  auto set = [&s](uint32_t vk, bool on) { s[vk] = on ? 0x80 : 0; };
  set(kVkShift, shift_);
  set(kVkCtrl, ctrl_);
  set(kVkAlt, alt_);
  set(kVkLeftWin, leftWin_);
  set(kVkRightWin, rightWin_);
  s[kVkCapsLock] = capsLock_ ? 1 : 0;
  return s;
}

bool ZTViewerInputCaptureHandler::translateKey(uint32_t vk, int64_t lParam, uint16_t& code, uint32_t& flags,
                                               bool keyDown, bool& extraKeyUp) {
  extraKeyUp = false;
  if (vk == kVkPacket) {
    characterPending_ = true;
    return false;
  }
  const std::array<uint8_t, 256> state = modifierState();
  flags = 0;
  if (!keyDown && (vk == kVkCapsLock || vk == kVkNumLock || vk == kVkScrollLock)) {
    const bool on = vk == kVkCapsLock ? capsLock_ : vk == kVkNumLock ? numLock_ : scrollLock_;
    flags |= on ? E::kKeyToggleOn : E::kKeyToggleOff;
  }
  char16_t ch = 0;
  bool dead = false;
  const bool produced = keyboard_ && keyboard_->toUnicode(vk, state.data(), ch, dead);
  if (alt_) flags |= E::kKeyAlt;
  if (shift_) flags |= E::kKeyShift;
  if (ctrl_) flags |= E::kKeyCtrl;
  if (leftWin_ || rightWin_) flags |= E::kKeyWin;
  const std::array<uint8_t, 256> none{};
  bool send = false;
  if (produced) {
    const uint16_t scan = keyboard_->vkKeyScan(ch);
    const bool typeable = scan != 0xFFFF;
    const uint32_t mods = flags & (E::kKeyShift | E::kKeyCtrl | E::kKeyAlt | E::kKeyWin);
    if (capsLock_ && (mods == 0 || mods == E::kKeyShift) && keyboard_->isCapsLockSensitive(vk)) flags ^= E::kKeyShift;
    const uint32_t wanted = flags & (E::kKeyShift | E::kKeyCtrl | E::kKeyAlt | E::kKeyWin);
    if (typeable && (scan & 0xFF) == vk && static_cast<uint32_t>(scan >> 8) == wanted) {
      code = ch;
      char16_t alone = 0;
      if (keyboard_->toUnicode(vk, none.data(), alone) && alone != ch) flags &= ~wanted;
      char16_t composed = 0;
      if (pendingDeadKey_ && keyboard_->makePrecomposedChar(ch, pendingDeadKey_, composed)) {
        code = composed;
        extraKeyUp = true;
      }
      send = true;
    } else if (ch > 127 && !typeable) {
      code = ch;
      send = true;
    }
  } else if (dead) {
    if (!keyDown) return false;
    if (!pendingDeadKey_) {
      pendingDeadKey_ = ch == u'"' ? char16_t{0xA8} : ch == u'\'' ? char16_t{0xB4} : ch;
      return false;
    }
    pendingDeadKey_ = 0;
    code = ch;
    send = true;
  }
  if (!send) {
    char16_t alone = 0;
    if (!(keyboard_ && keyboard_->toUnicode(vk, none.data(), alone)) || (alt_ && ZTKeyboard::isNumpadDigitKey(vk))) {
      code = static_cast<uint16_t>(vk);
      flags |= E::kKeyAction;
      if (ZTKeyboard::isExtendedKey(static_cast<uint32_t>(lParam))) flags |= E::kKeyExtended;
    } else {
      code = alone;
    }
  }
  if (keyDown && !ZTKeyboard::isModifierKey(vk)) pendingDeadKey_ = 0;
  return true;
}

void ZTViewerInputCaptureHandler::sendKey(int32_t type, uint16_t code, uint32_t flags) {
  ZTInputEvent e;
  e._eventType = type;
  e.keyCode = code;
  e.keyFlags = flags;
  sink_(e);
}

void ZTViewerInputCaptureHandler::handleChar(uint32_t message, uint16_t code) {
  if (message != kImeChar) {
    if (!characterPending_) return;
    characterPending_ = false;
  }
  sendKey(E::eKeydown, code, 0);
  sendKey(E::eKeyup, code, 0);
}

bool ZTViewerInputCaptureHandler::handleMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  namespace w = pal::win32;
  if (!sink_) return false;
  const uint32_t vk = static_cast<uint32_t>(wParam & 0xFF);
  switch (message) {
    case w::WM_KEYDOWN_:
    case w::WM_SYSKEYDOWN_:
    case w::WM_KEYUP_:
    case w::WM_SYSKEYUP_: {
      if (vk == kVkProcessKey) return true;
      const bool down = message == w::WM_KEYDOWN_ || message == w::WM_SYSKEYDOWN_;
      trackModifiers(vk, down);
      uint16_t code = 0;
      uint32_t flags = 0;
      bool extraUp = false;
      if (translateKey(vk, lParam, code, flags, down, extraUp)) {
        sendKey(down ? E::eKeydown : E::eKeyup, code, flags);
        if (extraUp) sendKey(E::eKeyup, code, flags);
      }
      return true;
    }
    case w::WM_CHAR_:
    case w::WM_SYSCHAR_:
    case kImeChar: handleChar(message, static_cast<uint16_t>(wParam)); return true;
    case w::WM_MOUSEMOVE_:
    case w::WM_LBUTTONDOWN_:
    case w::WM_LBUTTONUP_:
    case w::WM_RBUTTONDOWN_:
    case w::WM_RBUTTONUP_:
    case w::WM_MBUTTONDOWN_:
    case w::WM_MBUTTONUP_:
    // The canvas's class asks for double clicks; the far side must still see the second press.
    case w::WM_LBUTTONDBLCLK_:
    case w::WM_RBUTTONDBLCLK_:
    case w::WM_MBUTTONDBLCLK_:
    case w::WM_MOUSEWHEEL_: {
      ZTInputEvent e;
      e._eventType = E::eMouse;
      if (wParam & w::MK_SHIFT_) e.mouseFlags |= E::kMouseShift;
      if (wParam & w::MK_CONTROL_) e.mouseFlags |= E::kMouseCtrl;
      if (wParam & w::MK_LBUTTON_) e.mouseFlags |= E::kMouseLButton;
      if (wParam & w::MK_MBUTTON_) e.mouseFlags |= E::kMouseMButton;
      if (wParam & w::MK_RBUTTON_) e.mouseFlags |= E::kMouseRButton;
      if (alt_) e.mouseFlags |= E::kMouseAlt;
      e.x = signedLow(lParam);
      e.y = signedHigh(lParam);
      if (message == w::WM_MOUSEWHEEL_) {
        pal::Point p{e.x, e.y};
        if (window_) pal::screenToClient(window_, p);
        e.x = p.x;
        e.y = p.y;
        e.wheelDelta = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
      }
      sink_(e);
      return true;
    }
    default: return false;
  }
}

void ZTMouseTracker::setState(int32_t state) {
  static const char16_t* names[] = {u"eDragOn", u"eDragOff", u"eNoDrag"};
  if (state != state_)
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"    ZTMouseTracker - state transition %s->%s", names[state_],
          names[state]);
  state_ = state;
}

void ZTMouseTracker::fire(int32_t trigger) {
  if (trigger < 0 || trigger > 2) {
    ztLogResultAt(ZTLogLevel::eError, ZTResult(ZTError::eBadParameter, u"Illegal Mouse tracker trigger"), ZT_HERE);
    return;
  }
  if (!listener_) return;
  switch (state_) {
    case eDragOn:
      if (trigger == eEntered) listener_->startDragOn();
      if (trigger == eLeft) listener_->cancelDragOn();
      if (trigger == eReleased) {
        if (inside_) listener_->cancelDragOn();
        setState(eNoDrag);
      }
      break;
    case eDragOff:
      if (trigger == eEntered) listener_->cancelDragOff();
      if (trigger == eLeft) listener_->startDragOff();
      if (trigger == eReleased) {
        if (inside_) listener_->cancelDragOff();
        setState(eNoDrag);
      }
      break;
    case eNoDrag:
      if (trigger == eEntered) {
        listener_->startDragOn();
        setState(eDragOn);
      }
      if (trigger == eLeft) {
        listener_->startDragOff();
        setState(eDragOff);
      }
      break;
    default:
      ztLogResultAt(ZTLogLevel::eError, ZTResult(ZTError::eUnexpected, u"Inconsistent Mouse tracker state"), ZT_HERE);
  }
}

void ZTMouseTracker::update(bool inside, bool leftDown) {
  if (captureHeld_) {
    if (leftDown && leftDown_ && inside != inside_) fire(inside ? eEntered : eLeft);
    if (leftDown && !leftDown_) setState(eNoDrag);
    if (!leftDown && leftDown_) {
      inside_ = inside;
      fire(eReleased);
      setState(eNoDrag);
    }
  }
  inside_ = inside;
  leftDown_ = leftDown;
}
