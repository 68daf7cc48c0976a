// Arbitrary bytes as one input message from a viewer, read as the host reads it. The parser must
// answer a code and stop inside the message, and the events it gives, written back in the wire
// form, must be exactly the bytes they were read from.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/ZTByteBuffer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "screenshare/host/InputPacketParser.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void writeBack(const ReceivedInput& in, ZTByteBuffer& out) {
  const ZTInputEvent& e = in.event;
  check(e._eventType >= 0 && e._eventType <= 5);
  check(e.participantId == 42);
  out.appendUInt8(static_cast<uint8_t>(e._eventType));
  out.appendUInt64(in.time);
  switch (e._eventType) {
    case ZTInputEvent::eMouse:
      check(e.x >= -32768 && e.x <= 32767 && e.y >= -32768 && e.y <= 32767);
      check(e.mouseFlags <= 0xff);
      out.appendUInt16(static_cast<uint16_t>(e.x));
      out.appendUInt16(static_cast<uint16_t>(e.y));
      out.appendUInt8(static_cast<uint8_t>(e.mouseFlags));
      out.appendUInt16(static_cast<uint16_t>(e.wheelDelta));
      break;
    case ZTInputEvent::eRoundTripProbe:
      out.appendUInt64(in.probeStamp);
      break;
    case ZTInputEvent::eAnnotation:
      out.appendUInt8(e.annotationCommand);
      out.appendUInt8(e.annotationData);
      break;
    default:
      check(e.keyFlags <= 0xff);
      out.appendUInt16(e.keyCode);
      out.appendUInt8(static_cast<uint8_t>(e.keyFlags));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const ZTMemBlock message(data, static_cast<uint32_t>(size));
  ZTMemReader reader(&message);
  std::vector<ReceivedInput> events;
  parseInputPacket(reader, 42, events);
  ZTByteBuffer back;
  for (const auto& e : events) writeBack(e, back);
  check(back.size() <= size);
  check(back.size() == 0 || std::memcmp(back.data(), data, back.size()) == 0);
  return 0;
}
