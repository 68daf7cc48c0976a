/*
 * Generates the accessors for customer command payloads. UnattendedSession also has a presence
 * test, which tells a missing key from a stored false.
 */
#include "sessioncontrol/records/CommandPayloads.h"
#include "sessioncontrol/records/RecordAccess.h"

namespace SessionControlCustomerCommands {
RECORD_BOOL(UnattendedSession)
RECORD_HAS(UnattendedSession)
RECORD_INT32(RestartReason)
RECORD_BOOL(IsService)
RECORD_BLOCK(RejoinSecret)
RECORD_INT32(RemainingAuthAttempts)
RECORD_INT32(RebootCustomerId)
RECORD_GET(ZTString, CustomerUserName, readString)
}  // namespace SessionControlCustomerCommands
