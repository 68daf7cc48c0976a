// Tasks: everything a session agent does on its scheduling thread. A task has a state, a category
// that selects its schedule, and execute().
//
// States and the transitions TaskHelper allows:
//   0 created -> 1 scheduled (a schedule's add) -> 2 running (just before execute) -> 3 finished
//   (right after) -> 1 again for a repeating task; 4 cancelled from any state, final.
// A task cancelled while it runs finishes quietly (setState(3) succeeds and it stays 4).
// Tasks and their schedules belong to one scheduling thread and are not locked.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

namespace comm::schedule {

namespace TaskCategory {
inline constexpr int32_t eIdle = 0;
inline constexpr int32_t eTimed = 1;
inline constexpr int32_t eIo = 2;
inline constexpr int32_t eDispatch = 3;
}  // namespace TaskCategory

namespace TaskState {
inline constexpr int32_t eCreated = 0;
inline constexpr int32_t eScheduled = 1;
inline constexpr int32_t eRunning = 2;
inline constexpr int32_t eFinished = 3;
inline constexpr int32_t eCancelled = 4;
}  // namespace TaskState

class ITask {
 public:
  virtual int32_t category() const = 0;
  virtual int32_t state() const = 0;
  virtual bool isRecurring() const = 0;
  // In state 0 or 3.
  virtual bool isSchedulable() const = 0;
  virtual const char16_t* name() const = 0;
  virtual ~ITask() = default;
  // Only in state 2; 2019 otherwise.
  virtual ZTResult execute() = 0;
  // 2019, leaving the state, for a transition the table does not allow.
  virtual ZTResult setState(int32_t state) = 0;
  virtual ZTResult cancel() = 0;
};

// The state machine every task embeds.
class TaskHelper {
 public:
  int32_t state() const { return state_; }
  bool isSchedulable() const { return state_ == TaskState::eCreated || state_ == TaskState::eFinished; }
  virtual ~TaskHelper() = default;
  // Inline: every task run makes three transitions.
  ZTResult setState(int32_t state) { return transition(state) ? ZTError::eNoError : ZTError::eBadStatus; }
  // The transition setState makes, answered without a result object: false when refused.
  bool transition(int32_t state) {
    if (state == state_) return true;
    if (state == TaskState::eCancelled) {
      state_ = state;
      return true;
    }
    if (state_ == TaskState::eCancelled && state == TaskState::eFinished) return true;
    if (!allowed(state_, state)) return false;
    state_ = state;
    return true;
  }
  ZTResult cancel() { return setState(TaskState::eCancelled); }

 private:
  static bool allowed(int32_t from, int32_t to) {
    return (from == TaskState::eCreated && to == TaskState::eScheduled) ||
           (from == TaskState::eScheduled && to == TaskState::eRunning) ||
           (from == TaskState::eRunning && to == TaskState::eFinished) ||
           (from == TaskState::eFinished && to == TaskState::eScheduled);
  }

  int32_t state_ = TaskState::eCreated;
};

}  // namespace comm::schedule
