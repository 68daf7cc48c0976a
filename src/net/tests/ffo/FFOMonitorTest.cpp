/*
 * Checks when a monitor advises a move to another channel and what it counts meanwhile. The
 * monitor sits on the bench's group: simulated rounds give that group its round-trip times, and
 * the monitor reports a better channel to the recording sink. A test connects all channels, names
 * the current one and then runs rounds, since advice is relative to the current channel and comes
 * only after a warm-up.
 */
#include "net/ffo/CFFOMonitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "net/tests/ffo/FFOGroupBench.h"

namespace ffomonitortest {
namespace {

using namespace comm::dodiv;

class FFOMonitorTest : public ffotest::GroupBench {
 protected:
  void SetUp() override {
    GroupBench::SetUp();
    ASSERT_FALSE(main_->createMonitor(isps_, sink_, monitor_).isError());
  }
  // The monitor goes first, while the group and main object it was created on still exist; the
  // base class then releases those.
  void TearDown() override {
    monitor_.reset();
    GroupBench::TearDown();
  }
  // `rounds` measuring rounds; channel i answers after base[i] ms, channel 1 `jitterMs` later on
  // odd rounds.
  void measure(int rounds, const std::vector<int64_t>& baseMs, int64_t jitterMs) {
    // With bases 100, 40, 100 and a jitter of 6, channel 1 answers after 40 ms in even rounds and
    // 46 ms in odd ones. The factor 1000 turns this into the microseconds that round() takes.
    for (int i = 0; i < rounds; ++i) {
      std::vector<int64_t> delays;
      for (size_t c = 0; c < baseMs.size(); ++c)
        delays.push_back((baseMs[c] + (c == 1 && i % 2 == 1 ? jitterMs : 0)) * 1000);
      round(delays);
    }
  }

  void expectQuiet(const std::vector<int64_t>& baseMs, int64_t jitterMs) {
    connectAll();
    monitor_->setCurrentChannel(0);
    // Forty rounds of one second reach past the 30-second warm-up, so silence here is a decision
    // and not just too little data.
    measure(40, baseMs, jitterMs);
    EXPECT_TRUE(sink_->notified().empty()) << "40 rounds of " << baseMs[0] << "/" << baseMs[1] << " ms";
  }

  std::shared_ptr<ffotest::RecordingMonitorSink> sink_ = std::make_shared<ffotest::RecordingMonitorSink>();
  std::shared_ptr<IFFOMonitor> monitor_;
};

TEST_F(FFOMonitorTest, ThresholdsKeepToTheirRanges) {
  struct Case {
    int32_t kind;
    int32_t value;
    ZTResultCode code;
    int32_t stored;
  };
  // Even kinds accept -100 to 1000 and odd kinds -20 to 200, both ends included; kNotGiven reads
  // back as 20. The rows share one monitor, and a rejected value changes nothing: kind 1 still
  // holds 200 after -21 is refused.
  const Case cases[] = {
      {0, FFOThreshold::kNotGiven, ZTError::eNoError, 20},
      {3, FFOThreshold::kNotGiven, ZTError::eNoError, 20},
      {0, 1000, ZTError::eNoError, 1000},
      {2, -100, ZTError::eNoError, -100},
      {1, 200, ZTError::eNoError, 200},
      {5, -20, ZTError::eNoError, -20},
      {4, 1001, ZTError::eBadParameter, 20},
      {4, -101, ZTError::eBadParameter, 20},
      {3, 201, ZTError::eBadParameter, 20},
      {1, -21, ZTError::eBadParameter, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(monitor_->setThreshold(c.kind, c.value).getCode(), c.code) << c.kind << "=" << c.value;
    int32_t stored = 0;
    ASSERT_FALSE(monitor_->getThreshold(c.kind, stored).isError());
    EXPECT_EQ(stored, c.stored) << c.kind << "=" << c.value;
  }
  int32_t ignored = 0;
  EXPECT_EQ(monitor_->setThreshold(6, 0).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(monitor_->getThreshold(6, ignored).getCode(), ZTError::eBadParameter);
}

TEST_F(FFOMonitorTest, ChannelsAreCheckedAndARepeatedChannelIsNoSwitch) {
  EXPECT_EQ(monitor_->setCurrentChannel(7).getCode(), ZTError::eBadParameter);
  FFOStatistics fresh;
  monitor_->getStatistics(fresh);
  // The rejected channel 7 must not have started any counting, so even the sum of these counters
  // is zero.
  EXPECT_EQ(fresh._secondsTotal + fresh._switchCount + fresh._secondsCurrentIsBest + fresh._secondsActive[0], 0);
  ASSERT_FALSE(monitor_->setCurrentChannel(0).isError());
  ASSERT_FALSE(monitor_->setCurrentChannel(1).isError());
  ASSERT_FALSE(monitor_->setCurrentChannel(1).isError());
  clock_->advanceMicros(3 * kSecond);
  FFOStatistics s;
  monitor_->getStatistics(s);
  // Of three calls only the change from 0 to 1 counts: the first choice of a channel is no switch,
  // and neither is naming the current one again.
  EXPECT_EQ(s._switchCount, 1);
  EXPECT_EQ(s._secondsActive[1], 3);
  EXPECT_EQ(s._secondsActive[3], 0) << "channels beyond the definition are never counted";
  EXPECT_EQ(main_->scheduler().taskDueTimes().size(), 1u) << "the switch's follow-up";
}

// The jitter is essential. With constant times the same 60 ms gain has no variance and never leads
// to advice, as a later test shows.
TEST_F(FFOMonitorTest, AClearlyFasterJitteryChannelIsNamedOncePerRoundAfterTheWarmUp) {
  connectAll();
  monitor_->setCurrentChannel(0);
  measure(31, {100, 40, 100}, 6);
  EXPECT_TRUE(sink_->notified().empty()) << "nothing before 30 s of measuring";
  measure(5, {100, 40, 100}, 6);
  // Compares with a list of the same length filled with 1, so each notification must name channel
  // 1; the two checks below bound how many there are.
  EXPECT_EQ(sink_->notified(), (std::vector<int32_t>(sink_->notified().size(), 1)));
  EXPECT_GE(sink_->notified().size(), 4u);
  EXPECT_LE(sink_->notified().size(), 5u);
  const size_t before = sink_->notified().size();
  monitor_->setCurrentChannel(1);
  measure(3, {100, 40, 100}, 6);
  EXPECT_EQ(sink_->notified().size(), before) << "the current channel is the best";
}

// Each on a fresh group: a change of the RTTs between cases is jitter in its own right.
TEST_F(FFOMonitorTest, ConstantRttsHaveNoVarianceAndNeverMove) { expectQuiet({100, 40, 100}, 0); }
TEST_F(FFOMonitorTest, IdenticalSamplesNeverMove) { expectQuiet({100, 100, 100}, 0); }
// Channel 1 alternates between 90 and 94 ms, a mean gain of 8 ms over channel 0, which is below
// the default threshold of 20.
TEST_F(FFOMonitorTest, AGainWithinTheMarginDoesNotMove) { expectQuiet({100, 90, 100}, 4); }

TEST_F(FFOMonitorTest, ANegativeAbsoluteThresholdGrantsAHeadStart) {
  connectAll();
  monitor_->setCurrentChannel(0);
  // The round-trip times are those of the margin test above, so the threshold alone turns silence
  // into advice: at -20 ms a channel may even be somewhat slower, and this one is 8 ms faster on
  // average.
  ASSERT_FALSE(monitor_->setThreshold(FFOThreshold::ePrimaryToSecondaryMs, -20).isError());
  measure(40, {100, 90, 100}, 4);
  ASSERT_FALSE(sink_->notified().empty()) << "θ = -20 ms (the smaller of -20 ms and 20 %)";
  EXPECT_EQ(sink_->notified().back(), 1);
}

}  // namespace
}  // namespace ffomonitortest
