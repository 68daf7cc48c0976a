#include "session/rpc/RemoteLogging.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "comm/logging/CommLog.h"
#include "pal/base/PalLastError.h"
#include "pal/base/PalTypes.h"
#include "pal/files/PalFiles.h"
#include "pal/files/PalPrivateFiles.h"
#include "runtime/containers/ZTXMLArchive.h"
#include "runtime/core/ZTMemReader.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTURLCoder.h"

namespace comm::session::rpc {

namespace {

std::mutex gLineNumberLock;
int32_t gLineNumber = 0;

const char16_t* levelLetter(int32_t level) {
  static const char16_t* const kLetters[] = {u"d", u"i", u"W", u"E", u"P", u"s", u"C"};
  return level >= 0 && level <= 6 ? kLetters[level] : u"U";
}

bool isEmptyText(const ZTString& text) { return std::u16string_view(text.c_str()).empty(); }

constexpr const char16_t* kMissingLine = u"............Some messages might be missing............";

}  // namespace

const char16_t* remoteLevelName(int32_t level) {
  switch (level) {
    case RemoteLevel::eOff: return u"Off";
    case RemoteLevel::eTerse: return u"Terse";
    case RemoteLevel::eNormal: return u"Normal";
    case RemoteLevel::eFull: return u"Full";
    default: return u"Unknown";
  }
}

void CRemoteLoggingLevel::setBase(int32_t level) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  base_ = level;
}

void CRemoteLoggingLevel::sessionStart(int32_t level) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  inSessionLevel_ = level;
  inSession_ = true;
}

void CRemoteLoggingLevel::setInSession(bool inSession) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  inSession_ = inSession;
}

void CRemoteLoggingLevel::setOverride(int32_t level) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  overridden_ = true;
  override_ = level;
  overrideSince_ = clock_->now(TimeUnit::eSeconds);
}

void CRemoteLoggingLevel::clearOverride() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  overridden_ = false;
}

int32_t CRemoteLoggingLevel::effective() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (overridden_ && override_ <= RemoteLevel::eTerse &&
      clock_->now(TimeUnit::eSeconds) - overrideSince_ >= kOverrideSeconds)
    overridden_ = false;
  if (overridden_) return override_;
  return inSession_ ? inSessionLevel_ : base_;
}

int32_t nextRemoteLineNumber() {
  std::lock_guard<std::mutex> guard(gLineNumberLock);
  gLineNumber = gLineNumber >= 999 ? 0 : gLineNumber + 1;
  return gLineNumber;
}

ZTString formatRemoteLogLine(const ZTLogRecord& record, int32_t lineNumber) {
  if (record.level == ZTLogLevel::ePrivate) return ZTString();
  ZTLogLineFormatter formatter;
  ZTString formatted;
  formatter.compose(record.level, nullptr, nullptr, record.context.c_str(), record.tag.c_str(), record.category.c_str(),
                    record.text.c_str(), formatted);
  ZTString encoded;
  if (ZTURLCoder::encode(encoded, formatted).isError()) return ZTString();
  return ZTString::formatFromString(u"T=%s&L=%s&M=[%s]&N=%02d&X=%s\r\n", record.time.c_str(), levelLetter(record.level),
                                    record.executable.c_str(), lineNumber, encoded.c_str());
}

CRemoteLoggingConnection::CRemoteLoggingConnection(CRemoteLoggingLevel& level, RemoteLogCall call, AdjustedTime* clock)
    : level_(level), call_(std::move(call)), clock_(clock ? clock : &AdjustedTime::instance()) {}

void CRemoteLoggingConnection::addLine(const ZTLogRecord& record) {
  // The sender's own lines never go out, so that sending cannot feed itself.
  if (std::u16string_view(record.context.c_str()).find(u"RLSender") != std::u16string_view::npos) return;
  const ZTString line = formatRemoteLogLine(record, nextRemoteLineNumber());
  std::u16string text(line.c_str());
  if (text.empty()) return;
  if (text.size() * 2 >= kLineLimitBytes - std::min<size_t>(text_.size() * 2, kLineLimitBytes)) sendBatch();
  if (text.size() * 2 > kLineLimitBytes) text.resize(kLineLimitBytes / 2);
  text_ += text;
  lastLine_ = clock_->now(TimeUnit::eSeconds);
}

ZTContainer CRemoteLoggingConnection::buildBatch() {
  ZTContainer batch;
  ZTString encoded;
  ZTURLCoder::encode(encoded, ZTString(text_.c_str()));
  batch.setString(u"message", encoded);
  batch.setString(u"machineKey", machineKey_);
  batch.setString(u"accountId", accountId_);
  if (inSession_) {
    batch.setString(u"sessionId", sessionId_);
    if (!isEmptyText(participantId_)) batch.setString(u"participantId", participantId_);
  }
  return batch;
}

void CRemoteLoggingConnection::sendBatch() {
  if (text_.empty()) return;
  ZTContainer batch = buildBatch();
  text_.clear();
  ZTGuard<ZTCriticalSection> guard(&queueLock_);
  queue_.push_back(std::move(batch));
  // While the link is down the oldest batches go.
  while (queue_.size() > kQueueLimit) queue_.pop_front();
}

void CRemoteLoggingConnection::flushIfIdle() {
  if (!text_.empty() && clock_->now(TimeUnit::eSeconds) - lastLine_ >= kIdleFlushSeconds) sendBatch();
}

void CRemoteLoggingConnection::setMachineKey(const ZTString& key) {
  if (!isEmptyText(key)) machineKey_ = key;
}

void CRemoteLoggingConnection::setAccountId(const ZTString& id) {
  if (!isEmptyText(id)) accountId_ = id;
}

void CRemoteLoggingConnection::setParticipantId(const ZTString& id) { participantId_ = id; }

void CRemoteLoggingConnection::startSession(const ZTString& sessionId) {
  sendBatch();
  participantId_ = ZTString();
  sessionId_ = sessionId;
  inSession_ = true;
}

void CRemoteLoggingConnection::endSession() {
  sendBatch();
  sessionId_ = ZTString();
  participantId_ = ZTString();
  inSession_ = false;
}

void CRemoteLoggingConnection::resendOld(std::list<ZTContainer> batches) {
  ZTGuard<ZTCriticalSection> guard(&queueLock_);
  for (ZTContainer& batch : batches) {
    batch.setInt32(u"Old", 1);
    queue_.push_back(std::move(batch));
  }
}

std::deque<ZTContainer> CRemoteLoggingConnection::queued() {
  ZTGuard<ZTCriticalSection> guard(&queueLock_);
  return queue_;
}

bool CRemoteLoggingConnection::sendFront() {
  ZTContainer batch;
  {
    ZTGuard<ZTCriticalSection> guard(&queueLock_);
    if (queue_.empty()) return false;
    batch = queue_.front();
  }
  if (level_.effective() == RemoteLevel::eOff) return false;
  ZTString key;
  if (batch.getString(u"machineKey", key).isError() || isEmptyText(key)) {
    if (isEmptyText(machineKey_)) return false;
    batch.setString(u"machineKey", machineKey_);
  }
  ZTContainer reply;
  ZTResult result = call_ ? call_(batch, reply) : ZTResult(ZTError::eNotInitialized);
  if (result.getCode() == ZTError::eNotInitialized || result.getCode() == ZTError::eTimeout) return false;
  if (!result.isError()) {
    ZTString word;
    if (reply.getString(u"enableRemote", word).isError()) {
      logging::logLevel(ZTLogLevel::eInfo, u"No enableRemote value received from RPC client log request");
    } else if (word == u"default") {
      level_.clearOverride();
    } else {
      const char16_t* const kWords[] = {u"off", u"terse", u"normal", u"full"};
      for (int32_t level = 0; level < 4; ++level)
        if (word == kWords[level]) {
          level_.setOverride(level);
          logging::logLevel(ZTLogLevel::eInfo, u"Remote Logging level changed by the server to %s",
                            remoteLevelName(level));
        }
    }
  } else {
    logging::logLevel(ZTLogLevel::eInfo, u"RPC client log request returned: code = %d, message = %s", result.getCode(),
                      result.getMessage());
  }
  ZTGuard<ZTCriticalSection> guard(&queueLock_);
  if (!queue_.empty()) queue_.pop_front();
  return true;
}

void CRemoteLogBuffer::store(const ZTLogRecord& record) {
  if (head_.size() < kHeadSize) {
    head_.push_back(record);
    return;
  }
  ring_[ringPosition_] = record;
  ringPosition_ = (ringPosition_ + 1) % kRingSize;
  ++ringWritten_;
}

void CRemoteLogBuffer::add(const ZTLogRecord& record) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  const int32_t level = level_.effective();
  const int32_t kind = record.level;
  if (level == RemoteLevel::eTerse) {
    if (kind == ZTLogLevel::eStatistics || kind == ZTLogLevel::eCritical)
      connection_.addLine(record);
    else
      store(record);
  } else if (level == RemoteLevel::eNormal) {
    if (kind == ZTLogLevel::eStatistics) {
      connection_.addLine(record);
    } else {
      store(record);
      if (kind == ZTLogLevel::eWarning || kind == ZTLogLevel::eError || kind == ZTLogLevel::eCritical)
        sendAll();
      else
        sendHead();
    }
  } else if (level == RemoteLevel::eFull) {
    store(record);
    sendAll();
  } else {
    store(record);
  }
}

void CRemoteLogBuffer::sendHead() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  while (headSent_ < head_.size() && level_.effective() != RemoteLevel::eOff) connection_.addLine(head_[headSent_++]);
}

void CRemoteLogBuffer::sendAll() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  sendHead();
  if (headSent_ < head_.size() || ringWritten_ == 0) return;
  if (ringWritten_ >= kRingSize) {
    ZTLogRecord missing(ZTLogLevel::eInfo, u"", u"", u"", u"", u"", kMissingLine);
    connection_.addLine(missing);
  }
  const size_t count = std::min(ringWritten_, kRingSize);
  const size_t start = ringWritten_ < kRingSize ? 0 : ringPosition_;
  for (size_t i = 0; i < count && level_.effective() != RemoteLevel::eOff; ++i)
    connection_.addLine(ring_[(start + i) % kRingSize]);
  ringWritten_ = 0;
  ringPosition_ = 0;
}

void CRemoteLogBuffer::clear() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  head_.clear();
  headSent_ = 0;
  ringWritten_ = 0;
  ringPosition_ = 0;
}

ZTResult parseQueueFile(const std::shared_ptr<const ZTMemBlock>& bytes, std::list<ZTContainer>& out) {
  out.clear();
  ZTContainer all;
  ZTMemReader reader{bytes};
  ZTXMLArchive archive;
  if (archive.readFromStream(all, reader).isError() || all.getContainerArray(u"pending_msgs", out).isError()) {
    out.clear();
    return ZTError::eBadFormat;
  }
  return ZTError::eNoError;
}

CRemoteLoggingUnsentMessages::CRemoteLoggingUnsentMessages(std::u16string folder)
    : folder_(std::move(folder)), path_(folder_ + u"/queue.xml") {}

ZTResult CRemoteLoggingUnsentMessages::prepareFolder() {
  // Owner-only and never through a link: the batches carry log text.
  return pal::ensurePrivateDirectory(folder_) ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNoAccess);
}

ZTResult CRemoteLoggingUnsentMessages::loadMessages(std::list<ZTContainer>& out) {
  ZTGuard<ZTCriticalSection> guard(&fileAccess_);
  out.clear();
  ZTResult ready = prepareFolder();
  if (ready.isError()) return ready;
  std::vector<uint8_t> bytes;
  if (!pal::readPrivateFile(path_, bytes)) {
    if (pal::lastError() == pal::win32::ERROR_FILE_NOT_FOUND_) return ZTError::eNoError;
    return ZTResult(ZTError::eIOError, u"%s - the queue file cannot be read.",
                    u"CRemoteLoggingUnsentMessages::loadMessages()");
  }
  if (bytes.size() > INT32_MAX)
    return ZTResult(ZTError::eIOError, u"%s - the queue file is too large.",
                    u"CRemoteLoggingUnsentMessages::loadMessages()");
  auto block = std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ZTResult parsed = parseQueueFile(block, out);
  if (parsed.isError()) {
    logging::logLevel(ZTLogLevel::eError, u"Failed to unserialize the pending log messages.");
    return parsed;
  }
  pal::deleteFile(path_);
  return ZTError::eNoError;
}

ZTResult CRemoteLoggingUnsentMessages::saveMessages(const std::list<ZTContainer>& batches) {
  ZTGuard<ZTCriticalSection> guard(&fileAccess_);
  ZTResult ready = prepareFolder();
  if (ready.isError()) return ready;
  ZTContainer all;
  all.setContainerArray(u"pending_msgs", batches);
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  ZTXMLArchive archive;
  if (archive.writeToStream(all, writer).isError()) {
    logging::logLevel(ZTLogLevel::eError, u"Failed to serialize the pending log messages.");
    return ZTError::eBadFormat;
  }
  if (!pal::writePrivateFile(path_, block->data(), block->size()))
    return ZTResult(ZTError::eIOError, u"Failed to create a file \"%s\" for saving the pending log messages.",
                    path_.c_str());
  return ZTError::eNoError;
}

}  // namespace comm::session::rpc
