// The five channel kinds over a recording connection manager and routing side, under a real
// agent's guard.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/mcapi/ZTMulticastError.h"
#include "session/mcapi/MChannel.h"
#include "session/mcapi/MChannelTable.h"
#include "session/security/E2ESec.h"
#include "session/security/SecurityAssociation.h"
#include "session/tests/mcapi/FakeRouting.h"
#include "session/tests/mcapi/McapiTestSupport.h"

namespace comm::mcapi {
namespace {

using fakes::FakeRouting;
using fakes::kOwn;
namespace Policy = security::SecurityPolicy;

// Records the calls as "verb author:channel[ extra]"; a verb in `failing` answers 2008.
class FakeConnections : public session::mcast::IConnectionMgr {
 public:
  ZTResult getConnectivity(int32_t, int32_t&) override { return ZTError::eNotImplemented; }
  ZTResult handleConnect(const session::mcast::ConnectProperties&, const session::mcast::ConnectResponse&) override {
    return ZTError::eNotImplemented;
  }
  ZTResult forgetPeer(int32_t) override { return ZTError::eNotImplemented; }
  ZTResult isPeerKnown(int32_t) override { return ZTError::eNotImplemented; }
  // Writes both access lists into the call text, so a test can tell which of the two positions a
  // channel kind uses for its list.
  ZTResult activateChannel(const types::ChannelUUId& id, int32_t mode, bool advertise, const IdSet* list1,
                           const IdSet* list2) override {
    return record("root", id,
                  " m" + std::to_string(mode) + (advertise ? " adv" : "") + " l1=" + listText(list1) +
                      " l2=" + listText(list2));
  }
  ZTResult subscribeChannel(const types::ChannelUUId& id, int32_t mode) override {
    return record("leaf", id, " m" + std::to_string(mode));
  }
  ZTResult setupChannel(const types::ChannelUUId&, int32_t, const IdSet*, const IdSet*) override {
    return ZTError::eNotImplemented;
  }
  ZTResult blockChannel(const types::ChannelUUId& id) override { return record("block", id, ""); }
  ZTResult unblockChannel(const types::ChannelUUId& id) override { return record("unblock", id, ""); }
  ZTResult duplicateNeighborCarryState(int32_t, int32_t) override { return ZTError::eNotImplemented; }
  ZTResult blockAllExceptInfraChans(int32_t) override { return ZTError::eNotImplemented; }
  ZTResult blockAllExceptSensingChans(int32_t) override { return ZTError::eNotImplemented; }
  ZTResult isPeerActive(int32_t) override { return ZTError::eNotImplemented; }
  ZTResult drainPending(std::deque<std::shared_ptr<const session::mcast::Event>>&) override {
    return ZTError::eNotImplemented;
  }

  std::vector<std::string> calls;
  std::string failing;

 private:
  // A null list prints as "-" and an empty one as "{}", which keeps "no list given" apart from "a
  // list with nobody in it". Ids follow the set's order, so IdSet{30, 10} prints as {10,30}.
  static std::string listText(const IdSet* list) {
    if (!list) return "-";
    std::string text;
    for (int32_t id : *list) text += (text.empty() ? "" : ",") + std::to_string(id);
    return "{" + text + "}";
  }
  // A failing verb returns before it is noted, so calls holds only what succeeded.
  ZTResult record(const std::string& verb, const types::ChannelUUId& id, const std::string& extra) {
    if (verb == failing) return ZTError::eNotFound;
    calls.push_back(verb + " " + std::to_string(id.author) + ":" + std::to_string(id.channel) + extra);
    return ZTError::eNoError;
  }
};

// Gives a channel everything it asks of its session. The state flags and the fakes are public, so
// a test can change the session's state between two calls on the same channel.
class FakeHost : public IChannelHost {
 public:
  explicit FakeHost(SessionGate& gate) : gate_(gate) {}
  SessionGate& gate() override { return gate_; }
  bool isJoined() const override { return joined; }
  bool isLeaving() const override { return leaving; }
  int32_t verbosity() const override { return 3; }
  adapt::IChannelRouting& routing() override { return routingSide; }
  adapt::SecurityAdaptor& security() override { return securityAdaptor; }
  PacketStore& store() override { return packets; }
  // Passed on to the fake routing side, whose forgotten list then shows which channels were let
  // go.
  void forgetReceived(const types::ChannelUUId& id) override { routingSide.forgetHanded(id); }
  session::mcast::IConnectionMgr* connections() override { return &connectionMgr; }
  void enterActivatedRoot(const types::ChannelUUId& id, MChannel&) override { activatedRoots.push_back(id); }

  bool joined = true;
  bool leaving = false;
  FakeRouting routingSide;
  adapt::SecurityAdaptor securityAdaptor{1, nullptr};
  PacketStore packets;
  FakeConnections connectionMgr;
  std::vector<types::ChannelUUId> activatedRoots;

 private:
  // Only a reference: the gate has to outlive the host.
  SessionGate& gate_;
};

ZTMemBlockPtr bytes(std::vector<uint8_t> b) {
  return std::make_shared<ZTMemBlock>(b.data(), static_cast<uint32_t>(b.size()));
}

class MChannelTest : public ::testing::Test {
 protected:
  // Builds a host whose security adaptor can protect epochs, since the protected sends in these
  // tests need a default security association.
  void SetUp() override {
    ASSERT_TRUE(agent_.ok());
    host_ = std::make_unique<FakeHost>(agent_.gate());
    std::shared_ptr<security::E2ESec> e2e;
    ASSERT_FALSE(security::E2ESec::create(e2e).isError());
    const uint8_t keyBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const ZTMemBlock key(keyBytes, sizeof(keyBytes));
    // Integrity only, with no encryption. That is enough for a protected epoch to carry a tag
    // other than 0, which is how the tests tell send from sendInsec.
    ASSERT_FALSE(e2e->createSA(1, Policy::eEncryptionNone, ZTMemBlock(), Policy::eIntegrityHmacSha1, key).isError());
    // The association must exist first; number 1 then serves as the default in both roles.
    ASSERT_FALSE(e2e->setDefaultSAs(1, 1).isError());
    host_->securityAdaptor.setE2ESec(e2e);
  }
  // Puts a new packet into the host's store and returns its id, as a root's send takes the ids of
  // stored packets and not their bytes.
  int32_t ownPacket() { return host_->packets.createOwn(kOwn, bytes({1, 2}))->id(); }
  const std::vector<std::string>& calls() const { return host_->connectionMgr.calls; }

  ::mcapitest::AgentGate agent_{4803};
  // Declared after agent_ and so destroyed before it, because the host refers to the agent's gate.
  std::unique_ptr<FakeHost> host_;
};

TEST_F(MChannelTest, ABadGuardRefusesEveryGuardedOperationAndReadsStayEmpty) {
  // A gate built on null, so that no guard taken from it can succeed.
  SessionGate closed(nullptr);
  FakeHost host(closed);
  MCastChannelLeaf leaf({7, 3}, 1, host);
  // Filled with 4, and the epoch below with 9, so the checks show that a refused read clears its
  // output and does not just leave it alone.
  IdSet set{4};
  int32_t epoch = 9;
  EXPECT_EQ(leaf.getActiveSet(set).getCode(), ZTError::eBadStatus);
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(leaf.getEpoch(epoch).getCode(), ZTError::eBadStatus);
  EXPECT_EQ(epoch, 0);
  EXPECT_EQ(leaf.subscribe().getCode(), ZTError::eBadStatus);
  // The refusal comes before the connection manager is reached.
  EXPECT_TRUE(host.connectionMgr.calls.empty());
  MCastChannelRoot root({kOwn, 1}, 1, 5, false, IdSet{}, host);
  EXPECT_EQ(root.setWeight(8).getCode(), ZTError::eNoError) << "the weight needs no guard";
  int32_t weight = 0;
  EXPECT_FALSE(root.getWeight(weight).isError());
  EXPECT_EQ(weight, 8);
}

// The two states differ on purpose: before the join a call is an error, while during leaving it
// reports success and changes nothing, so the activated flag stays clear and no call is recorded.
TEST_F(MChannelTest, NotJoinedIsRefusedAndLeavingSucceedsDoingNothing) {
  MCastChannelRoot root({kOwn, 1}, 1, 0, false, IdSet{}, *host_);
  host_->joined = false;
  EXPECT_EQ(root.activate().getCode(), ZTError::ePreconditionFailed);
  host_->joined = true;
  host_->leaving = true;
  EXPECT_EQ(root.activate().getCode(), ZTError::eNoError);
  EXPECT_EQ(root.isActivated().getCode(), ZTStatus::eNo);
  EXPECT_TRUE(calls().empty());
}

// Follows one root through activation and three sends. Activation announces the channel, the first
// send unblocks it, and every send makes the next epoch number.
TEST_F(MChannelTest, ARootJoinsWithItsFirstSendAndNumbersItsEpochs) {
  // The access list is given out of order and is expected sorted, in the first list position; a
  // multicast root leaves the second one null.
  MCastChannelRoot root({kOwn, 1}, 2, 0, false, IdSet{30, 10}, *host_);
  int32_t epoch = 0;
  // The two-set form is refused as well, even with both sets empty.
  EXPECT_EQ(root.send(IdSet{}, IdSet{}, epoch).getCode(), ZTError::ePreconditionFailed) << "not activated";
  ASSERT_FALSE(root.activate().isError());
  EXPECT_EQ(root.activate().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(root.isActivated().getCode(), ZTStatus::eYes);
  EXPECT_EQ(calls(), (std::vector<std::string>{"root 1001:1 m2 adv l1={10,30} l2=-"})) << "no join before a send";
  EXPECT_EQ(host_->activatedRoots.size(), 1u);
  ASSERT_FALSE(root.getEpoch(epoch).isError());
  EXPECT_EQ(epoch, 0);

  const int32_t a = ownPacket();
  const int32_t b = ownPacket();
  ASSERT_FALSE(root.send(IdSet{a, b}, epoch).isError());
  EXPECT_EQ(epoch, 1);
  ASSERT_FALSE(root.sendInsec(IdSet{a, b}, epoch).isError()) << "the same set still makes an epoch";
  EXPECT_EQ(epoch, 2);
  // The first set names what leaves the active set. From {a, b}, taking out a leaves {b}, in epoch
  // 3.
  ASSERT_FALSE(root.send(IdSet{a}, IdSet{}, epoch).isError());
  EXPECT_EQ(epoch, 3);
  IdSet active;
  ASSERT_FALSE(root.getActiveSet(active).isError());
  EXPECT_EQ(active, IdSet{b});
  // One call from activate and one unblock from the first send; the two later sends add none.
  EXPECT_EQ(calls().size(), 2u);
  EXPECT_EQ(calls().back(), "unblock 1001:1") << "joined once";
  ASSERT_EQ(host_->routingSide.sent.size(), 3u);
  EXPECT_EQ(host_->routingSide.sent[1].epoch()->active(), (IdSet{a, b}));
  EXPECT_NE(host_->routingSide.sent[0].epoch()->tag(), 0u) << "send protects";
  EXPECT_EQ(host_->routingSide.sent[1].epoch()->tag(), 0u) << "sendInsec does not";

  // A failure of the routing side is not passed through: its eNotFound comes back from the root as
  // eUnexpected.
  host_->routingSide.pushResult = ZTError::eNotFound;
  EXPECT_EQ(root.send(IdSet{}, epoch).getCode(), ZTError::eUnexpected);
}

TEST_F(MChannelTest, DeactivatingPublishesAnEmptyEpochOnlyAfterASendAndWithoutPreserve) {
  struct Case {
    bool sendFirst;
    bool preserve;
    size_t published;
  };
  // Never sent: nothing is published. Sent with preserve: only the send, so 1. Sent without
  // preserve: the send and then the empty epoch, so 2.
  for (const Case& c : {Case{false, false, 0}, Case{true, true, 1}, Case{true, false, 2}}) {
    // A new host for each case keeps the count of published epochs starting at zero. It has no
    // security of its own, so it borrows the one set up by the fixture.
    FakeHost host(agent_.gate());
    host.securityAdaptor.setE2ESec(host_->securityAdaptor.e2eSec());
    MCastChannelRoot root({kOwn, 2}, 1, 0, c.preserve, IdSet{}, host);
    ASSERT_FALSE(root.activate().isError());
    int32_t epoch = 0;
    if (c.sendFirst) {
      ASSERT_FALSE(root.send(IdSet{host.packets.createOwn(kOwn, bytes({3}))->id()}, epoch).isError());
    }
    ASSERT_FALSE(root.deactivate().isError());
    EXPECT_EQ(root.isActivated().getCode(), ZTStatus::eNo);
    ASSERT_EQ(host.routingSide.sent.size(), c.published) << c.sendFirst << c.preserve;
    if (c.published == 2) {
      EXPECT_TRUE(host.routingSide.sent[1].epoch()->active().empty());
    }
    EXPECT_EQ(root.deactivate().getCode(), ZTError::eNoError) << "deactivating again does nothing";
  }
}

TEST_F(MChannelTest, ALeafReportsItsLatestHeldEpochAndUnsubscribingLetsAllGo) {
  MCastChannelLeaf leaf({7, 3}, 1, *host_);
  ASSERT_FALSE(leaf.subscribe().isError());
  EXPECT_EQ(leaf.subscribe().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(calls(), (std::vector<std::string>{"leaf 7:3 m1", "unblock 7:3"}));
  auto packet = std::make_shared<Packet>(4, 7, bytes({9}), 0);
  // Epoch 2 brings packet 4 with it. Epoch 5 lists the same packet but comes with none, as the
  // store already holds it.
  host_->packets.hold({7, 3}, std::make_shared<Epoch>(2, 7, 0, 0, IdSet{4}, IdSet{}), {packet});
  host_->packets.hold({7, 3}, std::make_shared<Epoch>(5, 7, 0, 0, IdSet{4}, IdSet{}), {});
  int32_t epoch = 0;
  IdSet active;
  ASSERT_FALSE(leaf.getEpoch(epoch).isError());
  ASSERT_FALSE(leaf.getActiveSet(active).isError());
  // The highest held epoch is the one reported, here 5 of 2 and 5.
  EXPECT_EQ(epoch, 5);
  EXPECT_EQ(active, IdSet{4});
  EXPECT_FALSE(leaf.pull(epoch).isError());
  // Letting go of one epoch must not drop a packet that another still lists, nor tell the routing
  // side to forget the channel.
  ASSERT_FALSE(leaf.releaseEpoch(5).isError());
  EXPECT_NE(host_->packets.find(7, 4), nullptr) << "epoch 2 still lists the packet";
  EXPECT_TRUE(host_->routingSide.forgotten.empty());
  // Unsubscribing releases epoch 2 too. No held epoch lists packet 4 any more, so it leaves the
  // store.
  ASSERT_FALSE(leaf.unsubscribe().isError());
  EXPECT_EQ(host_->packets.find(7, 4), nullptr);
  EXPECT_EQ(host_->routingSide.forgotten, (std::vector<types::ChannelUUId>{{7, 3}}))
      << "what the engine handed is gone with the packets, so a new subscription gets the epoch whole";
  EXPECT_EQ(leaf.isSubscribed().getCode(), ZTStatus::eNo);
  EXPECT_EQ(calls().back(), "block 7:3");
  ASSERT_FALSE(leaf.subscribe().isError());
  EXPECT_EQ(calls().back(), "unblock 7:3") << "created once, joined again";
  // The four are leaf, unblock, block, unblock. The second subscription skips the leaf call
  // because the channel state was already created.
  EXPECT_EQ(calls().size(), 4u);
}

// A subscription that fails halfway must leave neither flag set, or the next attempt would be
// refused or would skip creating the channel state.
TEST_F(MChannelTest, AFailedChannelStateCallKeepsTheFlagsClear) {
  host_->connectionMgr.failing = "leaf";
  MSharedChannelLeaf shared(12, *host_);
  EXPECT_EQ(shared.subscribe().getCode(), ZTError::eNotFound);
  EXPECT_EQ(shared.isSubscribed().getCode(), ZTStatus::eNo);
  EXPECT_FALSE(shared.createdInState());
  host_->connectionMgr.failing.clear();
  ASSERT_FALSE(shared.subscribe().isError());
  EXPECT_TRUE(shared.createdInState());
  // The failed attempt was not recorded, so this first entry comes from the second one and shows
  // that the creation was asked for again.
  EXPECT_EQ(calls().front(), "leaf 2000000000:12 m6");
}

TEST_F(MChannelTest, FanInRootsJoinAtOnceAndLeavesAtTheirFirstSend) {
  MFanInChannelRoot root({kOwn, 4}, 3, IdSet{6}, *host_);
  ASSERT_FALSE(root.activate().isError());
  ASSERT_FALSE(root.deactivate().isError());
  // The unblock comes from activate itself, with no send before it. The access list takes the
  // second position here, the opposite of a multicast root.
  EXPECT_EQ(calls(), (std::vector<std::string>{"root 1001:4 m5 adv l1=- l2={6}", "unblock 1001:4", "block 1001:4"}));
  host_->connectionMgr.calls.clear();

  MFanInChannelLeaf leaf({8, 4}, *host_);
  int32_t epoch = 0;
  EXPECT_EQ(leaf.send(bytes({1}), epoch).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(leaf.subscribe().isError());
  // Subscribing only creates the channel state; the unblock waits for the first send.
  EXPECT_EQ(calls(), (std::vector<std::string>{"leaf 8:4 m5"}));
  ASSERT_FALSE(leaf.sendInsec(bytes({1}), epoch).isError());
  ASSERT_FALSE(leaf.sendInsec(bytes({2}), epoch).isError());
  // Each send is an epoch of its own, so two sends end at 2.
  EXPECT_EQ(epoch, 2);
  EXPECT_EQ(calls().size(), 2u) << "joined once";
  // The same routing failure that a multicast root reports as eUnexpected is eInternalError from a
  // fan-in leaf.
  host_->routingSide.pushResult = ZTError::eNotFound;
  EXPECT_EQ(leaf.sendInsec(bytes({3}), epoch).getCode(), ZTMulticastError::eInternalError);
}

// Slots start at 1. Zero and negative slots are refused without using up an epoch number, so the
// two accepted sends end at epoch 2.
TEST_F(MChannelTest, SharedSendsNeedASlotAboveZero) {
  MSharedChannelLeaf shared(12, *host_);
  int32_t number = 0;
  ASSERT_FALSE(shared.getChNum(number).isError());
  EXPECT_EQ(number, 12);
  ASSERT_FALSE(shared.subscribe().isError());
  int32_t epoch = 0;
  EXPECT_EQ(shared.sendInsec(bytes({1}), 0, epoch).getCode(), ZTError::eSomeError);
  EXPECT_EQ(shared.sendInsec(bytes({1}), -2, epoch).getCode(), ZTError::eSomeError);
  ASSERT_FALSE(shared.sendInsec(bytes({1}), 1, epoch).isError());
  ASSERT_FALSE(shared.sendInsec(bytes({2}), 2, epoch).isError());
  EXPECT_EQ(epoch, 2);
  IdSet active;
  ASSERT_FALSE(shared.getActiveSet(active).isError());
  EXPECT_EQ(active.size(), 2u) << "the latest packet of each slot";
}

// A closed channel stays in the table and is handed out again, provided it is of the same kind
// with the same mode and access list. Weight and preserve are not part of that match and take the
// new values.
TEST_F(MChannelTest, TheTableReopensAClosedChannelOnlyWhenItsSetupMatches) {
  MChannelTable table(*host_);
  std::shared_ptr<MCastChannelRoot> root, again;
  ASSERT_FALSE(table.createMCastRoot(kOwn, 1, 2, 5, false, IdSet{3}, root).isError());
  EXPECT_EQ(table.createMCastRoot(kOwn, 1, 2, 5, false, IdSet{3}, again).getCode(), ZTError::eBadParameter)
      << "open already";
  EXPECT_EQ(table.close(nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(table.close(root.get()).isError());
  EXPECT_EQ(table.close(root.get()).getCode(), ZTError::ePreconditionFailed) << "closed already";
  EXPECT_FALSE(table.isOpen({kOwn, 1}));
  EXPECT_EQ(table.get<MCastChannelRoot>({kOwn, 1}, again).getCode(), ZTError::eBadParameter) << "closed";
  // Differs from the first setup in the access list only; the next attempt differs in the mode
  // only.
  EXPECT_EQ(table.createMCastRoot(kOwn, 1, 2, 5, false, IdSet{4}, again).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(table.createMCastRoot(kOwn, 1, 3, 5, false, IdSet{3}, again).getCode(), ZTError::eBadParameter);
  // Ids are shared between the kinds, so a leaf cannot take over the id of a closed root.
  std::shared_ptr<MCastChannelLeaf> wrongKind;
  EXPECT_EQ(table.createMCastLeaf({kOwn, 1}, 2, wrongKind).getCode(), ZTError::eBadParameter);
  // Weight goes from 5 to 9 and preserve from false to true. The reopened root must carry both,
  // though it is the same object as before.
  ASSERT_FALSE(table.createMCastRoot(kOwn, 1, 2, 9, true, IdSet{3}, again).isError());
  EXPECT_EQ(again, root) << "the same object";
  int32_t weight = 0;
  bool preserve = false;
  root->getWeight(weight);
  root->getPreserve(preserve);
  EXPECT_EQ(weight, 9);
  EXPECT_TRUE(preserve);
  ASSERT_FALSE(table.get<MCastChannelRoot>({kOwn, 1}, again).isError());
  // The id is open, but as a root; asking for it as another kind fails just like an unknown id.
  EXPECT_EQ(table.get<MCastChannelLeaf>({kOwn, 1}, wrongKind).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(table.get<MCastChannelRoot>({kOwn, 2}, again).getCode(), ZTError::eBadParameter) << "unknown";

  std::shared_ptr<MCastChannelLeaf> leaf, leafAgain;
  ASSERT_FALSE(table.createMCastLeaf({7, 1}, 1, leaf).isError());
  ASSERT_FALSE(table.close(leaf.get()).isError());
  // For a leaf the mode has to match: closed with 1, it cannot be reopened with 2.
  EXPECT_EQ(table.createMCastLeaf({7, 1}, 2, leafAgain).getCode(), ZTError::eBadParameter);
  ASSERT_FALSE(table.createMCastLeaf({7, 1}, 1, leafAgain).isError());
  EXPECT_EQ(leafAgain, leaf);
  std::shared_ptr<MSharedChannelLeaf> shared;
  ASSERT_FALSE(table.createSharedLeaf(5, shared).isError());
  // A shared leaf is created by number alone and is filed under the fixed shared author.
  EXPECT_TRUE(table.isOpen({MSharedChannelLeaf::kAuthor, 5}));
}

// Separates what is skipped from what is an error: a leaf that is not subscribed is left out
// quietly, while a channel that cannot receive, or an unknown one, fails the whole request.
TEST_F(MChannelTest, ReceiveCandidatesAreSubscribedLeavesAndActivatedFanInRoots) {
  MChannelTable table(*host_);
  std::shared_ptr<MCastChannelLeaf> leaf, idle;
  std::shared_ptr<MFanInChannelRoot> fanIn;
  std::shared_ptr<MCastChannelRoot> root;
  ASSERT_FALSE(table.createMCastLeaf({7, 1}, 1, leaf).isError());
  ASSERT_FALSE(table.createMCastLeaf({7, 2}, 1, idle).isError());
  ASSERT_FALSE(table.createFanInRoot(kOwn, 3, 0, IdSet{}, fanIn).isError());
  ASSERT_FALSE(table.createMCastRoot(kOwn, 4, 1, 0, false, IdSet{}, root).isError());
  ASSERT_FALSE(leaf->subscribe().isError());
  ASSERT_FALSE(fanIn->activate().isError());
  std::vector<types::ChannelUUId> out;
  // Of the three asked for, {7, 2} was never subscribed, so two remain, in the order asked.
  ASSERT_FALSE(table.candidates({{7, 1}, {7, 2}, {kOwn, 3}}, out).isError());
  EXPECT_EQ(out, (std::vector<types::ChannelUUId>{{7, 1}, {kOwn, 3}}));
  EXPECT_EQ(table.candidates({{7, 1}, {kOwn, 4}}, out).getCode(), ZTError::eBadParameter) << "a root sends only";
  EXPECT_EQ(table.candidates({{9, 9}}, out).getCode(), ZTError::eBadParameter);
}

TEST_F(MChannelTest, AChannelHeldPastItsTableAnswersBadStatus) {
  std::shared_ptr<MCastChannelLeaf> leaf;
  {
    // The table dies at the end of this block while the test still holds the leaf. The host lives
    // on, so the refusals below come from the table's end and not from a missing session.
    MChannelTable table(*host_);
    ASSERT_FALSE(table.createMCastLeaf({7, 1}, 1, leaf).isError());
  }
  EXPECT_EQ(leaf->subscribe().getCode(), ZTError::eBadStatus);
  // Starts at 3 so that the check sees the refused read reset it to 0.
  int32_t epoch = 3;
  EXPECT_EQ(leaf->getEpoch(epoch).getCode(), ZTError::eBadStatus);
  EXPECT_EQ(epoch, 0);
}

}  // namespace
}  // namespace comm::mcapi
