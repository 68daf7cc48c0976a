#include "launcher/plugin/NotificationThread.h"

#include "runtime/core/ZTLog.h"

NotificationThread::NotificationThread(INotificationListener* listener)
    : ZTThread(u"Notification", ZTComMode::eMultiThreaded), listener_(listener) {}

NotificationThread::~NotificationThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = nullptr;
  }
  stop();
  join(-1, false, false);
}

ZTResult NotificationThread::run() {
  INotificationListener* listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    listener = listener_;
  }
  if (listener) listener->notifierReadyEvent();
  for (;;) {
    const int32_t id = nextExpiry_();
    if (id < 0) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listener = listener_;
    }
    if (listener) listener->notificationEvent(id);
  }
  return ZTError::eNoError;
}

int32_t NotificationThread::nextExpiry_() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return -1;
    if (!posted_.empty()) {
      const int32_t id = posted_.front();
      posted_.pop_front();
      if (!slots_[id].active) continue;
      if (!slots_[id].repeating) kill_(id);
      return id;
    }
    const Clock::time_point now = Clock::now();
    int32_t earliest = -1;
    for (int32_t id = 0; id < kTimerCount; ++id) {
      const Slot& s = slots_[id];
      if (s.active && (earliest < 0 || s.due < slots_[earliest].due)) earliest = id;
    }
    if (earliest >= 0 && slots_[earliest].due <= now) {
      Slot& s = slots_[earliest];
      // Like a window timer, an armed slot keeps its period until it is killed.
      s.due = now + s.period;
      if (s.held) {
        s.pending = true;
        continue;
      }
      if (!s.repeating) kill_(earliest);
      return earliest;
    }
    if (earliest < 0) changed_.wait(lock);
    else changed_.wait_until(lock, slots_[earliest].due);
  }
}

bool NotificationThread::setTimer(int32_t id, int64_t ms, bool repeating) {
  if (id < 0 || id >= kTimerCount) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  kill_(id);
  Slot& s = slots_[id];
  s.active = true;
  s.repeating = repeating;
  // A zero period would expire without end.
  s.period = std::chrono::milliseconds(ms > 0 ? ms : 1);
  s.due = Clock::now() + s.period;
  changed_.notify_all();
  return true;
}

void NotificationThread::kill_(int32_t id) {
  Slot& s = slots_[id];
  if (!s.active) return;
  s.active = false;
  s.repeating = false;
}

void NotificationThread::killTimer(int32_t id) {
  if (id < 0 || id >= kTimerCount) return;
  std::lock_guard<std::mutex> lock(mutex_);
  kill_(id);
  changed_.notify_all();
}

void NotificationThread::holdTimer(int32_t id, bool hold) {
  if (id < 0 || id >= kTimerCount) return;
  std::lock_guard<std::mutex> lock(mutex_);
  Slot& s = slots_[id];
  if (!s.active) return;
  if (hold) {
    s.held = true;
    return;
  }
  s.held = false;
  if (s.pending) {
    s.pending = false;
    posted_.push_back(id);
    changed_.notify_all();
  }
}

ZTResult NotificationThread::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int32_t id = 0; id < kTimerCount; ++id) kill_(id);
    stopping_ = true;
    changed_.notify_all();
  }
  return ZTThread::stop();
}

bool NotificationThread::isActive(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return id >= 0 && id < kTimerCount && slots_[id].active;
}

bool NotificationThread::isPending(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  return id >= 0 && id < kTimerCount && slots_[id].pending;
}
