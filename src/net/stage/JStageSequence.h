// Runs stages one after another under one deadline. The first failure ends the sequence (the
// remaining stages never start); the owner hears exactly one of succeeded, failed, cancelled or
// timed out per start. On the scheduler's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "net/stage/JStage.h"
#include "net/sched/JTimerTask.h"

namespace comm::dodiv {

class JStageSequenceOwner {
 public:
  virtual ~JStageSequenceOwner() = default;
  virtual void onSequenceSucceeded() = 0;
  virtual void onSequenceFailed(const ZTResult& result) = 0;
  virtual void onSequenceCancelled() {}
  virtual void onSequenceTimedOut() = 0;
};

class JStageSequence : public JDeadlineTask, public JStageListener {
 public:
  explicit JStageSequence(JStageSequenceOwner* owner = nullptr) : owner_(owner) {}
  void setOwner(JStageSequenceOwner* owner) { owner_ = owner; }

  void addStage(std::shared_ptr<JStage> stage);
  void clearStages();
  void start(JScheduler& scheduler, int32_t ms);
  void cancel();
  bool running() const { return position_ < stages_.size(); }
  size_t stageCount() const { return stages_.size(); }

  void onTimeout() override;
  void onStageSucceeded() override;
  void onStageFailed(ZTResult result) override;
  void onStageTimedOut() override;
  int32_t remainingTime() override { return JDeadlineTask::remainingTime(); }
  void progress(uint32_t& done, uint32_t& total) override;

 private:
  static constexpr size_t kEnd = static_cast<size_t>(-1);
  void timedOut();

  JStageSequenceOwner* owner_;
  std::vector<std::shared_ptr<JStage>> stages_;
  // Stages cleared while one of them may still be on the call stack (an owner that starts over
  // from a report); released by the next clear.
  std::vector<std::shared_ptr<JStage>> retired_;
  size_t position_ = kEnd;
};

}  // namespace comm::dodiv
