#include "screenshare/viewer/ViewInputHandlers.h"

ZTResult PassThroughAnnotationHandler::handleInputEvent(const ZTInputEvent& event) {
  if (!next_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return next_->handleInputEvent(event);
}

ZTResult HostControlInputHandler::handleInputEvent(const ZTInputEvent& event) {
  if (!next_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const bool annotation = event._eventType == ZTInputEvent::eAnnotation ||
                          (event._eventType == ZTInputEvent::eMouse &&
                           (event.mouseFlags & ZTInputEvent::kMouseAnnotation) != 0);
  if (!control_ && !annotation) return ZTError::eNoError;
  return next_->handleInputEvent(event);
}
