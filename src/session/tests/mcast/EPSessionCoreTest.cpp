/*
 * Runs an EPSession with the core that EPSessionCoreFactory builds, on a clock that moves only
 * when a test advances it. The fixture creates the neighbour for one server, and a test then
 * passes a request and a response to handleConnect(). From there the outcome spreads through the
 * core's managers, the routing engine, the neighbour's transport stack and the scheduler, which
 * the tests read directly. Carried channels are checked after a core quantum has followed the
 * join.
 */
#include "session/mcast/EPSessionCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/mcapi/ZTMulticastError.h"
#include "pal/clock/PalClock.h"
#include "session/tests/service/TestServiceFactory.h"

namespace comm::session::mcast {
namespace {

constexpr int32_t kServer = 7;
constexpr int32_t kSelf = 1001;

// The session id matches the one in the fixture's EPSessionInfo. The channel number returns later
// as the endpoint's own channel, {kSelf, 2000000000}.
ConnectProperties joinRequest() {
  ConnectProperties request;
  request.sessionId = 4242;
  request.serverId = kServer;
  request.channelNumber = 2000000000;
  return request;
}

// A production core whose neighbours never reach the network: the test hands the session the
// connect outcomes that the neighbour manager would.
class EPSessionCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(services.ready);
    // The clock and the stack source are set before the factory is built from this context, and
    // the session after that, because each step is handed the one before.
    context.clock = &time;
    // Every attempt to open a stack is refused, so connectNeighbor() below creates a neighbour
    // without a live link.
    context.ioStacks = [](const MCSDefinition&, int32_t, bool, std::shared_ptr<io::stack::IoStack>&) {
      return ZTResult(ZTError::eNotImplemented);
    };
    cores = std::make_unique<EPSessionCoreFactory>(context);
    info.sessionId = 4242;
    info.role = 3;
    session = std::make_unique<EPSession>(0, ZTMemBlock(), info, *cores);
    ASSERT_EQ(session->init().getCode(), ZTError::eNoError);
    // The cast relies on the factory above making an EPSessionCore. The session owns the core;
    // this pointer is valid only as long as the session lives.
    core = static_cast<EPSessionCore*>(session->getCore());
    // The result is not checked, since the link cannot open here. What the tests need is that the
    // neighbour exists, which the next line asserts.
    session->connectNeighbor(kServer, MCSDefinition::oneHost(u"127.0.0.1", 1));
    ASSERT_NE(session->neighborMgr().getNeighbor(kServer), nullptr);
  }

  ConnectResponse answer(int32_t code) {
    // Seeding copies what the response shares with the request; the fields below are then set on
    // top, so they must come after it.
    ConnectResponse response = ConnectResponse::seededFrom(request);
    response.result = code;
    response.serverId = kServer;
    response.assignedParticipantId = kSelf;
    // The server's clock is placed 100 ms ahead of the local one. The manual clock stands still
    // meanwhile, so the offset comes out as exactly 100.
    response.serverValue = time.now(TimeUnit::eMilliseconds) + 100;
    response.channelValue = 2000000300;
    return response;
  }

  // Members are destroyed in reverse order of declaration, so the session goes first, then its
  // factory, the context, the services and last the clocks. Moving `session` above any of them
  // would let it outlive what it uses.
  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 70000000000ull, 7000000000);
  AdjustedTime time{manual};
  // The session scheduler posts its quanta to this factory's scheduling service.
  sessiontest::TestServiceFactory services{manual, &time};
  PeerControllerContext context;
  std::unique_ptr<EPSessionCoreFactory> cores;
  EPSessionInfo info;
  std::unique_ptr<EPSession> session;
  EPSessionCore* core = nullptr;
  ConnectProperties request = joinRequest();
};

TEST_F(EPSessionCoreTest, AServersInfrastructureChannelsComeInNetworkedOrder) {
  ChannelIdList channels;
  ASSERT_EQ(core->components()->getInfraChannels(kServer, channels).getCode(), ZTError::eNoError);
  // The lists are compared element by element, so the sequence counts: 921 comes before 920 and
  // must stay there.
  const ChannelIdList expected{{7, 995}, {7, 996}, {7, 921}, {7, 920}, {7, 922}, {7, 923}, {7, 924}, {7, 925}};
  EXPECT_EQ(channels, expected);
  EXPECT_EQ(core->components()->getInfraChannels(99, channels).getCode(), ZTError::eNotFound);
}

TEST_F(EPSessionCoreTest, AnAcceptedJoinMakesTheServerASourceAndItsClockKnown) {
  session->handleConnect(request, answer(ZTError::eNoError));
  EXPECT_EQ(session->getParticipantId(), kSelf);
  EXPECT_EQ(core->connectionMgr()->isPeerKnown(kServer).getCode(), ZTStatus::eYes);
  EXPECT_EQ(core->groupStateMgr()->isMember(BuiltinGroup::eServers, kServer).getCode(), ZTStatus::eYes);
  int64_t offset = 0;
  // The offset is the server's time minus the local time, here (now + 100) - now.
  ASSERT_EQ(core->heartbeatMgr()->getServerOffset(kServer, offset).getCode(), ZTError::eNoError);
  EXPECT_EQ(offset, 100);
  int32_t route = 0;
  ASSERT_EQ(core->connectionMgr()->getConnectivity(kServer, route).getCode(), ZTError::eNoError);
  EXPECT_EQ(route, RouteState::eActive) << "the only server carries the traffic";
}

TEST_F(EPSessionCoreTest, DismissalIsMembershipOfGroupFour) {
  session->handleConnect(request, answer(ZTError::eNoError));
  EXPECT_FALSE(session->isDismissed());
  // The same request is answered a second time, now with a refusal. The first answer is needed
  // because it assigns kSelf, the id that is then looked up in the dismissed group.
  session->handleConnect(request, answer(ZTMulticastError::eParticipantIsDismissed));
  EXPECT_TRUE(session->isDismissed());
  EXPECT_EQ(core->groupStateMgr()->isMember(BuiltinGroup::eDismissed, kSelf).getCode(), ZTStatus::eYes);
}

TEST_F(EPSessionCoreTest, ConnectRequestsTakePrivateChannelNumbers) {
  int32_t first = 0;
  int32_t second = 0;
  ASSERT_EQ(session->nextChannelNumber(first).getCode(), ZTError::eNoError);
  ASSERT_EQ(session->nextChannelNumber(second).getCode(), ZTError::eNoError);
  EXPECT_GE(first, kFirstSensingNumber);
  // Consecutive numbers show that each call uses one up, so two requests cannot share a channel.
  EXPECT_EQ(second, first + 1);
}

TEST_F(EPSessionCoreTest, AnAcceptedJoinCarriesTheServersStateChannelsOverItsNeighbour) {
  session->handleConnect(request, answer(ZTError::eNoError));
  // The join alone is not checked for carries; one quantum runs first, so that the core can act on
  // it.
  core->runQuantum();
  // Carries are filed under the neighbour's peer number, not under the server id.
  const int32_t peer = session->neighborMgr().getNeighbor(kServer)->peerNumber();
  for (int32_t number : {921, 922, 923, 924, 925, 996}) {
    const types::ChannelUUId channel{kServer, number};
    EXPECT_TRUE(core->userPool()->primaryUserPeer()->isSubscribed(channel)) << number;
    routing::mcast::MCastChannel* routed = nullptr;
    ASSERT_EQ(core->engine().getChannel(channel, routed).getCode(), ZTError::eNoError) << number;
    routing::mcast::CarryState* carry = routed->findCarry(peer);
    EXPECT_NE(carry, nullptr) << "the server's link carries " << number;
  }
}

// What crosses the link is what has a routing layer in the neighbour's transport stack; a carry
// on the engine peer alone leaves the link silent.
TEST_F(EPSessionCoreTest, ChannelsCarriedOverTheServersLinkJoinItsTransportStack) {
  session->handleConnect(request, answer(ZTError::eNoError));
  core->runQuantum();
  // The session hands out interfaces, so both casts are checked before the stack behind the
  // controller is read.
  const auto* neighbor = dynamic_cast<const MCNeighbor*>(session->neighborMgr().getNeighbor(kServer));
  ASSERT_NE(neighbor, nullptr);
  const auto* controller = dynamic_cast<const PeerController*>(neighbor->controller());
  ASSERT_NE(controller, nullptr);
  const auto& stack = controller->transportStack();
  ASSERT_NE(stack, nullptr);
  // The first entry is the number from the request under the endpoint's id, the second the number
  // from the response under the server's id. The other six are the server's state channels.
  const std::vector<types::ChannelUUId> carried{{kSelf, 2000000000}, {kServer, 2000000300}, {kServer, 921},
                                                {kServer, 922},      {kServer, 923},        {kServer, 924},
                                                {kServer, 925},      {kServer, 996}};
  for (const types::ChannelUUId& channel : carried)
    EXPECT_TRUE(stack->hasChannel(static_cast<uint32_t>(channel.author), static_cast<uint32_t>(channel.channel)))
        << channel.author << ":" << channel.channel;
}

TEST_F(EPSessionCoreTest, TheMaintenanceSlotRunsTheEngineOnceEveryFortyFiveSecondsAndIsRearmed) {
  // A reference, so the counters below show each later quantum without being fetched again.
  CoreComponentStats& stats = core->components()->stats();
  ASSERT_EQ(session->runQuantum().getCode(), ZTError::eNoError);
  EXPECT_EQ(stats.engine.count, 0);
  EXPECT_EQ(stats.core.count, 1);
  EXPECT_EQ(stats.eventMgr.count, 1);
  // Time since the first quantum: at 44 s the engine rests, at 45 s it runs, an immediate repeat
  // does nothing, at 89 s it still rests and at 90 s it runs again. The core and the event manager
  // count all six quanta.
  manual->advanceMillis(44000);
  session->runQuantum();
  EXPECT_EQ(stats.engine.count, 0);
  manual->advanceMillis(1000);
  session->runQuantum();
  EXPECT_EQ(stats.engine.count, 1);
  session->runQuantum();
  EXPECT_EQ(stats.engine.count, 1);
  manual->advanceMillis(44000);
  session->runQuantum();
  EXPECT_EQ(stats.engine.count, 1);
  manual->advanceMillis(1000);
  session->runQuantum();
  EXPECT_EQ(stats.engine.count, 2);
  EXPECT_EQ(stats.core.count, 6);
  EXPECT_EQ(stats.eventMgr.count, 6);
}

TEST_F(EPSessionCoreTest, AChannelReadyAtTheUserPeerWakesTheSessionScheduler) {
  schedule::SessionScheduler* scheduler = core->scheduler();
  ASSERT_NE(scheduler, nullptr);
  EXPECT_EQ(session->scheduler(), scheduler);
  ASSERT_EQ(session->runQuantum().getCode(), ZTError::eNoError);
  const int64_t now = time.now(TimeUnit::eMilliseconds);
  // The scheduler has to be idle for more than a second first; otherwise the pull forward to `now`
  // below would prove nothing.
  ASSERT_GT(scheduler->nextQuantumTime(), now + 1000);
  const auto idle = scheduler->postedTask();
  core->userPool()->primaryUserPeer()->notify(types::ChannelUUId{kServer, 921}.key(), 0);
  EXPECT_EQ(scheduler->nextQuantumTime(), now);
  // The idle task is replaced by another one due at once, so the wake-up reaches the scheduling
  // service and not just the stored time.
  ASSERT_NE(scheduler->postedTask(), idle);
  EXPECT_EQ(scheduler->postedTask()->dueTime(), now);
}

}  // namespace
}  // namespace comm::session::mcast
