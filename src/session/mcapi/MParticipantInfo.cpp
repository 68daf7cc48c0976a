#include "session/mcapi/MParticipantInfo.h"

namespace comm::mcapi {

ZTResult MParticipantInfo::serialize(ZTMemWriter& writer) const {
  ZTResult r = writer.writeInt32(participantId);
  if (!r.isError()) r = writer.writeUInt8(static_cast<uint8_t>(joinValue));
  if (!r.isError()) r = writer.writeUInt8(static_cast<uint8_t>(value2));
  if (!r.isError()) r = writer.writeUInt8(static_cast<uint8_t>(value3));
  if (!r.isError()) r = writer.writeUInt8(flag1 ? 1 : 0);
  if (!r.isError()) r = writer.writeUInt8(flag2 ? 1 : 0);
  if (!r.isError()) r = writer.writeMemBlock(joinBlock);
  return r;
}

ZTResult MParticipantInfo::deserialize(ZTMemReader& reader) {
  uint8_t bytes[5] = {};
  ZTResult r = reader.readInt32(participantId);
  for (uint8_t& b : bytes) {
    if (!r.isError()) r = reader.readUInt8(b);
  }
  if (r.isError()) return r;
  joinValue = bytes[0];
  value2 = bytes[1];
  value3 = bytes[2];
  flag1 = bytes[3] != 0;
  flag2 = bytes[4] != 0;
  return reader.readMemBlock(joinBlock);
}

}  // namespace comm::mcapi
