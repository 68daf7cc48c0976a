/*
 * Exercises the in-memory routing engine, in which peers subscribe to named channels and each
 * subscription yields a CarryState, a queue that pushes from other members fill. The fixture sets
 * up one channel with a user peer and a network peer, and time moves by a manual clock. Tests push
 * through UserPeer or through a queue, then read the size, statistics and announcements on the
 * other side. A queue has to be open before it hands messages out or lets its owner push. The
 * closing test puts PeerChannelAdaptor on the network queue and follows messages into transport
 * frames and back.
 */
#include <gtest/gtest.h>

#include <memory>

#include "comm/stack/StackPacket.h"
#include "pal/clock/PalClock.h"
#include "session/rpc/RpcPeerChannelAdaptor.h"

namespace {

namespace rr = comm::routing::rpc;
using comm::session::rpc::RpcRequestMessage;
using rr::CarryState;
using rr::CarryStats;
using rr::ChannelListener;
using rr::ChannelName;
using rr::EngineFactory;
using rr::EnginePeer;
using rr::MessageList;
using rr::MessagePtr;
using rr::PeerChannelAdaptor;
using rr::RpcEngine;
using rr::UserPeer;

constexpr int32_t kNeighbour = 7;

// Counts announcements and keeps the latest target, which tests compare with a channel's key().
// Listeners are registered by address, so a counter has to be detached before it goes out of
// scope.
struct ChannelCounter : ChannelListener {
  void notify(uint64_t target, int32_t) override {
    ++count;
    last = target;
  }
  int count = 0;
  uint64_t last = 0;
};

class RpcEngineTest : public ::testing::Test {
 protected:
  // Both peers and the channel go into the engine before the subscriptions, because subscribing to
  // a channel the engine does not know yields eNotFound. A fatal failure in SetUp keeps the test
  // body from running, so the bodies can use the ids and queues without checking them.
  void SetUp() override {
    userId = factory.nextPeerId();
    ASSERT_EQ(engine.addPeer(factory.createPeer(userId)).getCode(), ZTError::eNoError);
    networkId = factory.nextPeerId();
    ASSERT_EQ(engine.addPeer(factory.createPeer(networkId)).getCode(), ZTError::eNoError);
    ASSERT_EQ(engine.addChannel(factory.createChannel(name)).getCode(), ZTError::eNoError);
    ASSERT_EQ(peer(userId).subscribe(name, userCarry).getCode(), ZTError::eNoError);
    ASSERT_EQ(peer(networkId).subscribe(name, networkCarry).getCode(), ZTError::eNoError);
    // The user's queue is opened and the network's is left closed. Tests that need delivery on the
    // network side open it themselves; others use it to see how a closed queue fills up.
    ASSERT_EQ(userCarry->open().getCode(), ZTError::eNoError);
  }
  // Dereferences what findPeer stored without looking at its result, so the id must belong to a
  // peer that is still in the engine.
  EnginePeer& peer(int32_t id) {
    EnginePeer* found = nullptr;
    engine.findPeer(id, found);
    return *found;
  }
  // A request stamped now by the engine's clock.
  MessagePtr request(int32_t id, int32_t timeoutSeconds = 100) {
    auto message = std::make_shared<RpcRequestMessage>(id, u"Svc", u"call", timeoutSeconds);
    // Age is counted from this stamp in the engine's seconds: a message with a timeout of 5 has
    // expired once the manual clock has moved 6 seconds on.
    message->touchAt(engine.nowSeconds());
    return message;
  }
  // Ids run from 1 to count, each on a separate message with the default timeout of 100 seconds.
  MessageList requests(int count) {
    MessageList list;
    for (int i = 1; i <= count; ++i) list.push_back(request(i));
    return list;
  }

  // The order of the first three members matters: time is built from manual, and engine is given
  // the address of time. Members are built top down and destroyed in reverse, so the clock
  // outlives the engine that reads it.
  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000000ull, 1000000000);
  comm::AdjustedTime time{manual};
  RpcEngine engine{&time};
  EngineFactory factory;
  ChannelName name{kNeighbour, 3};
  int32_t userId = 0;
  int32_t networkId = 0;
  std::shared_ptr<CarryState> userCarry;
  std::shared_ptr<CarryState> networkCarry;
};

// A push goes to the channel's other members, so three messages from the user raise the network
// queue's counters to 3 and leave the user's own at 0.
TEST_F(RpcEngineTest, PushReachesOnlyTheOtherPeerAndKeepsStatistics) {
  // The factory hands out ids from 1 upward, in the order SetUp asks for them.
  EXPECT_EQ(userId, 1);
  EXPECT_EQ(networkId, 2);
  UserPeer user(peer(userId));
  ASSERT_EQ(user.pushList(name, requests(3)).getCode(), ZTError::eNoError);
  EXPECT_EQ(userCarry->size(), 0u);
  CarryStats stats;
  ASSERT_EQ(user.getStats(name, stats).getCode(), ZTError::eNoError);
  EXPECT_EQ(stats.routed, 0u);
  // These counters rise although the network queue is still closed: being closed holds back
  // delivery, not arrival.
  const CarryStats& network = networkCarry->stats();
  EXPECT_EQ(network.routed, 3u);
  EXPECT_EQ(network.queued, 3u);
  // A single push of three messages gives 2.4 and not 3, so this is not the plain mean of messages
  // per push.
  EXPECT_FLOAT_EQ(network.average, 2.4f);
  EXPECT_EQ(user.push({kNeighbour, 4}, request(9)).getCode(), ZTError::eNotFound);
}

TEST_F(RpcEngineTest, PullsTakeFiveAtATimeAndTheUserPeerEmptiesItsCarry) {
  // The network side is the sender here, and a closed queue refuses its owner's push with
  // eBadStatus.
  ASSERT_EQ(networkCarry->open().getCode(), ZTError::eNoError);
  ASSERT_EQ(networkCarry->push(requests(6)).getCode(), ZTError::eNoError);
  // What the peer channel adaptor does: one carry pull per transport pull.
  MessageList first, second, third;
  // Six messages come out as 5 and then 1. The short second pull does not mark the queue as
  // drained; that takes a further pull that finds nothing.
  userCarry->pull(first);
  userCarry->pull(second);
  EXPECT_EQ(first.size(), 5u);
  EXPECT_EQ(second.size(), 1u);
  EXPECT_FALSE(userCarry->drained());
  userCarry->pull(third);
  EXPECT_TRUE(third.empty());
  EXPECT_TRUE(userCarry->drained());

  ASSERT_EQ(networkCarry->push(requests(6)).getCode(), ZTError::eNoError);
  UserPeer user(peer(userId));
  MessageList all;
  // One UserPeer pull goes past the limit of five and returns all six. Both rounds ran through the
  // same queue, so delivered ends at 6 + 6 = 12.
  ASSERT_EQ(user.pull(name, all).getCode(), ZTError::eNoError);
  EXPECT_EQ(all.size(), 6u);
  EXPECT_EQ(userCarry->stats().delivered, 12u);
}

TEST_F(RpcEngineTest, TouchedAndExpiredMessagesLeaveAtTheFront) {
  MessagePtr resent = request(1);
  MessagePtr shortLived = request(2, 5);
  MessagePtr live = request(3, 100);
  UserPeer user(peer(userId));
  // The queue order is 1, 3, 2, which puts the message with the short timeout behind one that is
  // still live.
  user.pushList(name, {resent, live, shortLived});
  manual->advanceMillis(10000);
  // The queue shares this message object, so touching it makes the entry queued earlier stale, as
  // when a request is sent again. Such an entry counts as resubmitted, not as dropped.
  resent->touchAt(engine.nowSeconds());
  MessageList out;
  ASSERT_EQ(networkCarry->open().getCode(), ZTError::eNoError);
  // After 10 seconds message 1 is discarded at the front as touched, and message 3 is live with
  // its 100 seconds. Clearing out stops at the first live message, so message 2 is delivered
  // although its 5 seconds are over, and dropped stays 0.
  networkCarry->pull(out);
  // The short-lived one stayed behind the live one.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->getId(), 3);
  EXPECT_EQ(out[1]->getId(), 2);
  EXPECT_EQ(networkCarry->stats().resubmitted, 1u);
  EXPECT_EQ(networkCarry->stats().dropped, 0u);

  // With nothing ahead of it, message 4 is at the front when it is 6 seconds old against a timeout
  // of 5, so this pull drops it.
  user.push(name, request(4, 5));
  manual->advanceMillis(6000);
  out.clear();
  networkCarry->pull(out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(networkCarry->stats().dropped, 1u);
}

TEST_F(RpcEngineTest, ClosedCarryKeepsItsQueueAndOpeningAnnouncesAtOnce) {
  ChannelCounter adaptorSide, peerSide;
  // Announcements can be heard at two levels: on the queue itself and on the peer that owns it.
  // The peer's listener receives the channel's key as target.
  networkCarry->net().addListener(&adaptorSide);
  peer(networkId).net().addListener(&peerSide);
  UserPeer user(peer(userId));
  user.pushList(name, requests(2));
  EXPECT_EQ(peerSide.count, 1);
  EXPECT_EQ(peerSide.last, name.key());
  user.pushList(name, requests(2));
  EXPECT_EQ(peerSide.count, 1);  // not drained: no second announcement
  MessageList out;
  // A closed queue answers a pull with an empty list and keeps its 2 + 2 messages.
  networkCarry->pull(out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(networkCarry->size(), 4u);
  // The refusal depends on the state of the pushing side's own queue. The user's pushes above went
  // into this same closed queue without an error.
  EXPECT_EQ(networkCarry->push(requests(1)).getCode(), ZTError::eBadStatus);
  ASSERT_EQ(networkCarry->open().getCode(), ZTError::eNoError);
  // One announcement came from the first push and one from opening with four messages waiting. The
  // second tells a consumer that opens late that there is something to pull.
  EXPECT_EQ(adaptorSide.count, 2);
  networkCarry->net().removeListener(&adaptorSide);
  peer(networkId).net().removeListener(&peerSide);
}

// Adding a peer, channel or subscription twice is an error, while removing a channel that does not
// exist succeeds.
TEST_F(RpcEngineTest, DuplicatesAndRemovals) {
  std::shared_ptr<CarryState> again;
  EXPECT_EQ(peer(userId).subscribe(name, again).getCode(), ZTError::eExists);
  EXPECT_EQ(engine.addChannel(factory.createChannel(name)).getCode(), ZTError::eExists);
  EXPECT_EQ(engine.addPeer(factory.createPeer(userId)).getCode(), ZTError::eExists);
  EXPECT_EQ(peer(userId).subscribe({kNeighbour, 9}, again).getCode(), ZTError::eNotFound);
  EXPECT_EQ(engine.removeChannel({kNeighbour, 9}).getCode(), ZTError::eNoError);

  // Removing a channel also ends its subscriptions. The fixture's shared pointer keeps the queue
  // object alive, but it is detached, and from then on it refuses both push and open.
  ASSERT_EQ(engine.removeChannel(name).getCode(), ZTError::eNoError);
  EXPECT_FALSE(userCarry->attached());
  EXPECT_EQ(peer(userId).findCarry(name), nullptr);
  EXPECT_EQ(userCarry->push(requests(1)).getCode(), ZTError::eBadStatus);
  EXPECT_EQ(userCarry->open().getCode(), ZTError::eBadStatus);
}

// As a shutdown removes them: the peer's subscriptions go, and the channel forgets it.
TEST_F(RpcEngineTest, RemovingASubscribedPeerCutsItsSubscriptions) {
  ASSERT_EQ(engine.removePeer(userId).getCode(), ZTError::eNoError);
  EXPECT_FALSE(userCarry->attached());
  EXPECT_EQ(userCarry->push(requests(1)).getCode(), ZTError::eBadStatus);
  EXPECT_TRUE(networkCarry->attached()) << "the other peer keeps its own";
  ASSERT_EQ(engine.removePeer(networkId).getCode(), ZTError::eNoError);
  EXPECT_FALSE(networkCarry->attached());
}

TEST_F(RpcEngineTest, AChannelsMemberTableAddsRemovesAndBroadcasts) {
  rr::EngineChannel* channel = nullptr;
  ASSERT_EQ(engine.findChannel(name, channel).getCode(), ZTError::eNoError);
  // Refers to the channel's own table, so it is usable only as long as the engine keeps that
  // channel.
  rr::RpcChannelMembers& members = channel->members();
  EXPECT_EQ(members.key().key(), name.key()) << "the table keeps the channel's key";
  EXPECT_EQ(members.map().size(), 2u);
  std::shared_ptr<CarryState> again;
  EXPECT_EQ(members.add(*channel, peer(userId), again).getCode(), ZTError::eExists);
  EXPECT_FALSE(again);
  // From one member to every other one; the sender's own queue stays empty.
  ASSERT_EQ(members.broadcast(userId, requests(2), engine.nowSeconds()).getCode(), ZTError::eNoError);
  EXPECT_EQ(networkCarry->size(), 2u);
  EXPECT_EQ(userCarry->size(), 0u);
  // Removing an unknown member is no failure; a removed member's queue is cut.
  EXPECT_EQ(members.remove(99).getCode(), ZTError::eNoError);
  EXPECT_EQ(members.remove(networkId).getCode(), ZTError::eNoError);
  EXPECT_FALSE(networkCarry->attached());
  // Two broadcast messages were waiting here; cutting the member discards them as well as
  // detaching the queue.
  EXPECT_EQ(networkCarry->size(), 0u);
  EXPECT_EQ(networkCarry->push(requests(1)).getCode(), ZTError::eBadStatus);
  // A member alone on its channel pushes into nobody.
  EXPECT_EQ(userCarry->push(requests(3)).getCode(), ZTError::eNoError);
  EXPECT_EQ(userCarry->size(), 0u);
  // The user is the one member left. closeAll detaches its queue too and leaves the table empty.
  EXPECT_EQ(members.closeAll().getCode(), ZTError::eNoError);
  EXPECT_TRUE(members.map().empty());
  EXPECT_FALSE(userCarry->attached());
}

// Both calls look the id up in the engine first, so 99 gives eNotFound either way. A peer that the
// engine knows but the channel does not have can leave without an error.
TEST_F(RpcEngineTest, JoinAndLeaveByIdGoThroughTheEnginesPeerTable) {
  const ChannelName other{kNeighbour, 4};
  ASSERT_EQ(engine.addChannel(factory.createChannel(other)).getCode(), ZTError::eNoError);
  rr::EngineChannel* channel = nullptr;
  ASSERT_EQ(engine.findChannel(other, channel).getCode(), ZTError::eNoError);
  std::shared_ptr<CarryState> carry;
  EXPECT_EQ(channel->joinById(99, carry).getCode(), ZTError::eNotFound);
  ASSERT_EQ(channel->joinById(networkId, carry).getCode(), ZTError::eNoError);
  ASSERT_TRUE(carry);
  EXPECT_EQ(peer(networkId).findCarry(other), carry) << "the peer holds the queue too";
  // The pointer still held the queue from the first join. A failed join clears it, so a caller
  // that needs the earlier queue must keep a separate pointer.
  EXPECT_EQ(channel->joinById(networkId, carry).getCode(), ZTError::eExists) << "joining twice";
  EXPECT_FALSE(carry);
  EXPECT_EQ(channel->leaveById(userId).getCode(), ZTError::eNoError) << "leaving a channel one is not in";
  EXPECT_EQ(channel->leaveById(99).getCode(), ZTError::eNotFound);
  ASSERT_EQ(channel->leaveById(networkId).getCode(), ZTError::eNoError);
  // Leaving undoes both ends, the channel's table and the peer's own list, matching the join that
  // filled both.
  EXPECT_EQ(channel->findCarry(networkId), nullptr);
  EXPECT_EQ(peer(networkId).findCarry(other), nullptr);

  // Built directly and not added to an engine, this channel has no peer table in which to look up
  // an id.
  rr::EngineChannel loose(ChannelName{1, 2});
  EXPECT_EQ(loose.joinById(networkId, carry).getCode(), ZTError::ePreconditionFailed) << "no engine";
  EXPECT_EQ(loose.leaveById(networkId).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(RpcEngineTest, PauseAndResumeByIdAndTheStatisticsRecord) {
  rr::EngineChannel* channel = nullptr;
  ASSERT_EQ(engine.findChannel(name, channel).getCode(), ZTError::eNoError);
  ChannelCounter counter;
  peer(networkId).net().addListener(&counter);
  // The same queue is reached in two ways in this test: from the channel by peer id and from the
  // peer by channel name. Each reports eNotFound when there is no such subscription.
  EXPECT_EQ(channel->pause(99).getCode(), ZTError::eNotFound);
  EXPECT_EQ(channel->resume(99).getCode(), ZTError::eNotFound);
  // Resuming an empty queue only arms the next announcement.
  ASSERT_EQ(channel->resume(networkId).getCode(), ZTError::eNoError);
  EXPECT_EQ(counter.count, 0);
  ASSERT_EQ(channel->pause(networkId).getCode(), ZTError::eNoError);
  ASSERT_EQ(userCarry->push(requests(2)).getCode(), ZTError::eNoError);
  MessageList out;
  ASSERT_EQ(networkCarry->pull(out).getCode(), ZTError::eNoError);
  EXPECT_TRUE(out.empty()) << "a paused queue hands out nothing but still receives";
  // Whether the push into the paused queue was announced is left open; the check below covers just
  // the one announcement added by resuming.
  const int announced = counter.count;
  // Resuming a queue that holds messages announces it at once.
  ASSERT_EQ(peer(networkId).resume(name).getCode(), ZTError::eNoError);
  EXPECT_EQ(counter.count, announced + 1);
  EXPECT_EQ(counter.last, name.key());
  EXPECT_EQ(peer(networkId).pause(ChannelName{1, 9}).getCode(), ZTError::eNotFound);
  EXPECT_EQ(peer(networkId).resume(ChannelName{1, 9}).getCode(), ZTError::eNotFound);

  CarryStats stats;
  ASSERT_EQ(peer(networkId).statistics(name, stats).getCode(), ZTError::eNoError);
  EXPECT_EQ(stats.routed, 2u);
  EXPECT_EQ(stats.queued, 2u);
  // A leftover value shows that a failed lookup resets the record instead of leaving the caller's
  // old numbers in it.
  stats.routed = 77;
  EXPECT_EQ(peer(networkId).statistics(ChannelName{1, 9}, stats).getCode(), ZTError::eNotFound);
  EXPECT_EQ(stats.routed, 0u) << "zeroed without a queue";
  EXPECT_EQ(stats.average, 0.0f);
  peer(networkId).net().removeListener(&counter);
}

TEST(RpcPeerChannelAdaptorTest, OneMessageAFrameEachWay) {
  RpcEngine engine;
  EngineFactory factory;
  const ChannelName name{3, 4};
  engine.addPeer(factory.createPeer(1));
  engine.addPeer(factory.createPeer(2));
  engine.addChannel(factory.createChannel(name));
  EnginePeer *user = nullptr, *network = nullptr;
  engine.findPeer(1, user);
  engine.findPeer(2, network);
  std::shared_ptr<CarryState> userCarry, networkCarry;
  user->subscribe(name, userCarry);
  network->subscribe(name, networkCarry);
  // Both queues have to be open: the adaptor pulls from and pushes into the network's, and the
  // session does the same with the user's.
  userCarry->open();
  networkCarry->open();
  auto adaptor = std::make_shared<PeerChannelAdaptor>(networkCarry);

  // Outbound: what the user peer pushes leaves one frame a message.
  UserPeer session(*user);
  session.pushList(name, {std::make_shared<RpcRequestMessage>(5, u"A", u"x", 30),
                          std::make_shared<RpcRequestMessage>(6, u"B", u"y", 30)});
  comm::stack::PacketList frames;
  adaptor->pull(frames);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_GT(adaptor->stats().pulledBytes, 0);

  // Inbound: the frames read back; a broken frame is dropped and the rest still arrive.
  auto broken = std::make_shared<comm::stack::StackPacket>();
  broken->setPayload(std::make_shared<ZTMemBlock>("\x09zz", 3));
  // The broken frame goes between the two good ones, so a reader that gave up at the first failure
  // would lose message 6.
  frames.insert(frames.begin() + 1, broken);
  // The frames that came out of the network queue now go back in through it. A push from the
  // network side is routed to the user, so they arrive as if a remote end had sent them.
  adaptor->push(frames);
  EXPECT_EQ(adaptor->stats().drops, 1);
  MessageList arrived;
  session.pull(name, arrived);
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_EQ(arrived[0]->getId(), 5);
  EXPECT_EQ(arrived[1]->getId(), 6);
}

}  // namespace
