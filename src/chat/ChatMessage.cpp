#include "chat/ChatMessage.h"

ChatMessage::ChatMessage(const ZTString& content, int32_t author, int64_t sendTimestamp) {
  setString(u"Content", content);
  setInt32(u"Author", author);
  setInt64(u"SendTimestamp", sendTimestamp);
}

ChatMessage ChatMessage::fromPacket(const PacketData& packet) {
  ZTString text;
  PacketData::getContent(packet).getString(kChatValueMember, text);
  return ChatMessage(text, PacketData::getAnchor(packet), PacketData::getSendTimestamp(packet));
}

ZTString ChatMessage::content() const {
  ZTString text;
  getString(u"Content", text);
  return text;
}

int32_t ChatMessage::author() const {
  int32_t id = 0;
  getInt32(u"Author", id);
  return id;
}

int64_t ChatMessage::sendTimestamp() const {
  int64_t time = 0;
  getInt64(u"SendTimestamp", time);
  return time;
}
