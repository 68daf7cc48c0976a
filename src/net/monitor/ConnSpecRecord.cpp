#include "net/monitor/ConnSpecRecord.h"

namespace comm::dodiv {

ConnSpecRecord::ConnSpecRecord() : user(true), password(true), domain(true) {}

ZTResult ConnSpecRecord::serialize(ZTMemWriter& writer) const {
  ZTResult r = writer.writeUInt16(static_cast<uint16_t>(method));
  if (!r.isError()) r = writer.writeUInt16(proto);
  if (!r.isError()) r = writer.writeUInt16(targetPort);
  if (!r.isError()) r = writer.writeUInt32(proxyAddress);
  if (!r.isError()) r = writer.writeUInt16(static_cast<uint16_t>(proxyPort));
  if (!r.isError()) r = writer.writeUInt16(static_cast<uint16_t>(proxyKind));
  if (!r.isError()) r = writer.writeUInt16(static_cast<uint16_t>(originalDetector));
  if (!r.isError()) r = writer.writeString(user);
  if (!r.isError()) r = writer.writeString(password);
  if (!r.isError()) r = writer.writeString(domain);
  return r.isError() ? r : ZTResult(ZTError::eNoError);
}

ZTResult ConnSpecRecord::deserialize(ZTMemReader& reader) {
  uint16_t first = 0, fifth = 0, sixth = 0, seventh = 0;
  ZTResult r = reader.readUInt16(first);
  if (!r.isError()) r = reader.readUInt16(proto);
  if (!r.isError()) r = reader.readUInt16(targetPort);
  if (!r.isError()) r = reader.readUInt32(proxyAddress);
  if (!r.isError()) r = reader.readUInt16(fifth);
  if (!r.isError()) r = reader.readUInt16(sixth);
  if (!r.isError()) r = reader.readUInt16(seventh);
  if (!r.isError()) r = reader.readString(user);
  if (!r.isError()) r = reader.readString(password);
  if (!r.isError()) r = reader.readString(domain);
  if (r.isError()) return r;
  method = first;
  proxyPort = fifth;
  proxyKind = sixth;
  originalDetector = seventh;
  return ZTError::eNoError;
}

std::shared_ptr<ConnSpecRecord> ConnSpecRecord::fromSpec(const ConnSpec& spec) {
  auto record = std::make_shared<ConnSpecRecord>();
  record->method = spec.Method;
  record->proto = static_cast<uint16_t>(spec.Proto);
  record->targetPort = static_cast<uint16_t>(spec.TargetPort);
  record->proxyAddress = spec.proxyAddress;
  record->proxyPort = spec.proxyPort;
  record->proxyKind = spec.proxyKind;
  record->originalDetector = spec.OriginalDetector;
  return record;
}

}  // namespace comm::dodiv
