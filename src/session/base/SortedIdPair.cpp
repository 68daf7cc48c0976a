/*
 * Writes and reads id sets as counted lists and formats them as text. A pair is its two lists back
 * to back, so the second can be read only once the first has been read whole.
 */
#include "session/base/SortedIdPair.h"

#include <algorithm>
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
  // The count comes from the peer: reserve only for the ids the bytes left can hold, and keep
  // those when the list is cut short.
  const uint32_t present = std::min<uint32_t>(count, static_cast<uint32_t>(reader.remaining() / 4));
  std::vector<int32_t> ids;
  ids.reserve(present);
  // With a count of 5 and 8 bytes left, `present` is 2: both ids are read and kept, and the answer
  // is eEnd.
  for (uint32_t i = 0; i < present; ++i) {
    int32_t id = 0;
    r = reader.readInt32(id);
    if (r.isError()) break;
    ids.push_back(id);
  }
  // Set before the error check so that ids read ahead of a failure reach the caller; sorting here
  // restores the order that the set's binary searches need.
  set = IdSet::fromUnsorted(std::move(ids));
  if (r.isError()) return r;
  return present < count ? ZTResult(ZTError::eEnd) : ZTResult(ZTError::eNoError);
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
  // When the first list fails, the second stays empty.
  return r.isError() ? r : readIdSet(reader, second);
}

}  // namespace comm::session
