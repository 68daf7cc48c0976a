#include "session/rpc/StatDbSender.h"

#include <string_view>

#include "comm/logging/CommLog.h"
#include "runtime/threads/ZTThread.h"

namespace comm::session::rpc {

class CStatDbSender::Thread : public ZTThread {
 public:
  explicit Thread(CStatDbSender& owner) : ZTThread(u"StatDbSender", ZTComMode::eMultiThreaded), owner_(owner) {}
  ZTResult run() override {
    owner_.run();
    return ZTError::eNoError;
  }

 private:
  CStatDbSender& owner_;
};

CStatDbSender::CStatDbSender(StatRowCall call, int32_t retryMs) : call_(std::move(call)), retryMs_(retryMs) {}

CStatDbSender::~CStatDbSender() { stop(); }

ZTResult CStatDbSender::start() {
  if (thread_) return ZTError::eNoError;
  stop_ = false;
  auto thread = std::make_unique<Thread>(*this);
  const ZTResult started = thread->start();
  if (started.isError()) return ztResultAt(started, ZT_HERE);
  thread_ = std::move(thread);
  return ZTError::eNoError;
}

bool CStatDbSender::running() { return thread_ && thread_->isRunning().getCode() == ZTStatus::eYes; }

void CStatDbSender::wake() {
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    rowAdded_.broadcast();
  }
  stopEvent_.set();
}

void CStatDbSender::drain(int32_t pauseMs) {
  if (!running()) return;
  ZTEvent pause;
  for (int32_t round = 0; round < kDrainRounds && queued() > 0; ++round) {
    wake();
    pause.wait(pauseMs);
  }
  stop_ = true;
  wake();
}

void CStatDbSender::stop() {
  if (!thread_) return;
  stop_ = true;
  for (int32_t round = 0; round < kStopRounds && running(); ++round) {
    wake();
    thread_->join(kStopJoinMs, false, false);
  }
  thread_.reset();
}

void CStatDbSender::run() {
  for (;;) {
    {
      ZTGuard<ZTCriticalSection> guard(&lock_);
      while (!stop_ && rows_.empty()) rowAdded_.wait(lock_, -1);
      if (stop_) return;
    }
    if (!sendFront()) stopEvent_.wait(retryMs_);
  }
}

void CStatDbSender::enqueue(const ZTContainer& row, int32_t sessionIndex) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  ZTContainer copy(row);
  const Entry& entry = entries_[slot(sessionIndex)];
  copy.setInt64(u"SessionId", entry.sessionId);
  copy.setInt32(u"ParticipantId", entry.participantId);
  rows_.emplace_back(++nextRow_, std::move(copy));
  while (rows_.size() > kQueueLimit) rows_.pop_front();
  rowAdded_.signal();
}

void CStatDbSender::setMachineId(const ZTString& id) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (!std::u16string_view(id.c_str()).empty()) machineId_ = id;
}

void CStatDbSender::setSessionInfo(int64_t sessionId, int32_t sessionIndex) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  entries_[slot(sessionIndex)] = Entry{sessionId, 0};
}

void CStatDbSender::setParticipantId(int32_t participantId, int32_t sessionIndex) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  entries_[slot(sessionIndex)].participantId = participantId;
}

void CStatDbSender::leaveSession(int32_t sessionIndex) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  entries_[slot(sessionIndex)] = Entry{};
}

size_t CStatDbSender::queued() {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  return rows_.size();
}

bool CStatDbSender::sendFront() {
  ZTContainer row;
  uint64_t number = 0;
  {
    ZTGuard<ZTCriticalSection> guard(&lock_);
    if (rows_.empty()) return false;
    number = rows_.front().first;
    row = rows_.front().second;
    ZTString id;
    if (row.getString(u"MachineId", id).isError() || std::u16string_view(id.c_str()).empty()) {
      if (std::u16string_view(machineId_.c_str()).empty()) return false;
      row.setString(u"MachineId", machineId_);
    }
  }
  ZTResult result = call_ ? call_(row) : ZTResult(ZTError::eNotInitialized);
  if (result.getCode() == ZTError::eTimeout || result.getCode() == ZTError::eNotInitialized) return false;
  if (result.isError())
    logging::logLevel(ZTLogLevel::eInfo, u"%s - RPC client log request returned %d - %s", u"CStatDbSender::run()",
                      result.getCode(), result.getMessage());
  ZTGuard<ZTCriticalSection> guard(&lock_);
  if (!rows_.empty() && rows_.front().first == number) rows_.pop_front();
  return true;
}

}  // namespace comm::session::rpc
