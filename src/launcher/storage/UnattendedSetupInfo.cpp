#include "launcher/storage/UnattendedSetupInfo.h"

#include "runtime/core/ZTLog.h"

namespace UnattendedSetupRecord {

void logMissing(const char16_t* key, const ZTResult& result) {
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s: %s", u"UnattendedSetupInfo::get()", key,
        result.getMessage());
}

}  // namespace UnattendedSetupRecord
