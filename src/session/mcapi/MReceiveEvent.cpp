#include "session/mcapi/MReceiveEvent.h"

#include "session/base/SortedIdPair.h"

namespace comm::mcapi {

namespace {

// A result travels as its code and a message; this system always writes an empty one.
ZTResult writeCode(ZTMemWriter& writer, ZTResultCode code) {
  ZTResult r = writer.writeInt32(code);
  if (!r.isError()) r = writer.writeUInt32(1);
  if (!r.isError()) r = writer.writeUInt8(0);
  return r;
}

ZTResult readCode(ZTMemReader& reader, ZTResultCode& code) {
  ZTResult result;
  const ZTResult r = reader.readResult(result);
  if (r.isError()) return r;
  code = result.getCode();
  return r;
}

}  // namespace

ZTResult MReceiveEvent::serialize(ZTMemWriter& writer) const {
  ZTResult r = writer.writeUInt8(kind_);
  if (!r.isError()) r = writer.writeUInt64(channel_.key());
  if (!r.isError()) r = writeBody(writer);
  return r;
}

ZTResult MReceiveEvent::deserialize(ZTMemReader& reader) {
  uint8_t kind = 0;
  ZTResult r = reader.readUInt8(kind);
  if (r.isError()) return r;
  if (kind != kind_) return ZTError::eInvalidType;
  uint64_t key = 0;
  r = reader.readUInt64(key);
  if (r.isError()) return r;
  channel_.author = static_cast<int32_t>(static_cast<uint32_t>(key >> 32));
  channel_.channel = static_cast<int32_t>(static_cast<uint32_t>(key));
  return readBody(reader);
}

ZTResult MReceiveEvent::fromBytes(ZTMemReader& reader, std::shared_ptr<MReceiveEvent>& out) {
  out.reset();
  uint8_t kind = 0;
  ZTResult r = reader.readUInt8(kind, false);
  if (r.isError()) return r;
  std::shared_ptr<MReceiveEvent> event;
  switch (kind) {
    case ReceiveEventKind::eResult: event = std::make_shared<MResultEvent>(); break;
    case ReceiveEventKind::eEpoch: event = std::make_shared<MEpochEvent>(); break;
    case ReceiveEventKind::eNewPacket: event = std::make_shared<MNewPacketEvent>(); break;
    case ReceiveEventKind::ePacket: event = std::make_shared<MPacketEvent>(); break;
    case ReceiveEventKind::eValueResult: event = std::make_shared<MValueResultEvent>(); break;
    case ReceiveEventKind::eSlottedPacket: event = std::make_shared<MSlottedPacketEvent>(); break;
    default: return ZTError::eInvalidType;
  }
  r = event->deserialize(reader);
  if (r.isError()) return r;
  out = std::move(event);
  return r;
}

ZTResult MResultEvent::writeBody(ZTMemWriter& writer) const { return writeCode(writer, code_); }
ZTResult MResultEvent::readBody(ZTMemReader& reader) { return readCode(reader, code_); }

ZTResult MEpochEvent::writeBody(ZTMemWriter& writer) const {
  ZTResult r = writer.writeInt32(epoch_);
  if (!r.isError()) r = session::writeIdSet(writer, removed_);
  if (!r.isError()) r = session::writeIdSet(writer, added_);
  return r;
}

ZTResult MEpochEvent::readBody(ZTMemReader& reader) {
  ZTResult r = reader.readInt32(epoch_);
  if (!r.isError()) r = session::readIdSet(reader, removed_);
  if (!r.isError()) r = session::readIdSet(reader, added_);
  return r;
}

ZTResult MNewPacketEvent::writeBody(ZTMemWriter& writer) const { return writer.writeInt32(packetId_); }
ZTResult MNewPacketEvent::readBody(ZTMemReader& reader) { return reader.readInt32(packetId_); }

ZTResult MPacketEvent::writeData(ZTMemWriter& writer) const {
  if (!data_) return ZTError::eNullPointer;
  return writer.writeMemBlock(*data_);
}

ZTResult MPacketEvent::readData(ZTMemReader& reader) {
  auto data = std::make_shared<ZTMemBlock>();
  const ZTResult r = reader.readMemBlock(*data);
  if (r.isError()) return r;
  data_ = std::move(data);
  return r;
}

ZTResult MPacketEvent::writeBody(ZTMemWriter& writer) const {
  if (!data_) return ZTError::eNullPointer;
  ZTResult r = writer.writeInt32(author_);
  if (!r.isError()) r = writeData(writer);
  return r;
}

ZTResult MPacketEvent::readBody(ZTMemReader& reader) {
  ZTResult r = reader.readInt32(author_);
  if (!r.isError()) r = readData(reader);
  return r;
}

ZTResult MValueResultEvent::writeBody(ZTMemWriter& writer) const {
  ZTResult r = writer.writeInt32(value_);
  if (!r.isError()) r = writeCode(writer, code_);
  return r;
}

ZTResult MValueResultEvent::readBody(ZTMemReader& reader) {
  ZTResult r = reader.readInt32(value_);
  if (!r.isError()) r = readCode(reader, code_);
  return r;
}

ZTResult MSlottedPacketEvent::writeBody(ZTMemWriter& writer) const {
  if (!data()) return ZTError::eNullPointer;
  ZTResult r = writer.writeInt32(author());
  if (!r.isError()) r = writer.writeInt32(slot_);
  if (!r.isError()) r = writeData(writer);
  return r;
}

ZTResult MSlottedPacketEvent::readBody(ZTMemReader& reader) {
  int32_t author = 0;
  ZTResult r = reader.readInt32(author);
  if (!r.isError()) r = reader.readInt32(slot_);
  if (!r.isError()) r = readData(reader);
  if (!r.isError()) setAuthor(author);
  return r;
}

}  // namespace comm::mcapi
