#include "screenshare/host/ZTInputContentionHandler.h"

#include <mutex>

#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

ZTInputContentionHandler::ZTInputContentionHandler(IZTInputContentionListener* listener, std::function<uint32_t()> clock)
    : ZTInputContentionLayerWin32(clock ? clock() : ztGetTickCount()),
      listener_(listener),
      clock_(clock ? std::move(clock) : std::function<uint32_t()>(ztGetTickCount)) {
  if (!listener_) ztLog(ZTLogLevel::eError, nullptr, nullptr, u"_eventListener must be valid");
  setHolder(static_cast<uint32_t>(listener_ ? listener_->getLocalController() : 0));
}

void ZTInputContentionHandler::setNextHandler(const std::shared_ptr<ZTInputHandler>& next) {
  std::lock_guard<ZTMutex> hold(lock_);
  next_ = next;
}

ZTResult ZTInputContentionHandler::changeController_(int32_t participant) {
  if (listener_ && !listener_->canSelectController(participant)) return ztErrorAt(ZTError::eIncomplete, ZT_HERE);
  setHolder(static_cast<uint32_t>(participant));
  if (listener_) listener_->selectController(participant);
  if (next_) next_->handleInputEvent(ZTInputEvent{});
  return ZTError::eNoError;
}

ZTResult ZTInputContentionHandler::handleInputEvent(const ZTInputEvent& event) {
  std::shared_ptr<ZTInputHandler> next;
  bool passes = false;
  {
    std::lock_guard<ZTMutex> hold(lock_);
    if (!next_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
    next = next_;
    const uint32_t now = tickCount();
    const auto participant = static_cast<uint32_t>(event.participantId);
    if (participant != holder() && (now - holderInputTime() > 1000 || now < holderInputTime())) {
      ZTResult r = changeController_(event.participantId);
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
    passes = noteRemoteInput(participant, event._eventType == ZTInputEvent::eMouse, event.x, event.y, now);
  }
  if (passes) next->handleInputEvent(event);
  return ZTError::eNoError;
}

void ZTInputContentionHandler::reevaluateHolder_(uint32_t now) {
  // The holder's input time becomes now (the call also clears the movement state: the next local
  // move arms the test again).
  noteRemoteInput(holder(), false, 0, 0, now);
  if (!listener_) return;
  listener_->notifyLocalActivity();
  const int32_t local = listener_->getLocalController();
  if (static_cast<uint32_t>(local) == holder()) return;
  // The remote holder's input is dropped for a second from here: say so.
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"ZTInputContentionHandler: local activity, input goes from participant %u to %d",
        holder(), local);
  ZTResult r = changeController_(local);
  if (r.isError()) r.logWarning(u"ZTInputContentionHandler: local user");
}
