#include "session/base/SortedIdPair.h"

#include <vector>

namespace comm::session {

ZTResult writeIdSet(ZTMemWriter& writer, const IdSet& set) {
  ZTResult r = writer.writeUInt32(static_cast<uint32_t>(set.size()));
  for (auto it = set.begin(); !r.isError() && it != set.end(); ++it) r = writer.writeInt32(*it);
  return r;
}

ZTResult readIdSet(ZTMemReader& reader, IdSet& set) {
  set.clear();
  uint32_t count = 0;
  ZTResult r = reader.readUInt32(count);
  if (r.isError()) return r;
  // The count comes from the peer: it must fit the bytes that are there before we reserve.
  if (count > reader.remaining() / 4) return ZTError::eEnd;
  std::vector<int32_t> ids(count);
  for (uint32_t i = 0; i < count; ++i) {
    r = reader.readInt32(ids[i]);
    if (r.isError()) return r;
  }
  set = IdSet::fromUnsorted(std::move(ids));
  return ZTError::eNoError;
}

ZTString formatIdSet(const IdSet& set) {
  ZTString text(u"{");
  bool first = true;
  for (int32_t id : set) {
    if (!first) text += u",";
    text += ZTString::formatFromString(u"%d", id);
    first = false;
  }
  text += u"}";
  return text;
}

ZTResult SortedIdPair::serialize(ZTMemWriter& writer) const {
  ZTResult r = writeIdSet(writer, first);
  return r.isError() ? r : writeIdSet(writer, second);
}

ZTResult SortedIdPair::deserialize(ZTMemReader& reader) {
  first.clear();
  second.clear();
  ZTResult r = readIdSet(reader, first);
  return r.isError() ? r : readIdSet(reader, second);
}

}  // namespace comm::session
