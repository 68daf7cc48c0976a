/*
 * Tests the multiplexers directly, without a chain around them, then the link manager they use and
 * the channel block. Going down, a notification marks a link, a pull gathers packets from marked
 * links within a packet and a byte budget, and each packet is stamped with its link's id. Going
 * up, the stamp is taken off and selects the link. A link that gave packets stays marked for the
 * next round, so a test notifies before its first pull but not before later ones.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "comm/stack/LayerChain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/ChannelBlock.h"
#include "comm/transport/ChannelMux.h"
#include "comm/transport/ProtocolMux.h"

namespace {

using namespace comm::stack;
using comm::transport::ChannelMux;
using comm::transport::MuxConfig;
using comm::transport::ProtocolMux;
using commtest::Bytes;
using commtest::EndpointStack;

// A multiplexer at path [9] with endpoints linked above it under ids.
class MuxTest : public commtest::LoggingTest {
 protected:
  // Ids start at 1: tops[i] is linked under id i + 1 and gets the path {9, i + 1}.
  template <class Mux>
  void build(int links) {
    mux = std::make_shared<Mux>(config, stats);
    StackContext context;
    context.owner = &owner;
    context.path = {9};
    mux->setContext(context);
    for (int i = 0; i < links; ++i) {
      auto top = std::make_shared<EndpointStack>();
      linkStacksById(true, top, mux, i + 1);
      context.path = {9, i + 1};
      top->setContext(context);
      tops.push_back(top);
    }
  }
  // Unlinks by position, so tops[i] must be the endpoint with id i + 1. A test that links an
  // endpoint of its own appends it to `tops` under the next id.
  void TearDown() override {
    for (size_t i = 0; i < tops.size(); ++i) unlinkStacksById(tops[i], mux, static_cast<int64_t>(i + 1));
    LoggingTest::TearDown();
  }
  // The path is the multiplexer's own path followed by the link id. The event is handed a pointer
  // to a local vector, which lives until handleInbound() has returned.
  void notify(int64_t id) {
    std::vector<int64_t> path{9, id};
    mux->handleInbound(NotifyEvent(&path));
  }
  PacketList pull() {
    PacketList out;
    mux->pull(out);
    return out;
  }
  std::shared_ptr<MuxConfig> config = std::make_shared<MuxConfig>();
  std::shared_ptr<comm::stats::LayerStats> stats = std::make_shared<comm::stats::LayerStats>();
  commtest::RecordingOwner owner;
  std::shared_ptr<comm::transport::AbstractMux> mux;
  std::vector<std::shared_ptr<EndpointStack>> tops;
};

TEST_F(MuxTest, ProtocolZeroIsOneZeroByteAndChannelIdsAreEightBytes) {
  auto p = commtest::packet({});
  p->pushHeader(comm::transport::ProtocolMuxHeader(0));
  EXPECT_EQ(commtest::headerBytesOf(*p), Bytes{0x00});
  auto c = commtest::packet({});
  c->pushHeader(comm::transport::ChannelMuxHeader(7, 3));
  EXPECT_EQ(commtest::headerBytesOf(*c), (Bytes{0, 0, 0, 7, 0, 0, 0, 3}));
  EXPECT_EQ(comm::transport::ChannelMuxHeader(7, 3).linkId(), comm::transport::channelLinkId(7, 3));
  // The channel number fills the low half of the id as a signed value: 0x80000000 is negative, so
  // its sign bits turn the high half into 0xFFFFFFFF in place of the author 7.
  EXPECT_EQ(static_cast<uint64_t>(comm::transport::ChannelMuxHeader(7, 0x80000000u).linkId()), 0xFFFFFFFF80000000ull);
}

TEST_F(MuxTest, RoundStopsOnceFifteenPacketsAreGatheredWithoutSplittingABatch) {
  build<ProtocolMux>(20);
  for (int i = 0; i < 20; ++i) {
    tops[i]->send({1});
    notify(i + 1);
  }
  // Sent after the notification, yet it leaves in the same round, because a notification marks the
  // link and not single packets. Links 1 to 13 give 13 packets and link 14 brings the count to 15.
  tops[13]->send({2});  // link 14 gives two packets
  EXPECT_EQ(pull().size(), 15u) << "links 1 to 14 (15 packets); link 15 waits";
  EXPECT_EQ(tops[14]->pulls, 0);
}

TEST_F(MuxTest, RoundStopsAtTheByteBudget) {
  build<ProtocolMux>(3);
  for (int i = 0; i < 3; ++i) {
    tops[i]->send(commtest::pattern(6144));
    tops[i]->send(commtest::pattern(100));
    notify(i + 1);
  }
  // After link 1 the round holds 6244 bytes, below the budget; after link 2 it holds 12,488 and
  // stops. The budget is checked between links: three packets already make 12,388 bytes, but link
  // 2's second one still comes along.
  EXPECT_EQ(pull().size(), 4u) << "two links reach 12,288 bytes";
}

TEST_F(MuxTest, TwoNotificationsPullALinkOnceAndAYieldingLinkIsPulledAgain) {
  build<ProtocolMux>(2);
  // With one packet per pull, the first two rounds give one packet each. The third finds the link
  // empty and unmarks it, so the fourth does not reach the endpoint: three pulls in four rounds.
  tops[0]->perPull = 1;
  tops[0]->send({1});
  tops[0]->send({2});
  notify(1);
  notify(1);
  EXPECT_EQ(pull().size(), 1u);
  EXPECT_EQ(tops[0]->pulls, 1);
  EXPECT_EQ(pull().size(), 1u) << "pulled again without a new notification";
  EXPECT_EQ(pull().size(), 0u);
  EXPECT_EQ(pull().size(), 0u);
  EXPECT_EQ(tops[0]->pulls, 3) << "a link that gave nothing is not pulled again";
}

TEST_F(MuxTest, PacketsAreStampedAndSortedBackToTheirLinks) {
  build<ChannelMux>(2);
  tops[0]->send({0xA});
  tops[1]->send({0xB});
  notify(1);
  notify(2);
  PacketList out = pull();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(commtest::headerBytesOf(*out[1]), (Bytes{0, 0, 0, 0, 0, 0, 0, 2}));
  // The stamped packets go straight back in, as if the peer had sent them; the id in each header
  // leads to the endpoint it came from.
  mux->push(out);
  ASSERT_EQ(tops[0]->received.size(), 1u);
  EXPECT_EQ(commtest::payloadOf(*tops[0]->received[0]), Bytes{0xA});
  ASSERT_EQ(tops[1]->received.size(), 1u);
}

TEST_F(MuxTest, UnknownLinkOnReceiptIsDroppedAndCounted) {
  build<ProtocolMux>(1);
  auto p = commtest::packet({1});
  p->pushHeader(comm::transport::ProtocolMuxHeader(5));
  // The null entry is skipped without being counted, so drops stays at 1.
  PacketList in{p, nullptr};
  mux->push(in);
  EXPECT_EQ(stats->drops, 1);
  EXPECT_TRUE(log->contains(u"_pushBuckets: link 5 not found, dropping 1 packets"));
}

TEST_F(MuxTest, NotificationOnAWrongPathIsLoggedAndIgnored) {
  build<ProtocolMux>(1);
  tops[0]->send({1});
  // All but the last element must equal the multiplexer's path, [9]. Link 1 exists and has a
  // packet, but the wrong prefix keeps it from being marked.
  std::vector<int64_t> path{4, 1};
  mux->handleInbound(NotifyEvent(&path));
  EXPECT_TRUE(log->contains(u"_verifyPath: notify was sent on the wrong path [4, 1] -> [9]"));
  EXPECT_TRUE(pull().empty());
}

TEST_F(MuxTest, AnUnknownLinkInARoundDoesNotLoseTheOtherLinksPackets) {
  build<ProtocolMux>(1);
  tops[0]->send({1});
  // The unknown id is notified ahead of the good one, so the round meets the error before it
  // reaches link 1 and has to go on.
  notify(77);
  notify(1);
  PacketList out = pull();
  EXPECT_TRUE(log->contains(u"_verifyPath: notified for unknown link id 77"));
  EXPECT_TRUE(log->contains(u"pull: error pulling from higher stacks"));
  ASSERT_EQ(out.size(), 1u) << "the packet pulled from link 1 has left its layer: it must go down";
}

// The multiplexer keeps its lists between calls; a push made while one is being delivered
// must still reach its link, and so must the pushes after it.
TEST_F(MuxTest, APushWhileAPushIsDeliveredReachesItsLink) {
  // An endpoint that pushes `inner` into the multiplexer from within its own delivery. The inner
  // packets must be stamped for another link, since one for this link would enter push() again.
  struct PushesBack : EndpointStack {
    void push(PacketList& packets) override {
      EndpointStack::push(packets);
      if (!inner.empty()) mux->push(inner);
    }
    comm::transport::AbstractMux* mux = nullptr;
    PacketList inner;
  };
  build<ProtocolMux>(1);
  auto second = std::make_shared<PushesBack>();
  linkStacksById(true, second, mux, 2);
  // Puts the endpoint at index 1 for its id 2, so that TearDown() unlinks it too.
  tops.push_back(second);
  second->mux = mux.get();
  auto stamped = [](uint8_t id, uint8_t payload) {
    auto p = commtest::packet({payload});
    p->pushHeader(comm::transport::ProtocolMuxHeader(id));
    return p;
  };
  // Delivery of 0xA to link 2 starts the nested push of 0xC and 0xD to link 1; 0xE follows once
  // the outer push has returned. Link 1 must see these three in that order, with none lost or
  // repeated.
  second->inner = {stamped(1, 0xC), stamped(1, 0xD)};
  PacketList outer{stamped(2, 0xA)};
  mux->push(outer);
  PacketList after{stamped(1, 0xE)};
  mux->push(after);
  std::vector<Bytes> got;
  for (const auto& p : tops[0]->received) got.push_back(commtest::payloadOf(*p));
  EXPECT_EQ(got, (std::vector<Bytes>{{0xC}, {0xD}, {0xE}}));
  ASSERT_EQ(second->received.size(), 1u);
  EXPECT_EQ(commtest::payloadOf(*second->received[0]), Bytes{0xA});
}

// The first link is kept apart from the others: registering, replacing and removing in any order
// must leave every id finding its own link, and a link pulled once per round.
TEST(MuxLinkMgrTest, LinksAreFoundByIdWhereverTheyAreKept) {
  comm::transport::MuxLinkMgr mgr;
  std::map<int64_t, std::shared_ptr<EndpointStack>> tops;
  std::map<int64_t, StackLinkPtr> expected;
  auto put = [&](int64_t id) {
    // The old link is cut from its endpoint before the lines below let go of both.
    if (expected.count(id)) expected[id]->clearTarget();
    auto link = std::make_shared<StackLink>();
    tops[id] = std::make_shared<EndpointStack>();
    tops[id]->attachLower(link);
    mgr.setUpperLink(id, link);
    expected[id] = link;
  };
  auto drop = [&](int64_t id) {
    if (expected.count(id)) expected[id]->clearTarget();
    // A null link removes the entry, and removing an id that was not registered is allowed. The
    // endpoint stays in `tops`, so its pull count can still be read.
    mgr.setUpperLink(id, nullptr);
    expected.erase(id);
  };
  // Link 5 comes first, is replaced, then removed while 9 and 7 remain; 11 is added after that
  // gap. The later steps empty the manager and start again with id 0.
  const std::vector<std::function<void()>> steps = {
      [&] { put(5); }, [&] { put(9); }, [&] { put(7); }, [&] { put(5); },   // 5 replaced in place
      [&] { drop(5); }, [&] { put(11); }, [&] { drop(9); }, [&] { drop(4); },  // 4 was never there
      [&] { drop(11); }, [&] { drop(7); }, [&] { put(0); },
  };
  for (size_t step = 0; step < steps.size(); ++step) {
    SCOPED_TRACE(testing::Message() << "after step " << step);
    steps[step]();
    for (int64_t id : {0, 4, 5, 7, 9, 11}) {
      auto it = expected.find(id);
      EXPECT_EQ(mgr.getUpperLink(id), it == expected.end() ? nullptr : it->second) << "id " << id;
      PacketList list;
      // A new round lets a link be pulled again. Of the two pull() calls below just the first may
      // reach the endpoint, so its count grows by one; an id without a link answers eNotFound.
      mgr.startRound();
      const int before = tops.count(id) ? tops[id]->pulls : 0;
      EXPECT_EQ(mgr.pull(id, list).getCode(), it == expected.end() ? ZTError::eNotFound : ZTError::eNoError);
      mgr.pull(id, list);  // the same round: not pulled again
      if (it != expected.end()) {
        EXPECT_EQ(tops[id]->pulls, before + 1) << "id " << id;
      }
    }
  }
  // Called without an id, this gives the link of id 0, the one link left after the last step.
  EXPECT_EQ(mgr.getUpperLink(), expected[0]);
  // Endpoints and links refer to each other, so both sides are cut before they are released;
  // `tops` also still holds the endpoints of dropped ids.
  for (auto& [id, top] : tops) top->attachLower(nullptr);
  for (auto& [id, link] : expected) link->clearTarget();
}

TEST_F(MuxTest, ChannelBlockHasFragmentationBelowTheUserAndPassesEventsOn) {
  auto user = std::make_shared<EndpointStack>();
  auto channel = std::make_shared<comm::transport::ChannelBlock>(7, 3, nullptr, nullptr, user);
  ASSERT_EQ(channel->init().getCode(), ZTError::eNoError);
  StackContext context;
  context.owner = &owner;
  channel->setContext(context);
  // The block makes itself the owner of its inner layers, so their events reach it first and it
  // hands them on to its own owner.
  EXPECT_EQ(user->context()->owner, channel.get());
  auto link = std::make_shared<StackLink>();
  channel->attachLower(link);
  user->send(commtest::pattern(3000));
  PacketList out;
  link->pull(out);
  // 3000 bytes are cut into 2048 and 952. Pushing the same two packets back up joins them into one
  // for the user.
  EXPECT_EQ(out.size(), 2u) << "the user's packet was fragmented";
  link->push(out);
  ASSERT_EQ(user->received.size(), 1u);
  EXPECT_EQ(commtest::payloadOf(*user->received[0]), commtest::pattern(3000));
  channel->handleOutbound(ErrorEvent(ZTError::eIOError));
  EXPECT_EQ(owner.codes, std::vector<int32_t>{ZTError::eIOError});
  // The constructor accepts a null user; init() is what reports it.
  EXPECT_EQ(comm::transport::ChannelBlock(1, 1, nullptr, nullptr, nullptr).init().getCode(), ZTError::eNullPointer);
  channel->attachLower(nullptr);
  link->clearTarget();
}

}  // namespace
