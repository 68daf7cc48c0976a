#include "session/dstate/CommandElement.h"

namespace comm::session::mcast {

namespace {

constexpr const char16_t* kSimpleMember = u"__simple";

}  // namespace

bool operator<(const CommandKey& a, const CommandKey& b) {
  if (a.id != b.id) return a.id < b.id;
  if (a.name.empty() || b.name.empty()) return false;
  return a.name.compare(b.name).getCode() == ZTStatus::eLessThan;
}

ZTString CommandElement::getSimpleName() const {
  ZTString name;
  if (body_.getString(kSimpleMember, name).isError()) return ZTString();
  return name;
}

ZTResult CommandElement::setSimpleName(const ZTString& name) {
  if (name.empty()) {
    body_.removeMember(kSimpleMember);
    return ZTError::eNoError;
  }
  return body_.setString(kSimpleMember, name);
}

ZTResult CommandElement::getSimpleValue(int64_t& value) const {
  const ZTString name = getSimpleName();
  if (name.empty()) return ZTError::eBadStatus;
  const ZTResult r = body_.getInt64(name.c_str(), value);
  return r.isError() ? r : ZTResult(ZTError::eNoError);
}

ZTResult CommandElement::setSimpleValue(int64_t value) {
  const ZTString name = getSimpleName();
  if (name.empty()) return ZTError::eBadStatus;
  return body_.setInt64(name.c_str(), value);
}

ZTResult CommandElement::serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const {
  if (context.level == 0) return ZTError::eNoError;
  const ZTString simpleName = getSimpleName();
  int64_t simpleValue = 0;
  ZTString xml;
  if (!simpleName.empty()) {
    const ZTResult fetched = getSimpleValue(simpleValue);
    if (fetched.isError()) return fetched;
  } else if (body_.memberCount() != 0) {
    const int32_t code = body_.toXML(xml);
    if (code > ZTError::eNoError) return code;
  }
  ZTResult r = writer.writeUInt8(simpleName.empty() ? 0 : 1);
  if (!r.isError()) r = writer.writeInt32(version_.author);
  if (!r.isError()) r = writer.writeUInt32(version_.counter);
  if (!r.isError()) r = writer.writeInt64(key_.id);
  if (!r.isError()) r = writer.writeString(key_.name);
  if (simpleName.empty()) return r.isError() ? r : writer.writeString(xml);
  if (!r.isError()) r = writer.writeString(simpleName);
  if (!r.isError()) r = writer.writeInt64(simpleValue);
  return r;
}

ZTResult CommandElement::deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) {
  if (context.level == 0) return ZTError::eNoError;
  uint8_t simple = 0;
  ZTResult r = reader.readUInt8(simple);
  if (!r.isError()) r = reader.readInt32(version_.author);
  if (!r.isError()) r = reader.readUInt32(version_.counter);
  if (!r.isError()) r = reader.readInt64(key_.id);
  if (!r.isError()) r = reader.readString(key_.name);
  if (r.isError()) return r;
  body_.clear();
  ZTString text;
  r = reader.readString(text);
  if (r.isError()) return r;
  if ((simple & 1) != 0) {
    int64_t value = 0;
    r = reader.readInt64(value);
    if (!r.isError()) r = setSimpleName(text);
    return r.isError() ? r : setSimpleValue(value);
  }
  if (text.empty()) return ZTError::eNoError;
  return body_.fromXML(text);
}

}  // namespace comm::session::mcast
