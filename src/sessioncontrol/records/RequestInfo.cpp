/*
 * Generates the getter and setter for a request answer's Status and Params.
 */
#include "sessioncontrol/records/RecordAccess.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace RequestInfo {
RECORD_INT32(Status)
RECORD_CONTAINER(Params)
}  // namespace RequestInfo
