#include "net/spec/JSemaphore.h"

#include <algorithm>

namespace comm::dodiv {

namespace {

class JSemaphoreTask : public JEventTask {
 public:
  explicit JSemaphoreTask(std::weak_ptr<std::function<void()>> granted)
      : JEventTask(u"JSemaphoreTask", true), granted_(std::move(granted)) {}
  void run(JScheduler&) override {
    const auto granted = granted_.lock();
    if (granted && *granted) (*granted)();
  }

 private:
  std::weak_ptr<std::function<void()>> granted_;
};

}  // namespace

void JSemaphore::acquire(JSchedulerDriver& context, JSemaphorePermit& holder) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holder.waiting_ || holder.held_) return;
    if (free_ <= 0) {
      holder.waiting_ = true;
      // The permit is the holder's from the moment it is passed on, so a holder that goes before
      // the task runs gives it back, and the task then calls nobody.
      auto task = std::make_shared<JSemaphoreTask>(holder.granted_);
      waiters_.push_back(Waiter{&holder, &context, task});
      context.injectTask(task);
      return;
    }
    --free_;
    holder.waiting_ = false;
    holder.held_ = true;
  }
  if (*holder.granted_) (*holder.granted_)();
}

void JSemaphore::release(JSemaphorePermit& holder) {
  Waiter next{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!holder.waiting_ && !holder.held_) return;
    if (holder.waiting_) {
      const auto at = std::find_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.holder == &holder; });
      if (at != waiters_.end()) {
        at->context->withdrawTask(at->task);
        waiters_.erase(at);
      }
      holder.waiting_ = false;
      return;
    }
    holder.held_ = false;
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    next = waiters_.front();
    waiters_.pop_front();
    next.holder->waiting_ = false;
    next.holder->held_ = true;
  }
  next.task->event()->set();
}

int32_t JSemaphore::freePermits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return free_;
}

size_t JSemaphore::waiters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiters_.size();
}

void JSemaphorePermit::request(JSchedulerDriver& context) {
  if (semaphore_) semaphore_->acquire(context, *this);
}

void JSemaphorePermit::done() {
  if (semaphore_) semaphore_->release(*this);
}


}  // namespace comm::dodiv
