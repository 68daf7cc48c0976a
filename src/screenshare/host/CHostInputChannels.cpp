// The host's input streams, one per admitted participant, and the input they carry.
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTMemReader.h"
#include "screenshare/channels/ChannelLog.h"
#include "screenshare/host/CHostPlugin.h"
#include "screenshare/host/InputPacketParser.h"

namespace {

constexpr const char16_t* kInputCategory = channels::kLogCategory;
constexpr uint32_t kStreamCapacity = 7;

const char16_t* onOff(bool on) { return on ? u"true" : u"false"; }

}  // namespace

ZTResult CHostPlugin::setChannelOffset(int32_t offset, int32_t participant) {
  if (participant <= 0 || offset < 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  {
    ZTGuard<ZTMutex> guard(&lock_);
    offsets_[participant] = offset;
  }
  ZTResult r = openInputChannel_(participant, eRecreate);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult CHostPlugin::addInputter(int32_t participant) { return openInputChannel_(participant, eInputter); }

ZTResult CHostPlugin::removeInputter(int32_t participant) { return closeInputChannel_(participant, eInputter); }

ZTResult CHostPlugin::addAnnotator(int32_t participant, int32_t colour, const ZTString& name) {
  if (annotations_) annotations_->addRemoteAnnotator(participant, static_cast<uint32_t>(colour), name);
  return openInputChannel_(participant, eAnnotator);
}

ZTResult CHostPlugin::removeAnnotator(int32_t participant) {
  if (annotations_) annotations_->removeRemoteAnnotator(participant);
  return closeInputChannel_(participant, eAnnotator);
}

bool CHostPlugin::hasInputChannel(int32_t participant) {
  ZTGuard<ZTMutex> guard(&lock_);
  auto it = channels_.find(participant);
  return it != channels_.end() && it->second.stream && it->second.stream->isOpen();
}

ZTResult CHostPlugin::createStream_(int32_t participant) {
  InputChannel& channel = channels_[participant];
  auto offset = offsets_.find(participant);
  const int32_t o = offset == offsets_.end() ? 0 : (offset->second & 0x0F);
  const UnicastChannelPair pair{participant_ * 64 + 2 * o, participant * 64 + 2 * o + 1};
  ztLog(ZTLogLevel::eInfo, nullptr, kInputCategory, u"### CREATE ### input channel for user[%d]", participant);
  std::unique_ptr<MUnicastStreamLeaf> stream;
  ZTResult r = MUnicastStreamLeaf::create(session_, kStreamCapacity, participant, pair, 0, stream);
  if (r.isError()) {
    channels_.erase(participant);
    return ztResultAt(r, ZT_HERE);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, kInputCategory, u"### SUBSCRIBE ### input channel for user[%d]", participant);
  int64_t now = 0;
  session_->getTime(now);
  channel.enableTime = now;
  stream->addListener(*dispatcher_, this);
  r = stream->open();
  channel.stream = std::move(stream);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

void CHostPlugin::dropStream_(InputChannel& channel) {
  if (!channel.stream) return;
  channel.stream->close();
  channel.stream->removeListener(*dispatcher_, this);
  channel.stream.reset();
}

ZTResult CHostPlugin::openInputChannel_(int32_t participant, Action action) {
  ztLog(ZTLogLevel::eInfo, nullptr, kInputCategory, u"CHostPlugin::openInputChannel_(participant:%d  action:%d)",
        participant, static_cast<int32_t>(action));
  ZTGuard<ZTMutex> guard(&lock_);
  if (!session_ || !dispatcher_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto it = channels_.find(participant);
  if (action == eRecreate) {
    if (it == channels_.end()) return ZTError::eNoError;
    dropStream_(it->second);
    return createStream_(participant);
  }
  if (action != eAnnotator && action != eInputter) {
    ztLog(ZTLogLevel::eError, nullptr, kInputCategory, u"Unknown enumeration %d", static_cast<int32_t>(action));
    return ZTError::eNoError;
  }
  if (it == channels_.end()) {
    ZTResult r = createStream_(participant);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    it = channels_.find(participant);
    if (it == channels_.end()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  (action == eAnnotator ? it->second.annotator : it->second.input) = true;
  return ZTError::eNoError;
}

ZTResult CHostPlugin::closeInputChannel_(int32_t participant, Action action) {
  ztLog(ZTLogLevel::eInfo, nullptr, kInputCategory, u"CHostPlugin::closeInputChannel_(participant:%d  action:%d)",
        participant, static_cast<int32_t>(action));
  ZTGuard<ZTMutex> guard(&lock_);
  if (!session_ || !dispatcher_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (action != eAnnotator && action != eInputter) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  auto it = channels_.find(participant);
  if (it == channels_.end()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  InputChannel& channel = it->second;
  if (!channel.stream) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  (action == eAnnotator ? channel.annotator : channel.input) = false;
  if (channel.input || channel.annotator) {
    ztLog(ZTLogLevel::eInfo, nullptr, kInputCategory,
          u"### NOT CLOSED ### input channel for user[%d] input[%s] annotator[%s]", participant, onOff(channel.input),
          onOff(channel.annotator));
    return ZTError::eNoError;
  }
  if (!channel.stream->isOpen()) {
    ztLog(ZTLogLevel::eInfo, nullptr, kInputCategory, u"### ALREADY CLOSED ### input channel for user[%d]", participant);
    return ZTError::eNoError;
  }
  ZTResult r = channel.stream->close();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  channel.stream->removeListener(*dispatcher_, this);
  channels_.erase(it);
  ztLog(ZTLogLevel::eInfo, nullptr, kInputCategory, u"### DELETED ### input channel for user[%d]", participant);
  return ZTError::eNoError;
}

void CHostPlugin::packetReceived(int32_t sender, const ZTMemBlockPtr& payload) {
  if (payload) handleRecvInputEvent(sender, *payload);
}

// Input from a participant without the right for it (keys and plain mouse: inputter; annotation:
// annotator) or from before its stream opened is dropped.
bool CHostPlugin::allowed_(int32_t participant, const ZTInputEvent& event, uint64_t time) {
  ZTGuard<ZTMutex> guard(&lock_);
  auto it = channels_.find(participant);
  if (it == channels_.end() || static_cast<int64_t>(time) <= it->second.enableTime) {
    ztLog(ZTLogLevel::eInfo, nullptr, kInputCategory, u"Discarding input event sent before input was enabled");
    return false;
  }
  const bool annotation = event._eventType == ZTInputEvent::eAnnotation ||
                          (event._eventType == ZTInputEvent::eMouse && (event.mouseFlags & ZTInputEvent::kMouseAnnotation));
  if (annotation ? it->second.annotator : it->second.input) return true;
  ztLog(ZTLogLevel::eWarning, nullptr, kInputCategory, u"CHostPlugin: input event of participant %d without the right for it",
        participant);
  return false;
}

void CHostPlugin::handleRecvInputEvent(int32_t participant, const ZTMemBlock& packet) {
  ZTMemReader reader(&packet);
  std::vector<ReceivedInput> events;
  ZTResult r = parseInputPacket(reader, participant, events);
  if (r.isError()) r.logWarning(u"CHostPlugin::handleRecvInputEvent()");
  for (const ReceivedInput& received : events) {
    if (received.event._eventType == ZTInputEvent::eRoundTripProbe) {
      ZTResult probe = capture_ ? capture_->recordRoundTripTime(participant, received.probeStamp)
                                : ZTResult(ZTError::eNotInitialized);
      if (probe.isError()) probe.logWarning(u"CHostPlugin::handleRecvInputEvent() round trip");
      continue;
    }
    if (!allowed_(participant, received.event, received.time)) continue;
    {
      ZTGuard<ZTMutex> guard(&activityLock_);
      lastActivity_ = clock_();
      ++activityCount_;
    }
    ZTInputEvent event = received.event;
    event.participantId = participant;
    if (paused_) continue;
    ZTResult played = rectHandler_->handleInputEvent(event);
    if (played.isError()) played.logError(u"CHostPlugin::handleRecvInputEvent()");
  }
}
