// CStatDbSender: statistics rows to the server over gateway context 1 ("DidezezEdazuv.1",
// "logStat"). Each row gets the session and participant ids of its session index (indexes 1 to
// 29 are kept apart, every other index shares entry 0) and the machine id; a row without a
// machine id waits until one is given. Rows that time out or find the link down are retried
// every 60 s; while they wait the queue is capped (the oldest row goes), so a long outage cannot
// grow memory without bound.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>

#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTCriticalSection.h"

namespace comm::session::rpc {

using StatRowCall = std::function<ZTResult(const ZTContainer& row)>;

class CStatDbSender {
 public:
  static constexpr size_t kIndexes = 30;
  static constexpr size_t kQueueLimit = 1000;

  explicit CStatDbSender(StatRowCall call) : call_(std::move(call)) {}
  void enqueue(const ZTContainer& row, int32_t sessionIndex);
  void setMachineId(const ZTString& id);
  void setSessionInfo(int64_t sessionId, int32_t sessionIndex);
  void setParticipantId(int32_t participantId, int32_t sessionIndex);
  void leaveSession(int32_t sessionIndex);
  // The front row, tried once: true when done (sent or refused), false when it must wait.
  bool sendFront();
  size_t queued();

 private:
  struct Entry {
    int64_t sessionId = 0;
    int32_t participantId = 0;
  };
  static size_t slot(int32_t index) { return index >= 1 && index <= 29 ? static_cast<size_t>(index) : 0; }

  StatRowCall call_;
  ZTCriticalSection lock_;
  // Numbered, so that a row dropped by the cap while it was being sent is not taken for the next.
  std::deque<std::pair<uint64_t, ZTContainer>> rows_;
  uint64_t nextRow_ = 0;
  ZTString machineId_;
  std::array<Entry, kIndexes> entries_{};
};

}  // namespace comm::session::rpc
