// The transport stacks and their blocks over an io stack without a socket: what the peer block
// sends down is pulled through the io stack's upper link, what the peer sent is pushed up it.
#include <gtest/gtest.h>

#include "comm/config/TreeBuilder.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/tests/transport/TransportLoop.h"
#include "comm/transport/mcast/TransportStack.h"
#include "comm/transport/rpc/TransportStack.h"

namespace {

using namespace comm::stack;
using comm::io::stack::DeviceStack;
using comm::io::stack::IoStack;
using commtest::Bytes;
using commtest::EndpointStack;
namespace transport = comm::transport;

std::shared_ptr<IoStack> idleIoStack() {
  return std::make_shared<IoStack>(std::make_shared<DeviceStack>(nullptr, nullptr),
                                   comm::io::stack::IoStackServices{});
}

// The payload sizes of the frames in what the peer block hands down.
std::vector<size_t> framePayloads(const PacketList& pulled, bool longFrames) {
  Bytes all;
  for (const auto& p : pulled) {
    Bytes b = commtest::payloadOf(*p);
    all.insert(all.end(), b.begin(), b.end());
  }
  std::vector<size_t> sizes;
  const size_t prelude = longFrames ? 5 : 3;
  for (size_t at = 0; at + prelude <= all.size();) {
    size_t length = 0;
    for (size_t i = 0; i < prelude - 1; ++i) length = (length << 8) | all[at + i];
    const size_t header = all[at + prelude - 1];
    if (length < prelude + header || at + length > all.size()) return {};
    sizes.push_back(length - prelude - header);
    at += length;
  }
  return sizes;
}

PacketList pullFrom(IoStack& io) {
  PacketList out;
  io.getUpperLink()->pull(out);
  return out;
}

class TransportStackTest : public commtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    ASSERT_TRUE(agent.ready);
  }
  std::unique_ptr<transport::mcast::TransportStack> mcast(std::shared_ptr<IoStack> io = idleIoStack()) {
    auto root = comm::config::createConfigRoot(u"mcapi");
    auto statsRoot = comm::config::createStatsRoot(u"mcapi");
    EXPECT_FALSE(transport::attachTransportConfig(*root, config).isError());
    EXPECT_FALSE(transport::attachTransportStats(*statsRoot, stats).isError());
    return std::make_unique<transport::mcast::TransportStack>(42, 1, config, stats, errors, std::move(io));
  }
  std::unique_ptr<transport::rpc::TransportStack> rpc(std::shared_ptr<IoStack> io = idleIoStack()) {
    auto root = comm::config::createConfigRoot(u"rpcapi");
    auto statsRoot = comm::config::createStatsRoot(u"rpcapi");
    EXPECT_FALSE(transport::rpc::attachRpcTransportConfig(*root, rpcConfig).isError());
    EXPECT_FALSE(transport::rpc::attachRpcTransportStats(*statsRoot, rpcStats).isError());
    return std::make_unique<transport::rpc::TransportStack>(0, 0, rpcConfig, rpcStats, errors, std::move(io));
  }
  void send(EndpointStack& user, size_t size) {
    user.send(commtest::pattern(size));
    notifyOwner(*user.context());
  }

  transporttest::TestAgent agent;
  std::shared_ptr<transporttest::CountingAction> errors = std::make_shared<transporttest::CountingAction>();
  transport::TransportConfigSet config;
  transport::TransportStatsSet stats;
  transport::rpc::RpcTransportConfigSet rpcConfig;
  transport::rpc::RpcTransportStatsSet rpcStats;
  std::shared_ptr<EndpointStack> user = std::make_shared<EndpointStack>();
};

TEST_F(TransportStackTest, MulticastDefaultsAreThreeLayersShortFramesAnd2048ByteFragments) {
  config.framing = std::make_shared<transport::FramingConfig>();
  config.framing->frameType = 1;
  config.fragmentation = std::make_shared<transport::FragmentationConfig>();
  config.fragmentation->maxFragSize = 4096;
  auto io = idleIoStack();
  auto stack = mcast(io);
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  const auto& peer = stack->peerBlock();
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->layerCount(), 3u);
  EXPECT_FALSE(peer->shaping());
  EXPECT_EQ(io->getUpperLink()->getTarget(), peer->framing()) << "the io stack's packets enter at framing";
  ASSERT_EQ(stack->addChannel(7, 3, user).getCode(), ZTError::eNoError);
  pullFrom(*io);  // the retransmission layer's start
  send(*user, 5000);
  EXPECT_EQ(framePayloads(pullFrom(*io), false), (std::vector<size_t>{2048, 2048, 904}));
}

TEST_F(TransportStackTest, RpcForcesLongFramesAndItsFragmentAndPacketSizes) {
  rpcConfig.framing = std::make_shared<transport::FramingConfig>();
  rpcConfig.fragmentation = std::make_shared<transport::FragmentationConfig>();
  rpcConfig.fragmentation->maxPktSize = 1000;
  rpcConfig.flowControl = std::make_shared<transport::FlowControlConfig>();
  auto io = idleIoStack();
  auto stack = rpc(io);
  EXPECT_EQ(rpcConfig.framing->frameType, 1u);
  EXPECT_EQ(rpcConfig.fragmentation->maxFragSize, 4096u);
  EXPECT_EQ(rpcConfig.fragmentation->maxPktSize, 266240u);
  EXPECT_TRUE(rpcConfig.flowControl->deprecated);
  EXPECT_EQ(rpcConfig.adaptor->protoVersion, 14);
  EXPECT_EQ(rpcConfig.shaping->role, comm::io::bandwidth::ShapingRole::eEP);
  const auto& up = rpcConfig.shaping->records[comm::io::bandwidth::Direction::eUpstream];
  EXPECT_EQ((std::vector<int32_t>{up.priority, up.minBandwidth, up.demand, up.isBursty}),
            (std::vector<int32_t>{3, 50, 50, 1}));
  EXPECT_TRUE(rpcConfig.shaping->factory);
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  ASSERT_EQ(stack->addChannel(1, 2, user).getCode(), ZTError::eNoError);
  send(*user, 10000);
  EXPECT_EQ(framePayloads(pullFrom(*io), true), (std::vector<size_t>{4096, 4096, 1808}));
}

TEST_F(TransportStackTest, ShapingConfiguredMakesItTheBottomLayer) {
  config.shaping = std::make_shared<comm::io::bandwidth::ShapingConfig>();
  config.shaping->mode = comm::io::bandwidth::ShapingMode::ePassive;
  auto io = idleIoStack();
  auto stack = mcast(io);
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  EXPECT_EQ(stack->peerBlock()->layerCount(), 4u);
  EXPECT_EQ(io->getUpperLink()->getTarget(), stack->peerBlock()->shaping());
}

TEST_F(TransportStackTest, DuplicateChannelOrWireupGives2009AndKeepsTheFirst) {
  auto stack = mcast();
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  ASSERT_EQ(stack->addChannel(7, 3, user).getCode(), ZTError::eNoError);
  auto first = stack->protocolBlock()->channels().find(7, 3);
  EXPECT_EQ(stack->addChannel(7, 3, std::make_shared<EndpointStack>()).getCode(), ZTError::eExists);
  EXPECT_EQ(stack->protocolBlock()->channels().find(7, 3), first);
  EXPECT_TRUE(log->contains(u"Session 42 mcast::TransportStack[1]:: addChannel: failed to add channel 7:3"));
  auto peer = stack->peerBlock();
  EXPECT_EQ(stack->wireup().getCode(), ZTError::eExists);
  EXPECT_EQ(stack->peerBlock(), peer);

  auto other = rpc();
  ASSERT_EQ(other->init().getCode(), ZTError::eNoError);
  ASSERT_EQ(other->addChannel(5, 6, user).getCode(), ZTError::eNoError);
  EXPECT_EQ(other->addChannel(5, 6, user).getCode(), ZTError::eExists);
  EXPECT_TRUE(log->contains(u"rpc::TransportStack:: addChannel: failed to add channel 5:6"));
  peer = other->peerBlock();
  EXPECT_EQ(other->wireup().getCode(), ZTError::eExists);
  EXPECT_EQ(other->peerBlock(), peer);
}

TEST_F(TransportStackTest, FailureCodes) {
  auto stack = mcast(nullptr);
  EXPECT_EQ(stack->addChannel(1, 1, user).getCode(), ZTError::eNotFound) << "before init";
  EXPECT_EQ(stack->wireup().getCode(), ZTError::eNotFound) << "no io stack";
  EXPECT_EQ(stack->attachIoStack(nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(stack->addProtocol(3, nullptr).getCode(), ZTError::eNullPointer);
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  EXPECT_EQ(stack->addProtocol(0, std::make_shared<EndpointStack>()).getCode(), ZTError::eExists);

  transport::TransportConfigSet incomplete = config;
  incomplete.retransmit.reset();
  transport::mcast::TransportStack partial(0, 0, incomplete, stats, errors, idleIoStack());
  EXPECT_EQ(partial.init().getCode(), ZTError::eVerifyFailed);
  transport::mcast::TransportStack noTarget(0, 0, config, stats, nullptr, idleIoStack());
  EXPECT_EQ(noTarget.init().getCode(), ZTError::eNullPointer);
  config.retransmit->sendWindow = 0;
  transport::mcast::TransportStack badWindow(0, 0, config, stats, errors, nullptr);
  EXPECT_EQ(badWindow.init().getCode(), ZTError::eVerifyFailed);
  EXPECT_TRUE(log->contains(u"init: failed to initialize the protocol-block"));
  rpcStats.flowControl.reset();
  transport::rpc::TransportStack rpcPartial(0, 0, rpcConfig, rpcStats, errors, idleIoStack());
  EXPECT_EQ(rpcPartial.init().getCode(), ZTError::eVerifyFailed);
}

TEST_F(TransportStackTest, AfterInitWithoutIoStackAWireupLinksProtocolZeroAndStartsIt) {
  auto stack = mcast(nullptr);
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  ASSERT_TRUE(stack->protocolBlock());
  EXPECT_FALSE(stack->hasPeerBlock());
  EXPECT_FALSE(stack->protocolBlock()->retransmit()->retransmitMode());
  ASSERT_EQ(stack->attachAndWireup(idleIoStack()).getCode(), ZTError::eNoError);
  ASSERT_TRUE(stack->hasPeerBlock());
  EXPECT_EQ(stack->peerBlock()->getUpperLink(0)->getTarget(), stack->protocolBlock()->retransmit());
  EXPECT_TRUE(stack->protocolBlock()->retransmit()->retransmitMode()) << "protocol 0 got the StartEvent";
  EXPECT_NE(stack->peerBlock()->keepAlive()->lastSend(), 0u) << "the peer block got the StartEvent";
}

TEST_F(TransportStackTest, PriorityIsClampedAndFollowsTheIoStack) {
  auto stack = mcast(nullptr);
  EXPECT_EQ(stack->priority(), 5);
  stack->setPriority(0);
  EXPECT_EQ(stack->priority(), 1);
  stack->setPriority(11);
  EXPECT_EQ(stack->priority(), 10);
  auto io = idleIoStack();
  ASSERT_EQ(stack->attachIoStack(io).getCode(), ZTError::eNoError);
  EXPECT_EQ(io->priority(), 10) << "the stored priority is passed on";
  io->setPriority(3);
  EXPECT_EQ(stack->priority(), 3);
}

TEST_F(TransportStackTest, AUserNotificationMarksTheChannelAndProtocolZeroReady) {
  auto stack = mcast();
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  ASSERT_EQ(stack->addChannel(7, 3, user).getCode(), ZTError::eNoError);
  EXPECT_EQ(user->context()->path, (std::vector<int64_t>{0, transport::channelLinkId(7, 3)}));
  notifyOwner(*user->context());
  EXPECT_EQ(stack->protocolBlock()->channelMux()->scheduler().pending(),
            std::vector<int64_t>{transport::channelLinkId(7, 3)});
  EXPECT_EQ(stack->peerBlock()->protoMux()->scheduler().pending(), std::vector<int64_t>{0});
}

TEST_F(TransportStackTest, AKeepAliveErrorGivesOneErrorTaskAndKeepsTheChannels) {
  auto io = idleIoStack();
  auto stack = mcast(io);
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  ASSERT_EQ(stack->addChannel(7, 3, user).getCode(), ZTError::eNoError);
  auto keepAlive = stack->peerBlock()->keepAlive();
  raiseError(*keepAlive->context());
  raiseError(*keepAlive->context());
  agent.service->run();
  EXPECT_EQ(errors->runs, 1);
  EXPECT_FALSE(stack->hasPeerBlock());
  EXPECT_FALSE(stack->ioStack());
  EXPECT_FALSE(io->getUpperLink()) << "the peer block is unlinked from the io stack";
  EXPECT_TRUE(stack->hasChannel(7, 3));
  ASSERT_EQ(stack->attachAndWireup(idleIoStack()).getCode(), ZTError::eNoError);
  EXPECT_TRUE(stack->hasChannel(7, 3));
}

TEST_F(TransportStackTest, AnUnframingErrorInTheRpcStackEndsInOneErrorTaskAndAClosedStack) {
  auto io = idleIoStack();
  auto stack = rpc(io);
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  auto link = io->getUpperLink();
  PacketList junk{commtest::packet({0, 0, 0, 1, 0, 0, 0})};
  link->push(junk);
  agent.service->run();
  EXPECT_EQ(errors->runs, 1);
  EXPECT_FALSE(stack->hasPeerBlock());
  EXPECT_FALSE(stack->isOpen());
}

TEST_F(TransportStackTest, BlocksRouteTheStartEventToOneLayerAndLogWhatTheyDoNotRoute) {
  auto stack = mcast(nullptr);
  ASSERT_EQ(stack->init().getCode(), ZTError::eNoError);
  const auto& protocol = stack->protocolBlock();
  protocol->handleInbound(StartEvent());
  EXPECT_TRUE(protocol->retransmit()->retransmitMode());
  protocol->handleInbound(DetachEvent());
  EXPECT_TRUE(log->contains(u"Session 42 ProtocolBlock[1]:: handleInbound: spurious event: 5"));
  transport::PeerBlock peer({config.shaping, config.framing, config.keepAlive, config.protoMux, stats.shaping,
                             stats.framing, stats.keepAlive, stats.protoMux});
  ASSERT_EQ(peer.init().getCode(), ZTError::eNoError);
  peer.handleInbound(StartEvent());
  EXPECT_NE(peer.keepAlive()->lastSend(), 0u);
  peer.handleInbound(AttachEvent());
  EXPECT_TRUE(log->contains(u"PeerBlock:: handleInbound: spurious event: 4"));
  stack->handleInbound(StartEvent());
  EXPECT_TRUE(log->contains(u"mcast::TransportStack[1]:: handleInbound: spurious event: 0"));
}

TEST(AdaptorStatsTest, DescribesTimesInMillisecondsAndResetKeepsBytesAndTimes) {
  transport::AdaptorStats record;
  record.pushes.add(2);
  record.pushedBytes = 7;
  record.pushTime.add(3000);
  record.reset();
  comm::stats::DescribePairs pairs;
  record.describe(pairs, {});
  auto value = [&](const char16_t* key) {
    for (const auto& [k, v] : pairs)
      if (k == ZTString(key)) return commtest::narrow(v.c_str());
    return std::string("missing");
  };
  EXPECT_EQ(value(u"pushes::count"), "0");
  EXPECT_EQ(value(u"pushedBytes"), "7");
  EXPECT_EQ(value(u"pushTime::sum"), "3");
}

}  // namespace
