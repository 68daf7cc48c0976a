// Read channels with their writers over the in-memory session and real shared spaces: finding
// writers through their "WriteChannels" objects, live records and replays of a writer's history,
// the groups that accept writers, the reader stores, and a subscription table that the space's
// threads change while the dispatcher reads it.
#include "screenshare/channels/CMulticastReadChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "runtime/tests/TestSupport.h"
#include "screenshare/channels/MulticastChannelsManager.h"
#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqEventually.h"

namespace readchanneltest {

using namespace channeltest;

constexpr int32_t kWriter = 1;
constexpr int32_t kReader = 2;
constexpr int32_t kNumber = 12;
constexpr int64_t kStart = 10000;

ZTContainer message(int32_t n) {
  ZTContainer m;
  m.setInt32(u"n", n);
  return m;
}

int32_t numberOf(const PacketData& record) {
  int32_t n = -1;
  PacketData::getContent(record).getInt32(u"n", n);
  return n;
}

struct Heard : IReadChannelListener {
  ZTResult packetReceived(const PacketData& record) override {
    std::lock_guard<std::mutex> lock(mutex);
    live.push_back(record);
    return ZTError::eNoError;
  }
  ZTResult packetsReplayed(const std::vector<PacketData>& records) override {
    std::lock_guard<std::mutex> lock(mutex);
    replays.push_back(records);
    return ZTError::eNoError;
  }
  size_t liveCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return live.size();
  }
  size_t replayCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return replays.size();
  }
  std::vector<std::vector<PacketData>> replaysSoFar() {
    std::lock_guard<std::mutex> lock(mutex);
    return replays;
  }
  std::mutex mutex;
  std::vector<PacketData> live;
  std::vector<std::vector<PacketData>> replays;
};

class ReadChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net.setTime(kStart);
    ASSERT_FALSE(writerSide->init(RecordableChannelsManagerFactory::kChatSpace, writer).isError());
    ASSERT_FALSE(readerSide->init(RecordableChannelsManagerFactory::kChatSpace, reader).isError());
  }
  std::shared_ptr<IWriteChannel> writeChannel(int32_t number = kNumber) {
    std::shared_ptr<IWriteChannel> channel;
    EXPECT_FALSE(writerSide->createWriteChannel(number, IdSet{2}, 0, channel).isError());
    return channel;
  }
  std::shared_ptr<CMulticastReadChannel> readChannel(const std::set<int32_t>& groups, Heard& heard) {
    std::shared_ptr<IReadChannel> channel;
    EXPECT_FALSE(readerSide->createReadChannel(kNumber, groups, &heard, channel).isError());
    return std::static_pointer_cast<CMulticastReadChannel>(channel);
  }
  bool subscribedSoon(CMulticastReadChannel& channel) {
    return tvqtest::eventually([&] { return channel.isSubscribed(kWriter); });
  }

  FakeNet net;
  std::shared_ptr<FakeSession> writer = std::make_shared<FakeSession>(net, kWriter);
  std::shared_ptr<FakeSession> reader = std::make_shared<FakeSession>(net, kReader);
  std::shared_ptr<MulticastChannelsManager> writerSide = std::make_shared<MulticastChannelsManager>();
  std::shared_ptr<MulticastChannelsManager> readerSide = std::make_shared<MulticastChannelsManager>();
};

TEST_F(ReadChannelTest, RecordsSentAfterTheStartArriveOneByOneInOrder) {
  Heard heard;
  auto channel = readChannel({2}, heard);
  auto out = writeChannel();
  ASSERT_TRUE(subscribedSoon(*channel));
  net.setTime(kStart + 1);
  for (int32_t n = 0; n < 3; ++n) ASSERT_FALSE(out->send(message(n)).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return heard.liveCount() == 3; }));
  EXPECT_EQ(heard.replayCount(), 0u);
  for (int32_t n = 0; n < 3; ++n) {
    EXPECT_EQ(numberOf(heard.live[n]), n);
    EXPECT_EQ(PacketData::getAnchor(heard.live[n]), kWriter);
    EXPECT_EQ(PacketData::getChannelId(heard.live[n]), kNumber);
    EXPECT_NE(PacketData::getPacketId(heard.live[n]), 0);
  }
  EXPECT_EQ(channel->getPackets().size(), 1u) << "one record per send time in the store";
}

// A released channel leaves the space with nothing of its own registered: the space's close finds
// no listener left behind.
TEST_F(ReadChannelTest, AReleasedChannelLeavesNoListenerForTheSpacesClose) {
  zttest::LogCaptureScope log;
  Heard heard;
  auto channel = readChannel({2}, heard);
  auto out = writeChannel();
  ASSERT_TRUE(subscribedSoon(*channel));
  channel.reset();
  readerSide.reset();
  EXPECT_FALSE(log.capture->contains(u"listener registered orphaned"));
}

TEST_F(ReadChannelTest, LateReaderReceivesOneReplayPerEarlierRecord) {
  auto out = writeChannel();
  for (int32_t n = 0; n < 3; ++n) {
    net.setTime(kStart + n);
    ASSERT_FALSE(out->send(message(n)).isError());
  }
  ASSERT_TRUE(tvqtest::eventually([&] { return net.contentSize({kWriter, kNumber}) == 3; }));
  Heard heard;
  auto channel = readChannel({2}, heard);
  ASSERT_TRUE(tvqtest::eventually([&] { return heard.replayCount() == 3; }));
  EXPECT_EQ(heard.liveCount(), 0u);
  const auto replays = heard.replaysSoFar();
  for (size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(replays[k].size(), k + 1);
    for (size_t i = 0; i <= k; ++i) EXPECT_EQ(numberOf(replays[k][i]), static_cast<int32_t>(i));
  }
  EXPECT_EQ(channel->getPackets().size(), 3u);
}

// The same packet reaching the reader again (a second subscription's whole content, or a repeated
// packet event) was handed over already: it gives no further replay.
TEST_F(ReadChannelTest, PacketDeliveredTwiceGivesNoSecondReplay) {
  auto out = writeChannel();
  ASSERT_FALSE(out->send(message(0)).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return net.contentSize({kWriter, kNumber}) == 1; }));
  Heard heard;
  auto channel = readChannel({2}, heard);
  ASSERT_TRUE(tvqtest::eventually([&] { return heard.replayCount() == 1; }));
  const int32_t id = PacketData::getPacketId(heard.replaysSoFar()[0][0]);
  reader->inject(std::make_shared<MNewPacketEvent>(ChannelUUId{kWriter, kNumber}, id));
  // A live record after the repeat: once it is heard, the repeat was handled before it.
  net.setTime(kStart + 1);
  ASSERT_FALSE(out->send(message(1)).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return heard.liveCount() == 1; }));
  EXPECT_EQ(heard.replayCount(), 1u);
  EXPECT_EQ(channel->getPackets().size(), 2u);
}

TEST_F(ReadChannelTest, RecordStampedAtTheStartTimeCountsAsOld) {
  Heard heard;
  auto channel = readChannel({2}, heard);
  auto out = writeChannel();
  ASSERT_TRUE(subscribedSoon(*channel));
  ASSERT_FALSE(out->send(message(7)).isError());  // the clock still reads the start time
  ASSERT_TRUE(tvqtest::eventually([&] { return heard.replayCount() == 1; }));
  EXPECT_EQ(heard.liveCount(), 0u);
}

TEST_F(ReadChannelTest, EmptyGroupSetSubscribesButAcceptsNothing) {
  Heard heard, marker;
  auto channel = readChannel({}, heard);
  // A second participant's reader that accepts the writer shows when the record went by.
  auto third = std::make_shared<FakeSession>(net, 3);
  auto thirdSide = std::make_shared<MulticastChannelsManager>();
  ASSERT_FALSE(thirdSide->init(RecordableChannelsManagerFactory::kChatSpace, third).isError());
  std::shared_ptr<IReadChannel> made;
  ASSERT_FALSE(thirdSide->createReadChannel(kNumber, {2}, &marker, made).isError());
  auto accepting = std::static_pointer_cast<CMulticastReadChannel>(made);
  auto out = writeChannel();
  ASSERT_TRUE(subscribedSoon(*channel));
  ASSERT_TRUE(subscribedSoon(*accepting));
  net.setTime(kStart + 1);
  ASSERT_FALSE(out->send(message(1)).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return marker.liveCount() == 1; }));
  EXPECT_EQ(heard.liveCount() + heard.replayCount(), 0u);
  EXPECT_TRUE(channel->getPackets().empty());
}

TEST_F(ReadChannelTest, WriterDroppingTheNumberIsUnsubscribedAtItsNextCommit) {
  Heard heard;
  auto channel = readChannel({2}, heard);
  auto out = writeChannel();
  ASSERT_TRUE(subscribedSoon(*channel));
  out.reset();  // takes the number out of the object without committing it
  EXPECT_TRUE(channel->isSubscribed(kWriter));
  net.setTime(kStart + 5);
  auto other = writeChannel(kNumber + 1);  // the next commit
  ASSERT_TRUE(tvqtest::eventually([&] { return !channel->isSubscribed(kWriter); }));
}

TEST_F(ReadChannelTest, CommitWithAnEarlierOrEqualTimestampIsIgnored) {
  Heard heard;
  auto channel = readChannel({2}, heard);
  auto out = writeChannel();
  ASSERT_TRUE(subscribedSoon(*channel));
  // The writer's object as a commit at the same time without the number would show it.
  auto stale = std::make_shared<MSharedObjLeaf>(CMulticastWriteChannelPublisher::kObjectName, kWriter, nullptr);
  stale->timestamp = kStart;
  stale->setInt32Set(CMulticastWriteChannelPublisher::kChannelsMember, {});
  channel->objectUpdated(stale);
  EXPECT_TRUE(channel->isSubscribed(kWriter));
  stale->timestamp = kStart + 1;
  channel->objectUpdated(stale);
  EXPECT_FALSE(channel->isSubscribed(kWriter));
}

// The space's threads subscribe and unsubscribe while the dispatcher handles the writer's events:
// the handler reads the subscription table under its own lock.
TEST_F(ReadChannelTest, SubscriptionsChangeWhileEventsAreHandled) {
  Heard heard;
  auto channel = readChannel({2}, heard);
  auto out = writeChannel();
  ASSERT_TRUE(subscribedSoon(*channel));
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (int32_t n = 0; !done; ++n) {
      (void)out->send(message(n));
      std::this_thread::yield();
    }
  });
  auto object = std::make_shared<MSharedObjLeaf>(CMulticastWriteChannelPublisher::kObjectName, kWriter, nullptr);
  for (int64_t i = 0; i < 60; ++i) {
    object->timestamp = kStart + 1000 + i;
    object->setInt32Set(CMulticastWriteChannelPublisher::kChannelsMember,
                        i % 2 ? std::set<int32_t>{} : std::set<int32_t>{kNumber});
    channel->objectUpdated(object);
  }
  done = true;
  sender.join();
  EXPECT_FALSE(channel->isSubscribed(kWriter));
}

TEST(ReaderStoreTest, KeepsOneRecordPerPacketAndPerWriterAndSendTime) {
  FakeNet net;
  auto session = std::make_shared<FakeSession>(net, 3);
  net.groups[2] = {1, 2};
  CChannelsReaderStore store(session, 40);
  auto record = [](int32_t author, int32_t id, int64_t time) {
    PacketData r;
    PacketData::setAnchor(r, author);
    PacketData::setPacketId(r, id);
    PacketData::setSendTimestamp(r, time);
    return r;
  };
  store.add(record(1, 5, 300));
  store.add(record(1, 5, 100));  // the same packet again
  store.add(record(2, 5, 200));  // another writer's packet of the same number
  store.add(record(2, 6, 300));  // another writer at the same send time as the first: kept
  store.add(record(1, 8, 300));  // the first writer again at that time: one record per writer and time
  store.add(record(9, 7, 50));   // stored, but its author is in no group
  const auto kept = store.getPackets({2});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(PacketData::getAnchor(kept[0]), 2);
  EXPECT_EQ(PacketData::getSendTimestamp(kept[0]), 200);
  EXPECT_EQ(PacketData::getAnchor(kept[1]), 1);
  EXPECT_EQ(PacketData::getPacketId(kept[1]), 5);
  EXPECT_EQ(PacketData::getAnchor(kept[2]), 2);
  EXPECT_EQ(PacketData::getSendTimestamp(kept[2]), 300);
  EXPECT_EQ(store.getPackets({4}).size(), 0u) << "an unknown group is skipped";
  EXPECT_EQ(store.getPackets({}).size(), 0u);
  EXPECT_EQ(store.getPackets({2, 4}).size(), 3u);
}

TEST(ReaderStoreTest, ManagerSharesAStoreUntilItsLastReaderReleasesIt) {
  FakeNet net;
  auto session = std::make_shared<FakeSession>(net, 3);
  auto& stores = CReaderChannelsStoresManager::instance();
  auto first = stores.getStore(4711, session);
  auto second = stores.getStore(4711, session);
  EXPECT_EQ(first, second);
  PacketData r;
  PacketData::setPacketId(r, 1);
  first->add(r);
  EXPECT_FALSE(stores.releaseStore(4711).isError());
  EXPECT_EQ(stores.getStore(4711, session), first) << "one reference is left";
  EXPECT_FALSE(stores.releaseStore(4711).isError());
  EXPECT_FALSE(stores.releaseStore(4711).isError());
  EXPECT_FALSE(stores.releaseStore(4711).isError()) << "a number without count is success";
  auto fresh = stores.getStore(4711, session);
  EXPECT_NE(fresh, first);
  EXPECT_TRUE(fresh->getPackets({2}).empty());
  EXPECT_FALSE(stores.releaseStore(4711).isError());
}

}  // namespace readchanneltest
