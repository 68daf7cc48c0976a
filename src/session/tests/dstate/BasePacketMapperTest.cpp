/*
 * Tests the mapper that stands between one channel's state and the channel service. A fake service
 * answers what each test queued and records the channel ids and id sets it was given, and a manual
 * clock makes the measured times exact. The cases follow the mapper's own path: header bytes,
 * publishing, packet creation, and receiving SetSyncs from which packets are looked up by id.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "comm/mcapi/ZTMulticastError.h"
#include "session/dstate/BasePacketMapper.h"
#include "session/tests/base/RecordBytes.h"

namespace comm::session::mcast::dstate {
namespace {

using mcapi::Epoch;
using mcapi::Packet;
using sessiontest::Bytes;
using sessiontest::readerOf;

// The mapper is built on this channel, and its author 7 is also the author of the epochs and
// packets made by sync(), so offered packets belong to their epoch.
constexpr types::ChannelUUId kChannel{7, 923};

// Answers what the test queued and records what the mapper handed it.
struct FakeChannelService : IStateChannelService {
  std::shared_ptr<ChannelPacket> createPacket(const types::ChannelUUId& channel,
                                              std::shared_ptr<ZTMemBlock> payload) override {
    channels.push_back(channel);
    return makePackets ? std::make_shared<ChannelPacket>(41, channel.author, std::move(payload)) : nullptr;
  }
  ZTResult publish(const types::ChannelUUId& channel, const IdSet& added, const IdSet& removed) override {
    channels.push_back(channel);
    published.push_back({added, removed});
    // Moving the clock inside the call gives each publish a duration of exactly 2,500
    // microseconds.
    clock->advanceMicros(2500);
    return publishCode;
  }
  ZTResult pull(const types::ChannelUUId& channel, std::vector<std::shared_ptr<SetSync>>& out) override {
    channels.push_back(channel);
    // With nothing queued, out stays as the caller passed it. The code is returned in either case,
    // so a test can combine a failure with or without SetSyncs.
    if (!pulls.empty()) {
      out = pulls.front();
      pulls.pop_front();
    }
    return pullCode;
  }

  // Borrowed from the fixture and set in SetUp; publish uses it without a null check, so it must
  // be set before the first publish.
  pal::ManualClock* clock = nullptr;
  bool makePackets = true;
  ZTResultCode publishCode = ZTError::eNoError;
  ZTResultCode pullCode = ZTError::eNoError;
  std::deque<std::vector<std::shared_ptr<SetSync>>> pulls;
  std::vector<types::ChannelUUId> channels;
  std::vector<SortedIdPair> published;
};

class BasePacketMapperTest : public ::testing::Test {
 protected:
  void SetUp() override { service->clock = &clock; }
  // A SetSync of the channel's author whose epoch references `active` and holds `held`.
  static std::shared_ptr<SetSync> sync(IdSet active, std::vector<int32_t> held) {
    std::shared_ptr<SetSync> made;
    auto epoch = std::make_shared<const Epoch>(1, kChannel.author, 0, 0, std::move(active), IdSet{});
    EXPECT_FALSE(SetSync::create(kChannel, epoch, made).isError());
    // Only the held ids are offered, so an epoch may reference packets that its SetSync does not
    // have yet.
    for (int32_t id : held) made->offer(std::make_shared<Packet>(id, kChannel.author, std::make_shared<ZTMemBlock>()));
    return made;
  }

  pal::ManualClock clock;
  std::shared_ptr<FakeChannelService> service = std::make_shared<FakeChannelService>();
  std::shared_ptr<ViewProcessingStats> stats = std::make_shared<ViewProcessingStats>();
  // Declared last because members are initialized in order, and the mapper takes the service, the
  // statistics and the clock above.
  BasePacketMapper mapper{service, stats, kChannel, 5, 12, &clock};
};

TEST_F(BasePacketMapperTest, WritesItsKindAndVersionAndReadsOnlyItsOwnKind) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter old(block);
  // At version 12 the header is four bytes and the count of 7 is not part of it. The version 13
  // header read below has six bytes, with the count in the last two.
  ASSERT_FALSE(mapper.writeHeader(old, 7).isError());
  EXPECT_EQ(block->size(), 4u);
  mapper.raiseVersion(13);
  mapper.raiseVersion(12);
  EXPECT_EQ(mapper.version(), 13) << "the version went down";

  uint32_t count = 0;
  uint16_t version = 0;
  // Three big-endian 16-bit fields: version 13, kind 5, count 7. Kind 5 is what the mapper was
  // built with, so the next header, of kind 6, is refused.
  ZTMemReader own = readerOf({0, 13, 0, 5, 0, 7});
  EXPECT_FALSE(mapper.readHeader(own, count, version).isError());
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(version, 13);
  ZTMemReader other = readerOf({0, 13, 0, 6, 0, 7});
  EXPECT_EQ(mapper.readHeader(other, count, version).getCode(), ZTError::eBadProtocol);
  // A refused header sets the count back to zero, so the 7 from the earlier read does not linger.
  EXPECT_EQ(count, 0u);
}

TEST_F(BasePacketMapperTest, PublishesOnItsChannelAndTimesEachPublish) {
  const struct {
    ZTResultCode answer;
    ZTResultCode expected;
  } cases[] = {{ZTError::eNoError, ZTError::eNoError},
               {ZTStatus::eYes, ZTError::eNoError},
               {ZTError::ePreconditionFailed, ZTError::ePreconditionFailed}};
  int64_t published = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    service->publishCode = c.answer;
    EXPECT_EQ(mapper.publish(IdSet{4}, IdSet{2, 3}).getCode(), c.expected);
    ++published;
  }
  EXPECT_EQ(service->published.back(), (SortedIdPair{{4}, {2, 3}}));
  EXPECT_EQ(service->channels.back(), kChannel);
  // The failed publish is timed too: three calls count as 3 with a sum of 7,500 microseconds.
  EXPECT_EQ(stats->publish.count, published);
  EXPECT_EQ(stats->publish.sum, published * 2500);
}

TEST_F(BasePacketMapperTest, CreatesPacketsThroughTheServiceAndAnswersNoMemoryWithoutOne) {
  std::shared_ptr<ChannelPacket> packet;
  auto payload = std::make_shared<ZTMemBlock>();
  ASSERT_FALSE(mapper.createPacket(payload, packet).isError());
  EXPECT_EQ(packet->data(), payload);
  service->makePackets = false;
  EXPECT_EQ(mapper.createPacket(payload, packet).getCode(), ZTError::eNoMemory);
  // A failure also clears the output, which still held the packet of the earlier success.
  EXPECT_FALSE(packet);
}

TEST_F(BasePacketMapperTest, AReceivedSetSyncBecomesCurrentAndKeepsThePacketsItStillReferences) {
  std::shared_ptr<const ChannelPacket> found;
  EXPECT_EQ(mapper.lookup(1, found).getCode(), ZTError::eNotFound);

  service->pulls.push_back({sync({1, 2}, {1, 2})});
  // The new epoch references 2 and 3 but its SetSync holds only 3, so packet 2 can come only from
  // the previous SetSync. Packet 1 is no longer referenced and goes. The second SetSync of this
  // pull, with packet 9, is there to be ignored.
  service->pulls.push_back({sync({2, 3}, {3}), sync({9}, {9})});
  std::shared_ptr<SetSync> received;
  ASSERT_FALSE(mapper.receive(received).isError());
  ASSERT_FALSE(mapper.receive(received).isError());
  EXPECT_EQ(received, mapper.currentSync());
  EXPECT_FALSE(mapper.lookup(2, found).isError()) << "a still referenced packet of the old SetSync was lost";
  EXPECT_FALSE(mapper.lookup(3, found).isError());
  EXPECT_EQ(mapper.lookup(1, found).getCode(), ZTError::eNotFound) << "a packet the new epoch dropped was kept";
  EXPECT_EQ(mapper.lookup(9, found).getCode(), ZTError::eNotFound) << "a later SetSync of the same pull counted";

  const auto current = mapper.currentSync();
  // The queue is empty by now, so this pull fails without any SetSync: the output is cleared but
  // the current one stays.
  service->pullCode = ZTError::eIOError;
  EXPECT_EQ(mapper.receive(received).getCode(), ZTError::eIOError);
  EXPECT_FALSE(received);
  EXPECT_EQ(mapper.currentSync(), current) << "an empty pull replaced the current SetSync";
  // The failed receive is counted along with the two good ones.
  EXPECT_EQ(stats->receive.count, 3);
}

}  // namespace
}  // namespace comm::session::mcast::dstate
