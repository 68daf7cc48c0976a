#include "screenshare/host/InputPacketParser.h"

#include "screenshare/channels/ChannelLog.h"

namespace {

// Reads the fields after the kind and time stamp; false for a kind this host does not know.
ZTResult readFields(ZTMemReader& reader, uint8_t kind, ReceivedInput& input, bool& known) {
  ZTInputEvent& e = input.event;
  known = true;
  ZTResult r = ZTError::eNoError;
  switch (kind) {
    case ZTInputEvent::eAllKeysAndButtonsUp:
    case ZTInputEvent::eKeydown:
    case ZTInputEvent::eKeyup: {
      uint8_t flags = 0;
      r = reader.readUInt16(e.keyCode);
      if (!r.isError()) r = reader.readUInt8(flags);
      e.keyFlags = flags;
      break;
    }
    case ZTInputEvent::eMouse: {
      int16_t x = 0, y = 0;
      uint8_t flags = 0;
      r = reader.readInt16(x);
      if (!r.isError()) r = reader.readInt16(y);
      if (!r.isError()) r = reader.readUInt8(flags);
      if (!r.isError()) r = reader.readInt16(e.wheelDelta);
      e.x = x;
      e.y = y;
      e.mouseFlags = flags;
      break;
    }
    case ZTInputEvent::eRoundTripProbe:
      r = reader.readUInt64(input.probeStamp);
      break;
    case ZTInputEvent::eAnnotation:
      r = reader.readUInt8(e.annotationCommand);
      if (!r.isError()) r = reader.readUInt8(e.annotationData);
      break;
    default:
      known = false;
  }
  return r;
}

}  // namespace

ZTResult parseInputPacket(ZTMemReader& reader, int32_t participant, std::vector<ReceivedInput>& events) {
  while (reader.remaining() > 0) {
    uint8_t kind = 0;
    ReceivedInput input;
    ZTResult r = reader.readUInt8(kind);
    if (!r.isError()) r = reader.readUInt64(input.time);
    bool known = true;
    if (!r.isError()) r = readFields(reader, kind, input, known);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (!known) {
      ztLog(ZTLogLevel::eWarning, nullptr, channels::kLogCategory, u"%s - received unknown input event %d",
            u"CHostPlugin::handleRecvInputEvent()", static_cast<int32_t>(kind));
      return ZTError::eNoError;
    }
    input.event._eventType = kind;
    input.event.participantId = participant;
    events.push_back(input);
  }
  return ZTError::eNoError;
}
