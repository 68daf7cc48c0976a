// The transport loop's statistics: the user's switch, the entries' figures on a hand-moved
// clock, and the group sizes read through the session adaptor.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2esec/auth/MSA.h"
#include "e2esec/auth/ScalabilityStats.h"
#include "e2esec/tests/GroupSessionFake.h"
#include "pal/clock/PalClock.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/tests/LogLines.h"
#include "testsupport/TvqSysRoot.h"

namespace e2esec {
namespace {

// Loop iterations are timed on a manual clock, and the results are read back as log lines. An
// iteration runs from beginIteration to endIteration and counts as idle unless markReceived comes
// in between. maybeLog writes an entry once more than a second has passed since the last one,
// while finish closes an open iteration, writes at once and resets the count. The tests set the
// switch before init, because nothing is logged without it.
class ScalabilityStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is shared by the whole process. TearDown takes it out again, so that later tests
    // do not run on a clock that stands still.
    pal::setClock(clock);
    session = std::make_shared<e2esectest::GroupSession>(bus);
    adaptor = std::make_shared<MSA>();
    ASSERT_FALSE(adaptor->init(session).isError());
  }
  void TearDown() override { pal::setClock(nullptr); }

  void setSwitch(const char16_t* value) {
    std::unique_ptr<ZTRegistryEntry> entry(ztNewClearEntry(u"Software/Orvane/Marrowin"));
    ASSERT_FALSE(entry->writeString(u"LogE2EAuthScalabilityStats", value).isError());
  }
  void iteration(uint64_t ms, bool received) {
    stats.beginIteration();
    // Has to come between begin and end: the mark belongs to the open iteration and decides
    // whether its time goes into the idle or the nonidle average.
    if (received) stats.markReceived();
    clock->advanceMillis(ms);
    stats.endIteration();
  }

  tvqtest::SysRoot root;
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>();
  sharedtest::FakeBus bus;
  std::shared_ptr<e2esectest::GroupSession> session;
  std::shared_ptr<MSA> adaptor;
  zttest::LogLines log;
  ScalabilityStats stats;
};

TEST_F(ScalabilityStatsTest, TheSwitchIsTrueInAnyCase) {
  const struct {
    const char16_t* value;
    bool enabled;
  } cases[] = {{u"true", true}, {u"TRUE", true}, {u"True", true}, {u"1", false}, {u"", false}};
  for (const auto& c : cases) {
    setSwitch(c.value);
    ScalabilityStats fresh;
    fresh.init(adaptor);
    EXPECT_EQ(fresh.enabled(), c.enabled) << std::u16string(c.value).size();
  }
  // Repeated lines are folded by the log, so each form is only asked for once.
  EXPECT_GE(log.count(u"E2EAuthScalability logging is enabled."), 1);
  EXPECT_GE(log.count(u"E2EAuthScalability logging is disabled."), 1);
}

TEST_F(ScalabilityStatsTest, WithoutTheSwitchNoEntryIsWritten) {
  stats.init(adaptor);
  EXPECT_FALSE(stats.enabled());
  iteration(5, true);
  // Well over a second, so the silence that follows is due to the switch and not to the interval.
  clock->advanceMillis(2000);
  stats.maybeLog();
  EXPECT_EQ(log.count(u"Since last log entry"), 0);
}

TEST_F(ScalabilityStatsTest, AnEntryAveragesTheIterationsSinceTheLastOne) {
  setSwitch(u"true");
  stats.init(adaptor);
  session->groups[7]->members = e2esectest::IdSet({1, 2});
  session->groups[8]->members = e2esectest::IdSet({1});
  session->groups[2]->members = e2esectest::IdSet({1, 2, 3});
  // Idle time is 1 + 3 = 4 ms over two iterations, average 2. Nonidle is 8 ms over one. Together
  // that is 12 ms over three, average 4.
  iteration(1, false);
  iteration(3, false);
  iteration(8, true);
  EXPECT_EQ(log.count(u"Iter 3. Received something. Time 8.000000 ms"), 1);
  stats.countAuthRequest(true, 2);
  EXPECT_EQ(log.count(u"Iter 3. NumAuthReq 1, NumRedirected 1, and NumExistingConnections 2."), 1);

  // The iterations have already moved the clock by 12 ms, so 988 more make exactly 1000. The
  // interval has to be exceeded, which the next millisecond does.
  clock->advanceMillis(1000 - 12);  // exactly a second: not yet
  stats.maybeLog();
  EXPECT_EQ(log.count(u"Since last log entry"), 0);
  clock->advanceMillis(1);
  stats.maybeLog();
  EXPECT_EQ(log.count(u"Iter 3. Since last log entry: (Idle 2, Nonidle 1, Tot 3). "
                      u"Avg time: (Idle 2.000000, Nonidle 8.000000, All 4.000000)"),
            1);
  // The sizes come from the session's groups 7, 8 and 2 and need no participant states; the
  // fixture never calls afterJoin.
  EXPECT_EQ(log.count(u"NumAuthenticated =<2> NumAuthenticators=<1> NumAuthVol =<0> NumParticipants=<3>"), 1);

  clock->advanceMillis(1001);  // nothing since: -1 averages are not shown, the empty form is
  stats.maybeLog();
  EXPECT_EQ(log.count(u"Iteration 3. No iter since last log entry."), 1);
}

TEST_F(ScalabilityStatsTest, FinishEndsTheOpenIterationAndStartsTheCountOver) {
  setSwitch(u"true");
  stats.init(adaptor);
  stats.beginIteration();
  clock->advanceMillis(6);
  // The iteration has to be ended before the entry is written, or the complaint checked below
  // would appear. Its 6 ms are idle, and the nonidle average is -1 because there is nothing to
  // divide by.
  stats.finish();
  EXPECT_EQ(log.count(u"Iter 1. Since last log entry: (Idle 1, Nonidle 0, Tot 1). "
                      u"Avg time: (Idle 6.000000, Nonidle -1.000000, All 6.000000)"),
            1);
  EXPECT_EQ(log.count(u"Should not log until the iteration is complete"), 0);
  stats.finish();
  EXPECT_EQ(log.count(u"Iteration 0. No iter since last log entry."), 1);
}

TEST_F(ScalabilityStatsTest, MissingGroupsLeaveTheSizesOut) {
  setSwitch(u"true");
  stats.init(adaptor);
  // One missing group drops the whole line of sizes, not just one figure. The entry with the
  // averages is still written.
  session->groups.erase(10);
  iteration(1, false);
  stats.finish();
  EXPECT_EQ(log.count(u"Since last log entry"), 1);
  EXPECT_EQ(log.count(u"NumAuthenticated"), 0);

  ScalabilityStats alone;
  alone.init(nullptr);
  EXPECT_EQ(log.count(u"MSession Adapter is NULL"), 1);
  // Without an adaptor the statistics report the fact and remain usable, so finish must not reach
  // through the null pointer.
  alone.finish();
}

}  // namespace
}  // namespace e2esec
