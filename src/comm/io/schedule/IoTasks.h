// The io tasks: each calls one operation of its device stack when the io schedule runs it. What
// they add to a task is the contract with the schedule: stage, mode, descriptor or session,
// priority, and whether they want another pass.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "comm/logging/CommLog.h"
#include "comm/schedule/ITask.h"
#include "runtime/core/HotPath.h"

namespace comm::io::schedule {

namespace IoStage {
inline constexpr int32_t eRead = 0;
inline constexpr int32_t ePush = 1;
inline constexpr int32_t ePull = 2;
inline constexpr int32_t eWrite = 3;
}  // namespace IoStage

namespace IoMode {
inline constexpr int32_t eDrive = 0;
inline constexpr int32_t eMonitor = 1;
inline constexpr int32_t eUnmonitor = 2;
}  // namespace IoMode

inline constexpr int32_t kDefaultPriority = 5;

// Success codes below 2000 are folded into 2000.
inline ZTResult asNoError(ZTResult result) {
  if (!result.isError()) return ZTError::eNoError;
  return result;
}

// The socket side of a device stack.
class IDescriptorTarget {
 public:
  virtual ~IDescriptorTarget() = default;
  virtual ZTResult read() = 0;
  virtual ZTResult write() = 0;
  virtual bool canRead() const = 0;
  virtual bool canWrite() const = 0;
  // The descriptor id of the device's id key.
  virtual int64_t descriptorId() const = 0;
};

class IPushTarget {
 public:
  virtual ~IPushTarget() = default;
  virtual ZTResult drivePush() = 0;
  virtual bool wantsPush() const = 0;
};

class IPullTarget {
 public:
  virtual ~IPullTarget() = default;
  virtual ZTResult drivePull() = 0;
  virtual bool wantsPull() const = 0;
  virtual int32_t priority() const = 0;
  virtual int64_t sessionId() const = 0;
};

class IIoTask : public comm::schedule::ITask {
 public:
  virtual int32_t stage() const = 0;
};

// Read and write tasks.
class IDescriptorTask : public IIoTask {
 public:
  virtual int32_t mode() const = 0;
  virtual int64_t descriptorId() const = 0;
};

class IPullTask : public IIoTask {
 public:
  virtual int32_t mode() const = 0;
  virtual int64_t sessionId() const = 0;
  virtual int32_t priority() const = 0;
};

// Read (stage 0) and write (stage 3) share everything but the operation they drive.
class DescriptorTask : public IDescriptorTask {
 public:
  // Final: a stage that knows a task's exact type calls these directly.
  TVQ_HOT_PATH int32_t category() const final { return comm::schedule::TaskCategory::eIo; }
  TVQ_HOT_PATH int32_t state() const final { return helper_.state(); }
  bool isRecurring() const final;
  TVQ_HOT_PATH bool isSchedulable() const final { return helper_.isSchedulable(); }
  const char16_t* name() const final;
  ZTResult execute() final;
  TVQ_HOT_PATH ZTResult setState(int32_t state) final { return asNoError(helper_.setState(state)); }
  // The transition of setState, for a stage that does not look at its result.
  void enter(int32_t state) { helper_.transition(state); }
  ZTResult cancel() final { return helper_.cancel(); }
  TVQ_HOT_PATH int32_t stage() const final { return write_ ? IoStage::eWrite : IoStage::eRead; }
  TVQ_HOT_PATH int32_t mode() const final { return mode_; }
  TVQ_HOT_PATH int64_t descriptorId() const final { return target_ ? target_->descriptorId() : 0; }

 protected:
  DescriptorTask(bool write, int32_t mode, std::shared_ptr<IDescriptorTarget> target)
      : write_(write), mode_(mode), target_(std::move(target)) {}

 private:
  bool write_;
  int32_t mode_;
  std::shared_ptr<IDescriptorTarget> target_;
  comm::schedule::TaskHelper helper_;
};

class ReadTask : public DescriptorTask {
 public:
  explicit ReadTask(std::shared_ptr<IDescriptorTarget> target, int32_t mode = IoMode::eDrive)
      : DescriptorTask(false, mode, std::move(target)) {}
};

class WriteTask : public DescriptorTask {
 public:
  explicit WriteTask(std::shared_ptr<IDescriptorTarget> target, int32_t mode = IoMode::eDrive)
      : DescriptorTask(true, mode, std::move(target)) {}
};

class PushTask : public IIoTask {
 public:
  explicit PushTask(std::shared_ptr<IPushTarget> target) : target_(std::move(target)) {}
  TVQ_HOT_PATH int32_t category() const final { return comm::schedule::TaskCategory::eIo; }
  TVQ_HOT_PATH int32_t state() const final { return helper_.state(); }
  TVQ_HOT_PATH bool isRecurring() const final { return target_ && target_->wantsPush(); }
  TVQ_HOT_PATH bool isSchedulable() const final { return helper_.isSchedulable(); }
  const char16_t* name() const final { return u"PushTask"; }
  ZTResult execute() final;
  TVQ_HOT_PATH ZTResult setState(int32_t state) final { return asNoError(helper_.setState(state)); }
  void enter(int32_t state) { helper_.transition(state); }
  ZTResult cancel() final { return helper_.cancel(); }
  TVQ_HOT_PATH int32_t stage() const override { return IoStage::ePush; }

 private:
  std::shared_ptr<IPushTarget> target_;
  comm::schedule::TaskHelper helper_;
};

class PullTask : public IPullTask {
 public:
  explicit PullTask(std::shared_ptr<IPullTarget> target, int32_t mode = IoMode::eDrive);
  // Without a target: announces a session to the pull schedule (monitor when it enters its
  // agent's session table, unmonitor when it leaves).
  PullTask(int64_t sessionId, int32_t mode, int32_t priority)
      : mode_(mode), sessionId_(sessionId), priority_(priority) {}
  TVQ_HOT_PATH int32_t category() const final { return comm::schedule::TaskCategory::eIo; }
  TVQ_HOT_PATH int32_t state() const final { return helper_.state(); }
  TVQ_HOT_PATH bool isRecurring() const final { return target_ && target_->wantsPull(); }
  TVQ_HOT_PATH bool isSchedulable() const final { return helper_.isSchedulable(); }
  const char16_t* name() const final;
  ZTResult execute() final;
  // The transition's own result, unchanged.
  TVQ_HOT_PATH ZTResult setState(int32_t state) final { return helper_.setState(state); }
  void enter(int32_t state) { helper_.transition(state); }
  ZTResult cancel() final { return helper_.cancel(); }
  TVQ_HOT_PATH int32_t stage() const final { return IoStage::ePull; }
  TVQ_HOT_PATH int32_t mode() const final { return mode_; }
  TVQ_HOT_PATH int64_t sessionId() const final { return target_ ? target_->sessionId() : sessionId_; }
  TVQ_HOT_PATH int32_t priority() const final { return target_ ? target_->priority() : priority_; }

 private:
  int32_t mode_;
  int64_t sessionId_ = 0;
  int32_t priority_ = kDefaultPriority;
  std::shared_ptr<IPullTarget> target_;
  comm::schedule::TaskHelper helper_;
};

// Equal addresses mean the same type; different ones may still be (a second copy of the type
// information), which a caller that needs certainty settles with a dynamic cast.
template <class T>
bool isExactly(const comm::schedule::ITask& task) {
  return &typeid(task) == &typeid(T);
}

// A read or write task of exactly its own type, whose calls are then direct; else null.
inline DescriptorTask* ownDescriptorTask(comm::schedule::ITask& task) {
  return isExactly<ReadTask>(task) || isExactly<WriteTask>(task) ? static_cast<DescriptorTask*>(&task) : nullptr;
}

// A state transition whose result the stage does not look at: direct for the exact io task
// types, through the interface for any other task.
inline void enterState(comm::schedule::ITask& task, int32_t state) { task.setState(state); }
inline void enterState(DescriptorTask& task, int32_t state) { task.enter(state); }
inline void enterState(PushTask& task, int32_t state) { task.enter(state); }
inline void enterState(PullTask& task, int32_t state) { task.enter(state); }

// One run of a task as every io stage makes it: running, executed (a failure logged under
// `tag`), finished. True when it may and wants to run again; `stay` then schedules it again.
template <class Task>
TVQ_HOT_PATH bool runIoTask(Task& task, const logging::ILogPrefix& tag, bool stay) {
  enterState(task, comm::schedule::TaskState::eRunning);
  const ZTResult result = task.execute();
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag, u"run: error executing %s", task.name());
  enterState(task, comm::schedule::TaskState::eFinished);
  if (!task.isSchedulable() || !task.isRecurring()) return false;
  if (stay) enterState(task, comm::schedule::TaskState::eScheduled);
  return true;
}

// The task seen through an io task interface, or null when it is none. The tasks of this file
// are told by their exact type: every add asks, and a dynamic cast is only needed for others.
const IIoTask* asIoTask(const comm::schedule::ITask& task);
IDescriptorTask* asDescriptorTask(comm::schedule::ITask& task);
IPullTask* asPullTask(comm::schedule::ITask& task);

}  // namespace comm::io::schedule
