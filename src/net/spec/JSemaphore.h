// The connection semaphore: a count of permits and a first-in-first-out queue of waiters. A
// waiter that gets a permit is run on the scheduler context it asked from.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "net/sched/JSchedulerDriver.h"

namespace comm::dodiv {

class JSemaphorePermit;

class JSemaphore : public std::enable_shared_from_this<JSemaphore> {
 public:
  explicit JSemaphore(int32_t permits) : free_(permits) {}

  // A free permit is granted at once, on the caller's thread; otherwise the holder waits.
  void acquire(JSchedulerDriver& context, JSemaphorePermit& holder);
  // A waiting holder is withdrawn; a held permit passes to the first waiter or back to the count.
  void release(JSemaphorePermit& holder);
  int32_t freePermits() const;
  size_t waiters() const;

 private:
  struct Waiter {
    JSemaphorePermit* holder;
    JSchedulerDriver* context;
    std::shared_ptr<JEventTask> task;
  };
  mutable std::mutex mutex_;
  int32_t free_;
  std::deque<Waiter> waiters_;
};

// One owner's claim on a permit. Destroying it releases a held permit or withdraws a request.
class JSemaphorePermit {
 public:
  JSemaphorePermit(std::shared_ptr<JSemaphore> semaphore, std::function<void()> granted)
      : semaphore_(std::move(semaphore)), granted_(std::make_shared<std::function<void()>>(std::move(granted))) {}
  // A permit passed on to this holder whose task has not run yet goes back with it.
  ~JSemaphorePermit() { done(); }
  JSemaphorePermit(const JSemaphorePermit&) = delete;
  JSemaphorePermit& operator=(const JSemaphorePermit&) = delete;

  void request(JSchedulerDriver& context);
  void done();
  // Read under the semaphore's lock only while the permit may pass between threads.
  bool waiting() const { return waiting_; }
  bool held() const { return held_; }

 private:
  friend class JSemaphore;

  std::shared_ptr<JSemaphore> semaphore_;
  // Shared with the task that grants a passed-on permit, which holds it weakly: a holder destroyed
  // before that task runs is not called.
  std::shared_ptr<std::function<void()>> granted_;
  bool waiting_ = false;
  bool held_ = false;
};

}  // namespace comm::dodiv
