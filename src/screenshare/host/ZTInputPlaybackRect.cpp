#include "screenshare/host/ZTInputPlaybackRect.h"

ZTResult ZTInputPlaybackRect::handleInputEvent(const ZTInputEvent& event) {
  ZTInputEvent moved = event;
  std::shared_ptr<ZTInputHandler> next;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    if (event._eventType == ZTInputEvent::eMouse) {
      moved.x += rect_.left;
      moved.y += rect_.top;
    }
    next = next_;
  }
  if (!next) return ZTError::eNoError;
  ZTResult r = next->handleInputEvent(moved);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

void ZTInputPlaybackRect::setRect(const ZTRect& rect) {
  ZTGuard<ZTMutex> guard(&lock_);
  rect_ = rect;
}

ZTRect ZTInputPlaybackRect::rect() {
  ZTGuard<ZTMutex> guard(&lock_);
  return rect_;
}
