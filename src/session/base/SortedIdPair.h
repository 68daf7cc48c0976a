// Id sets in the byte form (a 32-bit count, then that many 32-bit ids ascending) and the pair of
// two such sets that channel descriptors carry (added and removed ids).
#pragma once

#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTString.h"
#include "session/base/SortedVectorSet.h"

namespace comm::session {

ZTResult writeIdSet(ZTMemWriter& writer, const IdSet& set);
// Empties `set`, then reads a count and the ids. A count that the bytes left cannot hold answers
// 2014 with the ids that were there kept; nothing is reserved beyond them. Ids out of order or
// repeated are taken as a set.
ZTResult readIdSet(ZTMemReader& reader, IdSet& set);

// "{1,2,3}" in ascending order, "{}" when empty.
ZTString formatIdSet(const IdSet& set);

struct SortedIdPair {
  IdSet first;
  IdSet second;

  bool empty() const { return first.empty() && second.empty(); }
  ZTResult serialize(ZTMemWriter& writer) const;
  // Empties both lists first; on a failed read they keep what was read.
  ZTResult deserialize(ZTMemReader& reader);
  friend bool operator==(const SortedIdPair&, const SortedIdPair&) = default;
};

}  // namespace comm::session
