// The write channel and its publisher over the in-memory session and a real shared space: the
// byte budget's forms, expiry by age, eviction by budget, one epoch per pass, the answers of send
// before init and after the send thread is gone, and the announcement of channel numbers.
#include "screenshare/channels/CMulticastWriteChannel.h"

#include <gtest/gtest.h>

#include <future>

#include "screenshare/channels/PacketData.h"
#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqEventually.h"

namespace writechanneltest {

using namespace channeltest;

constexpr int32_t kWriter = 1;
constexpr int32_t kNumber = 12;
constexpr int64_t kStart = 10000;
const ChannelUUId kChannel{kWriter, kNumber};

ZTContainer message(int32_t n) {
  ZTContainer m;
  m.setInt32(u"n", n);
  return m;
}

// The budget size of `message(n)` sent at `time`.
uint32_t sizeOf(int32_t n, int64_t time) {
  PacketData record;
  PacketData::setContent(record, message(n));
  PacketData::setSendTimestamp(record, time);
  ZTString text;
  PacketData::toText(record, text);
  return PacketData::budgetSize(text);
}

class WriteChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net.setTime(kStart);
    std::unique_ptr<MSharedSpace> made;
    ASSERT_FALSE(MSharedSpace::open(session, 8926, 1, 0, made).isError());
    space = std::move(made);
    ASSERT_FALSE(publisher->init(session, space).isError());
  }
  void TearDown() override {
    publisher.reset();
    space.reset();
  }
  std::unique_ptr<CMulticastWriteChannel> open(uint32_t budget) {
    auto channel = std::make_unique<CMulticastWriteChannel>();
    EXPECT_FALSE(channel->init(kNumber, IdSet{2}, budget, session, publisher).isError());
    return channel;
  }
  bool sendsReach(size_t n) {
    return tvqtest::eventually([&] { return net.sends(kChannel).size() >= n; });
  }
  std::set<int32_t> announced() {
    std::shared_ptr<MSharedObjRoot> object;
    std::set<int32_t> numbers;
    space->getSharedObject(CMulticastWriteChannelPublisher::kObjectName, object);
    object->getInt32Set(CMulticastWriteChannelPublisher::kChannelsMember, numbers);
    return numbers;
  }

  FakeNet net;
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>(net, kWriter);
  std::shared_ptr<MSharedSpace> space;
  std::shared_ptr<CMulticastWriteChannelPublisher> publisher = std::make_shared<CMulticastWriteChannelPublisher>();
};

TEST_F(WriteChannelTest, BudgetIsKeptCutOrDefaulted) {
  struct Case { uint32_t given, budget; bool limited; };
  for (const Case& c : {Case{0, 20971520, false}, Case{1000000, 1000000, true}, Case{20971521, 20971520, true},
                        Case{1, 1, true}}) {
    auto channel = open(c.given);
    EXPECT_EQ(channel->byteBudget(), c.budget) << c.given;
    EXPECT_EQ(channel->isLimited(), c.limited) << c.given;
    const auto& args = session->rootArgs.back();
    EXPECT_EQ(args.mode, 2);
    EXPECT_EQ(args.a, 0);
    EXPECT_EQ(args.b, c.limited ? 1 : 0);
    EXPECT_EQ(args.groups, IdSet{2});
    EXPECT_EQ(channel->getChannelNumber(), kNumber);
  }
}

TEST_F(WriteChannelTest, RefusesSendsBeforeInitAndMessagesOverTheBudget) {
  CMulticastWriteChannel unready;
  EXPECT_EQ(unready.send(message(1)).getCode(), ZTError::ePreconditionFailed);
  auto channel = open(sizeOf(1, kStart) - 1);
  const size_t before = net.packetCount();
  EXPECT_EQ(channel->send(message(1)).getCode(), ZTError::eDiskFull);
  EXPECT_EQ(net.packetCount(), before) << "nothing stored";
}

TEST_F(WriteChannelTest, SendAfterAFailedInitIsAnErrorAndStoresNothing) {
  auto first = open(0);
  {
    CMulticastWriteChannel second;  // the publisher refuses the same number twice
    EXPECT_EQ(second.init(kNumber, IdSet{2}, 0, session, publisher).getCode(), ZTError::eExists);
    const size_t before = net.packetCount();
    EXPECT_EQ(second.send(message(1)).getCode(), ZTThreadError::eNotRunning);
    EXPECT_EQ(net.packetCount(), before);
  }
  EXPECT_EQ(announced(), std::set<int32_t>{kNumber}) << "the refused channel's end leaves the first one announced";
}

TEST_F(WriteChannelTest, UnlimitedChannelDropsPacketsOlderThan30Seconds) {
  auto channel = open(0);
  ASSERT_FALSE(channel->send(message(1)).isError());
  ASSERT_TRUE(sendsReach(1));
  const int32_t id = *net.sends(kChannel)[0].added.begin();
  ZTMemBlockPtr bytes;
  ASSERT_FALSE(session->getPacket(kWriter, id, bytes).isError());
  PacketData record;
  ASSERT_FALSE(PacketData::readPacket(bytes, record).isError());
  EXPECT_EQ(PacketData::getSendTimestamp(record), kStart);
  net.setTime(kStart + 30000);  // not older than 30,000 ms yet
  ASSERT_FALSE(channel->send(message(2)).isError());
  ASSERT_TRUE(sendsReach(2));
  EXPECT_TRUE(net.sends(kChannel)[1].removed.empty());
  net.setTime(kStart + 30001);
  ASSERT_TRUE(sendsReach(3));
  EXPECT_EQ(net.sends(kChannel)[2].removed, IdSet{id});
  EXPECT_TRUE(net.sends(kChannel)[2].added.empty());
  EXPECT_FALSE(net.hasPacket(kWriter, id));
}

TEST_F(WriteChannelTest, LimitedChannelEvictsTheOldestAndNeverExpiresByAge) {
  const uint32_t size = sizeOf(1, kStart);
  auto channel = open(2 * size);
  ASSERT_FALSE(channel->send(message(1)).isError());
  ASSERT_TRUE(sendsReach(1));
  const int32_t first = *net.sends(kChannel)[0].added.begin();
  net.setTime(kStart + 89000);
  // The same size at the later time: both timestamps have as many digits.
  ASSERT_EQ(sizeOf(2, kStart + 89000), size);
  ASSERT_FALSE(channel->send(message(2)).isError());
  ASSERT_TRUE(sendsReach(2));
  EXPECT_TRUE(net.sends(kChannel)[1].removed.empty()) << "no expiry by age";
  ASSERT_FALSE(channel->send(message(3)).isError());
  ASSERT_TRUE(sendsReach(3));
  EXPECT_EQ(net.sends(kChannel)[2].removed, IdSet{first});
  EXPECT_FALSE(net.hasPacket(kWriter, first));
}

TEST_F(WriteChannelTest, PacketEvictedBeforeItsPublicationIsAddedAndRemovedInOneEpoch) {
  const uint32_t size = sizeOf(1, kStart);
  auto channel = open(2 * size);
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  bool gateOnce = true;
  session->roots[kNumber]->beforeSend = [&] {
    if (!gateOnce) return;
    gateOnce = false;
    entered.set_value();
    released.wait();
  };
  ASSERT_FALSE(channel->send(message(1)).isError());
  entered.get_future().wait();  // the send thread publishes packet 1 and waits here
  ASSERT_FALSE(channel->send(message(2)).isError());
  ASSERT_FALSE(channel->send(message(3)).isError());  // evicts 1
  ASSERT_FALSE(channel->send(message(4)).isError());  // evicts 2, never published
  release.set_value();
  ASSERT_TRUE(sendsReach(2));
  const auto sent = net.sends(kChannel);
  ASSERT_EQ(sent.size(), 2u) << "one epoch for the three sends";
  const int32_t one = *sent[0].added.begin();
  const int32_t two = *sent[1].added.begin();
  EXPECT_EQ(sent[1].added.size(), 3u);
  EXPECT_EQ(sent[1].removed, (IdSet{one, two}));
}

TEST_F(WriteChannelTest, PublisherAnnouncesNumbersAndRefusesRepeats) {
  EXPECT_FALSE(publisher->addChannel(3).isError());
  EXPECT_EQ(publisher->addChannel(3).getCode(), ZTError::eExists);
  EXPECT_FALSE(publisher->addChannel(5).isError());
  EXPECT_EQ(announced(), (std::set<int32_t>{3, 5}));
  EXPECT_FALSE(publisher->removeChannel(3).isError());
  EXPECT_EQ(publisher->removeChannel(3).getCode(), ZTError::eNotFound);
  EXPECT_EQ(announced(), std::set<int32_t>{5});
  CMulticastWriteChannelPublisher unready;
  EXPECT_EQ(unready.addChannel(1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(unready.init(nullptr, space).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(publisher->init(session, space).getCode(), ZTError::ePreconditionFailed) << "a second init";
}

TEST_F(WriteChannelTest, DestroyingAChannelTakesItOffTheSessionAndThePublisher) {
  {
    auto channel = open(0);
    EXPECT_EQ(announced(), std::set<int32_t>{kNumber});
    ASSERT_FALSE(channel->send(message(1)).isError());
  }
  EXPECT_EQ(net.sends(kChannel).size(), 1u) << "what was stored is published before the end";
  EXPECT_TRUE(announced().empty());
  ASSERT_FALSE(session->destroyed.empty());
  EXPECT_EQ(session->destroyed.back(), kChannel);
}

}  // namespace writechanneltest
