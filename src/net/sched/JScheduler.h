// The scheduler contexts of the network layer: a context is one thread that runs named tasks. A
// queued task waits on its context until it is signalled, then runs once on the context's thread;
// a task can be taken off before that. Jobs posted to a context run on its thread in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "net/sched/JSchedulerTask.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

using JSchedulerTaskPtr = std::shared_ptr<JSchedulerTask>;

class JSchedulerContext {
 public:
  explicit JSchedulerContext(const char16_t* name);
  // Stops the thread; tasks still queued never run.
  ~JSchedulerContext();
  JSchedulerContext(const JSchedulerContext&) = delete;
  JSchedulerContext& operator=(const JSchedulerContext&) = delete;

  // The task waits here for its signal.
  void queue(const JSchedulerTaskPtr& task);
  // A queued task runs once on this context's thread; false when it was not queued here.
  bool signal(const JSchedulerTaskPtr& task);
  // Takes a queued task off; false when it was not queued here.
  bool remove(const JSchedulerTaskPtr& task);
  bool isQueued(const JSchedulerTaskPtr& task) const;
  void post(std::function<void()> job);
  bool onThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  const ZTString& name() const { return name_; }

 private:
  void run();

  ZTString name_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::set<JSchedulerTaskPtr> waiting_;
  std::deque<std::function<void()>> ready_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace comm::dodiv
