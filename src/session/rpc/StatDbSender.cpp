#include "session/rpc/StatDbSender.h"

#include <string_view>

#include "comm/logging/CommLog.h"

namespace comm::session::rpc {

void CStatDbSender::enqueue(const ZTContainer& row, int32_t sessionIndex) {
  ZTGuard<ZTCriticalSection> guard(&lock_);
  ZTContainer copy(row);
  const Entry& entry = entries_[slot(sessionIndex)];
  copy.setInt64(u"SessionId", entry.sessionId);
  copy.setInt32(u"ParticipantId", entry.participantId);
  rows_.emplace_back(++nextRow_, std::move(copy));
  while (rows_.size() > kQueueLimit) rows_.pop_front();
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
