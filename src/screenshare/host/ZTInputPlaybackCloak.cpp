#include "screenshare/host/ZTInputPlaybackCloak.h"

#include "runtime/core/ZTLog.h"

ZTResult ZTInputPlaybackCloak::pass(const ZTInputEvent& event) {
  if (!next_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ZTResult r = next_->handleInputEvent(event);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTInputPlaybackCloak::handleInputEvent(const ZTInputEvent& event) {
  switch (event._eventType) {
    case ZTInputEvent::eAllKeysAndButtonsUp:
    case ZTInputEvent::eKeydown:
    case ZTInputEvent::eKeyup:
      return blockKeyboard_ ? ZTResult(ZTError::eNoError) : pass(event);
    case ZTInputEvent::eMouse: {
      if (!device_ || !device_->isPointCloaked({event.x, event.y})) {
        lastX_ = event.x;
        lastY_ = event.y;
        lastFlags_ = event.mouseFlags;
        return pass(event);
      }
      // Modifiers, and buttons only as far as they were down already.
      const uint32_t allowed = event.mouseFlags & (lastFlags_ | 0x07);
      if (allowed == lastFlags_) return ZTError::eNoError;
      ZTInputEvent outside = event;
      outside.mouseFlags = allowed;
      outside.x = lastX_;
      outside.y = lastY_;
      lastFlags_ = allowed;
      return pass(outside);
    }
    case ZTInputEvent::eAnnotation:
      return pass(event);
    default:
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - event._eventType = %d not handled",
            u"ZTInputPlaybackCloak::handleInputEvent()", event._eventType);
      return pass(event);
  }
}
