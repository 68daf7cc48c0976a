/*
 * Reads and writes the named members of a message record and converts the record to and from
 * packet bytes. A sender fills the record, turns it into text with toText and packs that with
 * writePacket; readPacket reverses both steps. The text is a separate stage so that its size can
 * be counted before a packet is made.
 */
#include "screenshare/channels/PacketData.h"

#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

// These names are the member keys and appear in the XML that is sent, so changing one stops
// records from being read by an end that uses the old name.
constexpr const char16_t* kAnchor = u"Anchor";
constexpr const char16_t* kChannelId = u"ChannelId";
constexpr const char16_t* kPacketId = u"PacketId";
constexpr const char16_t* kSendTimestamp = u"SendTimestamp";
constexpr const char16_t* kContent = u"Content";

// Returns a literal 0 on error, whatever the failed read left in value. A caller cannot tell a
// missing member from a stored 0 except by the log.
int32_t readInt32(const ZTContainer& record, const char16_t* name) {
  int32_t value = 0;
  const ZTResult r = record.getInt32(name, value);
  if (r.isError()) {
    channels::logIfError(ZTLogLevel::eWarning, r, ZT_HERE);
    return 0;
  }
  return value;
}

}  // namespace

int32_t PacketData::getAnchor(const ZTContainer& record) { return readInt32(record, kAnchor); }
int32_t PacketData::getChannelId(const ZTContainer& record) { return readInt32(record, kChannelId); }
int32_t PacketData::getPacketId(const ZTContainer& record) { return readInt32(record, kPacketId); }

// A record without a time reads as 0, so isOlderThan places it before a record with a positive
// time: 0 < 5.
int64_t PacketData::getSendTimestamp(const ZTContainer& record) {
  int64_t value = 0;
  const ZTResult r = record.getInt64(kSendTimestamp, value);
  if (r.isError()) {
    channels::logIfError(ZTLogLevel::eWarning, r, ZT_HERE);
    return 0;
  }
  return value;
}

ZTContainer PacketData::getContent(const ZTContainer& record) {
  ZTContainer content;
  const ZTResult r = record.getContainer(kContent, content);
  if (r.isError()) {
    channels::logIfError(ZTLogLevel::eWarning, r, ZT_HERE);
    // A new container, so nothing from a failed read reaches the caller.
    return ZTContainer();
  }
  return content;
}

void PacketData::setAnchor(ZTContainer& record, int32_t value) { (void)record.setInt32(kAnchor, value); }
void PacketData::setChannelId(ZTContainer& record, int32_t value) { (void)record.setInt32(kChannelId, value); }
void PacketData::setPacketId(ZTContainer& record, int32_t value) { (void)record.setInt32(kPacketId, value); }
void PacketData::setSendTimestamp(ZTContainer& record, int64_t value) { (void)record.setInt64(kSendTimestamp, value); }
void PacketData::setContent(ZTContainer& record, const ZTContainer& content) {
  (void)record.setContainer(kContent, content);
}

// A result that is not an error is passed on as it came, whereas writePacket and readPacket turn
// theirs into eNoError.
ZTResult PacketData::toText(const ZTContainer& record, ZTString& text) {
  const ZTResult r = ZTResultCode(record.toXML(text));
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// The caller's pointer is replaced before writing starts, so after an error it refers to a block
// that must not be sent. By the packet form, the text "ab" becomes a count of 3, the two letters
// and a zero: 7 bytes, against a budget size of 4.
ZTResult PacketData::writePacket(const ZTString& text, ZTMemBlockPtr& packet) {
  packet = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(packet);
  const ZTResult r = writer.writeString(text);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

// The record is not touched until the text has been read whole, so an empty pointer or a bad
// string leaves it as it was. The author, channel and packet ids are not filled in here.
ZTResult PacketData::readPacket(const ZTMemBlockPtr& packet, ZTContainer& record) {
  if (!packet) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTMemReader reader(std::const_pointer_cast<const ZTMemBlock>(packet));
  ZTString text;
  ZTResult r = reader.readString(text);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = record.fromXML(text);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}
