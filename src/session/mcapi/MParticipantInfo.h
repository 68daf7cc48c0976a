// MParticipantInfo: the local participant's description that a plug-in hands to createSession and
// reads back from the session. Its byte form (the field order, integers big-endian, each of the
// three values and the two flags one byte, the join block as a 4-byte length and its bytes) is
// what crosses processes.
#pragma once

#include <cstdint>

#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"

namespace comm::mcapi {

struct MParticipantInfo {
  // Filled in by the session when the join succeeds.
  int32_t participantId = 0;
  // The endpoint session's join value; the session passes 2 and 3 unchanged, anything else as 1.
  uint32_t joinValue = 1;
  uint32_t value2 = 0;
  uint32_t value3 = 0;
  bool flag1 = false;
  bool flag2 = true;
  ZTMemBlock joinBlock;

  // Stops at the first failed field and answers its code.
  ZTResult serialize(ZTMemWriter& writer) const;
  // Each one-byte value zero-extended, a flag true for any byte but 0; stops at the first failure.
  ZTResult deserialize(ZTMemReader& reader);
  // The join value the endpoint session is given.
  uint32_t effectiveJoinValue() const { return joinValue == 2 || joinValue == 3 ? joinValue : 1; }
};

// The name the inter-process bindings know the record by.
using MParticipant = MParticipantInfo;

}  // namespace comm::mcapi
