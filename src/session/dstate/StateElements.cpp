#include "session/dstate/StateElements.h"

#include <string_view>

namespace comm::session::mcast {

namespace {

using dstate::SerializationContext;

bool sameDefinition(const MCSDefinition& a, const MCSDefinition& b) {
  return a.isps == b.isps && a.ips == b.ips && a.ports == b.ports;
}

}  // namespace

ZTResult SessionElement::serialize(ZTMemWriter& writer, const SerializationContext& context) const {
  if (context.level == 0) return ZTError::eNoError;
  ZTResult r = writer.writeInt64(sessionId);
  if (!r.isError()) r = writer.writeInt32(sessionWord);
  if (!r.isError()) r = writer.writeInt32(state.phase);
  if (!r.isError()) r = writer.writeUInt32(state.topMark);
  if (r.isError() || context.level == 2) return r;
  r = writer.writeUInt32(state.lowMark);
  if (!r.isError()) r = writer.writeUInt32(state.highMark);
  if (!r.isError()) r = writer.writeInt32(state.signedMark);
  if (!r.isError()) r = writer.writeUInt16(state.grade);
  for (size_t i = 0; !r.isError() && i < properties.values.size(); ++i) r = writer.writeInt32(properties.values[i]);
  if (!r.isError()) r = writer.writeInt32(properties.mode);
  if (!r.isError()) r = writer.writeMemBlock(properties.blob);
  if (!r.isError()) r = writer.writeString(properties.text);
  return r;
}

ZTResult SessionElement::deserialize(ZTMemReader& reader, const SerializationContext& context) {
  if (context.level == 0) return ZTError::eNoError;
  ZTResult r = reader.readInt64(sessionId);
  if (!r.isError()) r = reader.readInt32(sessionWord);
  if (!r.isError()) r = reader.readInt32(state.phase);
  if (!r.isError()) r = reader.readUInt32(state.topMark);
  if (r.isError() || context.level == 2) return r;
  r = reader.readUInt32(state.lowMark);
  if (!r.isError()) r = reader.readUInt32(state.highMark);
  if (!r.isError()) r = reader.readInt32(state.signedMark);
  if (!r.isError()) r = reader.readUInt16(state.grade);
  for (size_t i = 0; !r.isError() && i < properties.values.size(); ++i) r = reader.readInt32(properties.values[i]);
  if (!r.isError()) r = reader.readInt32(properties.mode);
  if (!r.isError()) r = reader.readMemBlock(properties.blob);
  if (!r.isError()) r = reader.readString(properties.text);
  return r;
}

ZTResult ParticipantElement::serialize(ZTMemWriter& writer, const SerializationContext& context) const {
  const int32_t level = context.level;
  if (level == 0) return ZTError::eNoError;
  ZTResult r = writer.writeInt32(participantId);
  if (!r.isError()) r = writer.writeInt32(participantType);
  if (!r.isError()) r = writer.writeInt32(state.phase);
  if (!r.isError()) r = writer.writeInt32(state.role);
  if (!r.isError()) r = writer.writeInt32(state.authority);
  if (!r.isError()) r = writer.writeInt32(state.dismissed);
  if (!r.isError() && (level == 2 || level == 3)) r = writer.writeInt32(active);
  if (!r.isError() && (level == 1 || level == 3)) r = writer.writeUInt32(state.flags);
  if (r.isError() || level != 3) return r;
  r = writer.writeUInt32(state.lowMark);
  if (!r.isError()) r = writer.writeUInt32(state.highMark);
  if (!r.isError()) r = writer.writeInt32(state.registeredValue);
  return r;
}

ZTResult ParticipantElement::deserialize(ZTMemReader& reader, const SerializationContext& context) {
  const int32_t level = context.level;
  if (level == 0) return ZTError::eNoError;
  ZTResult r = reader.readInt32(participantId);
  if (!r.isError()) r = reader.readInt32(participantType);
  if (!r.isError()) r = reader.readInt32(state.phase);
  if (!r.isError()) r = reader.readInt32(state.role);
  if (!r.isError()) r = reader.readInt32(state.authority);
  if (!r.isError()) r = reader.readInt32(state.dismissed);
  if (!r.isError() && (level == 2 || level == 3)) r = reader.readInt32(active);
  if (!r.isError() && (level == 1 || level == 3)) r = reader.readUInt32(state.flags);
  if (r.isError() || level != 3) return r;
  r = reader.readUInt32(state.lowMark);
  if (!r.isError()) r = reader.readUInt32(state.highMark);
  if (!r.isError()) r = reader.readInt32(state.registeredValue);
  return r;
}

bool MCSElement::sameIdentity(const MCSElement& other) const {
  return serverId == other.serverId && label == other.label && rangeLow == other.rangeLow &&
         rangeHigh == other.rangeHigh && sameDefinition(definitionA, other.definitionA) &&
         sameDefinition(definitionB, other.definitionB);
}

ZTResult MCSElement::setRange(uint16_t low, uint16_t high) {
  if (low == 0 || high < low) return ZTError::eBadFormat;
  ZTString text;
  for (uint32_t n = low; n <= high; ++n) {
    if (n != low) text += u",";
    text += ZTString(static_cast<int32_t>(n), 10);
  }
  rangeText = std::move(text);
  rangeLow = low;
  rangeHigh = high;
  return ZTError::eNoError;
}

ZTResult MCSElement::parseRange(const ZTString& text) {
  const std::u16string_view all(text.c_str(), static_cast<size_t>(text.length()));
  if (all.empty()) return ZTError::eBadFormat;
  int64_t low = 0;
  int64_t high = 0;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(u',', start);
    if (end == std::u16string_view::npos) end = all.size();
    ZTString piece;
    piece.append(all.data() + start, static_cast<int32_t>(end - start));
    int64_t number = 0;
    const ZTResult parsed = piece.toInt64(number);
    if (parsed.isError()) return parsed;
    // The bounds are 16-bit: a larger number cannot be a range member.
    if (number <= 0 || number > 0xFFFF) return ZTError::eBadFormat;
    if (low == 0 || number < low) low = number;
    if (number > high) high = number;
    start = end + 1;
  }
  return setRange(static_cast<uint16_t>(low), static_cast<uint16_t>(high));
}

ZTResult MCSElement::serialize(ZTMemWriter& writer, const SerializationContext& context) const {
  const int32_t level = context.level;
  if (level == 0) return ZTError::eNoError;
  ZTResult r = writer.writeInt32(serverId);
  if (!r.isError()) r = writer.writeInt32(load.loadA);
  if (!r.isError()) r = writer.writeUInt32(load.loadB);
  if (r.isError() || level == 1) return r;
  r = writer.writeInt32(reportA);
  if (!r.isError()) r = writer.writeInt32(reportB);
  if (!r.isError()) r = definitionB.serialize(writer);
  if (r.isError() || level == 2) return r;
  r = definitionA.serialize(writer);
  if (!r.isError()) r = writer.writeString(label);
  if (!r.isError()) r = writer.writeString(rangeText);
  return r;
}

ZTResult MCSElement::deserialize(ZTMemReader& reader, const SerializationContext& context) {
  const int32_t level = context.level;
  if (level == 0) return ZTError::eNoError;
  ZTResult r = reader.readInt32(serverId);
  if (!r.isError()) r = reader.readInt32(load.loadA);
  if (!r.isError()) r = reader.readUInt32(load.loadB);
  if (r.isError() || level == 1) return r;
  r = reader.readInt32(reportA);
  if (!r.isError()) r = reader.readInt32(reportB);
  if (!r.isError()) r = definitionB.deserialize(reader);
  if (r.isError() || level == 2) return r;
  r = definitionA.deserialize(reader);
  if (!r.isError()) r = reader.readString(label);
  ZTString text;
  if (!r.isError()) r = reader.readString(text);
  return r.isError() ? r : parseRange(text);
}

}  // namespace comm::session::mcast
