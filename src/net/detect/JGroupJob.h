// A job of a stage group that runs a group of its own: the jobs of one source run together under
// the parent group's remaining time, and the parent hears of them as one job. Its inner jobs are
// named jobs: two texts the creator sets (such as a source's name and a script location) and two
// further words.
#pragma once

#include <cstdint>
#include <memory>

#include "net/stage/JStageGroup.h"
#include "runtime/core/ZTString.h"

namespace comm::dodiv {

class JNamedJob : public JStageGroupJob {
 public:
  void setTexts(ZTString first, ZTString second) {
    first_ = std::move(first);
    second_ = std::move(second);
  }
  void setWords(uint32_t first, uint32_t second) {
    words_[0] = first;
    words_[1] = second;
  }
  const ZTString& firstText() const { return first_; }
  const ZTString& secondText() const { return second_; }
  uint32_t word(size_t index) const { return index < 2 ? words_[index] : 0; }

 private:
  ZTString first_;
  ZTString second_;
  uint32_t words_[2] = {0, 0};
};

class JGroupJob;

class JGroupJobObserver {
 public:
  virtual ~JGroupJobObserver() = default;
  virtual void onGroupJobStarted(JGroupJob& job) = 0;
};

class JGroupJobListener {
 public:
  virtual ~JGroupJobListener() = default;
  virtual void onGroupJobFinished(JGroupJob& job) = 0;
  virtual void onGroupJobTimedOut(JGroupJob& job) = 0;
};

class JGroupJob : public JStageGroupJob, private JStageGroupListener {
 public:
  JGroupJob(JGroupJobObserver* observer, JGroupJobListener* listener) : observer_(observer), listener_(listener) {}
  ~JGroupJob() override;
  // Queued in the inner group; one added while it runs starts at once.
  void addJob(std::shared_ptr<JNamedJob> job) { inner_.addJob(std::move(job)); }
  void start(JScheduler& scheduler) override;
  // Stops every inner job; no report follows.
  void cancel() override { inner_.stop(); }
  const JStageGroup& inner() const { return inner_; }

 private:
  void onGroupFinished(bool aborted) override;
  void onGroupTimedOut() override;

  JGroupJobObserver* observer_;
  JGroupJobListener* listener_;
  JStageGroup inner_{static_cast<JStageGroupListener*>(this)};
};

}  // namespace comm::dodiv
