// The one task type of both schedulers: a scheduler context (one thread running named tasks)
// calls executeTask, the socket scheduler calls run with itself. A task overrides the entry its
// scheduler calls; run falls back to executeTask.
#pragma once

#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JScheduler;

class JSchedulerTask {
 public:
  JSchedulerTask() = default;
  explicit JSchedulerTask(const char16_t* name) : name_(name) {}
  virtual ~JSchedulerTask() = default;
  JSchedulerTask(const JSchedulerTask&) = delete;
  JSchedulerTask& operator=(const JSchedulerTask&) = delete;

  virtual void executeTask() {}
  virtual void run(JScheduler&) { executeTask(); }
  const ZTString& name() const { return name_; }

 private:
  ZTString name_;
};

}  // namespace comm::dodiv
