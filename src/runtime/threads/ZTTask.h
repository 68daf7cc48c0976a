// Units of work handed to worker threads and pools, and the task kinds the runtime provides.
//
// A task is created, queued (its result ZTError::eIncomplete), run once on a worker thread and
// then done: its done event set and its result final. The done event is the only signal of
// completion; read the result after wait has succeeded. Tasks are held through shared pointers
// and are not reused.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

class ZTThread;

// What a worker does after a task failed (the answer of onError).
namespace ZTTaskDisposition {
inline constexpr int32_t eContinue = 0;
inline constexpr int32_t eEndWithResult = 1;
inline constexpr int32_t eEndWithNoError = 2;
}  // namespace ZTTaskDisposition

class ZTTask {
 public:
  ZTTask(const char16_t* name, int32_t id);
  virtual ~ZTTask() = default;
  ZTTask(const ZTTask&) = delete;
  ZTTask& operator=(const ZTTask&) = delete;

  virtual ZTResult run(ZTThread* worker) = 0;
  // Called on the worker for a result other than eNoError; answers a ZTTaskDisposition. The
  // base logs the result at the warning level and answers eContinue.
  virtual int32_t onError(ZTResult& result);

  // Runs the task on `worker` under the log context "worker(task)(id)", stores the result, asks
  // onError about a failure and sets the done event. Answers a copy of the result.
  ZTResult execute(ZTThread* worker, int32_t& disposition);
  // eNoError once the task has run, eTimeout, or the wait's failure.
  ZTResult wait(int32_t ms);

  int32_t id() const { return id_; }
  const ZTString& name() const { return doneEvent_.name(); }
  ZTEvent& doneEvent() { return doneEvent_; }
  // The result; final once wait has succeeded.
  ZTResult result() const { return result_; }

  // For workers that run tasks without execute.
  void setResult(const ZTResult& result) { result_ = result; }
  ZTResult signalDone();

 private:
  const int32_t id_;
  ZTEvent doneEvent_;
  ZTResult result_;
};

// Does nothing; queued as a marker to learn when the work queued before it has run.
class ZTEmptyTask : public ZTTask {
 public:
  explicit ZTEmptyTask(int32_t id) : ZTTask(u"ZTEmptyTask", id) {}
  ZTResult run(ZTThread*) override { return ZTError::eNoError; }
};

// Runs its sub-tasks one after another on one worker, while the worker is not stopping. Open until
// it finds its list empty, closed afterwards: a closed composite accepts no more sub-tasks.
class CCompositeTask : public ZTTask {
 public:
  CCompositeTask();
  // False when the composite is closed.
  bool add(std::shared_ptr<ZTTask> task);
  // The result of the last sub-task that ran; eNoError when none ran.
  ZTResult run(ZTThread* worker) override;
  bool isClosed();

 private:
  std::shared_ptr<ZTTask> next();

  ZTMutex mutex_;
  bool closed_ = false;
  std::list<std::shared_ptr<ZTTask>> tasks_;
};

// Calls a member function of a target, with a stored argument, only while both the owner
// (held weakly) and the owner's target (the owner's weak reference) live. A failed call is
// logged at the warning level; the task itself never fails its worker.
template <typename Owner, typename Target, typename Context>
class ZTCallbackTask : public ZTTask {
 public:
  using TargetRef = std::weak_ptr<Target> Owner::*;
  using Method = ZTResult (Target::*)(Context);

  ZTCallbackTask(std::weak_ptr<Owner> owner, TargetRef target, Method method, Context context)
      : ZTTask(u"Callback", 0), owner_(std::move(owner)), target_(target), method_(method), context_(context) {}

  ZTResult run(ZTThread*) override {
    if (const std::shared_ptr<Owner> owner = owner_.lock()) {
      if (const std::shared_ptr<Target> target = ((*owner).*target_).lock()) {
        const ZTResult r = ((*target).*method_)(context_);
        if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
      }
    }
    return ZTError::eNoError;
  }

 private:
  std::weak_ptr<Owner> owner_;
  TargetRef target_;
  Method method_;
  Context context_;
};

// Calls a member function of a target object with a stored argument. The function's own outcome
// is not looked at: the task always succeeds. The target must outlive the task's run.
template <typename Target, typename Argument, typename Answer = void>
class ZTMethodTask : public ZTTask {
 public:
  using Method = Answer (Target::*)(Argument);

  ZTMethodTask(int32_t id, Target* target, Method method, Argument argument)
      : ZTTask(u"ZTMethodTask", id), target_(target), method_(method), argument_(argument) {}

  ZTResult run(ZTThread*) override {
    ((*target_).*method_)(argument_);
    return ZTError::eNoError;
  }

 private:
  Target* target_;
  Method method_;
  Argument argument_;
};
