// RemoteLoggingManager: the level, the default buffer (index 0) and one buffer per session index,
// each buffer with its connection and the connection's sender thread "RLSender<index>". At start
// the queue file's batches are queued again on the default connection; when a connection goes,
// the batches it still holds are written back to the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "runtime/threads/ZTThread.h"
#include "session/rpc/RemoteLogging.h"

namespace comm::session::rpc {

class RemoteLogSender;

// One buffer with its connection and sender.
struct RemoteLogChannel {
  RemoteLogChannel(int32_t index, CRemoteLoggingLevel& level, RemoteLogCall call, AdjustedTime* clock);
  ~RemoteLogChannel();
  // Sends the current batch, lets the sender drain for up to `drainMs`, stops it.
  void stop(int32_t drainMs);
  void wake();

  CRemoteLoggingConnection connection;
  CRemoteLogBuffer buffer;
  std::unique_ptr<RemoteLogSender> sender;
};

class RemoteLoggingManager {
 public:
  static constexpr int32_t kRetryMs = 60000;
  static constexpr int32_t kDrainMs = 10000;

  // `idle` tells the gateway link whether a session runs (may be empty). Null store: no queue
  // file. Null clock: the main comm clock.
  RemoteLoggingManager(RemoteLogCall call, std::function<void(bool inSession)> idle,
                       std::shared_ptr<CRemoteLoggingUnsentMessages> store, AdjustedTime* clock = nullptr,
                       int32_t drainMs = kDrainMs);
  ~RemoteLoggingManager();

  void log(const ZTLogRecord& record, int32_t sessionIndex);
  void setMode(int32_t level);
  void setMachineInfo(const ZTString& machineKey, const ZTString& accountId);
  void sessionStart(int32_t level);
  void setSessionId(const ZTString& sessionId, int32_t sessionIndex);
  void setParticipantId(const ZTString& participantId, int32_t sessionIndex);
  void endSession(int32_t sessionIndex);
  void periodicFlush();
  void stopAll();
  CRemoteLoggingLevel& level() { return level_; }

 private:
  RemoteLogChannel& channelFor(int32_t sessionIndex);
  void retire(std::unique_ptr<RemoteLogChannel> channel);

  RemoteLogCall call_;
  std::function<void(bool)> idle_;
  std::shared_ptr<CRemoteLoggingUnsentMessages> store_;
  AdjustedTime* clock_;
  int32_t drainMs_;
  CRemoteLoggingLevel level_;
  std::unique_ptr<RemoteLogChannel> default_;
  std::map<int32_t, std::unique_ptr<RemoteLogChannel>> sessions_;
  ZTString machineKey_, accountId_;
  ZTCriticalSection lock_;
};

}  // namespace comm::session::rpc
