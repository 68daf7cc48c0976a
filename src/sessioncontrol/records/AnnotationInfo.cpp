#include "sessioncontrol/records/RecordAccess.h"
#include "sessioncontrol/records/SessionRecords.h"

namespace AnnotationInfo {
RECORD_INT32(Color)
RECORD_INT32(Window)
}  // namespace AnnotationInfo
