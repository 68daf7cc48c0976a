/*
 * Feeds known samples to the statistics records and compares the name and value pairs they
 * describe. Moments is the base: histogram bins hold one each, and PerfGuard adds elapsed time to
 * one when its scope ends. The describe options set how many pairs come out, what values are
 * divided by and how bins are named. The order of the pairs is checked too, since several tests
 * pick them by index.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "comm/stats/CoreStats.h"
#include "comm/stats/PerfGuard.h"
#include "comm/tests/CommTestSupport.h"

namespace {

using namespace comm::stats;

// Narrows the wide strings so that failures print readably, and keeps the order of the pairs.
std::vector<std::pair<std::string, std::string>> text(const DescribePairs& pairs) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [k, v] : pairs) out.emplace_back(commtest::narrow(k.c_str()), commtest::narrow(v.c_str()));
  return out;
}

// The defaults leave values undivided and use the first naming style, so a test names only what it
// varies.
DescribeOptions detail(int32_t level, int32_t divisor = 1, int32_t style = 0) {
  DescribeOptions o;
  o.detail = level;
  o.divisor = divisor;
  o.style = style;
  return o;
}

TEST(Moments, OneSampleHasNoSpread) {
  Moments<int64_t> m;
  // A sample variance divides by the count minus one, which is zero here. The record must answer
  // 0.0000 instead.
  m.add(42);
  DescribePairs pairs;
  describeMoments(pairs, detail(2), u"x::", m);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"x::count", "1"},         {"x::sum", "42"},        {"x::last", "42"}, {"x::average", "42.0000"},
      {"x::variance", "0.0000"}, {"x::stddev", "0.0000"}, {"x::min", "42"},  {"x::max", "42"}};
  EXPECT_EQ(text(pairs), expected);
}

TEST(Moments, DetailSelectsTwoFiveOrEightPairs) {
  Moments<int64_t> m;
  for (int64_t v : {4, 8, 6, 2}) m.add(v);
  EXPECT_EQ(m.minimum, 2);
  EXPECT_EQ(m.maximum, 8);
  // 16 + 64 + 36 + 4 = 120.
  EXPECT_EQ(m.sumOfSquares, 120);
  for (auto [level, count] : {std::pair{0, 2u}, std::pair{1, 5u}, std::pair{2, 8u}}) {
    DescribePairs pairs;
    describeMoments(pairs, detail(level), u"", m);
    EXPECT_EQ(pairs.size(), count) << "detail " << level;
  }
  DescribePairs full;
  // The mean is 5, so the variance is (120 - 4 * 25) / 3 = 6.6667. Values are divided by 2, but
  // the variance, being in squared units, by 4.
  describeMoments(full, detail(2, 2), u"", m);
  // variance of 4, 8, 6, 2 is 6.6667; with divisor 2: 1.6667, stddev 2.5820 / 2.
  EXPECT_EQ(text(full)[4], (std::pair<std::string, std::string>{"variance", "1.6667"}));
  EXPECT_EQ(text(full)[5], (std::pair<std::string, std::string>{"stddev", "1.2910"}));
  EXPECT_EQ(text(full)[1], (std::pair<std::string, std::string>{"sum", "10"}));
}

TEST(SchedulerRuns, BinBoundariesAndNames) {
  SchedulerStats stats;
  struct Case {
    int64_t sample;
    size_t bin;  // 0 below, 1.. ranges, 11 above
  };
  // Upper bounds belong to their range: 10000 is in the first and 10001 in the second. The names
  // show thousandths of the samples, so 500000 is still in 200-500 and 500001 is above it.
  for (const Case& c : {Case{0, 1}, Case{10000, 1}, Case{10001, 2}, Case{200001, 10}, Case{500000, 10},
                        Case{500001, 11}, Case{-1, 0}}) {
    SchedulerStats fresh;
    // A new record for each case, so a count of one can only come from this sample.
    fresh.runs.add(c.sample);
    ASSERT_EQ(fresh.runs.bins().size(), 12u);
    EXPECT_EQ(fresh.runs.bins()[c.bin].moments.count, 1) << c.sample;
  }
  DescribePairs pairs;
  stats.describe(pairs, detail(0));
  std::vector<std::string> names;
  // The length test comes first because size() - 5 would wrap around for a shorter key. Empty bins
  // must be listed as well, since `stats` has no samples.
  for (const auto& [k, v] : text(pairs))
    if (k.size() > 7 && k.substr(k.size() - 5) == "count" && k.find("runs::bins") == 0) names.push_back(k);
  const std::vector<std::string> expected = {
      "runs::bins[<0]::count",      "runs::bins[0-10]::count",    "runs::bins[10-20]::count",
      "runs::bins[20-30]::count",   "runs::bins[30-40]::count",   "runs::bins[40-50]::count",
      "runs::bins[50-60]::count",   "runs::bins[60-80]::count",   "runs::bins[80-100]::count",
      "runs::bins[100-200]::count", "runs::bins[200-500]::count", "runs::bins[>500]::count"};
  EXPECT_EQ(names, expected);
}

TEST(Histogram, UniformBinsAndCompactNames) {
  Histogram h(1, 10, 1);
  // Nine ranges from 1 to 10, plus one bin below and one above.
  ASSERT_EQ(h.bins().size(), 11u);
  h.add(1);
  h.add(10);
  h.add(11);
  EXPECT_EQ(h.bins()[1].moments.count, 1);
  // Bin number v: the top value already counts in the bin above the last range.
  EXPECT_EQ(h.bins()[9].moments.count, 0);
  // Both 10 and 11 land here. Unlike the scheduler bins, a value equal to an upper bound goes to
  // the next bin.
  EXPECT_EQ(h.bins()[10].moments.count, 2);
  DescribePairs pairs;
  h.describe(pairs, detail(0, 1, 1), u"p::");
  // At detail 0 each record gives two pairs: the totals take indexes 0 and 1, the bin below takes
  // 2 and 3, and the first range starts at 4.
  EXPECT_EQ(text(pairs)[2].first, "p::lt1::count");
  EXPECT_EQ(text(pairs)[4].first, "p::1to2::count");
}

TEST(RecentValues, TheFiftyFirstPushesTheOldestOut) {
  SchedulerStats stats;
  // Adds 500000 to 500050. The newest goes to the front, and the first value, 500000, is dropped.
  for (int64_t i = 0; i < 51; ++i) stats.longRuns.add(i, 500000 + i);
  ASSERT_EQ(stats.longRuns.entries().size(), 50u);
  EXPECT_EQ(stats.longRuns.entries().front().value, 500050);
  EXPECT_EQ(stats.longRuns.entries().back().value, 500001);
  DescribePairs pairs;
  stats.longRuns.describe(pairs, detail(2, 1000), u"longRuns::");
  EXPECT_EQ(text(pairs)[0], (std::pair<std::string, std::string>{"longRuns::size", "50"}));
  EXPECT_EQ(text(pairs)[1], (std::pair<std::string, std::string>{"longRuns::capacity", "50"}));
  // Divided by 1000 without a remainder, 500050 prints as 500.
  EXPECT_EQ(text(pairs)[2], (std::pair<std::string, std::string>{"longRuns::entries[50]", "500"}));
}

TEST(PerfGuard, TimesIntoTheRecordUnlessStopped) {
  pal::ManualClock clock;
  Moments<int64_t> m;
  {
    // Unit 2 records microseconds, so 1234 goes in unchanged. Unit 1 below records milliseconds
    // and cuts 5678 down to 5.
    PerfGuard<Moments<int64_t>> guard(m, 2, &clock);
    clock.advanceMicros(1234);
  }
  {
    PerfGuard<Moments<int64_t>> guard(m, 1, &clock);
    clock.advanceMicros(5678);
  }
  {
    PerfGuard<Moments<int64_t>> guard(m, 2, &clock);
    // A reset stopwatch has nothing to report, so the guard adds no sample, not even a zero. The
    // count therefore stays at 2.
    guard.stopwatch().reset();
  }
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(m.sum, 1234 + 5);
  // A stopwatch that was never started answers zero rather than the clock's reading.
  Stopwatch never(&clock);
  EXPECT_EQ(never.elapsedMicros(), 0);
}

TEST(CoreRecords, KeysInDescribeOrder) {
  ScheduleStats schedule;
  DescribePairs pairs;
  schedule.describe(pairs, detail(0));
  std::vector<std::string> keys;
  for (const auto& [k, v] : text(pairs)) keys.push_back(k);
  // Plain counters come first, then the nested records, which at detail 0 give only count and sum.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"tasksAdded", "tasksSelected", "tasksExecuted", "tasksRemaining", "overBudget",
                                      "runs::count", "runs::sum", "queueLength::count", "queueLength::sum"}));
  LayerStats layer;
  layer.drops = 3;
  // Emptied so that front() below is the first key of the layer record and not of the schedule.
  pairs.clear();
  layer.describe(pairs, detail(0));
  EXPECT_EQ(text(pairs).back(), (std::pair<std::string, std::string>{"drops", "3"}));
  EXPECT_EQ(text(pairs).front().first, "pushes::count");
}

}  // namespace
