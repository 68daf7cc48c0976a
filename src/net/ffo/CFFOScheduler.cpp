/*
 * Runs a single loop that serves sockets, timed tasks and group pacing in turn. run first waits,
 * in pollSockets or for the stop signal, then reads the clock once and passes that time to
 * runDueTasks, paceGroups and minuteTick. Each step copies or moves what it needs out of a
 * collection under that collection's lock, releases the lock and only then calls out. Groups and
 * tasks can therefore call back into the schedule methods from inside such a call. The copied
 * shared pointers keep the objects alive even if they are unscheduled meanwhile.
 */
#include "net/ffo/CFFOScheduler.h"

#include <algorithm>

#include "net/ffo/CFFOGroup.h"
#include "net/socket/JSocket.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

namespace {
int64_t schedulerNow() { return static_cast<int64_t>(ZTClock::microseconds()); }
}  // namespace

// Starting from the present minute means the first minute tick comes at the next minute boundary,
// not at once.
CFFOScheduler::CFFOScheduler()
    : ZTThread(u"FFOScheduler", ZTComMode::eMultiThreaded), lastMinute_(schedulerNow() / kMinuteMicros) {}

CFFOScheduler::~CFFOScheduler() {
  stop();
  // The loop uses this object's members, so it must have ended before they are destroyed. A thread
  // that was never started has nothing to join.
  if (getState() != ZTThreadState::eCreated) join(-1, false, false);
}

ZTResult CFFOScheduler::scheduleGroup(const std::shared_ptr<CFFOGroup>& group) {
  ZTGuard<ZTCriticalSection> guard(&groupLock_);
  if (std::find(groups_.begin(), groups_.end(), group) != groups_.end()) return ZTError::eExists;
  const int64_t n = static_cast<int64_t>(groups_.size());
  if (n == 0) {
    nextGroupIndex_ = 0;
    nextGroupTime_ = schedulerNow();
  } else {
    // The spacing of the visits shrinks at once, not after the current round of visits.
    nextGroupTime_ += kSecondMicros / (n + 1) - kSecondMicros / n;
  }
  groups_.push_back(group);
  return ZTError::eNoError;
}

ZTResult CFFOScheduler::unscheduleGroup(const CFFOGroup* group) {
  ZTGuard<ZTCriticalSection> guard(&groupLock_);
  const auto it =
      std::find_if(groups_.begin(), groups_.end(), [group](const auto& queued) { return queued.get() == group; });
  if (it == groups_.end()) return ztErrorAt(ZTError::eNotFound, u"Group not scheduled", ZT_HERE);
  // Removing a group ahead of the next one shifts the rest down. With A, B, C and C next at index
  // 2, removing A makes the index 1, which is still C.
  if (static_cast<int32_t>(it - groups_.begin()) < nextGroupIndex_) --nextGroupIndex_;
  groups_.erase(it);
  const int64_t n = static_cast<int64_t>(groups_.size());
  if (nextGroupIndex_ >= n) nextGroupIndex_ = 0;
  // Reverses the shift made by scheduleGroup. With no group left the time is not touched, as the
  // next scheduleGroup sets it anew.
  if (n > 0) nextGroupTime_ += kSecondMicros / n - kSecondMicros / (n + 1);
  return ZTError::eNoError;
}

ZTResult CFFOScheduler::scheduleSocket(const std::shared_ptr<CFFOGroup>& group, const ZTString& isp, const ZTString& ip,
                                       const std::shared_ptr<JSocket>& socket) {
  if (!socket) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTGuard<ZTCriticalSection> guard(&socketLock_);
  // The entry owns a reference to the socket. emplace does not overwrite, and success is returned
  // even when an older entry for the handle stays.
  sockets_.emplace(socket->handle(), SocketEntry{group, isp, ip, socket});
  return ZTError::eNoError;
}

ZTResult CFFOScheduler::unscheduleSocket(const JSocket* socket) {
  ZTGuard<ZTCriticalSection> guard(&socketLock_);
  // The lookup uses the present handle, so the socket must still report the one it had when it was
  // scheduled.
  const auto it = socket ? sockets_.find(socket->handle()) : sockets_.end();
  // The handle may be reused: only this socket's own entry goes.
  if (it == sockets_.end() || it->second.socket.get() != socket)
    return ztErrorAt(ZTError::eNotFound, u"Socket not scheduled", ZT_HERE);
  sockets_.erase(it);
  return ZTError::eNoError;
}

ZTResult CFFOScheduler::scheduleTask(int64_t due, const std::shared_ptr<CFFOGroup>& group,
                                     const std::shared_ptr<IFFOTimedTask>& task) {
  ZTGuard<ZTCriticalSection> guard(&taskLock_);
  // Keeps the queue sorted by due time, which runDueTasks relies on when it looks only at the
  // front.
  const auto at = std::lower_bound(tasks_.begin(), tasks_.end(), due,
                                   [](const TaskEntry& entry, int64_t time) { return entry.due < time; });
  tasks_.insert(at, TaskEntry{due, group, task});
  return ZTError::eNoError;
}

// Reaches queued tasks only; those runDueTasks has already taken out still run.
void CFFOScheduler::cancelTasks(const CFFOGroup* group) {
  ZTGuard<ZTCriticalSection> guard(&taskLock_);
  std::erase_if(tasks_, [group](const TaskEntry& entry) { return entry.group.get() == group; });
}

void CFFOScheduler::runDueTasks(int64_t now) {
  std::vector<TaskEntry> due;
  {
    ZTGuard<ZTCriticalSection> guard(&taskLock_);
    // A task due exactly now waits for the next pass. Tasks are taken out before any runs, so one
    // that schedules another, even one already due, does not extend this pass.
    while (!tasks_.empty() && tasks_.front().due < now) {
      due.push_back(std::move(tasks_.front()));
      tasks_.pop_front();
    }
  }
  for (TaskEntry& entry : due) entry.task->run();
}

void CFFOScheduler::paceGroups(int64_t now) {
  std::shared_ptr<CFFOGroup> group;
  {
    ZTGuard<ZTCriticalSection> guard(&groupLock_);
    const int64_t n = static_cast<int64_t>(groups_.size());
    if (n == 0 || now < nextGroupTime_) return;
    group = groups_[static_cast<size_t>(nextGroupIndex_)];
    // Advances from the planned time, not from now, so a late pass does not slow the rhythm. With
    // 4 groups the step is 250 ms; after a delay, successive passes visit one group each until the
    // plan has caught up.
    nextGroupTime_ += kSecondMicros / n;
    if (++nextGroupIndex_ >= n) nextGroupIndex_ = 0;
  }
  group->tick(now);
}

void CFFOScheduler::minuteTick(int64_t now) {
  const int64_t minute = now / kMinuteMicros;
  std::vector<std::shared_ptr<CFFOGroup>> groups;
  {
    ZTGuard<ZTCriticalSection> guard(&groupLock_);
    // Compares minute numbers, so 119 s gives 1 and 120 s gives 2. Several minutes missed in a row
    // yield one tick.
    if (minute == lastMinute_) return;
    lastMinute_ = minute;
    groups.assign(groups_.begin(), groups_.end());
  }
  for (const auto& group : groups) group->onMinuteTick();
}

void CFFOScheduler::pollSockets() {
  std::vector<pal::net::PollEntry> entries;
  std::vector<int32_t> buffered;
  {
    ZTGuard<ZTCriticalSection> guard(&socketLock_);
    for (const auto& [handle, entry] : sockets_) {
      if (entries.size() >= kMaxSockets) break;
      entries.push_back({handle, pal::net::kReadable, 0});
      // Bytes the socket has read ahead are invisible to the system's wait.
      if (entry.socket->bufferedBytes() > 0 || entry.socket->linkedInput() > 0) buffered.push_back(handle);
    }
  }
  if (entries.empty()) {
    // The last socket may have gone since run counted them; the sleep keeps the loop from
    // spinning.
    ZTSleep(kPassMs);
    return;
  }
  const int32_t ready =
      buffered.empty() ? pal::net::poll(entries.data(), static_cast<uint32_t>(entries.size()), kPassMs) : 0;
  if (ready < 0) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"select error: %u", static_cast<uint32_t>(pal::net::lastError()));
    return;
  }
  std::vector<int32_t> handles = std::move(buffered);
  for (const pal::net::PollEntry& entry : entries)
    if (entry.ready != 0 && std::find(handles.begin(), handles.end(), entry.socket) == handles.end())
      handles.push_back(entry.socket);
  if (!handles.empty()) handleReadable(handles);
}

void CFFOScheduler::handleReadable(const std::vector<int32_t>& handles) {
  const int64_t now = schedulerNow();
  std::vector<SocketEntry> ready;
  {
    ZTGuard<ZTCriticalSection> guard(&socketLock_);
    for (const int32_t handle : handles) {
      const auto it = sockets_.find(handle);
      // A socket unscheduled since the wait is skipped.
      if (it != sockets_.end()) ready.push_back(it->second);
    }
  }
  for (const SocketEntry& entry : ready) entry.group->onReadable(now, entry.isp, entry.ip, entry.socket);
}

ZTResult CFFOScheduler::run() {
  ztSetThreadLogContext(u"FFOScheduler", false);
  while (!isStopping()) {
    size_t sockets = 0;
    {
      ZTGuard<ZTCriticalSection> guard(&socketLock_);
      sockets = sockets_.size();
    }
    if (sockets > 0) {
      // Also serves as this pass's pause, so a stop request is noticed once it returns.
      pollSockets();
    } else if (waitForStop(kPassMs).getCode() != ZTError::eTimeout) {
      break;
    }
    const int64_t now = schedulerNow();
    runDueTasks(now);
    paceGroups(now);
    minuteTick(now);
  }
  ztClearThreadLogContext();
  return ZTError::eNoError;
}

int64_t CFFOScheduler::nextGroupTime() {
  ZTGuard<ZTCriticalSection> guard(&groupLock_);
  return nextGroupTime_;
}

int32_t CFFOScheduler::nextGroupIndex() {
  ZTGuard<ZTCriticalSection> guard(&groupLock_);
  return nextGroupIndex_;
}

size_t CFFOScheduler::groupCount() {
  ZTGuard<ZTCriticalSection> guard(&groupLock_);
  return groups_.size();
}

size_t CFFOScheduler::socketCount() {
  ZTGuard<ZTCriticalSection> guard(&socketLock_);
  return sockets_.size();
}

std::vector<int64_t> CFFOScheduler::taskDueTimes() {
  ZTGuard<ZTCriticalSection> guard(&taskLock_);
  std::vector<int64_t> due;
  for (const TaskEntry& entry : tasks_) due.push_back(entry.due);
  return due;
}

}  // namespace comm::dodiv
