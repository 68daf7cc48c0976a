/*
 * Generates the accessors for participants and session information as the UI sees them. Email,
 * Name, RunningAsService, UnattendedSupportCapability and JoinURL are read-only here.
 */
#include "sessioncontrol/records/RecordAccess.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace UIParticipantInfo {
// The isExpert below goes through this getter, so a record without the key logs a warning and
// answers false.
RECORD_BOOL(IsExpert)
bool isExpert(const ZTContainer& c) { return getIsExpert(c); }
RECORD_INT32(ParticipantId)
RECORD_HAS(ParticipantId)
RECORD_STRING(FirstName)
RECORD_HAS(FirstName)
RECORD_STRING(LastName)
RECORD_HAS(LastName)
RECORD_GET(ZTString, Email, readString)
RECORD_GET(ZTString, Name, readString)
RECORD_GET(bool, RunningAsService, readBool)
RECORD_GET(int32_t, UnattendedSupportCapability, readInt32)
RECORD_CONTAINER(LocalParticipant)
RECORD_HAS(LocalParticipant)
RECORD_INT64(SessionId)
RECORD_INT64(Amid)
RECORD_HAS(Amid)
RECORD_GET(ZTString, JoinURL, readString)
RECORD_BOOL(Unattended)
RECORD_HAS(Unattended)
}  // namespace UIParticipantInfo
