// Unicast streams over the in-memory session: the send window, acknowledgements that free the
// sender's packets, in-order delivery of packets that arrive out of order, duplicates, the
// open-time acknowledgement, and a whole stream through both ends with wrapping numbers.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "screenshare/channels/MUnicastStreamLeaf.h"
#include "screenshare/channels/MUnicastStreamRoot.h"
#include "screenshare/tests/channels/FakeChannelSession.h"
#include "testsupport/TvqEventually.h"

namespace unicasttest {

using namespace channeltest;

constexpr int32_t kSender = 1;
constexpr int32_t kReceiver = 2;
const UnicastChannelPair kPair{66, 67};

std::vector<uint8_t> bigEndian(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

ZTMemBlock block(uint8_t tag) {
  const uint8_t bytes[] = {tag, uint8_t(tag + 1)};
  return ZTMemBlock(bytes, 2);
}

struct Acks : IUnicastStreamRootListener {
  void packetsAcknowledged(int32_t count) override {
    std::lock_guard<std::mutex> lock(mutex);
    counts.push_back(count);
  }
  std::vector<int32_t> now() {
    std::lock_guard<std::mutex> lock(mutex);
    return counts;
  }
  std::mutex mutex;
  std::vector<int32_t> counts;
};

struct Payloads : IUnicastStreamLeafListener {
  void packetReceived(int32_t sender, const ZTMemBlockPtr& payload) override {
    std::lock_guard<std::mutex> lock(mutex);
    senders.push_back(sender);
    firstBytes.push_back(payload->size() ? payload->data()[0] : -1);
  }
  std::vector<int> now() {
    std::lock_guard<std::mutex> lock(mutex);
    return firstBytes;
  }
  std::mutex mutex;
  std::vector<int32_t> senders;
  std::vector<int> firstBytes;
};

class UnicastStreamTest : public ::testing::Test {
 protected:
  // A data packet of the sender as a root would make it.
  int32_t dataPacket(uint32_t sequence) {
    std::vector<uint8_t> bytes = bigEndian(sequence);
    bytes.push_back(static_cast<uint8_t>(sequence));
    return net.addPacket(kSender, bytes);
  }
  void injectAck(uint32_t number, int32_t epoch) {
    const int32_t id = net.addPacket(kReceiver, bigEndian(number));
    sender->inject(std::make_shared<MEpochEvent>(ChannelUUId{kReceiver, kPair.acknowledgement}, epoch, IdSet(), IdSet{id}));
  }
  void injectData(const IdSet& ids, int32_t epoch) {
    receiver->inject(std::make_shared<MEpochEvent>(ChannelUUId{kSender, kPair.data}, epoch, IdSet(), ids));
  }
  // The numbers the receiver's acknowledgements carried, in order.
  std::vector<uint32_t> acknowledgements() {
    std::vector<uint32_t> out;
    for (const auto& sent : net.sends({kReceiver, kPair.acknowledgement}))
      for (int32_t id : sent.added) {
        uint32_t v = 0;
        auto packet = net.publishedPacket(kReceiver, id);
        if (packet && unicast::readNumber(*packet, v)) out.push_back(v);
      }
    return out;
  }

  FakeNet net;
  std::shared_ptr<FakeSession> sender = std::make_shared<FakeSession>(net, kSender);
  std::shared_ptr<FakeSession> receiver = std::make_shared<FakeSession>(net, kReceiver);
};

TEST_F(UnicastStreamTest, SequenceArithmeticWrapsAtTheCapacity) {
  EXPECT_EQ(unicast::window(7), 4u);
  EXPECT_EQ(unicast::window(127), 64u);
  EXPECT_EQ(unicast::successor(6, 7), 7u);
  EXPECT_EQ(unicast::successor(7, 7), 0u);
  struct Case { uint32_t a, b, c; bool in; };
  for (const Case& k : {Case{2, 2, 5, true}, Case{2, 5, 5, false}, Case{6, 0, 2, true}, Case{6, 7, 2, true},
                        Case{6, 2, 2, false}, Case{6, 5, 2, false}, Case{3, 3, 3, false}})
    EXPECT_EQ(unicast::inRange(k.a, k.b, k.c), k.in) << k.a << " " << k.b << " " << k.c;
}

TEST_F(UnicastStreamTest, FullWindowAnswers2001UntilAnAcknowledgementFreesRoom) {
  std::unique_ptr<MUnicastStreamRoot> root;
  ASSERT_FALSE(MUnicastStreamRoot::create(sender, 7, kReceiver, kPair, 0, root).isError());
  ASSERT_FALSE(root->open().isError());
  ASSERT_EQ(sender->rootArgs.size(), 1u);
  EXPECT_EQ(sender->rootArgs[0].mode, 1);
  EXPECT_EQ(sender->rootArgs[0].groups, IdSet{2});
  Acks acks;
  MDispatcher dispatcher(sender, u"Test");
  root->addListener(dispatcher, &acks);
  ASSERT_FALSE(dispatcher.start().isError());
  for (uint8_t i = 0; i < 4; ++i) ASSERT_FALSE(root->send(block(i)).isError()) << int(i);
  EXPECT_EQ(root->send(block(4)).getCode(), ZTError::eSomeError);
  const auto sent = net.sends({kSender, kPair.data});
  ASSERT_EQ(sent.size(), 4u);
  injectAck(1, 1);  // packets 0 and 1 delivered
  ASSERT_TRUE(tvqtest::eventually([&] { return acks.now().size() == 1; }));
  EXPECT_EQ(acks.now(), std::vector<int32_t>{2});
  EXPECT_FALSE(net.hasPacket(kSender, *sent[0].added.begin()));
  EXPECT_FALSE(net.hasPacket(kSender, *sent[1].added.begin()));
  EXPECT_TRUE(net.hasPacket(kSender, *sent[2].added.begin()));
  EXPECT_FALSE(root->send(block(4)).isError());
  EXPECT_FALSE(root->send(block(5)).isError());
  EXPECT_EQ(root->send(block(6)).getCode(), ZTError::eSomeError);
  // The next data epoch announces the removal of the acknowledged packets.
  const auto later = net.sends({kSender, kPair.data});
  ASSERT_EQ(later.size(), 6u);
  EXPECT_EQ(later[4].removed, (IdSet{*sent[0].added.begin(), *sent[1].added.begin()}));
  EXPECT_TRUE(later[5].removed.empty());
  root->removeListener(dispatcher, &acks);
}

TEST_F(UnicastStreamTest, AcknowledgementsOutsideTheRangeReleaseNothing) {
  std::unique_ptr<MUnicastStreamRoot> root;
  ASSERT_FALSE(MUnicastStreamRoot::create(sender, 7, kReceiver, kPair, 0, root).isError());
  ASSERT_FALSE(root->open().isError());
  Acks acks;
  MDispatcher dispatcher(sender, u"Test");
  root->addListener(dispatcher, &acks);
  ASSERT_FALSE(dispatcher.start().isError());
  ASSERT_FALSE(root->send(block(0)).isError());
  ASSERT_FALSE(root->send(block(1)).isError());
  injectAck(7, 1);  // the open-time "nothing yet"
  injectAck(5, 2);  // beyond the tail
  injectAck(0, 3);  // releases packet 0, and proves the two before were handled
  ASSERT_TRUE(tvqtest::eventually([&] { return !acks.now().empty(); }));
  EXPECT_EQ(acks.now(), std::vector<int32_t>{1});
  EXPECT_EQ(root->pending(), 1u);
  root->removeListener(dispatcher, &acks);
}

TEST_F(UnicastStreamTest, LeafDeliversInOrderAndIgnoresDuplicates) {
  std::unique_ptr<MUnicastStreamLeaf> leaf;
  ASSERT_FALSE(MUnicastStreamLeaf::create(receiver, 7, kSender, kPair, 0, leaf).isError());
  Payloads payloads;
  MDispatcher dispatcher(receiver, u"Test");
  leaf->addListener(dispatcher, &payloads);
  ASSERT_FALSE(dispatcher.start().isError());
  ASSERT_FALSE(leaf->open().isError());
  EXPECT_EQ(acknowledgements(), std::vector<uint32_t>{7}) << "the open-time acknowledgement carries C";
  const int32_t p0 = dataPacket(0), p1 = dataPacket(1), p2 = dataPacket(2), p3 = dataPacket(3);
  injectData({p0}, 1);
  injectData({p2}, 2);
  injectData({p3}, 3);
  injectData({p1}, 4);
  injectData({p1}, 5);  // a duplicate of a delivered packet
  injectData({dataPacket(6)}, 6);  // beyond the window
  injectData({dataPacket(4)}, 7);
  ASSERT_TRUE(tvqtest::eventually([&] { return payloads.now().size() == 5; }));
  EXPECT_EQ(payloads.now(), (std::vector<int>{0, 1, 2, 3, 4}));
  {
    std::lock_guard<std::mutex> lock(payloads.mutex);
    EXPECT_EQ(payloads.senders, std::vector<int32_t>(5, kSender));
  }
  EXPECT_EQ(acknowledgements(), (std::vector<uint32_t>{7, 0, 1, 2, 3, 4}));
  leaf->removeListener(dispatcher, &payloads);
}

TEST_F(UnicastStreamTest, StreamThroughBothEndsKeepsOrderAcrossWraps) {
  std::unique_ptr<MUnicastStreamRoot> root;
  std::unique_ptr<MUnicastStreamLeaf> leaf;
  ASSERT_FALSE(MUnicastStreamRoot::create(sender, 7, kReceiver, kPair, 0, root).isError());
  ASSERT_FALSE(MUnicastStreamLeaf::create(receiver, 7, kSender, kPair, 0, leaf).isError());
  Acks acks;
  Payloads payloads;
  MDispatcher sending(sender, u"Send"), receiving(receiver, u"Receive");
  root->addListener(sending, &acks);
  leaf->addListener(receiving, &payloads);
  ASSERT_FALSE(sending.start().isError());
  ASSERT_FALSE(receiving.start().isError());
  ASSERT_FALSE(root->open().isError());
  ASSERT_FALSE(leaf->open().isError());
  constexpr int kCount = 40;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(tvqtest::eventually([&] { return !root->send(block(static_cast<uint8_t>(i))).isError(); })) << i;
  }
  ASSERT_TRUE(tvqtest::eventually([&] { return payloads.now().size() == kCount; }));
  std::vector<int> expected;
  for (int i = 0; i < kCount; ++i) expected.push_back(i);
  EXPECT_EQ(payloads.now(), expected);
  ASSERT_TRUE(tvqtest::eventually([&] { return root->pending() == 0; }));
  int32_t released = 0;
  for (int32_t c : acks.now()) released += c;
  EXPECT_EQ(released, kCount) << "the open-time acknowledgement released nothing";
  root->removeListener(sending, &acks);
  leaf->removeListener(receiving, &payloads);
}

TEST_F(UnicastStreamTest, ClosingARootDestroysUnacknowledgedPacketsUnannounced) {
  std::unique_ptr<MUnicastStreamRoot> root;
  ASSERT_FALSE(MUnicastStreamRoot::create(sender, 7, kReceiver, kPair, 0, root).isError());
  ASSERT_FALSE(root->open().isError());
  ASSERT_FALSE(root->send(block(0)).isError());
  ASSERT_FALSE(root->send(block(1)).isError());
  const size_t before = net.packetCount();
  ASSERT_FALSE(root->close().isError());
  EXPECT_EQ(net.packetCount(), before - 2);
  EXPECT_EQ(net.sends({kSender, kPair.data}).size(), 2u);
  EXPECT_EQ(root->pending(), 0u);
  // Sequence state survives a close: the reopened root goes on from its tail.
  ASSERT_FALSE(root->open().isError());
  ASSERT_FALSE(root->send(block(2)).isError());
  uint32_t sequence = 99;
  const auto last = net.sends({kSender, kPair.data}).back();
  ASSERT_TRUE(unicast::readNumber(*net.publishedPacket(kSender, *last.added.begin()), sequence));
  EXPECT_EQ(sequence, 2u);
}

TEST_F(UnicastStreamTest, CreateRefusesAMissingSessionAndAZeroCapacity) {
  std::unique_ptr<MUnicastStreamRoot> root;
  std::unique_ptr<MUnicastStreamLeaf> leaf;
  EXPECT_EQ(MUnicastStreamRoot::create(nullptr, 7, kReceiver, kPair, 0, root).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(MUnicastStreamRoot::create(sender, 0, kReceiver, kPair, 0, root).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(MUnicastStreamLeaf::create(receiver, 0, kSender, kPair, 0, leaf).getCode(), ZTError::eBadParameter);
  EXPECT_FALSE(root);
  EXPECT_FALSE(leaf);
}

}  // namespace unicasttest
