/*
 * Rewrites left-button drags into annotation commands and marked mouse events for the next
 * handler. annotating_ records whether a start has gone out without its stop, and so decides what
 * a button state means. The settings are atomics, because other threads change them while events
 * flow.
 */
#include "screenshare/annotation/ZTAnnotationInputHandler.h"

#include "runtime/core/ZTLog.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

ZTInputEvent command(uint8_t code, uint8_t data) {
  ZTInputEvent e;
  e._eventType = ZTInputEvent::eAnnotation;
  e.annotationCommand = code;
  e.annotationData = data;
  return e;
}

}  // namespace

void ZTAnnotationInputHandler::setCanAnnotate(bool on) {
  canAnnotate_ = on;
  if (!on) {
    annotating_ = false;
    tool_ = 0;
  }
}

void ZTAnnotationInputHandler::setLocalAnnotationMode(int32_t tool) {
  ztLog(ZTLogLevel::eDebug, nullptr, channels::kLogCategory, u"MRWViewThread::setLocalAnnotationMode(%d) canAnnotate[%s]",
        tool, canAnnotate_.load() ? u"true" : u"false");
  tool_ = static_cast<uint8_t>(tool);
}

ZTResult ZTAnnotationInputHandler::handleInputEvent(const ZTInputEvent& event) {
  if (!next_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!canAnnotate_ || event._eventType != ZTInputEvent::eMouse || tool_ == 0) {
    ZTResult r = next_->handleInputEvent(event);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  const bool down = (event.mouseFlags & ZTInputEvent::kMouseLButton) != 0;
  ZTInputEvent marked = event;
  marked.mouseFlags |= ZTInputEvent::kMouseAnnotation;
  if (!annotating_) {
    // While a tool is selected, movement with the button up is swallowed, not passed on as
    // ordinary input.
    if (!down) return ZTError::eNoError;
    ZTResult r = next_->handleInputEvent(command(16, tool_.load()));
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    hasAnnotated_ = true;
    r = next_->handleInputEvent(marked);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    // Set only after both sends succeed, so after a failure the next button-down event sends the
    // start command again.
    annotating_ = true;
    return ZTError::eNoError;
  }
  if (down) {
    ZTResult r = next_->handleInputEvent(marked);
    return r.isError() ? ztResultAt(r, ZT_HERE) : r;
  }
  // The stop command replaces the release event. If sending fails, annotating_ stays set and the
  // next button-up event tries again.
  ZTResult r = next_->handleInputEvent(command(17, 0));
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  annotating_ = false;
  return ZTError::eNoError;
}
