#include "net/detect/JGroupJob.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/sched/JScheduler.h"
#include "pal/clock/PalClock.h"

namespace groupjobtest {
namespace {

using namespace comm::dodiv;

// A named job the test ends; it writes what happens to it into the shared story.
class StoryJob : public JNamedJob {
 public:
  explicit StoryJob(std::string* story) : story_(story) {}
  void start(JScheduler&) override { *story_ += "start " + narrowName() + ";"; }
  void cancel() override { *story_ += "cancel " + narrowName() + ";"; }
  void end() {
    if (JStageGroup* g = group()) g->jobFinished(this, false);
  }

 private:
  std::string narrowName() const {
    std::string out;
    for (const char16_t* c = firstText().c_str(); *c; ++c) out += static_cast<char>(*c);
    return out;
  }
  std::string* story_;
};

class GroupJobTest : public ::testing::Test,
                     public JGroupJobObserver,
                     public JGroupJobListener,
                     public JStageGroupListener {
 protected:
  void SetUp() override { pal::setClock(clock_); }
  void TearDown() override {
    parent_.stop();
    pal::setClock(nullptr);
  }
  void onGroupJobStarted(JGroupJob&) override { story_ += "observed;"; }
  void onGroupJobFinished(JGroupJob&) override { story_ += "job finished;"; }
  void onGroupJobTimedOut(JGroupJob&) override { story_ += "job timed out;"; }
  void onGroupFinished(bool aborted) override { story_ += aborted ? "parent aborted;" : "parent finished;"; }
  void onGroupTimedOut() override { story_ += "parent timed out;"; }

  std::shared_ptr<StoryJob> named(const char16_t* name) {
    auto job = std::make_shared<StoryJob>(&story_);
    job->setTexts(name, u"http://wpad/wpad.dat");
    job->setWords(1, 2);
    return job;
  }

  std::shared_ptr<pal::ManualClock> clock_ = std::make_shared<pal::ManualClock>();
  JScheduler scheduler_;
  JStageGroup parent_{this};
  std::string story_;
};

TEST_F(GroupJobTest, ItsInnerJobsRunTogetherAndTheParentHearsOfThemAsOneJob) {
  auto group = std::make_shared<JGroupJob>(this, this);
  auto first = named(u"IE");
  auto second = named(u"WPAD");
  group->addJob(first);
  group->addJob(second);
  EXPECT_EQ(second->secondText(), ZTString(u"http://wpad/wpad.dat"));
  EXPECT_EQ(second->word(1), 2u);
  parent_.queueJob(group);
  parent_.start(scheduler_, 5000);
  EXPECT_EQ(story_, "observed;start IE;start WPAD;");
  first->end();
  EXPECT_EQ(story_, "observed;start IE;start WPAD;") << "one inner job still runs";
  auto late = named(u"Firefox");
  group->addJob(late);
  EXPECT_EQ(story_, "observed;start IE;start WPAD;start Firefox;") << "added while running: started at once";
  second->end();
  late->end();
  EXPECT_EQ(story_, "observed;start IE;start WPAD;start Firefox;job finished;parent finished;");
}

TEST_F(GroupJobTest, TheInnerGroupHasTheParentsRemainingTime) {
  auto group = std::make_shared<JGroupJob>(this, this);
  group->addJob(named(u"IE"));
  parent_.queueJob(group);
  parent_.start(scheduler_, 3000);
  clock_->advanceMillis(1000);
  scheduler_.runOnce(1);
  EXPECT_EQ(group->inner().remainingTime(), 2000);
  clock_->advanceMillis(2500);
  for (int i = 0; i < 3; ++i) scheduler_.runOnce(1);
  EXPECT_NE(story_.find("cancel IE;"), std::string::npos) << "the inner job ends with the time: " << story_;
  EXPECT_EQ(story_.find("job finished;"), std::string::npos) << story_;
}

TEST_F(GroupJobTest, CancelStopsEveryInnerJob) {
  auto group = std::make_shared<JGroupJob>(this, this);
  group->addJob(named(u"IE"));
  group->addJob(named(u"WPAD"));
  parent_.queueJob(group);
  parent_.start(scheduler_, 5000);
  parent_.stop();
  EXPECT_EQ(story_, "observed;start IE;start WPAD;cancel IE;cancel WPAD;") << "and no report";
}

}  // namespace
}  // namespace groupjobtest
