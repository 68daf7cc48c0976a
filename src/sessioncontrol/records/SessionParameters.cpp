/*
 * Generates the session parameter accessors. MeetingType gets only a presence test; its value is
 * not read here.
 */
#include "sessioncontrol/records/RecordAccess.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace SessionParameters {
RECORD_INT64(AMID)
RECORD_INT64(SessionId)
RECORD_BLOCK(SessionSecret)
RECORD_HAS(SessionSecret)
RECORD_STRING(CustomerName)
RECORD_HAS(CustomerName)
RECORD_INT32(SessionToken)
RECORD_HAS(MeetingType)
}  // namespace SessionParameters
