// The stage framework: a JStage is one step of a connection attempt or an exchange (connect, a
// handshake, send a request, read a reply). A stage reports once to its listener (started, then
// exactly one of succeeded, failed or timed out), or is cancelled and reports nothing.
// Everything runs on the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/core/ZTResult.h"

namespace comm::dodiv {

class JScheduler;

class JStageListener {
 public:
  virtual ~JStageListener() = default;
  virtual void onStageStarted() {}
  virtual void onStageSucceeded() = 0;
  virtual void onStageFailed(ZTResult result) = 0;
  virtual void onStageTimedOut() = 0;
  // Milliseconds left of the listener's deadline.
  virtual int32_t remainingTime() { return 0; }
  virtual void progress(uint32_t& done, uint32_t& total) {
    done = 0;
    total = 0;
  }
};

class JStage {
 public:
  virtual ~JStage() = default;
  virtual void start(JScheduler& scheduler) = 0;
  virtual void cancel() = 0;
  virtual void notifyStarted();
  virtual void notifySucceeded();
  virtual void notifyFailed(const ZTResult& result);
  virtual void notifyTimedOut();

  void setListener(JStageListener* listener) { listener_ = listener; }
  JStageListener* listener() const { return listener_; }

 protected:
  JStageListener* listener_ = nullptr;  // not owned
};

// Passes start and cancel to an inner stage that reports to the wrapper; the wrapper's own
// reactions to those reports are its derived class's.
class JStageWrapper : public JStage, public JStageListener {
 public:
  explicit JStageWrapper(std::shared_ptr<JStage> inner);
  void start(JScheduler& scheduler) override;
  void cancel() override;
  int32_t remainingTime() override { return listener_ ? listener_->remainingTime() : 0; }
  void progress(uint32_t& done, uint32_t& total) override;

 protected:
  std::shared_ptr<JStage> inner_;
};

}  // namespace comm::dodiv
