/*
 * Runs the heartbeat manager against faked channels and hand-driven clocks. Strobes queued by a
 * test are pulled in the manager's quantum and become per-server offsets against the session
 * clock, while heartbeats go out by the main clock and are recorded by the fake. Servers are
 * normally registered first, because that subscribes and watches their channels. Nothing runs by
 * itself: a test queues input or advances the clock and then calls runQuantum.
 */
#include "session/mcast/HeartbeatMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "pal/clock/PalClock.h"

namespace comm::session::mcast {
namespace {

using types::ChannelUUId;
using Bytes = std::vector<uint8_t>;

// The sender id that the fake gives to packets made for publishing.
constexpr int32_t kLocal = 20;

// Writes eight bytes, highest first. The value is made unsigned before the shift so that negative
// numbers keep their bit pattern. 123456 ends in 0x01, 0xE2, 0x40 after five zero bytes.
void putInt64(Bytes& out, int64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> shift));
}

Bytes strobeBytes(int64_t serverTime) {
  Bytes out;
  putInt64(out, serverTime);
  return out;
}

std::shared_ptr<ZTMemBlock> blockOf(const Bytes& bytes) {
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The local user peer's channels: what it publishes is recorded, and each strobe channel hands
// out what the test queued on it.
struct StrobeChannels : dstate::IStateChannelService {
  struct Publication {
    ChannelUUId channel;
    IdSet added;
    IdSet removed;
  };
  // Takes ids from the same counter as the arriving packets, so an id is not used twice across the
  // channels.
  std::shared_ptr<ChannelPacket> createPacket(const ChannelUUId&, std::shared_ptr<ZTMemBlock> payload) override {
    return std::make_shared<ChannelPacket>(nextId++, kLocal, std::move(payload));
  }
  ZTResult publish(const ChannelUUId& channel, const IdSet& added, const IdSet& removed) override {
    published.push_back({channel, added, removed});
    return ZTError::eNoError;
  }
  // Appends to the caller's list and empties the queue, so an epoch is handed out once, even when
  // the manager then rejects it.
  ZTResult pull(const ChannelUUId& channel, std::vector<std::shared_ptr<SetSync>>& out) override {
    auto& waiting = queued[channel];
    out.insert(out.end(), waiting.begin(), waiting.end());
    waiting.clear();
    return ZTError::eNoError;
  }
  ZTResult subscribe(const ChannelUUId& channel, const notify::AbstractNet<int64_t>::Target& target) override {
    watchers[channel] = target;
    return ZTError::eNoError;
  }
  // An epoch of `active` packets with `blocks` of them arrived; the watcher hears of it.
  void arrive(int32_t server, const std::vector<Bytes>& blocks, size_t active = 0) {
    const ChannelUUId channel{server, WellKnownChannel::eStrobe};
    // The epoch must name its packet ids before the packets exist, so they are predicted from
    // nextId. With nextId 5, active 2 and one block the ids are 5 and 6, only packet 5 is offered,
    // and the set stays incomplete.
    IdSet ids;
    for (size_t i = 0; i < std::max(active, blocks.size()); ++i) ids.insert(nextId + static_cast<int32_t>(i));
    std::shared_ptr<SetSync> sync;
    ASSERT_FALSE(
        SetSync::create(channel, std::make_shared<mcapi::Epoch>(++epochs, server, 0, 0, ids, IdSet{}), sync).isError());
    for (const auto& bytes : blocks) sync->offer(std::make_shared<ChannelPacket>(nextId++, server, blockOf(bytes)));
    // Skips ids that were announced but never delivered, from 6 to 7 in that example. The set must
    // not be empty, so a call needs at least one block or an active count above 0.
    nextId = *(ids.end() - 1) + 1;
    queued[channel].push_back(sync);
    // The epoch is queued before the notice, so a watcher that pulls at once finds it. Without a
    // subscription the target is empty and nobody is told.
    if (watchers[channel]) watchers[channel]->notify(0);
  }

  int32_t nextId = 1;
  int32_t epochs = 0;
  std::vector<Publication> published;
  std::map<ChannelUUId, std::vector<std::shared_ptr<SetSync>>> queued;
  std::map<ChannelUUId, notify::AbstractNet<int64_t>::Target> watchers;
};

struct HeartbeatHost : IHeartbeatHost {
  int64_t sessionId() const override { return 77; }
  std::shared_ptr<dstate::IStateChannelService> channelService() override { return channels; }
  ZTResult subscribeChannel(const ChannelUUId& channel, int32_t mode) override {
    subscribed[channel] = mode;
    return ZTError::eNoError;
  }
  // With no scheduler the tests have to call runQuantum themselves.
  schedule::SessionScheduler* scheduler() override { return nullptr; }
  AdjustedTime& clock() override { return time; }
  AdjustedTime& sessionClock() override { return sessionTime; }

  std::shared_ptr<StrobeChannels> channels = std::make_shared<StrobeChannels>();
  std::map<ChannelUUId, int32_t> subscribed;
  // Both clocks start at their wall time; the session clock's runs 4000 s ahead of the main one's.
  std::shared_ptr<pal::ManualClock> manual =
      std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 50000000000ull, 5000000000);
  // Tests advance this clock through manual, which must be declared before it. The source of the
  // session clock is not kept and no test moves it, so strobe times can be compared exactly.
  AdjustedTime time{manual};
  AdjustedTime sessionTime{std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 90000000000ull, 0)};
};

class HeartbeatMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(mgr.init().isError()); }
  // The servers' offsets are taken against the session clock.
  int64_t now() { return host.sessionTime.now(TimeUnit::eMilliseconds); }
  // Includes one quantum after registering. That quantum sends no heartbeat, and the heartbeat
  // test counts its time from here.
  void addServers(std::initializer_list<int32_t> ids) {
    for (int32_t id : ids) ASSERT_FALSE(mgr.registerSource(id, EntityType::eMcs).isError());
    ASSERT_FALSE(mgr.runQuantum().isError());
  }

  HeartbeatHost host;
  HeartbeatMgr mgr{host};
};

TEST_F(HeartbeatMgrTest, ServersGetHeartbeatAndStrobeChannelsOtherSourcesNothing) {
  ChannelIdList channels;
  ASSERT_FALSE(mgr.getInfraChannels(7, EntityType::eEp, channels).isError());
  EXPECT_TRUE(channels.empty());
  ASSERT_FALSE(mgr.registerSource(9, EntityType::eEp).isError());
  EXPECT_TRUE(host.subscribed.empty());

  // Only reports the channels, and does so before server 7 is registered. The subscriptions are
  // made by registerSource.
  ASSERT_FALSE(mgr.getInfraChannels(7, EntityType::eMcs, channels).isError());
  EXPECT_EQ(channels, (ChannelIdList{{7, 995}, {7, 996}}));
  ASSERT_FALSE(mgr.registerSource(7, EntityType::eMcs).isError());
  EXPECT_EQ(host.subscribed, (std::map<ChannelUUId, int32_t>{{{7, 995}, 5}, {{7, 996}, 1}}));
  const ChannelUUId strobe{7, 996};
  EXPECT_TRUE(host.channels->watchers[strobe]) << "the strobe channel is watched";
}

// An offset is the server's time minus the session clock. A registered server without a strobe is
// left out of the average rather than counted as 0, which would give 50 instead of 100. With both
// it is (100 - 50) / 2 = 25.
TEST_F(HeartbeatMgrTest, OffsetsAverageOverServersThatSentAStrobe) {
  addServers({7, 8});
  int64_t offset = 0;
  EXPECT_EQ(mgr.getAverageOffset(offset).getCode(), ZTError::eNotFound);
  host.channels->arrive(7, {strobeBytes(now() + 100)});
  ASSERT_FALSE(mgr.runQuantum().isError());
  ASSERT_FALSE(mgr.getAverageOffset(offset).isError());
  EXPECT_EQ(offset, 100) << "only one server has sent a strobe";
  host.channels->arrive(8, {strobeBytes(now() - 50)});
  ASSERT_FALSE(mgr.runQuantum().isError());
  ASSERT_FALSE(mgr.getAverageOffset(offset).isError());
  EXPECT_EQ(offset, 25);
  ASSERT_FALSE(mgr.getServerOffset(8, offset).isError());
  EXPECT_EQ(offset, -50);
  EXPECT_EQ(mgr.getServerOffset(9, offset).getCode(), ZTError::eNotFound);
}

TEST_F(HeartbeatMgrTest, BadStrobesChangeNoRecord) {
  struct Case {
    const char* what;
    std::vector<Bytes> blocks;
    size_t active;
    ZTResultCode code;
  };
  // A time of 0 is ignored without an error. The others fail the quantum: more than one block, one
  // packet of two, and three bytes where a time needs eight.
  const std::vector<Case> cases{
      {"time 0", {strobeBytes(0)}, 1, ZTError::eNoError},
      {"two byte blocks", {strobeBytes(1), strobeBytes(2)}, 2, ZTError::eBadProtocol},
      {"incomplete", {strobeBytes(1)}, 2, ZTError::eInvalidType},
      {"short time", {Bytes{1, 2, 3}}, 1, ZTError::eEnd},
  };
  addServers({7});
  // A known offset of 300 is entered first, so a rejected strobe that overwrote or removed the
  // record would be noticed.
  ASSERT_FALSE(mgr.recordServerTime(7, now() + 300).isError());
  for (const Case& c : cases) {
    host.channels->arrive(7, c.blocks, c.active);
    EXPECT_EQ(mgr.runQuantum().getCode(), c.code) << c.what;
    int64_t offset = 0;
    ASSERT_FALSE(mgr.getServerOffset(7, offset).isError());
    EXPECT_EQ(offset, 300) << c.what;
  }
}

TEST_F(HeartbeatMgrTest, StrobeOptionsAreSkippedUntilAnUnknownTag) {
  struct Case {
    const char* what;
    Bytes options;
    bool parses;
  };
  // Tag 0 has no value and tag 1 has one of eight bytes. An unknown tag has no known length, so
  // reading ends there without an error and the rest is not looked at.
  const std::vector<Case> cases{
      {"none", {}, true},
      {"empty, value, unknown tag, junk", {0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 7, 0xff, 1}, true},
      {"value cut short", {1, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    Bytes bytes = strobeBytes(123456);
    bytes.insert(bytes.end(), c.options.begin(), c.options.end());
    int64_t time = 0;
    EXPECT_EQ(parseStrobe(*blockOf(bytes), time).isError(), !c.parses) << c.what;
    // The time is set even when the options fail to parse, so a caller must go by the result and
    // not by the value.
    EXPECT_EQ(time, 123456) << c.what;
  }
}

// The server was never registered: recording its time is enough to enter it, and unregistering
// removes it again.
TEST_F(HeartbeatMgrTest, RecordingATimeEntersAnUnknownServer) {
  ASSERT_FALSE(mgr.recordServerTime(7, now() - 40).isError());
  int64_t offset = 0;
  ASSERT_FALSE(mgr.getAverageOffset(offset).isError());
  EXPECT_EQ(offset, -40);
  ASSERT_FALSE(mgr.unregisterSource(7).isError());
  EXPECT_EQ(mgr.getServerOffset(7, offset).getCode(), ZTError::eNotFound);
}

// After 3900 ms there are 1100 ms left of the five seconds and nothing is sent; after 4100 ms
// there are 900 left and each server gets one.
TEST_F(HeartbeatMgrTest, HeartbeatsGoOutWhenLessThanASecondOfFiveRemains) {
  addServers({7, 8});
  host.manual->advanceMillis(3900);
  ASSERT_FALSE(mgr.runQuantum().isError());
  EXPECT_TRUE(host.channels->published.empty());
  host.manual->advanceMillis(200);
  ASSERT_FALSE(mgr.runQuantum().isError());
  ASSERT_EQ(host.channels->published.size(), 2u);
  EXPECT_EQ(host.channels->published[0].channel, (ChannelUUId{7, 995}));
  EXPECT_EQ(host.channels->published[1].channel, (ChannelUUId{8, 995}));
  // A copy is needed, because the next quantum appends to the vector and may move its elements.
  const IdSet first = host.channels->published[0].added;
  EXPECT_EQ(first.size(), 1u);

  // The interval restarts at the sending, so 4100 ms later 900 ms are left again. Counted from the
  // full five seconds, 1800 ms would remain and nothing would go out.
  host.manual->advanceMillis(4100);
  ASSERT_FALSE(mgr.runQuantum().isError());
  ASSERT_EQ(host.channels->published.size(), 4u);
  EXPECT_EQ(host.channels->published[2].removed, first) << "each epoch holds the newest heartbeat alone";
}

}  // namespace
}  // namespace comm::session::mcast
