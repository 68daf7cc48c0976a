#include "screenshare/viewer/ZTInputUnicastSend.h"

#include <cstdlib>

#include "runtime/core/ZTLog.h"
#include "screenshare/channels/ChannelLog.h"

using channels::kLogCategory;

ZTInputUnicastSend::~ZTInputUnicastSend() {
  if (dispatcher_ || sendChannel_) {
    ztLog(ZTLogLevel::eError, nullptr, kLogCategory, u"%s is not NULL", dispatcher_ ? u"_dispatcher" : u"_sendChannel");
    (void)terminate();
  }
}

UnicastChannelPair ZTInputUnicastSend::channelPair(int32_t self, int32_t presenter, int32_t offset) {
  const int32_t o = offset & 0x0F;
  return {64 * presenter + 2 * o, 64 * self + 2 * o + 1};
}

ZTResult ZTInputUnicastSend::writeEvent(const QueuedEvent& queued, ZTByteBuffer& out) {
  const ZTInputEvent& e = queued.event;
  ZTResult r = out.appendUInt8(static_cast<uint8_t>(e._eventType));
  if (!r.isError()) r = out.appendUInt64(queued.time);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  switch (e._eventType) {
    case ZTInputEvent::eMouse:
      r = out.appendUInt16(static_cast<uint16_t>(e.x));
      if (!r.isError()) r = out.appendUInt16(static_cast<uint16_t>(e.y));
      if (!r.isError()) r = out.appendUInt8(static_cast<uint8_t>(e.mouseFlags));
      if (!r.isError()) r = out.appendUInt16(static_cast<uint16_t>(e.wheelDelta));
      break;
    case ZTInputEvent::eRoundTripProbe: r = out.appendUInt64(queued.time); break;
    case ZTInputEvent::eAnnotation:
      r = out.appendUInt8(e.annotationCommand);
      if (!r.isError()) r = out.appendUInt8(e.annotationData);
      break;
    default:
      r = out.appendUInt16(e.keyCode);
      if (!r.isError()) r = out.appendUInt8(static_cast<uint8_t>(e.keyFlags));
  }
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTInputUnicastSend::start(const std::shared_ptr<comm::mcapi::IMSession>& session, int32_t self,
                                   int32_t presenter, int32_t offset) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (!session || sendChannel_ || dispatcher_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  session_ = session;
  ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u"Creating unicast channel to send input");
  ZTResult r = MUnicastStreamRoot::create(session_, kStreamCapacity, presenter, channelPair(self, presenter, offset), 0,
                                          sendChannel_);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = sendChannel_->open();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  credit_ = static_cast<int32_t>(unicast::window(kStreamCapacity));
  dispatcher_ = std::make_unique<MDispatcher>(session_, u"ZTInputUnicastSend");
  if (!dispatcher_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  sendChannel_->addListener(*dispatcher_, this);
  r = dispatcher_->start();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTInputUnicastSend::terminate() {
  ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u">>> %s", u"ZTInputUnicastSend::terminate()");
  ZTResult result(ZTError::eNoError);
  {
    ZTGuard<ZTMutex> guard(&mutex_);
    if (!sendChannel_) return result;
    queue_.clear();
  }
  if (dispatcher_) {
    sendChannel_->removeListener(*dispatcher_, this);
    dispatcher_->stop();
    if (dispatcher_->isRunning().getCode() == ZTStatus::eYes) result = dispatcher_->join(-1, false, false);
    dispatcher_.reset();
  }
  ZTGuard<ZTMutex> guard(&mutex_);
  sendChannel_.reset();
  ztLog(ZTLogLevel::eDebug, nullptr, kLogCategory, u"<<< %s", u"ZTInputUnicastSend::terminate()");
  return result.isError() ? ztResultAt(result, ZT_HERE) : result;
}

// A move within the distance of the run's first event replaces the newest move of the run.
void ZTInputUnicastSend::coalesce(const ZTInputEvent& event) {
  if (queue_.size() < 2 || event._eventType != ZTInputEvent::eMouse) return;
  const ZTInputEvent& last = queue_[queue_.size() - 1].event;
  const ZTInputEvent& before = queue_[queue_.size() - 2].event;
  if (last._eventType != ZTInputEvent::eMouse || before._eventType != ZTInputEvent::eMouse) return;
  if (last.mouseFlags != before.mouseFlags || before.wheelDelta != 0) return;
  if (std::abs(event.x - before.x) < kCoalesceDistance && std::abs(event.y - before.y) < kCoalesceDistance)
    queue_.pop_back();
}

ZTResult ZTInputUnicastSend::handleInputEvent(const ZTInputEvent& event) {
  ZTGuard<ZTMutex> guard(&mutex_);
  if (!sendChannel_ || !session_) return ZTError::eNoError;
  coalesce(event);
  int64_t now = 0;
  if (session_->getTime(now).isError()) now = 0;
  const auto time = static_cast<uint64_t>(now);
  if (event._eventType == ZTInputEvent::eMouse) {
    if ((lastMouseFlags_ & ZTInputEvent::kMouseLButton) && !(event.mouseFlags & ZTInputEvent::kMouseLButton)) {
      ZTInputEvent probe;
      probe._eventType = ZTInputEvent::eRoundTripProbe;
      queue_.push_back({probe, time});
    }
    lastMouseFlags_ = event.mouseFlags;
  }
  queue_.push_back({event, time});
  if (credit_ <= 0) return ZTError::eNoError;
  ZTResult r = sendQueued();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTInputUnicastSend::sendQueued() {
  if (!sendChannel_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  while (credit_ > 0 && !queue_.empty()) {
    ZTByteBuffer message;
    while (!queue_.empty()) {
      ZTResult r = writeEvent(queue_.front(), message);
      queue_.pop_front();
      if (r.isError()) return ztResultAt(r, ZT_HERE);
    }
    ZTResult r = sendChannel_->send(message);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    --credit_;
  }
  return ZTError::eNoError;
}

void ZTInputUnicastSend::onAcknowledged(int32_t count) {
  ZTGuard<ZTMutex> guard(&mutex_);
  credit_ += count;
  if (!queue_.empty()) channels::logIfError(ZTLogLevel::eError, sendQueued(), ZT_HERE);
}

int32_t ZTInputUnicastSend::credit() {
  ZTGuard<ZTMutex> guard(&mutex_);
  return credit_;
}

std::deque<ZTInputUnicastSend::QueuedEvent> ZTInputUnicastSend::queued() {
  ZTGuard<ZTMutex> guard(&mutex_);
  return queue_;
}
