// CStatDbSender: statistics rows to the server over gateway context 1 ("DidezezEdazuv.1",
// "logStat"). Each row gets the session and participant ids of its session index (indexes 1 to
// 29 are kept apart, every other index shares entry 0) and the machine id; a row without a
// machine id waits until one is given. Rows that time out or find the link down are retried
// every 60 s; while they wait the queue is capped (the oldest row goes), so a long outage cannot
// grow memory without bound. The thread "StatDbSender" sends them one after the other.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>

#include "runtime/containers/ZTContainer.h"
#include "runtime/sync/ZTCondition.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/sync/ZTEvent.h"

namespace comm::session::rpc {

using StatRowCall = std::function<ZTResult(const ZTContainer& row)>;

class CStatDbSender {
 public:
  static constexpr size_t kIndexes = 30;
  static constexpr size_t kQueueLimit = 1000;
  static constexpr int32_t kRetryMs = 60000;
  static constexpr int32_t kDrainRounds = 5;
  static constexpr int32_t kDrainPauseMs = 1000;
  static constexpr int32_t kStopRounds = 15;
  static constexpr int32_t kStopJoinMs = 1000;

  explicit CStatDbSender(StatRowCall call, int32_t retryMs = kRetryMs);
  // Stops the thread.
  ~CStatDbSender();
  CStatDbSender(const CStatDbSender&) = delete;
  CStatDbSender& operator=(const CStatDbSender&) = delete;

  ZTResult start();
  bool running();
  // While rows wait, up to five rounds of waking the thread and pausing `pauseMs`; then the stop
  // flag is set, so the thread ends at its next turn.
  void drain(int32_t pauseMs = kDrainPauseMs);
  // Sets the stop flag and wakes and joins the thread, up to 15 rounds of 1,000 ms.
  void stop();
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
  class Thread;
  static size_t slot(int32_t index) { return index >= 1 && index <= 29 ? static_cast<size_t>(index) : 0; }
  void run();
  // Wakes a thread waiting for rows and one pausing before a retry.
  void wake();

  StatRowCall call_;
  int32_t retryMs_;
  ZTCriticalSection lock_;
  ZTCondition rowAdded_;
  ZTEvent stopEvent_{u"CStatDbSender"};
  std::atomic<bool> stop_{false};
  std::unique_ptr<Thread> thread_;
  // Numbered, so that a row dropped by the cap while it was being sent is not taken for the next.
  std::deque<std::pair<uint64_t, ZTContainer>> rows_;
  uint64_t nextRow_ = 0;
  ZTString machineId_;
  std::array<Entry, kIndexes> entries_{};
};

}  // namespace comm::session::rpc
