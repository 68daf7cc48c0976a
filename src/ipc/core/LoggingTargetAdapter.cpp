#include "ipc/core/LoggingTargetAdapter.h"

CLoggingTargetService::CLoggingTargetService(std::shared_ptr<ILoggingTarget> target) : target_(std::move(target)) {}

ZTResult CLoggingTargetService::log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
                                    const ZTString& threadContext, const ZTString& text, int32_t processIndex) {
  return target_->log(level, timeStamp, processLogName, threadContext, text, processIndex);
}

ZTResult CLoggingTargetService::setLogFileName(const ZTString& fileName) { return target_->setLogFileName(fileName); }

ZTResult CLoggingTargetService::flush() { return target_->flush(); }

CLoggingProxyTarget::CLoggingProxyTarget(std::shared_ptr<ILogging> logging) : logging_(std::move(logging)) {}

ZTResult CLoggingProxyTarget::log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
                                  const ZTString& threadContext, const ZTString& text, int32_t processIndex) {
  return logging_->log(level, timeStamp, processLogName, threadContext, text, processIndex);
}

ZTResult CLoggingProxyTarget::setLogFileName(const ZTString& fileName) { return logging_->setLogFileName(fileName); }

ZTResult CLoggingProxyTarget::flush() { return logging_->flush(); }

CRdlStatDbSink::CRdlStatDbSink(std::shared_ptr<IRdlLogging> logging) : logging_(std::move(logging)) {}

ZTResult CRdlStatDbSink::logStatDb(const ZTContainer& row, int32_t value) { return logging_->logStatDb(row, value); }

ZTResult loggingServiceFrom(IServicesManager& manager, std::shared_ptr<ILogging>& logging) {
  logging.reset();
  std::shared_ptr<IRemotable> found;
  const ZTResult r = manager.queryService(LoggingIpc::kInterfaceId, found);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!found) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  logging = std::dynamic_pointer_cast<ILogging>(found);
  return logging ? ZTResult(ZTError::eNoError) : ztErrorAt(ZTError::eInvalidType, ZT_HERE);
}

StatDbLookup statDbLookupFrom(std::shared_ptr<IServicesManager> manager) {
  return [manager](std::shared_ptr<IStatDbSink>& out) -> ZTResult {
    out.reset();
    std::shared_ptr<IRemotable> found;
    const ZTResult r = manager->queryService(RdlLoggingIpc::kInterfaceId, found);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    if (!found) return ZTError::eNoError;
    auto logging = std::dynamic_pointer_cast<IRdlLogging>(found);
    if (!logging) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    out = std::make_shared<CRdlStatDbSink>(std::move(logging));
    return ZTError::eNoError;
  };
}
