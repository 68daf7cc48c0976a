#include "pal/clock/PalClock.h"

#include <gtest/gtest.h>

#include <memory>

#include "pal/wait/PalWait.h"

namespace pal {
namespace {

class PalClockTest : public ::testing::Test {
 protected:
  void TearDown() override { setClock(nullptr); }
};

TEST_F(PalClockTest, TickCountWrapsAt32BitsWhileTheWideCountKeepsGoing) {
  constexpr uint64_t kWrap = 1ull << 32;
  auto clock = std::make_shared<ManualClock>(kFileTimeUnixEpoch, (kWrap - 3) * 1000);
  setClock(clock);
  EXPECT_EQ(tickCount(), 0xFFFFFFFDu);
  EXPECT_EQ(tickCount64(), kWrap - 3);

  clock->advanceMillis(5);
  EXPECT_EQ(tickCount(), 2u);
  EXPECT_EQ(tickCount64(), kWrap + 2);
  // Code that measures intervals with unsigned subtraction must see 5 ms across the wrap.
  EXPECT_EQ(static_cast<uint32_t>(tickCount() - 0xFFFFFFFDu), 5u);

  // Sub-millisecond steps do not move the tick count until a whole millisecond has passed.
  clock->advanceMicros(999);
  EXPECT_EQ(tickCount(), 2u);
  clock->advanceMicros(1);
  EXPECT_EQ(tickCount(), 3u);
}

TEST_F(PalClockTest, ACoarseReadingTrailsTheFineClockByLessThanATick) {
  for (int i = 0; i < 1000; ++i) {
    const uint64_t before = monotonicMicros();
    const uint64_t coarse = coarseMonotonicMicros();
    const uint64_t after = monotonicMicros();
    ASSERT_LE(coarse, after);
    // A tick is 1 to 10 ms; a descheduled thread only makes the coarse reading later.
    ASSERT_GE(coarse + 50000, before);
  }
  // A clock without a coarse reading of its own answers its fine one.
  auto clock = std::make_shared<ManualClock>(kFileTimeUnixEpoch, 1234567);
  setClock(clock);
  EXPECT_EQ(coarseMonotonicMicros(), 1234567u);
}

TEST_F(PalClockTest, ManualClockMovesWallTimeInStepWithMonotonicTime) {
  auto clock = std::make_shared<ManualClock>(129444858000000000ull, 0);
  setClock(clock);
  clock->advanceMillis(1500);
  EXPECT_EQ(systemFileTime(), 129444858000000000ull + 15000000ull);
  EXPECT_EQ(monotonicMicros(), 1500000u);
  const FILETIME ft = systemFileTimeStruct();
  EXPECT_EQ(fileTimeToU64(ft), systemFileTime());
}

TEST_F(PalClockTest, RestoringTheRealClockGivesCurrentWallTime) {
  setClock(std::make_shared<ManualClock>(0, 0));
  EXPECT_EQ(systemFileTime(), 0u);
  setClock(nullptr);
  // Any real clock reads later than 2011.
  EXPECT_GT(systemFileTime(), 129444858000000000ull);
}

struct CalendarCase {
  uint64_t fileTime;
  SystemTime fields;
};

bool sameFields(const SystemTime& a, const SystemTime& b) {
  return a.year == b.year && a.month == b.month && a.dayOfWeek == b.dayOfWeek && a.day == b.day &&
         a.hour == b.hour && a.minute == b.minute && a.second == b.second &&
         a.milliseconds == b.milliseconds;
}

// Fields: year, month, dayOfWeek (0 = Sunday), day, hour, minute, second, milliseconds.
const CalendarCase kCalendarCases[] = {
    {0ull, {1601, 1, 1, 1, 0, 0, 0, 0}},
    {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},
    {129444858000000000ull, {2011, 3, 0, 13, 10, 30, 0, 0}},
    {125963423999990000ull, {2000, 2, 2, 29, 23, 59, 59, 999}},
    {133536816005000000ull, {2024, 2, 4, 29, 12, 0, 0, 500}},
    {997056000000000ull, {1604, 2, 0, 29, 0, 0, 0, 0}},
    // 1900 is not a leap year: the day after 02-28 is 03-01.
    {94405824000000000ull, {1900, 3, 4, 1, 0, 0, 0, 0}},
    {2650467743999990000ull, {9999, 12, 5, 31, 23, 59, 59, 999}},
};

// Another process's CPU time as /proc has it: this process's own grows with work it does; a pid
// that names no process reads 0.
TEST(PalProcessCpuTest, AProcesssCpuTimeGrowsWithItsWorkAndAnUnknownOneIsZero) {
  const int32_t self = static_cast<int32_t>(currentProcessId());
  const uint64_t before = processCpuTime(self);
  volatile uint64_t sink = 0;
  const uint64_t until = threadCpuTime() + 300000;  // 30 ms of this thread's work
  while (threadCpuTime() < until) sink = sink + 1;
  EXPECT_GE(processCpuTime(self), before + 100000) << "at least the 10 ms clock tick's worth more";
  EXPECT_EQ(processCpuTime(-5), 0u);
}

TEST(PalCalendarTest, FileTimeToSystemTimeGivesTheCalendarFields) {
  for (const auto& c : kCalendarCases) {
    const SystemTime st = fileTimeToSystemTime(c.fileTime);
    EXPECT_TRUE(sameFields(st, c.fields)) << "fileTime " << c.fileTime << " gave " << st.year << "-" << st.month
                                          << "-" << st.day << " dow " << st.dayOfWeek << " " << st.hour << ":"
                                          << st.minute << ":" << st.second << "." << st.milliseconds;
  }
}

TEST(PalCalendarTest, SystemTimeToFileTimeGivesTheExactValue) {
  for (const auto& c : kCalendarCases) {
    uint64_t ft = 1;
    ASSERT_TRUE(systemTimeToFileTime(c.fields, ft)) << c.fields.year << "-" << c.fields.month << "-" << c.fields.day;
    EXPECT_EQ(ft, c.fileTime) << c.fields.year << "-" << c.fields.month << "-" << c.fields.day;
  }
}

TEST(PalCalendarTest, SubMillisecondUnitsAreDroppedNotRounded) {
  const SystemTime st = fileTimeToSystemTime(129444858000000000ull + 9999);
  EXPECT_TRUE(sameFields(st, SystemTime{2011, 3, 0, 13, 10, 30, 0, 0}));
  const SystemTime before = fileTimeToSystemTime(129444858000000000ull - 1);
  EXPECT_TRUE(sameFields(before, SystemTime{2011, 3, 0, 13, 10, 29, 59, 999}));
}

TEST(PalCalendarTest, EveryDayAcrossLeapAndCenturyYearsRoundTrips) {
  constexpr uint64_t kDay = 864000000000ull;
  // 1896-01-01 up to 2005-01-01 covers the skipped leap day of 1900 and the kept one of 2000.
  const uint64_t first = 93092544000000000ull;
  uint16_t expectedDow = 3;  // 1896-01-01 was a Wednesday
  for (uint64_t ft = first; ft < first + 39812 * kDay; ft += kDay) {
    const uint64_t probe = ft + 12 * 3600 * 10000000ull + 345 * 10000ull;
    const SystemTime st = fileTimeToSystemTime(probe);
    ASSERT_EQ(st.dayOfWeek, expectedDow) << st.year << "-" << st.month << "-" << st.day;
    ASSERT_EQ(st.hour, 12);
    ASSERT_EQ(st.milliseconds, 345);
    uint64_t back = 0;
    ASSERT_TRUE(systemTimeToFileTime(st, back)) << st.year << "-" << st.month << "-" << st.day;
    ASSERT_EQ(back, probe) << st.year << "-" << st.month << "-" << st.day;
    expectedDow = static_cast<uint16_t>((expectedDow + 1) % 7);
  }
}

TEST(PalCalendarTest, OutOfRangeFieldsAreRefused) {
  const SystemTime bad[] = {
      {1900, 2, 0, 29, 0, 0, 0, 0},   // 1900 has no leap day
      {2023, 2, 0, 29, 0, 0, 0, 0},
      {2024, 4, 0, 31, 0, 0, 0, 0},
      {2024, 1, 0, 0, 0, 0, 0, 0},
      {2024, 0, 0, 1, 0, 0, 0, 0},
      {2024, 13, 0, 1, 0, 0, 0, 0},
      {1600, 12, 0, 31, 23, 59, 59, 999},  // before the 1601 epoch
      {2024, 1, 0, 1, 24, 0, 0, 0},
      {2024, 1, 0, 1, 0, 60, 0, 0},
      {2024, 1, 0, 1, 0, 0, 60, 0},
      {2024, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& st : bad) {
    uint64_t ft = 77;
    EXPECT_FALSE(systemTimeToFileTime(st, ft)) << st.year << "-" << st.month << "-" << st.day << " " << st.hour
                                               << ":" << st.minute << ":" << st.second << "." << st.milliseconds;
    EXPECT_EQ(ft, 77u) << "a refused value must leave the output alone";
  }
  uint64_t ft = 77;
  EXPECT_TRUE(systemTimeToFileTime(SystemTime{2000, 2, 0, 29, 0, 0, 0, 0}, ft));
}

}  // namespace
}  // namespace pal
