#include "net/sched/JScheduler.h"

#include "runtime/core/ZTLog.h"

namespace comm::dodiv {

JSchedulerContext::JSchedulerContext(const char16_t* name) : name_(name), thread_([this] { run(); }) {}

JSchedulerContext::~JSchedulerContext() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    waiting_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void JSchedulerContext::queue(const JSchedulerTaskPtr& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.insert(task);
}

bool JSchedulerContext::signal(const JSchedulerTaskPtr& task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.erase(task) == 0) return false;
    ready_.push_back([task] { task->executeTask(); });
  }
  wake_.notify_one();
  return true;
}

bool JSchedulerContext::remove(const JSchedulerTaskPtr& task) {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.erase(task) != 0;
}

bool JSchedulerContext::isQueued(const JSchedulerTaskPtr& task) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_.count(task) != 0;
}

void JSchedulerContext::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void JSchedulerContext::run() {
  ztSetThreadLogContext(name_.c_str(), false);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (stopping_) return;
    std::function<void()> job = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace comm::dodiv
