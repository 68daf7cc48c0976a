/*
 * Exercises the group that probes several channels in parallel: how servers and monitors share it,
 * how it connects and backs off, how it numbers and reads probe records, and how it weighs its
 * samples. The bench holds the real threads, so each test itself delivers connects, failures,
 * ticks and readable sockets, and the clock moves only when told to. That makes due times and
 * round counts exact. The last tests turn to the process-wide object, which must be shut down
 * again because it outlives a single test.
 */
#include "net/ffo/CFFOGroup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "net/ffo/CFFOConnector.h"
#include "net/ffo/CFFOMain.h"
#include "net/ffo/CFFOScheduler.h"
#include "net/core/DOdivLibrary.h"
#include "net/inet/InetAPI.h"
#include "net/tests/ffo/FFOGroupBench.h"
#include "testsupport/TvqSysRoot.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/tests/TestSupport.h"

namespace ffogrouptest {
namespace {

using namespace comm::dodiv;
using ffotest::names;

constexpr int64_t kSecond = ffotest::GroupBench::kSecond;

class FFOGroupTest : public ffotest::GroupBench {};

// The bench has already created the server and its group, so the monitor must find that group by
// its names instead of adding a second one. The server is active at once (state 3), while the
// group stays in state 2 as nothing has connected yet.
TEST_F(FFOGroupTest, AMonitorAndAServerForTheSameNamesShareOneGroupThatConnectsEveryIsp) {
  std::shared_ptr<IFFOMonitor> monitor;
  ASSERT_FALSE(main_->createMonitor(isps_, std::make_shared<ffotest::RecordingMonitorSink>(), monitor).isError());
  EXPECT_EQ(main_->groupCount(), 1u);
  EXPECT_EQ(main_->connector().queued(), 3u) << "one connect request per ISP";
  EXPECT_EQ(server_->getState(), 3);
  EXPECT_EQ(group_->getState(), 2);
  EXPECT_EQ(listener_->changes, std::vector<bool>{true});
}

// A wait sent by the server replaces the delay once and leaves the doubling where it was: the
// failures give 2, 4, then 7 from the server, then 8. Had the busy reply counted as a step, the
// last delay would be 16; had it reset the series, 2.
TEST_F(FFOGroupTest, PlainFailuresBackOffTwoFourEightAndAServerWaitOverridesIt) {
  struct Case {
    ZTResultCode code;
    int32_t wait;
    int64_t expectedDelay;
  };
  const Case cases[] = {
      {ZTError::eIOError, 0, 2}, {ZTError::eIOError, 0, 4}, {ZTError::eBusy, 7, 7}, {ZTError::eIOError, 0, 8}};
  for (const Case& c : cases) {
    // Each failure schedules a reconnect, so the one from the previous case is removed first to
    // leave a single due time to compare.
    main_->scheduler().cancelTasks(group_.get());
    group_->onConnectFailed(isps_[0], ips_[0], ZTResult(c.code), c.wait);
    EXPECT_EQ(dueInSeconds(), std::vector<int64_t>{c.expectedDelay}) << "code " << c.code << " wait " << c.wait;
    EXPECT_TRUE(log_.capture->contains(u"Preparing to reconnect to 10.0.0.1 [A] after " +
                                       std::u16string(ZTString(static_cast<int32_t>(c.expectedDelay), 10).c_str()) +
                                       u" seconds"));
  }
}

// Both servers use the same names but differ in the first address, so they meet in one group where
// only one can be active. Cookie 42 on the first connection and 43 on the second do not agree,
// which revokes the active server and gives the waiting one its turn.
TEST_F(FFOGroupTest, ACookieMismatchActivatesTheSecondServerAndRefusalRevokes) {
  auto second = std::make_shared<ffotest::NullServerListener>();
  std::shared_ptr<IFFOServer> other;
  ASSERT_FALSE(
      main_->createServer(isps_, names({u"10.0.1.1", u"10.0.0.2", u"10.0.0.3"}), {443}, true, second, other).isError());
  EXPECT_EQ(other->getState(), 2) << "a second enabled server waits";
  group_->onConnected(isps_[0], ips_[0], 42, pairs_[0].near);
  group_->onConnected(isps_[1], ips_[1], 43, pairs_[1].near);
  EXPECT_EQ(listener_->revoked, std::vector<int32_t>{FFORevokeReason::eOtherInstance});
  EXPECT_EQ(server_->getState(), 0) << "revoked servers leave the group";
  EXPECT_EQ(other->getState(), 3);
  EXPECT_EQ(main_->connector().queued(), 3u) << "the first server's requests go, the second's three come";

  // eEnd with a wait of -1 is what the reply `response=1&wait=-1` is parsed to. A single refused
  // address is enough to revoke the whole server.
  group_->onConnectFailed(isps_[2], u"10.0.0.3", ZTResult(ZTError::eEnd), -1);
  EXPECT_EQ(second->revoked, std::vector<int32_t>{FFORevokeReason::eRefused});
  EXPECT_EQ(group_->getState(), 1) << "no server is left to activate";
}

TEST_F(FFOGroupTest, TheLastMonitorAndServerTakeTheGroupOutOfTheRegistryAndTheScheduler) {
  std::shared_ptr<IFFOMonitor> monitor;
  ASSERT_FALSE(main_->createMonitor(isps_, std::make_shared<ffotest::RecordingMonitorSink>(), monitor).isError());
  // Leaves a reconnect pending, so that the empty task list at the end shows a real removal.
  group_->onConnectFailed(isps_[0], ips_[0], ZTResult(ZTError::eIOError), 0);
  ASSERT_EQ(main_->scheduler().groupCount(), 1u);
  monitor.reset();
  EXPECT_EQ(main_->groupCount(), 1u);
  // The fixture's group_ still holds the object here. Leaving the registry therefore depends on
  // the last monitor and server going, not on the last reference.
  server_.reset();
  EXPECT_EQ(main_->groupCount(), 0u);
  EXPECT_EQ(main_->scheduler().groupCount(), 0u);
  EXPECT_TRUE(main_->scheduler().taskDueTimes().empty());
  EXPECT_EQ(main_->connector().queued(), 0u);
  std::shared_ptr<IFFOGroup> gone;
  EXPECT_EQ(main_->getGroup(isps_, gone).getCode(), ZTError::eNotFound);
  // A group taken out of the registry can still be called by whoever holds it, but it refuses to
  // connect again.
  EXPECT_EQ(group_->reconnectAll().getCode(), ZTError::eUnexpected);
}

// A record is four bytes: the letters AB and a 16-bit sequence number. One tick sends the same
// number everywhere, which is what makes the answers of one round comparable between channels.
TEST_F(FFOGroupTest, RoundsSendOneNumberedRecordOnEveryConnection) {
  connectAll();
  EXPECT_EQ(main_->scheduler().socketCount(), 3u);
  group_->tick(now());
  std::string first;
  for (auto& pair : pairs_) {
    const std::string got = pair.received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got.substr(0, 2), "AB");
    if (first.empty()) first = got;
    EXPECT_EQ(got, first) << "the same sequence number on every connection";
  }
  EXPECT_EQ(group_->getState(), 3);
}

TEST_F(FFOGroupTest, RepliesAreReadAcrossSplitsAndOnlyTheLastRecordOfAReadCounts) {
  connectAll();
  group_->tick(now());
  const std::string sent = pairs_[0].received();
  // The number is sent low byte first: bytes 01 02 give 0x0201, or 513. The casts to uint8_t
  // matter where char is signed, as a byte of 0x80 or more would otherwise widen to a negative
  // value and spoil the high byte.
  const uint16_t seq = static_cast<uint16_t>(static_cast<uint8_t>(sent[2]) | (static_cast<uint8_t>(sent[3]) << 8));
  for (auto& pair : pairs_) pair.received();
  // Split 1 + 3: the first read keeps "A", the second completes the record.
  pairs_[0].send("A");
  group_->onReadable(now(), isps_[0], ips_[0], pairs_[0].near);
  // A lone byte is no record yet; it is kept with the channel until the other three arrive.
  EXPECT_EQ(group_->findRecord(isps_[0])->remainderCount, 1u);
  clock_->advanceMicros(30000);
  pairs_[0].send(sent.substr(1));
  group_->onReadable(now(), isps_[0], ips_[0], pairs_[0].near);
  EXPECT_EQ(group_->findRecord(isps_[0])->lastSeq, seq);
  EXPECT_EQ(group_->findRecord(isps_[0])->remainderCount, 0u);
  // Three records in one read: the third's number is kept.
  pairs_[1].send(ffotest::probeRecord(7) + ffotest::probeRecord(8) + ffotest::probeRecord(seq));
  group_->onReadable(now(), isps_[1], ips_[1], pairs_[1].near);
  EXPECT_EQ(group_->findRecord(isps_[1])->lastSeq, seq);
  // Here the record with the sent number comes first and 9 follows it, so 9 is what remains:
  // position in the read decides, not a match with the round.
  pairs_[1].send(ffotest::probeRecord(seq) + ffotest::probeRecord(9));
  group_->onReadable(now(), isps_[1], ips_[1], pairs_[1].near);
  EXPECT_EQ(group_->findRecord(isps_[1])->lastSeq, 9);
}

// The record has the right length but the wrong two letters. Only this channel suffers: the
// scheduler keeps the other two sockets, and the single task is the first back-off step of 2 s.
TEST_F(FFOGroupTest, GarbageDropsTheConnectionAndReconnectsAfterTwoSeconds) {
  connectAll();
  group_->tick(now());
  pairs_[2].received();
  pairs_[2].send(ffotest::probeRecord(1, "XY"));
  group_->onReadable(now(), isps_[2], ips_[2], pairs_[2].near);
  EXPECT_TRUE(log_.capture->contains(u"FFO data corruption"));
  EXPECT_EQ(group_->findRecord(isps_[2])->socket, nullptr);
  EXPECT_EQ(main_->scheduler().socketCount(), 2u);
  EXPECT_EQ(dueInSeconds(), std::vector<int64_t>{2});
}

TEST_F(FFOGroupTest, AnAddressSilentForFiveRoundsIsDroppedAndReconnected) {
  connectAll();
  // A new connection counts as answering the round before its first, so the fourth unanswered
  // round is the fifth sequence number since its last answer.
  for (int i = 0; i < 3; ++i) {
    round({1000, 1000, -1});
    ASSERT_NE(group_->findRecord(isps_[2])->socket, nullptr) << "still connected after round " << i + 1;
  }
  round({1000, 1000, -1});
  EXPECT_EQ(group_->findRecord(isps_[2])->socket, nullptr);
  EXPECT_NE(group_->findRecord(isps_[0])->socket, nullptr);
  // round() leaves the clock one second after its tick, so a two-second delay that began in that
  // round has one whole second left.
  EXPECT_EQ(dueInSeconds(), std::vector<int64_t>{1}) << "reconnect 2 s after the dropping round";
}

// The expected weights are the limits of a sum that gains 1 per sample and halves every 30 s: 1 /
// (1 - 2^(-1/30)) = 43.78 for a period of 1 and 1 / (1 - 2^(-2/30)) = 22.14 for 2. The indices
// checked equal the weight less one, rounded: 42.78 gives 43, 21.14 gives 21, and a weight of 1
// gives 0.
TEST_F(FFOGroupTest, TheSampleWeightSettlesAtItsSteadyStateForEachPeriod) {
  struct Case {
    int32_t period;
    double weight;
    int32_t index;
  };
  for (const Case& c : {Case{1, 43.78, 43}, Case{2, 22.14, 21}}) {
    ASSERT_FALSE(group_->setPeriod(c.period).isError());
    // Only the first case connects. The second goes on with the same connections and weight, so it
    // also shows the weight falling from 43.78 to its new limit.
    if (c.period == 1) {
      connectAll();
      round({1000, 2000, 3000});
      round({1000, 2000, 3000});
      EXPECT_DOUBLE_EQ(group_->sampleWeight(), 1.0) << "the first update is one sample";
      EXPECT_DOUBLE_EQ(group_->criticalT(), CFFOGroup::criticalValue(0)) << "no switch on a single round";
    }
    // At a half-life of 30 rounds, 400 rounds leave about 0.0001 of the starting gap, some 0.004
    // of 43.78. That is inside the tolerance of 0.01; 300 rounds would leave about 0.04.
    for (int i = 0; i < 400; ++i) round({1000, 2000, 3000});
    EXPECT_NEAR(group_->sampleWeight(), c.weight, 0.01) << "period " << c.period;
    EXPECT_DOUBLE_EQ(group_->criticalT(), CFFOGroup::criticalValue(c.index));
  }
  // The smaller index has the value further from zero, so a group with less sample weight needs
  // stronger evidence.
  EXPECT_FLOAT_EQ(static_cast<float>(CFFOGroup::criticalValue(43)), -2.4163f);
  EXPECT_FLOAT_EQ(static_cast<float>(CFFOGroup::criticalValue(21)), -2.5176f);
}

TEST_F(FFOGroupTest, PeriodsAreCheckedAndCapped) {
  struct Case {
    int32_t value;
    ZTResultCode code;
    int32_t stored;
  };
  // The rows run in order on one group: the rejected 0 leaves the initial 1 in place, 45 is cut to
  // 30, and -1 is accepted with 30 still read back.
  for (const Case& c : {Case{0, ZTError::eBadParameter, 1}, Case{45, ZTError::eNoError, 30},
                        Case{-1, ZTError::eNoError, 30}, Case{3, ZTError::eNoError, 3}}) {
    EXPECT_EQ(group_->setPeriod(c.value).getCode(), c.code) << c.value;
    EXPECT_EQ(group_->getPeriod(), c.stored) << c.value;
  }
}

TEST(FFOMainTest, TheProcessObjectStartsOnceAndUnknownGroupsAreNotFound) {
  // The object belongs to the process, so whatever an earlier test left running is stopped before
  // the uninitialized state is checked.
  ffoShutdown();
  EXPECT_EQ(ffoIsInitialized(), ZTStatus::eNo);
  std::shared_ptr<IFFOGroup> group;
  EXPECT_EQ(ffoGetGroup(names({u"A"}), group).getCode(), ZTError::eNotInitialized);
  ASSERT_EQ(ffoInitialize().getCode(), ZTError::eNoError);
  const ZTResult again = ffoInitialize();
  EXPECT_EQ(again.getCode(), ZTError::eUnexpected);
  EXPECT_NE(std::u16string(again.getMessage()).find(u"FFO already initialized"), std::u16string::npos);
  const ZTResult unknown = ffoGetGroup(names({u"nobody"}), group);
  EXPECT_EQ(unknown.getCode(), ZTError::eNotFound);
  EXPECT_NE(std::u16string(unknown.getMessage()).find(u"Object not found"), std::u16string::npos);
  ffoShutdown();
  EXPECT_EQ(ffoIsInitialized(), ZTStatus::eNo);
}

// Start-up and shutdown of the network are expected to carry fast failover along without a direct
// call to it. The closing loop works off the library starts still counted, so that later tests
// begin at zero.
TEST(FFOMainTest, TheNetworkStartUpStartsFastFailoverAndItsShutdownStopsIt) {
  tvqtest::SysRoot root;
  InetAPI::setHooks({});
  ASSERT_EQ(InetAPI::initializeForTVR(false, nullptr).getCode(), ZTError::eNoError);
  EXPECT_EQ(ffoIsInitialized(), ZTStatus::eYes);
  InetAPI::shutdown();
  EXPECT_EQ(ffoIsInitialized(), ZTStatus::eNo);
  while (DOdivLibrary::startCount() > 0) DOdivLibrary::stop();
}

}  // namespace
}  // namespace ffogrouptest
