/*
 * Runs queued tasks on a thread of its own until a stop request or a task ends the loop. Callers
 * append under queueLock_ and signal wakeUp_; the loop in run takes the head through nextTask,
 * executes it without the lock and then removes it. A stop request goes before queued work, so
 * what is left in the queue stays there unrun.
 */
#include "runtime/threads/ZTWorkerThread.h"

#include "pal/thread/PalThread.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTSync.h"

namespace {
constexpr int32_t kStopPollMs = 50;
}

ZTWorkerThread::ZTWorkerThread(const char16_t* name, int32_t comMode) : ZTThread(name, comMode) {}

ZTWorkerThread::~ZTWorkerThread() {
  // The queue and the condition go before the base would end the thread: end it here.
  if (getState() == ZTThreadState::eRunning) {
    stop();
    join(kZTInfinite, false, true);
  }
}

ZTResult ZTWorkerThread::addTask(std::shared_ptr<ZTTask> task) {
  // An empty task would end the worker at the head of its queue.
  if (!task) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  // nextTask tests the queue and begins its wait under this same lock, so the signal cannot fall
  // between the two and be missed.
  ZTGuard<ZTCriticalSection> g(&queueLock_);
  queue_.push_back(std::move(task));
  wakeUp_.signal();
  return ZTError::eNoError;
}

uint32_t ZTWorkerThread::getTaskCount() {
  ZTGuard<ZTCriticalSection> g(&queueLock_);
  return static_cast<uint32_t>(queue_.size());
}

ZTResult ZTWorkerThread::waitForTask(int32_t taskId, int32_t ms) {
  std::shared_ptr<ZTTask> task;
  {
    ZTGuard<ZTCriticalSection> g(&queueLock_);
    for (const auto& t : queue_) {
      if (t && t->id() == taskId) {
        // The shared copy keeps the task alive for the wait below, even if the worker finishes and
        // removes it first. With duplicate ids the one nearest the head is taken.
        task = t;
        break;
      }
    }
  }
  if (!task) return ZTError::eNotFound;
  return task->wait(ms);
}

ZTResult ZTWorkerThread::waitForQueuedTasks(int32_t ms, bool failIfNotStarted) {
  if (failIfNotStarted && getState() == ZTThreadState::eCreated) return ztErrorAt(ZTThreadError::eNotRunning, ZT_HERE);
  const auto marker = std::make_shared<ZTEmptyTask>(0);
  ZTResult r = addTask(marker);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTSyncSet set;
  r = set.add(&marker->doneEvent());
  // The thread itself is the second object, so the wait also ends when the worker does and the
  // marker will not be run.
  if (!r.isError()) r = set.add(this);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  int32_t index = -1;
  r = set.wait(ms, false, &index);
  if (r.isError()) return r;
  // Index 0 is the marker and 1 the thread. If both are signalled, index 1 may be reported, so the
  // marker's event is asked as well.
  if (index == 0 || marker->doneEvent().isSet() == ZTStatus::eYes) return ZTError::eNoError;
  return ztErrorAt(ZTThreadError::eNotRunning, ZT_HERE);
}

ZTResult ZTWorkerThread::stop() {
  ZTGuard<ZTCriticalSection> g(&queueLock_);
  ZTResult r = ZTThread::stop();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const ZTResultCode signalled = wakeUp_.signal();
  if (signalled != ZTError::eNoError) return ztErrorAt(signalled, ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTWorkerThread::stopAndWait() {
  stop();
  if (pal::currentThreadId() == threadId()) {
    // The thread would wait for its own end for ever: it ends once the task that asked returns.
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Thread \"%s\" cannot wait for itself to stop; it stops without waiting.",
          threadName().c_str());
    return ztErrorAt(ZTThreadError::eCantJoinCurrent, ZT_HERE);
  }
  // Also ends at once, with eNoError, for a thread that was never started.
  while (isRunning().getCode() == ZTStatus::eYes) {
    wake();
    ZTSleep(kStopPollMs);
  }
  return ZTError::eNoError;
}

void ZTWorkerThread::wake() {
  ZTGuard<ZTCriticalSection> g(&queueLock_);
  wakeUp_.signal();
}

std::shared_ptr<ZTTask> ZTWorkerThread::nextTask() {
  ZTGuard<ZTCriticalSection> g(&queueLock_);
  while (!isStopping() && queue_.empty()) wakeUp_.wait(queueLock_, kZTInfinite);
  // Tested before the queue: with five tasks waiting and a stop requested, the answer is null and
  // run ends.
  if (isStopping()) return nullptr;
  return queue_.front();
}

ZTResult ZTWorkerThread::run() {
  for (;;) {
    std::shared_ptr<ZTTask> task = nextTask();
    if (!task) return ZTError::eNoError;
    int32_t disposition = ZTTaskDisposition::eContinue;
    const ZTResult result = task->execute(this, disposition);
    {
      ZTGuard<ZTCriticalSection> g(&queueLock_);
      // The head is still the task just run, because addTask appends at the back and only this
      // thread removes.
      queue_.pop_front();
    }
    task.reset();
    // The returned value becomes the thread's result and exit code through routine; with
    // eEndWithNoError the task's own result is dropped.
    if (disposition == ZTTaskDisposition::eEndWithResult) return result;
    if (disposition == ZTTaskDisposition::eEndWithNoError) return ZTError::eNoError;
  }
}
