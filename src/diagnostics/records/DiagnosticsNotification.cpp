#include "diagnostics/records/DiagnosticsNotification.h"

#include "runtime/core/ZTResult.h"

bool CRemoteDiagnosticsCommands::isComplete(const ZTContainer& request) {
  return request.isMember(diagnostics_member::kCategories) == ZTStatus::eYes &&
         request.isMember(diagnostics_member::kCustom) == ZTStatus::eYes;
}

int64_t CRemoteDiagnosticsCommands::getRequestTimeStamp(const ZTContainer& request) {
  int64_t stamp = 0;
  const ZTResult result = request.getInt64(diagnostics_member::kRequestStamp, stamp);
  if (result.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, result, ZT_HERE);
    return 0;
  }
  return stamp;
}

ZTMemBlock CRemoteDiagnosticsData::getData(const ZTContainer& record) {
  ZTMemBlock block;
  const ZTResult result = record.getMemBlock(diagnostics_member::kData, block);
  if (result.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, result, ZT_HERE);
    return ZTMemBlock();
  }
  return block;
}
