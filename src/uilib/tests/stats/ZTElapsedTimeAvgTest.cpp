/*
 * Measures sample durations against a clock the tests move by hand, then checks the sums and the
 * report that the timer logs when it is destroyed. The clock counts microseconds, so a step of
 * 1500 is reported as 0.001500 seconds.
 */
#include "uilib/stats/ZTElapsedTimeAvg.h"

#include <gtest/gtest.h>

#include "runtime/tests/TestSupport.h"

namespace uilib {
namespace {

// Shared by the tests and not reset between them. Only differences count, so a test may start from
// whatever value it finds.
uint64_t now = 0;
uint64_t fakeClock() { return now; }

TEST(ZTElapsedTimeAvgTest, OneSampleReportsItsTimeInSeconds) {
  zttest::LogCaptureScope log;
  ztEnableDebugLines(true);
  {
    // The timer lives in an inner block because its report is written on destruction, before the
    // log is searched.
    ZTElapsedTimeAvg timer(u"drawing", &fakeClock);
    now = 1000;
    {
      ZTElapsedTimeScope sample(&timer);
      // The scope hands this amount over when it ends; with the 3 added later the total is 10, an
      // average of 10.00 over one sample.
      sample.amount = 7;
      now += 1500;
    }
    EXPECT_EQ(timer.samples(), 1);
    EXPECT_EQ(timer.minimum(), 1500);
    EXPECT_EQ(timer.maximum(), 1500);
    timer.addData(3);
    EXPECT_EQ(timer.totalData(), 10);
  }
  EXPECT_TRUE(log.capture->contains(u"#### drawing ####")) << "the destructor reports";
  EXPECT_TRUE(log.capture->contains(u"total samples[1]"));
  EXPECT_TRUE(log.capture->contains(u"total time[0.001500] average[0.001500] min[0.001500] max[0.001500]"));
  EXPECT_TRUE(log.capture->contains(u"total data[10] average[10.00]"));
}

TEST(ZTElapsedTimeAvgTest, MinimumMaximumAndAverageOverSamples) {
  ZTElapsedTimeAvg timer(u"runs", &fakeClock);
  timer.setQuiet(true);
  EXPECT_EQ(timer.minimum(), ZTElapsedTimeAvg::kNoMinimum);
  for (uint64_t d : {300u, 100u, 200u}) {
    timer.start();
    now += d;
    timer.stop(-1);
  }
  EXPECT_EQ(timer.minimum(), 100);
  EXPECT_EQ(timer.maximum(), 300);
  EXPECT_EQ(timer.totalTime(), 600);
  // Three stops with -1 each add up to -3.
  EXPECT_EQ(timer.totalData(), -3) << "amounts are signed";
}

TEST(ZTElapsedTimeAvgTest, WithoutSamplesThereIsNoData) {
  zttest::LogCaptureScope log;
  ztEnableDebugLines(true);
  {
    ZTElapsedTimeAvg timer(u"idle", &fakeClock);
    timer.addData(50);  // data alone counts no sample
  }
  EXPECT_TRUE(log.capture->contains(u"#### idle #### no data to report"));
  log.capture->clear();
  {
    ZTElapsedTimeAvg quiet(u"hushed", &fakeClock);
    // Quiet suppresses the whole report, including the line for a timer without samples.
    quiet.setQuiet(true);
  }
  EXPECT_FALSE(log.capture->contains(u"hushed"));
  ZTElapsedTimeScope nothing(nullptr);  // no timer: nothing happens
}

}  // namespace
}  // namespace uilib
