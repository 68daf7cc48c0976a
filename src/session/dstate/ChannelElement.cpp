#include "session/dstate/ChannelElement.h"

#include <new>

namespace comm::session::mcast {

namespace {

std::shared_ptr<IdSet> copyList(const IdSet* list) {
  if (!list || list->empty()) return nullptr;
  return std::make_shared<IdSet>(*list);
}

ZTResult writeIds(ZTMemWriter& writer, const std::shared_ptr<IdSet>& list) {
  ZTResult r = ZTError::eNoError;
  if (!list) return r;
  for (auto it = list->begin(); !r.isError() && it != list->end(); ++it) r = writer.writeInt32(*it);
  return r;
}

ZTResult readIds(ZTMemReader& reader, uint16_t count, std::shared_ptr<IdSet>& list) {
  list.reset();
  if (count == 0) return ZTError::eNoError;
  std::shared_ptr<IdSet> made(new (std::nothrow) IdSet());
  if (!made) return ZTError::eNoMemory;
  for (uint16_t i = 0; i < count; ++i) {
    int32_t id = 0;
    const ZTResult r = reader.readInt32(id);
    if (r.isError()) return r;
    made->insert(id);
  }
  list = std::move(made);
  return ZTError::eNoError;
}

}  // namespace

ChannelElement::ChannelElement(const types::ChannelUUId& channel, int32_t mode, const IdSet* list1, const IdSet* list2)
    : author(channel.author),
      channelNumber(channel.channel),
      mode(mode),
      list1(copyList(list1)),
      list2(copyList(list2)) {}

ZTResult ChannelElement::serialize(ZTMemWriter& writer, const dstate::SerializationContext& context) const {
  if (context.level == 0) return ZTError::eNoError;
  ZTResult r = writer.writeInt32(author);
  if (!r.isError()) r = writer.writeInt32(channelNumber);
  if (!r.isError()) r = writer.writeInt32(mode);
  if (!r.isError()) r = writer.writeUInt16(list1 ? static_cast<uint16_t>(list1->size()) : 0);
  if (!r.isError()) r = writer.writeUInt16(list2 ? static_cast<uint16_t>(list2->size()) : 0);
  if (!r.isError()) r = writeIds(writer, list1);
  if (!r.isError()) r = writeIds(writer, list2);
  return r;
}

ZTResult ChannelElement::deserialize(ZTMemReader& reader, const dstate::SerializationContext& context) {
  if (context.level == 0) return ZTError::eNoError;
  uint16_t count1 = 0;
  uint16_t count2 = 0;
  ZTResult r = reader.readInt32(author);
  if (!r.isError()) r = reader.readInt32(channelNumber);
  if (!r.isError()) r = reader.readInt32(mode);
  if (!r.isError()) r = reader.readUInt16(count1);
  if (!r.isError()) r = reader.readUInt16(count2);
  if (r.isError()) return r;
  if ((static_cast<uint32_t>(count1) + count2) * 4 > reader.remaining()) return ZTError::eEnd;
  r = readIds(reader, count1, list1);
  return r.isError() ? r : readIds(reader, count2, list2);
}

}  // namespace comm::session::mcast
