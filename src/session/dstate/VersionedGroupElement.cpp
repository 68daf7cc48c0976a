#include "session/dstate/VersionedGroupElement.h"

namespace comm::session::mcast {

ZTResult VersionedGroupElement::serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const {
  if (context.level == 0) return ZTError::eNoError;
  ZTResult r = writer.writeInt32(groupId_);
  if (!r.isError()) r = writer.writeInt32(version_.author);
  if (!r.isError()) r = writer.writeUInt32(version_.counter);
  if (!r.isError()) r = writer.writeUInt32(static_cast<uint32_t>(members_.size()));
  for (int32_t member : members_) {
    if (r.isError()) break;
    r = writer.writeInt32(member);
  }
  return r;
}

ZTResult VersionedGroupElement::deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) {
  if (context.level == 0) return ZTError::eNoError;
  uint32_t count = 0;
  ZTResult r = reader.readInt32(groupId_);
  if (!r.isError()) r = reader.readInt32(version_.author);
  if (!r.isError()) r = reader.readUInt32(version_.counter);
  if (!r.isError()) r = reader.readUInt32(count);
  if (r.isError()) return r;
  // The count comes from the wire: members are read one by one, so a short packet fails at its
  // end instead of reserving room for a count it never held.
  members_.clear();
  for (uint32_t i = 0; i < count; ++i) {
    int32_t member = 0;
    r = reader.readInt32(member);
    if (r.isError()) return r;
    members_.insert(member);
  }
  return ZTError::eNoError;
}

}  // namespace comm::session::mcast
