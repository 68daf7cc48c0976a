/*
 * Converts a point-to-point channel to bytes and back, with each side's three values packed into
 * one byte. The writer and the reader must keep the same field order, and at level 0 neither
 * touches the stream.
 */
#include "session/dstate/P2PChannelElement.h"

namespace comm::session::mcast {

uint8_t P2PSide::packed() const {
  // Asserted 2, mirrored 1 and pending 0 give 32 + 4 + 0 = 36, which unpack() splits into 2, 1, 0
  // again. The masks keep a larger value from spilling into its neighbour.
  return static_cast<uint8_t>(((asserted & 3) << 4) | ((mirrored & 3) << 2) | (pending & 3));
}

void P2PSide::unpack(uint8_t byte) {
  asserted = (byte >> 4) & 3;
  mirrored = (byte >> 2) & 3;
  pending = byte & 3;
}

const char16_t* carryValueName(int32_t value) {
  switch (value) {
    case CarryValue::eNone: return u"-";
    case CarryValue::eBlock: return u"block";
    case CarryValue::eUnblock: return u"unblock";
    default: return u"?";
  }
}

P2PChannelElement::P2PChannelElement(const ChannelElement& channel, bool advertised)
    : ChannelElement(channel), advertised(advertised) {
  if (!advertised) {
    list1.reset();
    list2.reset();
  }
}

ZTResult P2PChannelElement::serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const {
  if (context.level == 0) return ZTError::eNoError;
  ZTResult r = ChannelElement::serialize(writer, context);
  if (!r.isError()) r = writer.writeUInt8(left.packed());
  if (!r.isError()) r = writer.writeUInt8(right.packed());
  if (!r.isError()) r = writer.writeUInt8(advertised ? 1 : 0);
  if (!r.isError()) r = writer.writeUInt8(0);
  return r;
}

ZTResult P2PChannelElement::deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) {
  if (context.level == 0) return ZTError::eNoError;
  ZTResult r = ChannelElement::deserialize(reader, context);
  uint8_t leftByte = 0;
  uint8_t rightByte = 0;
  uint8_t flags = 0;
  uint8_t reserved = 0;
  if (!r.isError()) r = reader.readUInt8(leftByte);
  if (!r.isError()) r = reader.readUInt8(rightByte);
  if (!r.isError()) r = reader.readUInt8(flags);
  if (!r.isError()) r = reader.readUInt8(reserved);  // ignored, but it must be there
  // The sides and the flag are assigned only once all four bytes are read; the base part may
  // already have changed.
  if (r.isError()) return r;
  left.index = 0;
  left.unpack(leftByte);
  right.index = 1;
  right.unpack(rightByte);
  advertised = (flags & 1) != 0;
  return ZTError::eNoError;
}

}  // namespace comm::session::mcast
