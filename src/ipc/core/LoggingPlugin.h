// LoggingPlugin: the comm process's gateway logging service. Plug-ins reach it as IRdlLogging
// ("RdlLogging") to report machine, account, session and participant and to hand over
// statistics rows; the logging service hands it every log line as its remote log sink. Log
// batches and statistics rows both travel over gateway context 1 of the RPC manager.
#pragma once

#include <cstdint>
#include <memory>

#include "ipc/core/LoggingIpc.h"
#include "processes/logging/ILoggingTarget.h"
#include "processes/plugins/IRemoteLogging.h"
#include "session/rpc/RemoteLoggingManager.h"
#include "session/rpc/RpcManager.h"
#include "session/rpc/StatDbSender.h"

// The logging service's remote end: every line, the final flush and the command line's level.
class IRemoteLogSink : public ILogLineReceiver {
 public:
  virtual ZTResult setRemoteLoggingMode(int32_t level) = 0;
};

// Pauses of the service's threads (tests shorten them).
struct LoggingPluginTiming {
  int32_t flushPeriodMs = 120000;
  int32_t statRetryMs = comm::session::rpc::CStatDbSender::kRetryMs;
  int32_t statDrainPauseMs = comm::session::rpc::CStatDbSender::kDrainPauseMs;
  int32_t logDrainMs = comm::session::rpc::RemoteLoggingManager::kDrainMs;
};

class LoggingPlugin final : public IRdlLogging, public IRemoteLogSink {
 public:
  using Timing = LoggingPluginTiming;
  static constexpr int32_t kContext = 1;
  static constexpr int32_t kCallTimeoutMs = 20000;
  static constexpr int32_t kFlushJoinMs = 5000;

  // Null store: the queue file "queue.xml" in the temporary folder's "OrvaneLogs".
  LoggingPlugin(std::shared_ptr<comm::session::rpc::RpcManager> rpc,
                std::shared_ptr<comm::session::rpc::CRemoteLoggingUnsentMessages> store = nullptr,
                const Timing& timing = Timing(), comm::AdjustedTime* clock = nullptr);
  ~LoggingPlugin() override;
  LoggingPlugin(const LoggingPlugin&) = delete;
  LoggingPlugin& operator=(const LoggingPlugin&) = delete;

  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }

  // IRemoteLogSink
  ZTResult log(int32_t level, const ZTString& timeStamp, const ZTString& processLogName, const ZTString& threadContext,
               const ZTString& text, int32_t processIndex) override;
  ZTResult flush() override;

  // IRdlLogging (and IRemoteLogSink)
  ZTResult setRemoteLoggingMode(int32_t mode) override;
  ZTResult setUserData(const ZTString& machineId, const ZTString& userData) override;
  ZTResult sessionStart(int32_t value) override;
  ZTResult setParticipantId(uint32_t participantId, int32_t value) override;
  ZTResult setSessionId(int64_t sessionId, int32_t value) override;
  ZTResult resetSessionInfo(int32_t value) override;
  ZTResult logStatDb(const ZTContainer& record, int32_t value) override;

  bool statSenderRunning();
  bool flushThreadRunning();

 private:
  class FlushThread;

  std::shared_ptr<comm::session::rpc::RpcManager> rpc_;
  std::unique_ptr<comm::session::rpc::RemoteLoggingManager> manager_;
  std::unique_ptr<comm::session::rpc::CStatDbSender> sender_;
  std::unique_ptr<FlushThread> flushThread_;
  int32_t statDrainPauseMs_;
};

// The remote-logging interface over the same service: the level the command line asks for.
class CRemoteLogLevelService final : public IRemoteLogging {
 public:
  explicit CRemoteLogLevelService(std::shared_ptr<IRemoteLogSink> sink) : sink_(std::move(sink)) {}
  bool isProxy() override { return false; }
  ZTResult isAlive() override { return ZTStatus::eYes; }
  ZTResult setRemoteLogLevel(int32_t level) override { return sink_->setRemoteLoggingMode(level); }

 private:
  std::shared_ptr<IRemoteLogSink> sink_;
};
