#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "session/rpc/RpcManager.h"
#include "session/rpc/RpcSessionAgent.h"

namespace {

namespace sr = comm::session::rpc;
using comm::routing::rpc::CarryState;
using comm::routing::rpc::MessageList;

// Connects at once and stands for the server side through the engine.
class LoopController : public sr::IRpcPeerController {
 public:
  LoopController(int32_t id, comm::routing::rpc::RpcEngine& engine, comm::routing::rpc::EngineFactory& factory)
      : binding(id, engine, factory) {}
  int32_t peerId() const override { return binding.peerId(); }
  bool isConnected() const override { return up; }
  bool isWaitingForWireUp() const override { return false; }
  bool isIdle() const override { return !up; }
  ZTResult connect(const sr::ConnectProperties&) override { return ZTError::eNoError; }
  ZTResult wireUp() override {
    up = true;
    binding.openAll();
    return ZTError::eNoError;
  }
  void disconnect() override { up = false; }
  sr::EngineBinding binding;
  bool up = false;
};

class RpcAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sr::SessionContext context;
    context.sessionId = 5;
    context.controllers = [](int32_t id, comm::routing::rpc::RpcEngine& engine,
                             comm::routing::rpc::EngineFactory& factory, std::unique_ptr<sr::IRpcPeerController>& out) {
      auto controller = std::make_unique<LoopController>(id, engine, factory);
      ZTResult result = controller->binding.init();
      out = std::move(controller);
      return result;
    };
    adaptor = std::make_unique<sr::SessionAdaptor>(context);
    ASSERT_EQ(adaptor->init().getCode(), ZTError::eNoError);
    ASSERT_EQ(adaptor->createNeighbor(sr::MCSDefinition::oneHost(u"127.0.0.1", 1), neighbour).getCode(),
              ZTError::eNoError);
    EXPECT_EQ(neighbour->getId(), 1);
    ASSERT_EQ(neighbour->connect().getCode(), ZTError::eNoError);
    withLock([](sr::EPSession& session) {
      sr::ConnectResponse response;
      sr::EPNeighbor* n = session.neighbors().findNeighbor(1);
      ASSERT_EQ(session.handleConnect(n->getPeerId(), n->buildConnectProperties(), response).getCode(),
                ZTError::eNoError);
    });
  }
  template <class F>
  void withLock(F f) {
    ZTGuard<ZTCriticalSection> guard(&adaptor->agent()->lock());
    f(adaptor->agent()->session());
  }
  std::shared_ptr<CarryState> networkCarry(sr::EPSession& session, int32_t channel) {
    sr::EPNeighbor* n = session.neighbors().findNeighbor(1);
    return session.engine().getPeers().at(n->getPeerId())->findCarry({1, channel});
  }
  // Polls the server side of a channel for up to 5 s.
  MessageList serverPull(int32_t channel) {
    MessageList out;
    for (int i = 0; i < 500 && out.empty(); ++i) {
      withLock([&](sr::EPSession& session) { networkCarry(session, channel)->pull(out); });
      if (out.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
  }
  std::unique_ptr<sr::SessionAdaptor> adaptor;
  std::shared_ptr<sr::NeighborAdaptor> neighbour;
};

TEST_F(RpcAgentTest, ACallTravelsOutAndItsAnswerComesBack) {
  std::shared_ptr<sr::ClientAdaptor> client;
  ASSERT_EQ(neighbour->createClient(client).getCode(), ZTError::eNoError);
  ZTContainer params;
  params.setString(u"k", u"v");
  auto request = std::make_shared<sr::RpcCallRequest>(u"Broker.1", u"get", params, nullptr, 10, 1, 2);
  std::shared_ptr<sr::RpcCallResponse> response;
  ZTResult invoked;
  std::thread caller([&] { invoked = client->invoke(request, response); });
  MessageList sent = serverPull(4);
  ASSERT_EQ(sent.size(), 1u);
  auto& message = static_cast<sr::RpcRequestMessage&>(*sent[0]);
  EXPECT_EQ(message.header.service, u"Broker.1");
  EXPECT_EQ(message.getRpcVersion(), 1);
  ZTContainer answer;
  answer.setString(u"r", u"ok");
  auto reply = sr::RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), answer, nullptr);
  std::shared_ptr<sr::RpcResponseMessage> back;
  ASSERT_EQ(sr::toResponseMessage(reply, message, back).getCode(), ZTError::eNoError);
  withLock([&](sr::EPSession& session) { ASSERT_EQ(networkCarry(session, 4)->push({back}).getCode(), 2000); });
  caller.join();
  EXPECT_EQ(invoked.getCode(), ZTError::eNoError);
  ASSERT_TRUE(response);
  ZTContainer body, inner;
  ASSERT_EQ(response->getResultParams(body).getCode(), ZTError::eNoError);
  ASSERT_EQ(body.getContainer(u"params", inner).getCode(), ZTError::eNoError);
  ZTString r;
  inner.getString(u"r", r);
  EXPECT_EQ(r, u"ok");
}

TEST_F(RpcAgentTest, AServiceAnswersOnTheChannelItWasAskedOn) {
  struct Echo : sr::IServiceHandler {
    ZTResult handleRequest(const sr::RpcCallRequest& request, std::shared_ptr<sr::RpcCallResponse>& out) override {
      out = std::make_shared<sr::RpcCallResponse>(
          sr::RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), request.body(), nullptr));
      return ZTError::eNoError;
    }
  };
  auto handler = std::make_shared<Echo>();
  std::shared_ptr<sr::ServiceAdaptor> service;
  ASSERT_EQ(neighbour->createService(handler, service).getCode(), ZTError::eNoError);
  auto incoming = std::make_shared<sr::RpcRequestMessage>(42, u"Local", u"ping", 30);
  incoming->setRpcVersion(3);
  withLock([&](sr::EPSession& session) { networkCarry(session, 2)->push({incoming}); });
  MessageList answered = serverPull(2);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0]->getType(), 2);
  EXPECT_EQ(answered[0]->getId(), 42);
}

TEST(RpcGatewayLinkTest, ConfigureConnectsAndABrokerCallIsAnswered) {
  // Written by configure's thread, read by the server thread.
  std::atomic<sr::SessionAdaptor*> made{nullptr};
  auto link = std::make_shared<sr::CRdlLink>([&made](int64_t id, std::shared_ptr<sr::SessionAdaptor>& out) {
    sr::SessionContext context;
    context.sessionId = id;
    context.controllers = [](int32_t n, comm::routing::rpc::RpcEngine& engine,
                             comm::routing::rpc::EngineFactory& factory, std::unique_ptr<sr::IRpcPeerController>& c) {
      auto controller = std::make_unique<LoopController>(n, engine, factory);
      ZTResult result = controller->binding.init();
      c = std::move(controller);
      return result;
    };
    out = std::make_shared<sr::SessionAdaptor>(context);
    ZTResult result = out->init();
    made = out.get();
    return result;
  });
  sr::RpcManager manager(link);
  std::atomic<bool> done{false};
  // The server side: accepts the connect, then answers every request on channel 4.
  std::thread server([&] {
    bool accepted = false;
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      sr::SessionAdaptor* adaptor = made;
      if (!adaptor) continue;
      ZTGuard<ZTCriticalSection> guard(&adaptor->agent()->lock());
      sr::EPSession& session = adaptor->agent()->session();
      sr::EPNeighbor* n = session.neighbors().findNeighbor(1);
      if (!n) continue;
      if (!accepted && n->getConnectivity() == sr::RpcConnectivity::eConnecting) {
        sr::ConnectResponse response;
        response.serverConnection = u"gw";
        accepted = !session.handleConnect(n->getPeerId(), n->buildConnectProperties(), response).isError();
      }
      auto carry = session.engine().getPeers().at(n->getPeerId())->findCarry({1, 4});
      MessageList in;
      carry->pull(in);
      for (const auto& message : in) {
        ZTContainer answer;
        answer.setString(u"echo", static_cast<sr::RpcRequestMessage&>(*message).header.service);
        auto reply = sr::RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), answer, nullptr);
        std::shared_ptr<sr::RpcResponseMessage> back;
        sr::toResponseMessage(reply, static_cast<sr::RpcRequestMessage&>(*message), back);
        carry->push({back});
      }
    }
  });
  ZTResult configured = manager.configure(u"127.0.0.1", u"4443", u"", 1, 10000, false);
  EXPECT_EQ(configured.getCode(), ZTError::eNoError);
  EXPECT_EQ(link->connectionMode(), 1);
  ASSERT_EQ(manager.newRdlContext(0, false, u".1").getCode(), ZTError::eNoError);
  ZTContainer params, reply;
  ZTMemBlock block;
  ZTResult called = manager.doRpc(0, u"Broker", u"get", params, nullptr, 10000, 1, 2, reply, block);
  EXPECT_EQ(called.getCode(), ZTError::eNoError);
  ZTString echo;
  reply.getString(u"echo", echo);
  EXPECT_EQ(echo, u"Broker.1");
  done = true;
  server.join();
  EXPECT_EQ(manager.shutdown().getCode(), ZTError::eNoError);
}

TEST(RpcSessionAdaptorTest, NeighboursOnlyWhileRunningAndAGateWithoutAgentEnds) {
  sr::SessionContext context;
  context.sessionId = 9;
  context.controllers = [](int32_t n, comm::routing::rpc::RpcEngine& engine, comm::routing::rpc::EngineFactory& factory,
                           std::unique_ptr<sr::IRpcPeerController>& c) {
    auto controller = std::make_unique<LoopController>(n, engine, factory);
    ZTResult result = controller->binding.init();
    c = std::move(controller);
    return result;
  };
  sr::SessionAdaptor adaptor(context);
  std::shared_ptr<sr::NeighborAdaptor> neighbour;
  const auto definition = sr::MCSDefinition::oneHost(u"127.0.0.1", 1);
  EXPECT_EQ(adaptor.createNeighbor(definition, neighbour).getCode(), ZTError::ePreconditionFailed);
  ASSERT_EQ(adaptor.init(false).getCode(), ZTError::eNoError);
  ASSERT_EQ(adaptor.createNeighbor(definition, neighbour).getCode(), ZTError::eNoError);
  ASSERT_EQ(adaptor.removeNeighbor(neighbour->getId()).getCode(), ZTError::eNoError);
  ASSERT_EQ(adaptor.createNeighbor(definition, neighbour).getCode(), ZTError::eNoError);
  EXPECT_EQ(neighbour->getId(), 2);  // never reused
  ASSERT_EQ(adaptor.shutdown().getCode(), ZTError::eNoError);
  EXPECT_EQ(adaptor.createNeighbor(definition, neighbour).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(neighbour->getState(), sr::NeighborAdaptor::eDissociated);

  sr::AgentGate gate(nullptr);
  EXPECT_EQ(gate.getSessionId(), -1);
  EXPECT_EQ(gate.getNeighborStatus(1, 0), 3);
  EXPECT_EQ(gate.connect(1).getCode(), ZTError::eEnd);
  EXPECT_EQ(gate.shutdown().getCode(), ZTError::eEnd);
}

}  // namespace
