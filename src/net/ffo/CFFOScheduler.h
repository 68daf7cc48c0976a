// CFFOScheduler: the one thread ("FFOScheduler") that drives fast failover. Each pass waits up to
// 20 ms for data on the probe sockets of all groups, runs the timed tasks that fell due
// (reconnects, the monitors' follow-ups), visits at most one group (pacing: every group once a
// second, spread evenly over the second) and gives every group a tick at each new minute.
//
// Contract:
// - The scheduler is the only thread that calls a group's tick, onReadable and onMinuteTick and
//   a task's run; it holds none of its locks while it does.
// - The three collections (paced groups, sockets, tasks) have a lock each; every operation holds
//   the lock of its own collection only, so any thread may call them, groups under their own lock.
// - At most 64 sockets are watched in one pass (the first 64 in handle order).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "net/ffo/FFOInterfaces.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/threads/ZTThread.h"

namespace comm::dodiv {

class CFFOGroup;

class CFFOScheduler : public ZTThread {
 public:
  static constexpr int64_t kSecondMicros = 1000000;
  static constexpr int64_t kMinuteMicros = 60000000;
  static constexpr int32_t kPassMs = 20;
  static constexpr uint32_t kMaxSockets = 64;

  CFFOScheduler();
  // Stops the thread and waits for it.
  ~CFFOScheduler() override;

  // 2009 when queued already.
  ZTResult scheduleGroup(const std::shared_ptr<CFFOGroup>& group);
  // 2008 "Group not scheduled" when absent.
  ZTResult unscheduleGroup(const CFFOGroup* group);
  // An entry already held for the socket's handle stays.
  ZTResult scheduleSocket(const std::shared_ptr<CFFOGroup>& group, const ZTString& isp, const ZTString& ip,
                          const std::shared_ptr<JSocket>& socket);
  // 2008 "Socket not scheduled" when its handle has no entry.
  ZTResult unscheduleSocket(const JSocket* socket);
  // Among equal due times the task scheduled last runs first.
  ZTResult scheduleTask(int64_t due, const std::shared_ptr<CFFOGroup>& group,
                        const std::shared_ptr<IFFOTimedTask>& task);
  void cancelTasks(const CFFOGroup* group);

  // One pass's steps, for the loop and for tests that drive time by hand.
  void runDueTasks(int64_t now);
  void paceGroups(int64_t now);
  void minuteTick(int64_t now);
  // Waits up to 20 ms for probe data and hands what arrived to the groups.
  void pollSockets();

  int64_t nextGroupTime();
  int32_t nextGroupIndex();
  size_t groupCount();
  size_t socketCount();
  // Due times in queue order.
  std::vector<int64_t> taskDueTimes();

  ZTResult run() override;

 private:
  struct SocketEntry {
    std::shared_ptr<CFFOGroup> group;
    ZTString isp;
    ZTString ip;
    std::shared_ptr<JSocket> socket;
  };
  struct TaskEntry {
    int64_t due;
    std::shared_ptr<CFFOGroup> group;
    std::shared_ptr<IFFOTimedTask> task;
  };
  void handleReadable(const std::vector<int32_t>& handles);

  std::deque<std::shared_ptr<CFFOGroup>> groups_;
  int32_t nextGroupIndex_ = 0;
  int64_t nextGroupTime_ = 0;
  int64_t lastMinute_;
  ZTCriticalSection groupLock_;
  std::map<int32_t, SocketEntry> sockets_;
  ZTCriticalSection socketLock_;
  std::deque<TaskEntry> tasks_;
  ZTCriticalSection taskLock_;
};

}  // namespace comm::dodiv
