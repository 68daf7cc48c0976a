#include "net/sched/JScheduler.h"

#include <algorithm>

#include "net/socket/JSocket.h"
#include "runtime/core/HotPath.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTTimeout.h"
#include "runtime/threads/ZTDynamicThreadPool.h"

namespace comm::dodiv {

namespace {
constexpr uint32_t kPoolMaxWorkers = 10;
constexpr int32_t kPoolIdleSeconds = 30;

int64_t nowMs() { return static_cast<int64_t>(ZTSystemTime::milliseconds()); }
}  // namespace

ZTResult JInterThreadTask::run(ZTThread*) {
  ZTResult result = doWork();
  event()->set();
  return result;
}

JScheduler::JScheduler() : cursor_(events_.end()) { monitor_.reserve(kMaxMonitoredSockets); }

JScheduler::~JScheduler() {
  // Tasks and stages released from here on see the scheduler as gone.
  life_.reset();
  if (pool_) pool_->stop();
}

TVQ_HOT_PATH void JScheduler::runOnce(int32_t milliseconds) {
  pollSockets(milliseconds);
  runDueTimers();
  runSignalledTasks();
  runImmediateTasks();
}

TVQ_HOT_PATH bool JScheduler::hasDueWork() const {
  if (!immediates_.empty() || !events_.empty()) return true;
  return !timers_.empty() && timers_.begin()->first <= nowMs();
}

// ---- socket monitor ----

ZTResult JScheduler::fullTable() { return ZTResult(ZTError::eBusy, u"No more sockets can be monitored"); }

ZTResult JScheduler::monitorSocket(const std::shared_ptr<JSocket>& socket, JSocketHandler* handler, uint32_t flags) {
  const ZTResultCode code = watchSocket(socket, handler, flags);
  return code == ZTError::eBusy ? fullTable() : ZTResult(code);
}

TVQ_HOT_PATH
ZTResultCode JScheduler::watchSocket(const std::shared_ptr<JSocket>& socket, JSocketHandler* handler, uint32_t flags) {
  auto found = std::find_if(monitor_.begin(), monitor_.end(),
                            [&](const JSocketMonitorEntry& e) { return e.socket.get() == socket.get(); });
  if (!handler || flags == 0) {
    if (found != monitor_.end()) monitor_.erase(found);
    return ZTError::eNoError;
  }
  if (found != monitor_.end()) {
    found->handler = handler;
    found->flags = flags;
    return ZTError::eNoError;
  }
  if (monitor_.size() >= kMaxMonitoredSockets) return ZTError::eBusy;
  monitor_.push_back({socket, handler, flags});
  return ZTError::eNoError;
}

TVQ_HOT_PATH void JScheduler::pollSockets(int32_t milliseconds) {
  // Filled only up to `count`: a pass watches a few sockets of the 64 it could.
  pal::net::PollEntry entries[kMaxMonitoredSockets];
  uint32_t count = 0;
  for (const JSocketMonitorEntry& e : monitor_) {
    if (!e.socket) continue;
    entries[count++] = {e.socket->handle(), e.flags & (JSocketEvent::eReadable | JSocketEvent::eWritable |
                                                       JSocketEvent::eException), 0};
  }
  if (count == 0) {
    // Nothing to wait on and no time to wait: a pass that only runs the pool's own work.
    if (milliseconds != 0) ZTSleep(milliseconds);
    return;
  }
  ZTTimeout timeout(milliseconds);
  int32_t n = pal::net::poll(entries, count, milliseconds);
  if (n < 0) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Socket select error: %u",
          static_cast<uint32_t>(pal::net::lastError()));
    if (!timeout.isExpired()) ZTSleep(timeout.waitTime());
    return;
  }
  if (n == 0) return;
  // No handler has run yet, so the entries still match the monitor list in order: the ready
  // sockets are held from here, before any handler may add or remove entries.
  // The list keeps its capacity from pass to pass; a pass run from inside a handler gets its own.
  std::vector<std::shared_ptr<JSocket>> ready;
  ready.swap(readySockets_);
  uint32_t index = 0;
  for (const JSocketMonitorEntry& e : monitor_) {
    if (!e.socket) continue;
    if (entries[index++].ready == 0) continue;
    entries[ready.size()].ready = entries[index - 1].ready;
    ready.push_back(e.socket);
  }
  // Handlers may add or remove entries: each ready socket is looked up again before its call.
  for (size_t i = 0; i < ready.size(); ++i) {
    auto found = std::find_if(monitor_.begin(), monitor_.end(),
                              [&](const JSocketMonitorEntry& e) { return e.socket == ready[i]; });
    if (found == monitor_.end()) continue;
    const uint32_t flags = entries[i].ready & found->flags;
    if (flags == 0) continue;
    // The handler's own copy of the entry takes over the list's reference (no later entry of the
    // list is that socket's): no counted copy per ready socket.
    JSocketMonitorEntry entry{std::move(ready[i]), found->handler, found->flags};
    if (entry.socket->isConnectPending()) entry.socket->checkPendingConnect();
    entry.handler->onSocketReady(entry, flags);
  }
  ready.clear();
  readySockets_.swap(ready);
}

// ---- inter-thread tasks ----

void JScheduler::ensurePool() {
  if (!pool_) pool_ = std::make_unique<ZTDynamicThreadPool>(u"JInterThreadSchedulerPool", 0, kPoolMaxWorkers,
                                                            kPoolIdleSeconds);
}

void JScheduler::runInterThreadTask(const std::shared_ptr<JInterThreadTask>& task) {
  ensurePool();
  addEventTask(std::static_pointer_cast<JEventTask>(task), task->event());
  pool_->addTask(std::static_pointer_cast<ZTTask>(task));
}

void JScheduler::cancelInterThreadTask(const std::shared_ptr<JInterThreadTask>& task) {
  ensurePool();
  removeTask(static_cast<JEventTask*>(task.get()));
}

// ---- timers, event and immediate tasks ----

void JScheduler::insertTimer(int64_t due, TimerEntry entry) { timers_.emplace(due, std::move(entry)); }

void JScheduler::addTimer(std::shared_ptr<JSchedulerTask> task, int32_t delayMs) {
  insertTimer(nowMs() + delayMs, {std::move(task), 0});
}

void JScheduler::addPeriodicTimer(std::shared_ptr<JSchedulerTask> task, int32_t periodMs) {
  insertTimer(nowMs() + periodMs, {std::move(task), periodMs});
}

void JScheduler::addEventTask(std::shared_ptr<JSchedulerTask> task, std::shared_ptr<ZTEvent> event) {
  events_.push_back({std::move(task), std::move(event)});
}

void JScheduler::addImmediateTask(std::shared_ptr<JSchedulerTask> task) { immediates_.push_back(std::move(task)); }

void JScheduler::removeTask(const JSchedulerTask* task) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    it = it->second.task.get() == task ? timers_.erase(it) : std::next(it);
  }
  if (current_.task.get() == task) current_.task.reset();
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (it->task.get() != task) continue;
    if (cursor_ == it) ++cursor_;
    events_.erase(it);
    break;
  }
  immediates_.erase(std::remove_if(immediates_.begin(), immediates_.end(),
                                   [&](const std::shared_ptr<JSchedulerTask>& t) { return t.get() == task; }),
                    immediates_.end());
}

TVQ_HOT_PATH void JScheduler::runDueTimers() {
  // Most passes have no timer at all: the clock is read only when one waits.
  if (timers_.empty()) return;
  const int64_t now = nowMs();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    currentDue_ = timers_.begin()->first;
    current_ = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    // Kept alive by this reference even when the task removes itself.
    std::shared_ptr<JSchedulerTask> task = current_.task;
    task->run(*this);
    if (current_.task && current_.period > 0) insertTimer(currentDue_ + current_.period, std::move(current_));
    current_ = TimerEntry();
  }
}

TVQ_HOT_PATH void JScheduler::runSignalledTasks() {
  cursor_ = events_.begin();
  while (cursor_ != events_.end()) {
    if (cursor_->event && cursor_->event->isSet() == ZTStatus::eYes) {
      EventEntry entry = *cursor_;
      auto erased = cursor_++;
      events_.erase(erased);
      entry.task->run(*this);
    } else {
      ++cursor_;
    }
  }
}

TVQ_HOT_PATH void JScheduler::runImmediateTasks() {
  while (!immediates_.empty()) {
    std::shared_ptr<JSchedulerTask> task = std::move(immediates_.front());
    immediates_.pop_front();
    task->run(*this);
  }
}

}  // namespace comm::dodiv
