// CLogForwarder: the runtime logger's forwarder in every process. It filters the lines by level,
// queues each on its own thread "LogForwarder" and delivers them there, in the order queued, to
// the system's one log (the comm process's logging service, or a proxy of it).
//
// Bounded: while 200 tasks are queued (a stalled or dead service), lines are dropped, except
// critical ones; a thread that logs a critical line waits up to 1,000 ms for its delivery. No
// other logging thread ever waits for delivery. Lines that the forwarding thread logs itself (a
// delivery that fails and says so) are not queued again, so a dead service cannot feed its own
// queue.
//
// CLoggingForward owns the installed forwarder; the logger holds it through references whose
// release signals `waitForReleased` instead of destroying it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "processes/logging/ILoggingTarget.h"
#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/threads/ZTWorkerThread.h"

class CLogForwarder : public ZTLogForwarder {
 public:
  static constexpr uint32_t kQueueLimit = 200;
  static constexpr int32_t kCriticalWaitMs = 1000;
  static constexpr const char16_t* kThreadName = u"LogForwarder";

  // Reads the filter flags from this process's parameters ("Debug", "Stat", "StatDb": "on" or
  // "off" in any case; another value keeps the default: debug off, statistics on, statistics
  // database on) and starts the forwarding thread.
  explicit CLogForwarder(std::shared_ptr<ILoggingTarget> service);
  // Gives the queued lines up to 15,000 ms, then stops the thread (joined for up to 5,000 ms).
  ~CLogForwarder() override;
  CLogForwarder(const CLogForwarder&) = delete;
  CLogForwarder& operator=(const CLogForwarder&) = delete;

  // The logger's hook: log.
  int32_t forward(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
                  const char16_t* tag, const char16_t* category, const char16_t* text) override;
  // Filters and queues one line on the calling thread.
  void log(int32_t level, const char16_t* time, const char16_t* executable, const char16_t* context,
           const char16_t* tag, const char16_t* category, const char16_t* text);
  void signalReleased();
  // True once the last reference went, false when `ms` passed first.
  bool waitForReleased(int32_t ms);
  // On the forwarding thread: hands the record to the service (tag and category stay here).
  int32_t forward(const ZTLogRecord& record);
  void setFilter(bool debug, bool statistics, bool statisticsDb);

  bool debugFilter() const { return debug_; }
  bool statisticsFilter() const { return statistics_; }
  bool statisticsDbFilter() const { return statisticsDb_; }
  int32_t processIndex() const { return processIndex_; }
  // Lines queued and not yet delivered.
  uint32_t queued() { return thread_.getTaskCount(); }

 private:
  std::shared_ptr<ILoggingTarget> service_;
  ZTWorkerThread thread_;
  const int32_t processIndex_;
  ZTEvent released_;
  std::atomic<bool> statisticsDb_{true};
  std::atomic<bool> debug_{false};
  std::atomic<bool> statistics_{true};
};
