// The peer controller over real io stacks on a loopback connection: its engine peer, the join
// handler on each attempt's io stack, the states and their preconditions, and the IP switch that
// replaces the connection only when completed.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "comm/config/TreeBuilder.h"
#include "comm/io/JSocketAdapter.h"
#include "comm/io/stats/ConnectionStats.h"
#include "comm/tests/transport/TransportLoop.h"
#include "session/mcast/PeerController.h"

namespace comm::session::mcast {
namespace {

// Gives the controller an io stack factory that returns one end of a fresh loopback connection and
// keeps the other, so no address from the request is dialled. The index and secure flag of each
// factory call are recorded for the tests to check.
class PeerControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(agent_.ready);
    ASSERT_TRUE(loop_.init());
    ASSERT_EQ(engine_.init().getCode(), ZTError::eNoError);
    PeerControllerContext context;
    context.sessionId = 31;
    context.engine = &engine_;
    context.ioStacks = [this](const MCSDefinition&, int32_t index, bool secure,
                              std::shared_ptr<io::stack::IoStack>& out) {
      indexes_.push_back(index);
      secure_ = secure;
      std::array<std::shared_ptr<io::stack::IoStack>, 2> ends;
      // A failed loopback connection is reported as the factory's result, with out left untouched.
      if (!loop_.connect(ends)) return ZTResult(ZTError::eUnexpected);
      out = ends[0];
      // Keeping the far end here holds the connection open until TearDown closes it.
      servers_.push_back(ends[1]);
      return ZTResult(ZTError::eNoError);
    };
    controller_ = std::make_unique<PeerController>(9, context);
    ASSERT_EQ(controller_->init().getCode(), ZTError::eNoError);
    // Two addresses make indexes 0 and 1 valid and 2 the first invalid one, which the IP switch
    // test relies on.
    request_.server = MCSDefinition{{u"a", u"b"}, {u"127.0.0.1", u"127.0.0.2"}, {4000}};
    request_.nonce.resize(16);
    request_.connectionOption = 1;
  }
  void TearDown() override {
    // The controller goes first, while its engine and loop still exist. One test has already
    // released it, and resetting an empty unique_ptr does nothing. The loop then runs a few times
    // so that the closes can be worked off.
    controller_.reset();
    for (auto& end : servers_) end->close();
    for (int i = 0; i < 3; ++i) loop_.run();
  }

  // The order matters: loop_ is built from agent_, and controller_ comes after engine_ so that it
  // is destroyed before the engine it points to.
  transporttest::TestAgent agent_;
  transporttest::IoLoop loop_{agent_};
  routing::mcast::MCastEngine engine_;
  std::unique_ptr<PeerController> controller_;
  ConnectProperties request_;
  std::vector<int32_t> indexes_;
  std::vector<std::shared_ptr<io::stack::IoStack>> servers_;
  // Starts as true so that a false seen after connect must have come from the factory call.
  bool secure_ = true;
};

TEST_F(PeerControllerTest, InitRegistersAnEnginePeerAndIdles) {
  EXPECT_TRUE(engine_.hasPeer(controller_->peerNumber()));
  EXPECT_EQ(controller_->peerNumber(), 1) << "numbers start at 1";
  ASSERT_NE(controller_->networkPeer(), nullptr);
  EXPECT_EQ(controller_->networkPeer()->number(), controller_->peerNumber());
  EXPECT_TRUE(controller_->isIdle());
  // An idle controller has no attempt to wire up and no connection to switch away from, so both
  // calls are refused.
  EXPECT_EQ(controller_->wireUp().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(controller_->switchIP(request_, 1).getCode(), ZTError::ePreconditionFailed);
  controller_.reset();
  EXPECT_TRUE(engine_.peers().empty()) << "the engine peer goes with its controller";
}

TEST_F(PeerControllerTest, ConnectPutsAJoinHandlerOnTheAttemptsIoStack) {
  ASSERT_EQ(controller_->connect(request_).getCode(), ZTError::eNoError);
  EXPECT_TRUE(controller_->isConnecting());
  EXPECT_EQ(indexes_, std::vector<int32_t>{0}) << "no fixed address: the primary";
  EXPECT_FALSE(secure_) << "the session's setting is plain";
  ASSERT_NE(controller_->currentIoStack(), nullptr);
  ASSERT_EQ(controller_->currentIoStack()->layers().size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<handler::McastClientJoinHandler>(controller_->currentIoStack()->layers()[0]),
            nullptr);
  EXPECT_EQ(controller_->transportStack()->ioStack(), controller_->currentIoStack());
  // A second connect is refused while the first attempt is still running.
  EXPECT_EQ(controller_->connect(request_).getCode(), ZTError::ePreconditionFailed);
  // Takes the attempt from connecting to connected; connect alone does not get there.
  ASSERT_EQ(controller_->wireUp().getCode(), ZTError::eNoError);
  EXPECT_TRUE(controller_->isConnected());
  EXPECT_TRUE(controller_->transportStack()->hasPeerBlock());
  EXPECT_EQ(controller_->remoteAddress(), ZTString(u"127.0.0.1"));
  controller_->disconnect(false);
  EXPECT_TRUE(controller_->isIdle());
  EXPECT_NE(controller_->transportStack(), nullptr) << "a soft disconnect keeps the transport";
  controller_->disconnect(true);
  EXPECT_TRUE(controller_->isClosed());
  EXPECT_EQ(controller_->transportStack(), nullptr);
}

TEST_F(PeerControllerTest, AnIpSwitchReplacesTheConnectionOnlyWhenCompleted) {
  ASSERT_EQ(controller_->connect(request_).getCode(), ZTError::eNoError);
  ASSERT_EQ(controller_->wireUp().getCode(), ZTError::eNoError);
  const auto first = controller_->currentIoStack();
  // Index 2 is one past the two addresses. The refusal leaves the connection usable, as the valid
  // switch on the next line shows.
  EXPECT_EQ(controller_->switchIP(request_, 2).getCode(), ZTError::eVerifyFailed);
  ASSERT_EQ(controller_->switchIP(request_, 1).getCode(), ZTError::eNoError);
  EXPECT_TRUE(controller_->switchPending());
  EXPECT_EQ(controller_->transportStack()->ioStack(), first) << "the running connection stays meanwhile";
  // Drops the pending attempt only, so another switch can be started straight away.
  controller_->abortSwitch();
  EXPECT_FALSE(controller_->switchPending());
  ASSERT_EQ(controller_->switchIP(request_, 1).getCode(), ZTError::eNoError);
  ASSERT_EQ(controller_->completeSwitch().getCode(), ZTError::eNoError);
  // Completing brings in the new stack but leaves the controller connecting, not connected, as
  // after a first connect.
  EXPECT_TRUE(controller_->isConnecting());
  EXPECT_NE(controller_->transportStack()->ioStack(), first);
  EXPECT_EQ(indexes_.back(), 1);
  // The pending switch was used up by the first completion, so there is nothing left to complete.
  EXPECT_EQ(controller_->completeSwitch().getCode(), ZTError::ePreconditionFailed);
}

TEST_F(PeerControllerTest, TheConnectionStatisticsNodeIsTheSocketDevicesChildOfDodiv) {
  EXPECT_EQ(controller_->connectionStatsNode(), nullptr) << "no connection yet";
  ASSERT_EQ(controller_->connect(request_).getCode(), ZTError::eNoError);
  io::JSocketAdapter* adaptor = controller_->currentIoStack()->deviceStack()->device()->adaptor();
  ASSERT_NE(adaptor, nullptr);
  EXPECT_EQ(controller_->connectionStatsNode(), nullptr) << "a socket without statistics";
  auto root = config::createStatsRoot(u"mcapi");
  config::TreeNode* dodiv = nullptr;
  ASSERT_EQ(config::createStatsChild(*root, u"dodiv", dodiv).getCode(), ZTError::eNoError);
  io::stats::DeviceStatsNode holder(u"device", std::make_shared<io::stats::DeviceStats>());
  // The socket's id sits in the low 32 bits and a 5 above it. For an id of 12 the value is
  // 21474836492, and the cast to int32_t further down gives 12 again, which is the part the node's
  // name is made from.
  const int64_t descriptor = adaptor->descriptorId() | (int64_t{5} << 32);
  auto stats = std::make_shared<io::stats::ConnectionStats>(descriptor, &holder, dodiv);
  ASSERT_EQ(stats->open().getCode(), ZTError::eNoError);
  adaptor->setStats(stats);
  config::TreeNode* node = controller_->connectionStatsNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node, dodiv->find(io::stats::DeviceStatsNode::childName(static_cast<int32_t>(descriptor))));
  EXPECT_EQ(node->payload(), stats->info());
  // The statistics were built on the local holder and tree, so the socket, which outlives this
  // function, has to let go of them before those locals are destroyed.
  adaptor->setStats(nullptr);
}

}  // namespace
}  // namespace comm::session::mcast
