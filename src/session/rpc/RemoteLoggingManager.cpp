#include "session/rpc/RemoteLoggingManager.h"

#include <list>

#include "comm/logging/CommLog.h"

namespace comm::session::rpc {

// Tries the front batch whenever woken; a batch that must wait is retried after 60 s.
class RemoteLogSender : public ZTThread {
 public:
  RemoteLogSender(int32_t index, CRemoteLoggingConnection& connection)
      : ZTThread(ZTString::formatFromString(u"RLSender%d", index).c_str(), ZTComMode::eMultiThreaded),
        connection_(connection) {}
  ~RemoteLogSender() override { halt(); }
  ZTResult run() override {
    while (!stopping_) {
      if (connection_.queued().empty()) {
        waitForInterrupt(-1);
      } else if (connection_.sendFront()) {
        waitForInterrupt(100);
      } else {
        waitForInterrupt(RemoteLoggingManager::kRetryMs);
      }
    }
    return ZTError::eNoError;
  }
  void halt() {
    stopping_ = true;
    interrupt();
    join(-1, false, false);
  }

 private:
  CRemoteLoggingConnection& connection_;
  std::atomic<bool> stopping_{false};
};

RemoteLogChannel::RemoteLogChannel(int32_t index, CRemoteLoggingLevel& level, RemoteLogCall call, AdjustedTime* clock)
    : connection(level, std::move(call), clock),
      buffer(level, connection),
      sender(std::make_unique<RemoteLogSender>(index, connection)) {
  if (sender->start().isError()) sender.reset();
}

RemoteLogChannel::~RemoteLogChannel() { stop(0); }

void RemoteLogChannel::wake() {
  if (sender) sender->interrupt();
}

void RemoteLogChannel::stop(int32_t drainMs) {
  connection.sendBatch();
  for (int32_t waited = 0; sender && waited < drainMs && !connection.queued().empty(); waited += 100) {
    sender->interrupt();
    sender->waitForStop(100);
  }
  if (sender) sender->halt();
  sender.reset();
}

RemoteLoggingManager::RemoteLoggingManager(RemoteLogCall call, std::function<void(bool)> idle,
                                           std::shared_ptr<CRemoteLoggingUnsentMessages> store, AdjustedTime* clock,
                                           int32_t drainMs)
    : call_(std::move(call)),
      idle_(std::move(idle)),
      store_(std::move(store)),
      clock_(clock),
      drainMs_(drainMs),
      level_(clock),
      default_(std::make_unique<RemoteLogChannel>(0, level_, call_, clock_)) {
  std::list<ZTContainer> old;
  if (store_ && !store_->loadMessages(old).isError() && !old.empty()) {
    default_->connection.resendOld(std::move(old));
    default_->wake();
  }
}

RemoteLoggingManager::~RemoteLoggingManager() {
  std::map<int32_t, std::unique_ptr<RemoteLogChannel>> sessions;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    sessions.swap(sessions_);
  }
  for (auto& entry : sessions) retire(std::move(entry.second));
  retire(std::move(default_));
}

void RemoteLoggingManager::retire(std::unique_ptr<RemoteLogChannel> channel) {
  if (!channel) return;
  if (level_.effective() == RemoteLevel::eFull) channel->buffer.sendAll();
  channel->stop(drainMs_);
  const std::deque<ZTContainer> left = channel->connection.queued();
  if (!store_ || left.empty()) return;
  std::list<ZTContainer> all;
  store_->loadMessages(all);
  all.insert(all.end(), left.begin(), left.end());
  ZTResult saved = store_->saveMessages(all);
  if (saved.isError()) logging::logResult(saved, ZTLogLevel::eWarning, u"could not keep the unsent log batches");
}

RemoteLogChannel& RemoteLoggingManager::channelFor(int32_t sessionIndex) {
  auto at = sessions_.find(sessionIndex);
  if (at != sessions_.end()) return *at->second;
  auto made = std::make_unique<RemoteLogChannel>(sessionIndex, level_, call_, clock_);
  made->connection.setMachineKey(machineKey_);
  made->connection.setAccountId(accountId_);
  return *sessions_.emplace(sessionIndex, std::move(made)).first->second;
}

void RemoteLoggingManager::log(const ZTLogRecord& record, int32_t sessionIndex) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  auto at = sessions_.find(sessionIndex);
  RemoteLogChannel& channel = at != sessions_.end() ? *at->second : *default_;
  const size_t before = channel.connection.queued().size();
  channel.buffer.add(record);
  if (channel.connection.queued().size() != before) channel.wake();
}

void RemoteLoggingManager::setMode(int32_t level) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  level_.setBase(level);
  // Batches held back while the level was Off may go now.
  default_->wake();
  for (auto& entry : sessions_) entry.second->wake();
  if (level_.effective() != level) return;
  const ZTString text =
      ZTString::formatFromString(u"RemoteLogging mode is being changed to %s", remoteLevelName(level));
  default_->connection.addLine(ZTLogRecord(ZTLogLevel::eInfo, u"", u"", u"", u"", u"", text.c_str()));
  if (level != RemoteLevel::eNormal && level != RemoteLevel::eFull) return;
  default_->buffer.sendHead();
  for (auto& entry : sessions_) entry.second->buffer.sendHead();
}

void RemoteLoggingManager::setMachineInfo(const ZTString& machineKey, const ZTString& accountId) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (!std::u16string_view(machineKey.c_str()).empty()) machineKey_ = machineKey;
  if (!std::u16string_view(accountId.c_str()).empty()) accountId_ = accountId;
  default_->connection.setMachineKey(machineKey);
  default_->connection.setAccountId(accountId);
  for (auto& entry : sessions_) {
    entry.second->connection.setMachineKey(machineKey);
    entry.second->connection.setAccountId(accountId);
    entry.second->wake();
  }
  default_->wake();
}

void RemoteLoggingManager::sessionStart(int32_t level) { level_.sessionStart(level); }

void RemoteLoggingManager::setSessionId(const ZTString& sessionId, int32_t sessionIndex) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  RemoteLogChannel& channel = channelFor(sessionIndex);
  if (idle_) idle_(true);
  channel.connection.startSession(sessionId);
  channel.buffer.clear();
  channel.wake();
}

void RemoteLoggingManager::setParticipantId(const ZTString& participantId, int32_t sessionIndex) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  channelFor(sessionIndex).connection.setParticipantId(participantId);
}

void RemoteLoggingManager::endSession(int32_t sessionIndex) {
  std::unique_ptr<RemoteLogChannel> channel;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    auto at = sessions_.find(sessionIndex);
    if (at == sessions_.end()) return;
    channel = std::move(at->second);
    sessions_.erase(at);
    channel->connection.endSession();
    if (idle_) idle_(false);
    if (sessions_.empty()) level_.setInSession(false);
  }
  retire(std::move(channel));
}

void RemoteLoggingManager::periodicFlush() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  default_->connection.flushIfIdle();
  default_->wake();
  for (auto& entry : sessions_) {
    entry.second->connection.flushIfIdle();
    entry.second->wake();
  }
}

void RemoteLoggingManager::stopAll() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  default_->stop(drainMs_);
  for (auto& entry : sessions_) entry.second->stop(drainMs_);
}

}  // namespace comm::session::rpc
