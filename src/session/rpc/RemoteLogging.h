// Remote logging: the system's log lines to the logging server over gateway context 1. Each
// session index has a buffer that keeps the first 80 records and a ring of the latest 80 and
// decides by the effective level which lines go out at once, which wait for an error and which
// are never sent. Lines that go out become one text line each, are collected into batches of at
// most 8,000 bytes and sent as the call "log" of "REMOTELOGGING.1" by the connection's sender.
// The server's answer may override the level; an Off or Terse override ends after 1,800 s.
//
// Batches waiting while the link is down are capped at 40 per connection (the oldest goes) and
// what is left at exit is written to the queue file, to be sent again with "Old" = 1.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "comm/mcapi/AdjustedTime.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTCondition.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::session::rpc {

namespace RemoteLevel {
inline constexpr int32_t eOff = 0;
inline constexpr int32_t eTerse = 1;
inline constexpr int32_t eNormal = 2;
inline constexpr int32_t eFull = 3;
}  // namespace RemoteLevel

const char16_t* remoteLevelName(int32_t level);

class CRemoteLoggingLevel {
 public:
  static constexpr int64_t kOverrideSeconds = 1800;
  // Null clock: the main comm clock.
  explicit CRemoteLoggingLevel(AdjustedTime* clock = nullptr) : clock_(clock ? clock : &AdjustedTime::instance()) {}
  void setBase(int32_t level);
  void sessionStart(int32_t level);
  void setInSession(bool inSession);
  void setOverride(int32_t level);
  void clearOverride();
  int32_t effective();

 private:
  AdjustedTime* clock_;
  ZTCriticalSection lock_;
  int32_t base_ = RemoteLevel::eOff;
  int32_t inSessionLevel_ = RemoteLevel::eOff;
  bool inSession_ = false;
  bool overridden_ = false;
  int32_t override_ = 0;
  int64_t overrideSince_ = 0;
};

// 1, 2, ..., 999, 0, 1, ... for the whole process.
int32_t nextRemoteLineNumber();

// "T=%s&L=%s&M=[%s]&N=%02d&X=" then the URL-encoded formatted record and "\r\n"; empty for a
// private record.
ZTString formatRemoteLogLine(const ZTLogRecord& record, int32_t lineNumber);

// Sends one batch: doRpc on context 1 with its answer container.
using RemoteLogCall = std::function<ZTResult(const ZTContainer& batch, ZTContainer& reply)>;

class CRemoteLoggingConnection {
 public:
  static constexpr uint32_t kBatchBytes = 8000;
  static constexpr uint32_t kLineLimitBytes = 7998;
  static constexpr size_t kQueueLimit = 40;
  static constexpr int64_t kIdleFlushSeconds = 120;

  CRemoteLoggingConnection(CRemoteLoggingLevel& level, RemoteLogCall call, AdjustedTime* clock = nullptr);
  void addLine(const ZTLogRecord& record);
  void sendBatch();
  void flushIfIdle();
  void setMachineKey(const ZTString& key);
  void setAccountId(const ZTString& id);
  void setParticipantId(const ZTString& id);
  void startSession(const ZTString& sessionId);
  void endSession();
  void resendOld(std::list<ZTContainer> batches);
  // The front batch, tried once: true when it is done (sent or refused), false when it must wait.
  bool sendFront();
  std::deque<ZTContainer> queued();
  const std::u16string& batchText() const { return text_; }

 private:
  ZTContainer buildBatch();

  CRemoteLoggingLevel& level_;
  RemoteLogCall call_;
  AdjustedTime* clock_;
  ZTString machineKey_, accountId_{u"anonymous"}, sessionId_, participantId_;
  bool inSession_ = false;
  std::u16string text_;
  int64_t lastLine_ = 0;
  std::deque<ZTContainer> queue_;
  ZTCriticalSection queueLock_;
};

class CRemoteLogBuffer {
 public:
  static constexpr size_t kHeadSize = 80;
  static constexpr size_t kRingSize = 80;

  CRemoteLogBuffer(CRemoteLoggingLevel& level, CRemoteLoggingConnection& connection)
      : level_(level), connection_(connection) {}
  void add(const ZTLogRecord& record);
  void sendHead();
  void sendAll();
  void clear();

 private:
  void store(const ZTLogRecord& record);

  CRemoteLoggingLevel& level_;
  CRemoteLoggingConnection& connection_;
  ZTCriticalSection lock_;
  std::vector<ZTLogRecord> head_;
  size_t headSent_ = 0;
  std::vector<ZTLogRecord> ring_ = std::vector<ZTLogRecord>(kRingSize);
  size_t ringPosition_ = 0;
  size_t ringWritten_ = 0;
};

// The queue file's content: the archive stream form of one container whose "pending_msgs" lists
// the batches. 2017 (and nothing) for bytes that are not that form.
ZTResult parseQueueFile(const std::shared_ptr<const ZTMemBlock>& bytes, std::list<ZTContainer>& out);

// The queue file in a folder of its own, owner-only; neither is used through a symbolic link.
class CRemoteLoggingUnsentMessages {
 public:
  explicit CRemoteLoggingUnsentMessages(std::u16string folder);
  // The file is deleted once read; a file that does not parse stays.
  ZTResult loadMessages(std::list<ZTContainer>& out);
  ZTResult saveMessages(const std::list<ZTContainer>& batches);
  const std::u16string& path() const { return path_; }

 private:
  ZTResult prepareFolder();

  std::u16string folder_;
  std::u16string path_;
  ZTCriticalSection fileAccess_;
};

}  // namespace comm::session::rpc
