#include "ipc/core/LoggingPlugin.h"

#include <string>
#include <string_view>

#include "runtime/core/ZTLog.h"
#include "runtime/files/ZTDirectory.h"
#include "runtime/threads/ZTThread.h"

namespace sr = comm::session::rpc;

namespace {

std::shared_ptr<sr::CRemoteLoggingUnsentMessages> defaultQueueStore() {
  ZTString temp;
  if (ZTDirectory::getTempPath(temp).isError()) return nullptr;
  std::u16string folder(temp.c_str());
  if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
  return std::make_shared<sr::CRemoteLoggingUnsentMessages>(folder + u"OrvaneLogs");
}

bool isEmptyText(const ZTString& text) { return std::u16string_view(text.c_str()).empty(); }

}  // namespace

// Asks the manager for its periodic flush, then pauses until the next period or its interrupt.
class LoggingPlugin::FlushThread : public ZTThread {
 public:
  FlushThread(sr::RemoteLoggingManager& manager, int32_t periodMs)
      : ZTThread(u"LoggingFlushBuffer", ZTComMode::eMultiThreaded), manager_(manager), periodMs_(periodMs) {}
  ZTResult run() override {
    for (;;) {
      manager_.periodicFlush();
      bool interrupted = false;
      waitForInterrupt(periodMs_, interrupted);
      if (interrupted) return ZTError::eNoError;
    }
  }

 private:
  sr::RemoteLoggingManager& manager_;
  int32_t periodMs_;
};

LoggingPlugin::LoggingPlugin(std::shared_ptr<sr::RpcManager> rpc,
                             std::shared_ptr<sr::CRemoteLoggingUnsentMessages> store, const Timing& timing,
                             comm::AdjustedTime* clock)
    : rpc_(std::move(rpc)), statDrainPauseMs_(timing.statDrainPauseMs) {
  std::weak_ptr<sr::RpcManager> weak = rpc_;
  auto logCall = [weak](const ZTContainer& batch, ZTContainer& reply) -> ZTResult {
    std::shared_ptr<sr::RpcManager> rpc = weak.lock();
    if (!rpc) return ZTError::eNotInitialized;
    ZTMemBlock block;
    return rpc->doRpc(kContext, u"REMOTELOGGING.1", u"log", batch, nullptr, kCallTimeoutMs, 0, 0, reply, block);
  };
  auto idle = [weak](bool inSession) {
    if (std::shared_ptr<sr::RpcManager> rpc = weak.lock()) rpc->setIdle(inSession);
  };
  manager_ = std::make_unique<sr::RemoteLoggingManager>(logCall, idle, store ? store : defaultQueueStore(), clock,
                                                        timing.logDrainMs);
  auto rowCall = [weak](const ZTContainer& row) -> ZTResult {
    std::shared_ptr<sr::RpcManager> rpc = weak.lock();
    if (!rpc) return ZTError::eNotInitialized;
    ZTContainer reply;
    ZTMemBlock block;
    return rpc->doRpc(kContext, u"DidezezEdazuv.1", u"logStat", row, nullptr, kCallTimeoutMs, 0, 0, reply, block);
  };
  sender_ = std::make_unique<sr::CStatDbSender>(rowCall, timing.statRetryMs);
  const ZTResult senderStarted = sender_->start();
  if (senderStarted.isError()) senderStarted.logError(u"Starting the statistics sender failed");
  flushThread_ = std::make_unique<FlushThread>(*manager_, timing.flushPeriodMs);
  const ZTResult flushStarted = flushThread_->start();
  if (flushStarted.isError()) {
    flushStarted.logError(u"Starting the log flush thread failed");
    flushThread_.reset();
  }
  if (rpc_) {
    const ZTResult context = rpc_->newRdlContext(kContext, false, u"");
    if (context.isError()) context.logError(u"Creating the gateway logging context failed");
  }
}

LoggingPlugin::~LoggingPlugin() {
  if (flushThread_) {
    flushThread_->interrupt();
    if (flushThread_->join(kFlushJoinMs, false, false).isError()) flushThread_->terminateAndWait(nullptr, kFlushJoinMs);
    flushThread_.reset();
  }
  manager_.reset();
  if (sender_) sender_->drain(statDrainPauseMs_);
  sender_.reset();
}

ZTResult LoggingPlugin::log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName,
                            const ZTString& threadContext, const ZTString& text, int32_t processIndex) {
  if (!manager_) return ZTError::ePreconditionFailed;
  const ZTLogRecord record(level, timeStamp.c_str(), processLogName.c_str(), threadContext.c_str(), u"", u"",
                           text.c_str());
  manager_->log(record, processIndex);
  return ZTError::eNoError;
}

ZTResult LoggingPlugin::flush() {
  if (manager_) manager_->stopAll();
  if (sender_) sender_->drain(statDrainPauseMs_);
  return ZTError::eNoError;
}

ZTResult LoggingPlugin::setRemoteLoggingMode(int32_t mode) {
  if (!manager_) return ZTError::ePreconditionFailed;
  manager_->setMode(mode);
  return ZTError::eNoError;
}

ZTResult LoggingPlugin::setUserData(const ZTString& machineId, const ZTString& userData) {
  if (!isEmptyText(machineId)) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"MACHINE ID = %s", machineId.c_str());
  if (manager_) manager_->setMachineInfo(machineId, userData);
  if (sender_ && !isEmptyText(machineId)) sender_->setMachineId(machineId);
  return ZTError::eNoError;
}

ZTResult LoggingPlugin::sessionStart(int32_t value) {
  if (manager_) manager_->sessionStart(value);
  return ZTError::eNoError;
}

ZTResult LoggingPlugin::setParticipantId(uint32_t participantId, int32_t value) {
  const int32_t id = static_cast<int32_t>(participantId);
  if (sender_) sender_->setParticipantId(id, value);
  if (manager_) manager_->setParticipantId(ZTString::formatFromString(u"%d", id), value);
  return ZTError::eNoError;
}

ZTResult LoggingPlugin::setSessionId(int64_t sessionId, int32_t value) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"LoggingPlugin::setSessionInfo(%I64d)", sessionId);
  if (sender_) sender_->setSessionInfo(sessionId, value);
  if (manager_) manager_->setSessionId(ZTString::formatFromString(u"%I64u", static_cast<uint64_t>(sessionId)), value);
  return ZTError::eNoError;
}

ZTResult LoggingPlugin::resetSessionInfo(int32_t value) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"RemoteLogging received LEAVE SESSION notification");
  if (sender_) sender_->leaveSession(value);
  if (manager_) manager_->endSession(value);
  return ZTError::eNoError;
}

ZTResult LoggingPlugin::logStatDb(const ZTContainer& record, int32_t value) {
  if (!sender_) return ZTError::ePreconditionFailed;
  sender_->enqueue(record, value);
  return ZTError::eNoError;
}

bool LoggingPlugin::statSenderRunning() { return sender_ && sender_->running(); }

bool LoggingPlugin::flushThreadRunning() {
  return flushThread_ && flushThread_->isRunning().getCode() == ZTStatus::eYes;
}
