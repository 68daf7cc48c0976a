#include "comm/mcapi/MCSDefinition.h"

namespace comm::session::mcast {

namespace {

ZTResult writeTexts(ZTMemWriter& writer, const std::vector<ZTString>& texts) {
  ZTResult r = writer.writeUInt32(static_cast<uint32_t>(texts.size()));
  for (size_t i = 0; !r.isError() && i < texts.size(); ++i) r = writer.writeString(texts[i]);
  return r;
}

// Every item takes at least four bytes (a string its count), so a count above a quarter of what
// is left cannot be honest.
ZTResult readCount(ZTMemReader& reader, uint32_t& count) {
  ZTResult r = reader.readUInt32(count);
  if (r.isError()) return r;
  return count > reader.remaining() / 4 ? ZTResult(ZTError::eEnd) : ZTResult(ZTError::eNoError);
}

ZTResult readTexts(ZTMemReader& reader, std::vector<ZTString>& texts) {
  texts.clear();
  uint32_t count = 0;
  ZTResult r = readCount(reader, count);
  if (r.isError()) return r;
  texts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    ZTString text;
    r = reader.readString(text);
    if (r.isError()) return r;
    texts.push_back(std::move(text));
  }
  return ZTError::eNoError;
}

}  // namespace

ZTResult MCSDefinition::serialize(ZTMemWriter& writer) const {
  ZTResult r = writeTexts(writer, isps);
  if (!r.isError()) r = writeTexts(writer, ips);
  if (!r.isError()) r = writer.writeUInt32(static_cast<uint32_t>(ports.size()));
  for (size_t i = 0; !r.isError() && i < ports.size(); ++i) r = writer.writeInt32(ports[i]);
  return r;
}

ZTResult MCSDefinition::deserialize(ZTMemReader& reader) {
  isps.clear();
  ips.clear();
  ports.clear();
  ZTResult r = readTexts(reader, isps);
  if (!r.isError()) r = readTexts(reader, ips);
  uint32_t count = 0;
  if (!r.isError()) r = readCount(reader, count);
  if (r.isError()) return r;
  ports.resize(count);
  for (uint32_t i = 0; i < count && !r.isError(); ++i) r = reader.readInt32(ports[i]);
  return r;
}

}  // namespace comm::session::mcast
