// The launcher's timers: thirteen slots (ids 0 to 12) on a thread of their own, each one-shot or
// repeating, and each can be held, so that an expiry while held is kept and fires once on release.
// The launcher's start waits for the thread's readiness notice before it arms anything.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "runtime/threads/ZTThread.h"

class INotificationListener {
 public:
  virtual ~INotificationListener() = default;
  virtual void notifierReadyEvent() = 0;
  virtual void notificationEvent(int32_t timerId) = 0;
};

// How the launcher arms its timers (the notification thread, or a test's recorder).
class ILauncherTimers {
 public:
  virtual ~ILauncherTimers() = default;
  // False for an id above 12.
  virtual bool setTimer(int32_t id, int64_t ms, bool repeating) = 0;
  virtual void killTimer(int32_t id) = 0;
  virtual void holdTimer(int32_t id, bool hold) = 0;
};

class NotificationThread final : public ZTThread, public ILauncherTimers {
 public:
  static constexpr int32_t kTimerCount = 13;

  explicit NotificationThread(INotificationListener* listener);
  ~NotificationThread() override;
  NotificationThread(const NotificationThread&) = delete;
  NotificationThread& operator=(const NotificationThread&) = delete;

  ZTResult run() override;
  bool setTimer(int32_t id, int64_t ms, bool repeating) override;
  void killTimer(int32_t id) override;
  void holdTimer(int32_t id, bool hold) override;
  // Ends the thread's loop; every timer is killed.
  ZTResult stop() override;

  bool isActive(int32_t id);
  bool isPending(int32_t id);

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    bool active = false;
    bool repeating = false;
    bool held = false;
    bool pending = false;
    std::chrono::milliseconds period{0};
    Clock::time_point due;
  };
  // The next expiry to deliver, or -1 when the loop is to end; waits until one is due.
  int32_t nextExpiry_();
  void kill_(int32_t id);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<Slot, kTimerCount> slots_;
  // Releases of held timers that expired, delivered at once.
  std::deque<int32_t> posted_;
  bool stopping_ = false;
  INotificationListener* listener_;
};
