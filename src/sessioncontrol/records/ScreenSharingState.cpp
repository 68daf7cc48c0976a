/*
 * Generates the screen-sharing accessors and derives from State whether sharing is active.
 */
#include "sessioncontrol/records/RecordAccess.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace ScreenSharingState {
RECORD_INT32(Requester)
RECORD_HAS(Requester)
RECORD_INT32(Presenter)
RECORD_HAS(Presenter)
RECORD_INT32(State)
RECORD_GET(int32_t, Publisher, readInt32)

bool isActive(const ZTContainer& c) {
  const int32_t state = getState(c);
  // Both ends count: 4 and 7 are active, 3 and 8 are not.
  return state >= 4 && state <= 7;
}
}  // namespace ScreenSharingState
