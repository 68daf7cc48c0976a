/*
 * Drives an EPSession through connecting, losing, idling and resending without a network. A fake
 * controller records each connection attempt and binds to the engine, the test plays the server by
 * answering the latest attempt, and a manual clock supplies the time. Nothing happens on its own:
 * a test advances the clock and then calls runQuantum or resendRequests to let the session act.
 * The last test uses the real RpcPeerController with a stack factory that fails on purpose.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pal/clock/PalClock.h"
#include "session/rpc/RpcEPSession.h"
#include "session/rpc/RpcPeerController.h"

namespace {

using comm::session::rpc::ConnectProperties;
using comm::session::rpc::ConnectResponse;
using comm::session::rpc::EngineBinding;
using comm::session::rpc::EPNeighbor;
using comm::session::rpc::EPSession;
using comm::session::rpc::IRpcPeerController;
using comm::session::rpc::MCSDefinition;
using comm::session::rpc::RpcRequestMessage;
using comm::session::rpc::RpcResponseMessage;
using comm::session::rpc::SessionContext;
namespace RpcConnectivity = comm::session::rpc::RpcConnectivity;
namespace RpcNeighborStatus = comm::session::rpc::RpcNeighborStatus;
using comm::routing::rpc::ChannelName;
using comm::routing::rpc::MessageList;

constexpr int32_t kRpcNeighbour = 1;

// Stands for the io and transport stacks: records the attempts, binds into the engine.
class FakeController : public IRpcPeerController {
 public:
  FakeController(int32_t id, comm::routing::rpc::RpcEngine& engine, comm::routing::rpc::EngineFactory& factory,
                 std::vector<ConnectProperties>& attempts)
      : binding(id, engine, factory), attempts(attempts) {}
  // The three state queries rest on two flags: connect sets connecting, wireUp trades it for
  // connected, and disconnect clears both. Idle means that neither is set.
  int32_t peerId() const override { return binding.peerId(); }
  bool isConnected() const override { return connected; }
  bool isWaitingForWireUp() const override { return connecting; }
  bool isIdle() const override { return !connected && !connecting; }
  // Success here means just that the attempt has started. The controller stays in the connecting
  // state until wireUp or disconnect is called.
  ZTResult connect(const ConnectProperties& properties) override {
    attempts.push_back(properties);
    connecting = true;
    return ZTError::eNoError;
  }
  ZTResult wireUp() override {
    connecting = false;
    connected = true;
    // Opening the queues on wire-up and closing them on disconnect ties message delivery to the
    // state of the connection.
    binding.openAll();
    return ZTError::eNoError;
  }
  void disconnect() override {
    connecting = connected = false;
    binding.closeAll();
  }
  EngineBinding binding;
  // Refers to the fixture's list, which therefore has to outlive the controller. The fixture
  // declares it before the session, so it is destroyed after it.
  std::vector<ConnectProperties>& attempts;
  bool connecting = false;
  bool connected = false;
};

class RpcSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SessionContext context;
    context.sessionId = 77;
    context.clock = &time;
    // Called with the peer id, engine and factory when a controller is needed. It hands the
    // controller out even if binding fails, and reports the failure through the result.
    context.controllers = [this](int32_t id, comm::routing::rpc::RpcEngine& engine,
                                 comm::routing::rpc::EngineFactory& factory, std::unique_ptr<IRpcPeerController>& out) {
      auto controller = std::make_unique<FakeController>(id, engine, factory, attempts);
      ZTResult result = controller->binding.init();
      out = std::move(controller);
      return result;
    };
    session = std::make_unique<EPSession>(context);
    ASSERT_EQ(session->init().getCode(), ZTError::eNoError);
    ASSERT_EQ(session->addNeighbor(kRpcNeighbour, MCSDefinition::oneHost(u"127.0.0.1", 4443)).getCode(),
              ZTError::eNoError);
    // Points to an object that the session holds, so it is valid only while the session keeps this
    // neighbour.
    neighbour = session->neighbors().findNeighbor(kRpcNeighbour);
  }
  void advanceSeconds(int64_t seconds) { manual->advanceMillis(static_cast<uint64_t>(seconds) * 1000); }
  // Plays the server's reply to the latest attempt, repeating that attempt's kind. There must have
  // been an attempt, since attempts.back() on an empty list is undefined.
  ZTResult answer(int32_t result, const ZTString& name = u"gw-1") {
    ConnectResponse response;
    response.kind = attempts.back().kind;
    response.result = result;
    response.serverConnection = name;
    response.serverToken = ZTMemBlock("tok", 3);
    return session->handleConnect(neighbour->getPeerId(), attempts.back(), response);
  }
  // Starts an attempt and accepts it with result 2000. A failed ASSERT leaves just this helper and
  // not the calling test, although the test is still reported as failed.
  void connect() {
    ASSERT_EQ(session->reconnectNeighbor(kRpcNeighbour).getCode(), ZTError::eNoError);
    ASSERT_EQ(answer(2000).getCode(), ZTError::eNoError);
  }
  std::shared_ptr<RpcRequestMessage> request(int32_t id, int32_t timeoutSeconds) {
    auto message = std::make_shared<RpcRequestMessage>(id, u"Broker", u"call", timeoutSeconds);
    message->touchAt(session->engine().nowSeconds());
    return message;
  }
  // Reads how many messages have been routed into the neighbour's queue for a channel. Tests
  // compare it before and after a call to see whether something was sent; the queue must exist,
  // since findCarry's result is used unchecked.
  uint64_t routedTo(int32_t channel) {
    return session->engine().getPeers().at(neighbour->getPeerId())->findCarry({kRpcNeighbour, channel})->stats().routed;
  }

  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 10000000000ull, 1000000000);
  comm::AdjustedTime time{manual};
  std::vector<ConnectProperties> attempts;
  std::unique_ptr<EPSession> session;
  EPNeighbor* neighbour = nullptr;
};

TEST_F(RpcSessionTest, LostConnectionsAreRetriedWithDoublingDelays) {
  connect();
  EXPECT_EQ(attempts.back().kind, 1);
  EXPECT_EQ(neighbour->getServiceName(), u"gw-1");
  // The delay starts at 2 seconds and doubles up to 30, where 32 would be next. The attempts
  // within the loop are not answered, so each further disconnect counts as another failure in a
  // row.
  for (int32_t expected : {2, 4, 8, 16, 30, 30}) {
    ASSERT_EQ(session->handleDisconnect(neighbour->getPeerId()).getCode(), ZTError::eNoError);
    EXPECT_EQ(neighbour->reconnectDelay(), expected);
    // One second before the delay is over the neighbour must still be waiting, and the next second
    // must start the attempt, which pins the delay exactly.
    advanceSeconds(expected - 1);
    session->runQuantum();
    EXPECT_EQ(neighbour->getConnectivity(), RpcConnectivity::eWaitingToReconnect);
    advanceSeconds(1);
    session->runQuantum();
    ASSERT_EQ(neighbour->getConnectivity(), RpcConnectivity::eConnecting);
    // A reconnect hands back what the server gave.
    EXPECT_EQ(attempts.back().kind, 2);
    EXPECT_EQ(attempts.back().serverConnection, u"gw-1");
    EXPECT_EQ(attempts.back().serverToken.size(), 3u);
  }
  // An accepted connection resets the series, so the next loss waits 2 seconds again and not 30.
  ASSERT_EQ(answer(2000).getCode(), ZTError::eNoError);
  ASSERT_EQ(session->handleDisconnect(neighbour->getPeerId()).getCode(), ZTError::eNoError);
  EXPECT_EQ(neighbour->reconnectDelay(), 2);
}

TEST_F(RpcSessionTest, ConnectResponsesForOtherPeersAndCertificateFailures) {
  ASSERT_EQ(session->reconnectNeighbor(kRpcNeighbour).getCode(), ZTError::eNoError);
  ConnectResponse response;
  // A response addressed to another peer id is refused and leaves the running attempt as it was,
  // so the real answer can still be handled.
  EXPECT_EQ(neighbour->handleConnect(neighbour->getPeerId() + 5, attempts.back(), response).getCode(),
            ZTError::eVerifyFailed);
  EXPECT_EQ(neighbour->getConnectivity(), RpcConnectivity::eConnecting);
  // The code 9001 is returned to the caller, closes the neighbour and is kept as its last error.
  EXPECT_EQ(answer(9001).getCode(), 9001);
  EXPECT_EQ(neighbour->getConnectivity(), RpcConnectivity::eClosed);
  int32_t status = -1, last = -1;
  ASSERT_EQ(session->getNeighborStatus(kRpcNeighbour, false, status, last).getCode(), ZTError::eNoError);
  EXPECT_EQ(status, RpcNeighborStatus::eDown);
  EXPECT_EQ(last, 9001);
  // 120 seconds is well past the longest retry delay of 30, so a count still at 1 shows that this
  // kind of failure is not retried.
  advanceSeconds(120);
  session->runQuantum();
  EXPECT_EQ(attempts.size(), 1u);
  EXPECT_EQ(session->getNeighborStatus(9, false, status, last).getCode(), ZTError::eNotFound);
}

TEST_F(RpcSessionTest, UntimedRequestIsResentOnADoublingIntervalForever) {
  connect();
  auto message = request(5, 0);
  // The pair gives the first resend interval and its upper limit in seconds. A request with
  // timeout 0 is sent with 10 in its header, the interval until the next resend.
  ASSERT_EQ(session->pushRequest({kRpcNeighbour, 4}, message, {10, 100}).getCode(), ZTError::eNoError);
  EXPECT_EQ(message->getHeader().getTimeout(), 10);
  std::vector<int32_t> intervals;
  // Resends fall at seconds 10, 30, 70, 150, 250 and 350. The interval noted is the one set by the
  // resend, so the list starts at 20 and stays at 100 once the limit is reached.
  for (int second = 1; second <= 400; ++second) {
    advanceSeconds(1);
    const uint64_t before = routedTo(4);
    session->resendRequests();
    if (routedTo(4) != before) intervals.push_back(message->getHeader().getTimeout());
  }
  ASSERT_GE(intervals.size(), 5u);
  EXPECT_EQ(std::vector<int32_t>(intervals.begin(), intervals.begin() + 5),
            (std::vector<int32_t>{20, 40, 80, 100, 100}));
  EXPECT_TRUE(session->isPending(5));
  // The copies still queued were each discarded as touched.
  auto carry = session->engine().getPeers().at(neighbour->getPeerId())->findCarry({kRpcNeighbour, 4});
  MessageList out;
  // The same message object was queued once at first and once more for each resend. Each resend
  // touched it, so the earlier entries are stale and a single one is delivered; it was stamped at
  // 350 and is still within its 100 seconds.
  carry->pull(out);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_GE(carry->stats().resubmitted + carry->stats().dropped, intervals.size());
}

TEST_F(RpcSessionTest, TimedRequestShrinksItsLastIntervalAndExpires) {
  connect();
  // The 45 seconds are the request's whole lifetime. The header carries the current resend
  // interval instead, which is why it reads 10 after the push.
  auto message = request(6, 45);
  ASSERT_EQ(session->pushRequest({kRpcNeighbour, 5}, message, {10, 100}).getCode(), ZTError::eNoError);
  EXPECT_EQ(message->getHeader().getTimeout(), 10);
  std::vector<std::pair<int, int32_t>> resends;
  int removedAt = 0;
  for (int second = 1; second <= 60 && !removedAt; ++second) {
    advanceSeconds(1);
    const uint64_t before = routedTo(5);
    session->resendRequests();
    if (routedTo(5) != before) resends.emplace_back(second, message->getHeader().getTimeout());
    if (!session->isPending(6)) removedAt = second;
  }
  // At second 30 the interval would double to 40, but just 45 - 30 = 15 seconds remain, so it is
  // cut to 15. When those are over at 45, the request is removed and not sent again.
  EXPECT_EQ(resends, (std::vector<std::pair<int, int32_t>>{{10, 20}, {30, 15}}));
  EXPECT_EQ(removedAt, 45);
}

TEST_F(RpcSessionTest, ResponsesEndPendingRequestsUnlessUndelivered) {
  connect();
  auto first = request(7, 0);
  auto second = request(8, 0);
  session->pushRequest({kRpcNeighbour, 3}, first, {10, 100});
  session->pushRequest({kRpcNeighbour, 3}, second, {10, 100});
  auto undelivered = std::make_shared<RpcResponseMessage>(*first, ZTResult(ZTError::eNoError));
  // Overrides the result given to the constructor. With 8150 the response counts as undelivered:
  // it is kept from the caller and its request stays pending, so it can be sent again.
  undelivered->header.rpcError = ZTResult(8150);
  auto delivered = std::make_shared<RpcResponseMessage>(*second, ZTResult(ZTError::eNoError));
  undelivered->touchAt(session->engine().nowSeconds());
  delivered->touchAt(session->engine().nowSeconds());
  auto network = session->engine().getPeers().at(neighbour->getPeerId())->findCarry({kRpcNeighbour, 3});
  // Pushing on the neighbour's queue stands in for responses arriving from the network. It works
  // because connect opened that queue.
  ASSERT_EQ(network->push({undelivered, delivered}).getCode(), ZTError::eNoError);
  MessageList out;
  ASSERT_EQ(session->pullMessages({kRpcNeighbour, 3}, out).getCode(), ZTError::eNoError);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->getId(), 8);
  EXPECT_TRUE(session->isPending(7));
  EXPECT_FALSE(session->isPending(8));
}

TEST_F(RpcSessionTest, WrongChannelsAndTypesAreRefused) {
  auto message = request(9, 0);
  // These numbers lie just outside channels 3 to 5, on which the other tests send their requests.
  for (int32_t channel : {2, 6})
    EXPECT_EQ(session->pushRequest({kRpcNeighbour, channel}, message, {}).getCode(), ZTError::eVerifyFailed);
  auto response = std::make_shared<RpcResponseMessage>(*message, ZTResult(ZTError::eNoError));
  EXPECT_EQ(session->pushResponse({kRpcNeighbour, 3}, response).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(session->pushRequest({kRpcNeighbour + 1, 3}, message, {}).getCode(), ZTError::eNotFound);
  // A refused push must not leave the request pending, or it would be resent on a channel that did
  // not accept it.
  EXPECT_EQ(session->pendingCount(), 0u);
}

TEST_F(RpcSessionTest, OnlyChannelsFromTheThresholdWakeAnIdleConnection) {
  // The first number is the lowest channel that wakes an idle connection, the second the idle time
  // in seconds.
  session->setIdleParameters(4, 300);
  connect();
  advanceSeconds(300);
  session->runQuantum();
  ASSERT_EQ(neighbour->getStatus(false), RpcNeighborStatus::eIdleClosed);
  const size_t before = attempts.size();
  // Channel 3 is below the threshold of 4, so the request does not start an attempt by itself.
  session->pushRequest({kRpcNeighbour, 3}, request(10, 0), {});
  EXPECT_EQ(attempts.size(), before);
  session->pushRequest({kRpcNeighbour, 4}, request(11, 0), {});
  EXPECT_EQ(attempts.size(), before + 1);
  // Waking after an idle close is a new connection of kind 1, unlike the kind 2 used after a loss.
  EXPECT_EQ(attempts.back().kind, 1);
}

TEST(RpcPeerControllerTest, BindsItsChannelsAndRefusesAttemptsItCannotMake) {
  comm::routing::rpc::RpcEngine engine;
  comm::routing::rpc::EngineFactory factory;
  // Takes id 1, so that the controller below receives 2.
  factory.nextPeerId();  // the user peer's
  int made = 0;
  comm::session::rpc::RpcPeerControllerContext context;
  context.sessionId = 3;
  context.ioStacks = [&made](const MCSDefinition&, int32_t, bool, std::shared_ptr<comm::io::stack::IoStack>&) {
    ++made;
    return ZTResult(ZTError::eIOError);
  };
  {
    comm::session::rpc::RpcPeerController controller(4, engine, factory, context);
    ASSERT_EQ(controller.init().getCode(), ZTError::eNoError);
    EXPECT_EQ(controller.peerId(), 2);
    EXPECT_EQ(engine.getChannels().size(), 4u);
    // There has been no connection attempt yet, so there is nothing to wire up.
    EXPECT_EQ(controller.wireUp().getCode(), ZTError::ePreconditionFailed);
    ConnectProperties properties;
    properties.server = MCSDefinition::oneHost(u"127.0.0.1", 1);
    // The failure of the stack factory reaches the caller unchanged, and the controller is idle
    // again, ready for another attempt.
    EXPECT_EQ(controller.connect(properties).getCode(), ZTError::eIOError);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(controller.isIdle());
    // A kind of 0 is refused as a precondition, with a different error from the factory's
    // eIOError.
    properties.kind = 0;
    EXPECT_EQ(controller.connect(properties).getCode(), ZTError::ePreconditionFailed);
    // Without a current service factory the lost-peer report finds no session.
    EXPECT_EQ(comm::session::rpc::RpcPeerErrorAction(3, 2).execute().getCode(), ZTError::eNotFound);
  }
  // The inner scope ended the controller's life, and with it went the peer and the four channels
  // it had added. The engine and factory are declared outside because the controller works on them
  // by reference.
  EXPECT_TRUE(engine.getChannels().empty());
  EXPECT_TRUE(engine.getPeers().empty());
}

}  // namespace
