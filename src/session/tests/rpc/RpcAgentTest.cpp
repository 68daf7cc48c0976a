/*
 * Runs the rpc session stack with a loop-back controller in place of a network. A call goes from a
 * client adaptor through the agent into a channel's carry, where the server side pulls it out and
 * pushes the answer back in. The tests differ in who plays that server: the test thread, a polling
 * thread, or a task on the agent's scheduling thread. Session and engine state is shared with the
 * agent's thread, so tests reach it with the agent's lock held. The last fixture leaves the
 * session out and checks the agent's routing tables and stream clean-up on a recording gate.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "comm/schedule/SchedulingService.h"
#include "comm/schedule/timed/ITimedTask.h"
#include "pal/wait/PalWait.h"
#include "runtime/tests/LogRecorder.h"
#include "session/rpc/RpcAdaptorAgent.h"
#include "session/rpc/RpcManager.h"
#include "session/rpc/RpcSessionAgent.h"
#include "session/tests/rpc/RecordingGate.h"

namespace {

namespace sr = comm::session::rpc;
using comm::routing::rpc::CarryState;
using comm::routing::rpc::MessageList;

// Connects at once and stands for the server side through the engine.
class LoopController : public sr::IRpcPeerController {
 public:
  // The binding is initialised by the controller factories, not here, so that a failure can be
  // returned as a result.
  LoopController(int32_t id, comm::routing::rpc::RpcEngine& engine, comm::routing::rpc::EngineFactory& factory)
      : binding(id, engine, factory) {}
  int32_t peerId() const override { return binding.peerId(); }
  bool isConnected() const override { return up; }
  bool isWaitingForWireUp() const override { return false; }
  bool isIdle() const override { return !up; }
  ZTResult connect(const sr::ConnectProperties&) override { return ZTError::eNoError; }
  // This is the one place where the controller becomes connected; connect succeeds without
  // changing anything. The server's accept is a separate step, which the tests play through the
  // session's handleConnect.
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
      // init has to run before the move below, which leaves controller empty. The controller is
      // handed out even if init failed, and the returned result tells the two cases apart.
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
    // Plays the server's accept. connect has already returned by now, and the properties passed in
    // are the ones the neighbour builds for itself.
    withLock([](sr::EPSession& session) {
      sr::ConnectResponse response;
      sr::EPNeighbor* n = session.neighbors().findNeighbor(1);
      ASSERT_EQ(session.handleConnect(n->getPeerId(), n->buildConnectProperties(), response).getCode(),
                ZTError::eNoError);
    });
  }
  // The lock is held until f returns, so f must not wait for work that the agent's thread does
  // under the same lock. Raw pointers found inside, such as the neighbour, should not be kept
  // beyond the call.
  template <class F>
  void withLock(F f) {
    ZTGuard<ZTMutex> guard(&adaptor->agent()->lock());
    f(adaptor->agent()->session());
  }
  // Has to be called with the agent's lock held, which is why it takes the session that withLock
  // passes in. The peer id is looked up through neighbour 1 each time.
  std::shared_ptr<CarryState> networkCarry(sr::EPSession& session, int32_t channel) {
    sr::EPNeighbor* n = session.neighbors().findNeighbor(1);
    return session.engine().getPeers().at(n->getPeerId())->findCarry({1, channel});
  }
  // Polls the server side of a channel for up to 5 s.
  MessageList serverPull(int32_t channel) {
    MessageList out;
    for (int i = 0; i < 500 && out.empty(); ++i) {
      // The lock is taken for one pull and released before the sleep, so the agent's thread can
      // move the request forward in between. If nothing arrives the list stays empty, which the
      // callers' size checks report.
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
  // invoke blocks until the answer is in, and the answer is made on this thread, so the call needs
  // a thread of its own.
  std::thread caller([&] { invoked = client->invoke(request, response); });
  // A client's requests leave on channel 4, while the neighbour's service is asked on channel 2 in
  // the next test.
  MessageList sent = serverPull(4);
  ASSERT_EQ(sent.size(), 1u);
  auto& message = static_cast<sr::RpcRequestMessage&>(*sent[0]);
  EXPECT_EQ(message.header.service, u"Broker.1");
  // Version 1 decides the shape of the answer: its result params arrive nested under the key
  // params, which is why the body is unwrapped below.
  EXPECT_EQ(message.getRpcVersion(), 1);
  ZTContainer answer;
  answer.setString(u"r", u"ok");
  auto reply = sr::RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), answer, nullptr);
  std::shared_ptr<sr::RpcResponseMessage> back;
  ASSERT_EQ(sr::toResponseMessage(reply, message, back).getCode(), ZTError::eNoError);
  withLock([&](sr::EPSession& session) { ASSERT_EQ(networkCarry(session, 4)->push({back}).getCode(), 2000); });
  // invoked and response are written by the caller thread; joining first makes reading them free
  // of a race.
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
  // Returns the request's body as the result params, so the handler needs no state.
  struct Echo : sr::IServiceHandler {
    ZTResult handleRequest(const sr::RpcCallRequest& request, std::shared_ptr<sr::RpcCallResponse>& out) override {
      out = std::make_shared<sr::RpcCallResponse>(
          sr::RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), request.body(), nullptr));
      return ZTError::eNoError;
    }
  };
  // Held by the test until the end, so the handler is alive when the request reaches it from the
  // agent's side.
  auto handler = std::make_shared<Echo>();
  std::shared_ptr<sr::ServiceAdaptor> service;
  ASSERT_EQ(neighbour->createService(handler, service).getCode(), ZTError::eNoError);
  auto incoming = std::make_shared<sr::RpcRequestMessage>(42, u"Local", u"ping", 30);
  incoming->setRpcVersion(3);
  // Pushing into the network side of channel 2 is how a request from the server enters. The answer
  // is then pulled from that same channel, and it carries the request's id 42 so the asker can
  // match the two.
  withLock([&](sr::EPSession& session) { networkCarry(session, 2)->push({incoming}); });
  MessageList answered = serverPull(2);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0]->getType(), 2);
  EXPECT_EQ(answered[0]->getId(), 42);
}

TEST(RpcGatewayLinkTest, ConfigureConnectsAndABrokerCallIsAnswered) {
  // Written by configure's thread, read by the server thread.
  std::atomic<sr::SessionAdaptor*> made{nullptr};
  // The link calls this to make its session. The lambda holds made by reference, so made is
  // declared first and outlives the link.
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
    // Published after init has returned, so the server thread does not touch a session that is
    // still being set up.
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
      // Held for the rest of the pass and released at its end. The sleep at the top of the loop
      // runs without the lock, which leaves the agent's thread room to work.
      ZTGuard<ZTMutex> guard(&adaptor->agent()->lock());
      sr::EPSession& session = adaptor->agent()->session();
      sr::EPNeighbor* n = session.neighbors().findNeighbor(1);
      if (!n) continue;
      // The accept is given once, and not before the neighbour is connecting. If handleConnect
      // fails, accepted stays false and the next pass tries again.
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
        // Echoing the service name lets the test see which name was really sent.
        answer.setString(u"echo", static_cast<sr::RpcRequestMessage&>(*message).header.service);
        auto reply = sr::RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), answer, nullptr);
        std::shared_ptr<sr::RpcResponseMessage> back;
        sr::toResponseMessage(reply, static_cast<sr::RpcRequestMessage&>(*message), back);
        carry->push({back});
      }
    }
  });
  // Called after the server thread has started, so that there is somebody to accept the connect.
  ZTResult configured = manager.configure(u"127.0.0.1", u"4443", u"", 1, 10000, false);
  EXPECT_EQ(configured.getCode(), ZTError::eNoError);
  EXPECT_EQ(link->connectionMode(), 1);
  // Context 0 gets the suffix .1, which doRpc adds to the service name: the call to Broker goes
  // out as Broker.1, as the echo shows.
  ASSERT_EQ(manager.newRdlContext(0, false, u".1").getCode(), ZTError::eNoError);
  ZTContainer params, reply;
  ZTMemBlock block;
  ZTResult called = manager.doRpc(0, u"Broker", u"get", params, nullptr, 10000, 1, 2, reply, block);
  EXPECT_EQ(called.getCode(), ZTError::eNoError);
  ZTString echo;
  // Read straight from reply: doRpc has already taken off the params level that a raw client
  // response can have.
  reply.getString(u"echo", echo);
  EXPECT_EQ(echo, u"Broker.1");
  // The server thread uses a raw session pointer, so it is stopped and joined before the manager
  // shuts the session down.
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
  // Before init there is no running agent, so the request is refused; the same code comes back
  // after shutdown.
  EXPECT_EQ(adaptor.createNeighbor(definition, neighbour).getCode(), ZTError::ePreconditionFailed);
  ASSERT_EQ(adaptor.init(false).getCode(), ZTError::eNoError);
  ASSERT_EQ(adaptor.createNeighbor(definition, neighbour).getCode(), ZTError::eNoError);
  ASSERT_EQ(adaptor.removeNeighbor(neighbour->getId()).getCode(), ZTError::eNoError);
  ASSERT_EQ(adaptor.createNeighbor(definition, neighbour).getCode(), ZTError::eNoError);
  EXPECT_EQ(neighbour->getId(), 2);  // never reused
  ASSERT_EQ(adaptor.shutdown().getCode(), ZTError::eNoError);
  EXPECT_EQ(adaptor.createNeighbor(definition, neighbour).getCode(), ZTError::ePreconditionFailed);
  // The refused createNeighbor left the old pointer in place, so this looks at neighbour 2, which
  // the shutdown has dissociated although the test still holds it.
  EXPECT_EQ(neighbour->getState(), sr::NeighborAdaptor::eDissociated);

  // Without an agent the gate gives fixed answers: -1 as session id, 3 as status, and eEnd for
  // operations.
  sr::AgentGate gate(nullptr);
  EXPECT_EQ(gate.getSessionId(), -1);
  EXPECT_EQ(gate.getNeighborStatus(1, 0), 3);
  EXPECT_EQ(gate.connect(1).getCode(), ZTError::eEnd);
  EXPECT_EQ(gate.shutdown().getCode(), ZTError::eEnd);
}

// The server side as a connection's io would be: when a request waits for the network peer it
// schedules a task on the agent's scheduling service, and that task answers on the agent thread.
class AnsweringController : public LoopController, public comm::routing::rpc::ChannelListener {
 public:
  AnsweringController(int32_t id, comm::routing::rpc::RpcEngine& engine, comm::routing::rpc::EngineFactory& factory,
                      sr::AgentServices& services)
      : LoopController(id, engine, factory), services_(services) {}
  ~AnsweringController() override {
    // The network side keeps a plain pointer to this listener and would call a destroyed object if
    // it stayed registered. The check covers a binding that has no peer.
    if (binding.peer()) binding.peer()->net().removeListener(this);
  }
  ZTResult wireUp() override {
    // Registered before the channels are opened, so that a request announced during or after the
    // opening is not missed.
    binding.peer()->net().addListener(this);
    return LoopController::wireUp();
  }
  // Does no answering itself; it queues a task that is due now, by the scheduler's own clock. The
  // low 32 bits of key are the channel: 0x0000000100000004 masked with 0xffffffff gives channel 4.
  void notify(uint64_t key, int32_t) override {
    struct Answer : comm::schedule::timed::ITimedTask::IAction {
      Answer(AnsweringController& owner, int32_t channel) : owner(owner), channel(channel) {}
      int32_t actionType() const override { return comm::schedule::timed::ActionType::eGeneric; }
      ZTResult execute() override { return owner.answer(channel); }
      // A plain reference, so the controller has to be alive when the queued task runs.
      AnsweringController& owner;
      int32_t channel;
    };
    auto* scheduling = services_.schedulingService();
    std::shared_ptr<comm::schedule::timed::ITimedTask> task;
    const int64_t now = scheduling->timedSchedule()->schedule(0)->nowMillis();
    comm::schedule::timed::createTimedTask(std::make_shared<Answer>(*this, static_cast<int32_t>(key & 0xffffffffu)),
                                           now, task);
    scheduling->schedule(task);
  }
  ZTResult answer(int32_t channel) {
    // Recorded before the carry is looked up, so that the test can compare it with its own thread.
    answeredOn = pal::currentThreadId();
    // Pulled until a pull finds nothing, as a transport does, so the next request is announced.
    // A late answer (the call timed out and its channel went) finds no carry: dropped, as a
    // transport drops it.
    std::shared_ptr<comm::routing::rpc::CarryState> carry = binding.carry(channel);
    if (!carry) return ZTError::eNoError;
    MessageList in;
    // before starts at 1 so that it differs from the empty list and the loop is entered. With two
    // requests waiting, the first pull takes the size from 0 to 2, the second adds nothing, and 2
    // == 2 ends the loop. This relies on pull appending to the list.
    for (size_t before = 1; before != in.size();) {
      before = in.size();
      carry->pull(in);
    }
    for (const auto& message : in) {
      auto& request = static_cast<sr::RpcRequestMessage&>(*message);
      ZTContainer answer;
      answer.setString(u"echo", request.header.service);
      auto reply = sr::RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), answer, nullptr);
      std::shared_ptr<sr::RpcResponseMessage> back;
      sr::toResponseMessage(reply, request, back);
      carry->push({back});
    }
    return ZTError::eNoError;
  }
  // Written where the answer task runs and read by the test thread, hence atomic.
  std::atomic<uint32_t> answeredOn{0};

 private:
  sr::AgentServices& services_;
};

// An agent whose scheduling thread, once idle, sleeps an hour unless it is woken.
class RpcAgentWakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services = std::make_shared<sr::AgentServices>(nullptr, false);
    ASSERT_EQ(services->init().getCode(), ZTError::eNoError);
    // Set before the session adaptor is created, so the agent works with it from the start. The
    // value is in milliseconds: 3600 * 1000 is one hour.
    services->configs().scheduler->idle = 3600 * 1000;
    sr::SessionContext context;
    context.sessionId = 11;
    context.services = services;
    sr::AgentServices* raw = services.get();
    context.controllers = [this, raw](int32_t id, comm::routing::rpc::RpcEngine& engine,
                                      comm::routing::rpc::EngineFactory& factory,
                                      std::unique_ptr<sr::IRpcPeerController>& out) {
      auto controller = std::make_unique<AnsweringController>(id, engine, factory, *raw);
      ZTResult result = controller->binding.init();
      // A borrowed pointer; ownership moves to the session with the next line, so server is usable
      // as long as the session keeps its controller.
      server = controller.get();
      out = std::move(controller);
      return result;
    };
    adaptor = std::make_unique<sr::SessionAdaptor>(context);
    ASSERT_EQ(adaptor->init().getCode(), ZTError::eNoError);
    ASSERT_EQ(adaptor->createNeighbor(sr::MCSDefinition::oneHost(u"127.0.0.1", 1), neighbour).getCode(),
              ZTError::eNoError);
    ASSERT_EQ(neighbour->connect().getCode(), ZTError::eNoError);
    // Held to the end of SetUp, because handleConnect changes session state that the agent's
    // thread also uses.
    ZTGuard<ZTMutex> guard(&adaptor->agent()->lock());
    sr::EPSession& session = adaptor->agent()->session();
    sr::EPNeighbor* n = session.neighbors().findNeighbor(1);
    sr::ConnectResponse response;
    ASSERT_EQ(session.handleConnect(n->getPeerId(), n->buildConnectProperties(), response).getCode(),
              ZTError::eNoError);
  }
  void TearDown() override {
    // adaptor is null if SetUp stopped early, since gtest still runs TearDown then. One test has
    // already shut down by itself, so a second shutdown has to be harmless.
    if (adaptor) adaptor->shutdown();
  }
  // Makes a fresh client for each call. Its timeout of 60 seconds is far below the hour of idle
  // sleep, so a success cannot come from the sleep running out.
  ZTResult call(std::shared_ptr<sr::RpcCallResponse>& response) {
    std::shared_ptr<sr::ClientAdaptor> client;
    ZTResult made = neighbour->createClient(client);
    if (made.isError()) return made;
    ZTContainer params;
    // Untracked, so that no resend can stand in for the wake-up.
    auto request = std::make_shared<sr::RpcCallRequest>(u"Broker.1", u"get", params, nullptr, 60, 1, 2);
    return client->invoke(request, response);
  }

  // Declared before adaptor so that it is destroyed after it: the controllers hold a plain
  // reference to these services.
  std::shared_ptr<sr::AgentServices> services;
  AnsweringController* server = nullptr;
  std::unique_ptr<sr::SessionAdaptor> adaptor;
  std::shared_ptr<sr::NeighborAdaptor> neighbour;
};

TEST_F(RpcAgentWakeTest, APostedRequestWakesTheSleepingAgentAndItsAnswerIsDeliveredAtOnce) {
  // The later rounds show that the agent can be woken again after it has handled a call.
  for (int round = 0; round < 3; ++round) {
    // Read before the call, so the check below counts wakes from this round. It asks for at least
    // one more, as the answer's own task may add others.
    const uint64_t wakes = adaptor->agent()->wakeCount();
    std::shared_ptr<sr::RpcCallResponse> response;
    ASSERT_EQ(call(response).getCode(), ZTError::eNoError) << "round " << round;
    ASSERT_TRUE(response);
    ZTContainer body, inner;
    ASSERT_EQ(response->getResultParams(body).getCode(), ZTError::eNoError);
    ASSERT_EQ(body.getContainer(u"params", inner).getCode(), ZTError::eNoError);
    ZTString echo;
    inner.getString(u"echo", echo);
    EXPECT_EQ(echo, u"Broker.1");
    EXPECT_NE(server->answeredOn.load(), pal::currentThreadId()) << "the io side ran on the agent thread";
    EXPECT_GE(adaptor->agent()->wakeCount(), wakes + 1) << "the post woke the scheduling thread";
  }
}

TEST_F(RpcAgentWakeTest, AnAnswerTaskForAChannelThatIsGoneDoesNothing) {
  // What the io side meets after a call timed out: its channel is no longer carried.
  ZTGuard<ZTMutex> guard(&adaptor->agent()->lock());
  // Channel 9999 has no carry, so answer returns before it pulls anything. The lock is held
  // because the call comes from the test thread and not from the agent's.
  EXPECT_EQ(server->answer(9999).getCode(), ZTError::eNoError);
}

TEST_F(RpcAgentWakeTest, ShutdownEndsTheSleepingAgentAndTheGateAnswersEnd) {
  // Returns promptly only if shutdown wakes the thread; otherwise it could sit out the hour.
  ASSERT_EQ(adaptor->shutdown().getCode(), ZTError::eNoError);
  EXPECT_EQ(adaptor->getState(), sr::SessionAdaptor::eShutDown);
  std::shared_ptr<sr::ClientAdaptor> client;
  EXPECT_TRUE(neighbour->createClient(client).isError()) << "the neighbour was dissociated";
}

// The routing tables alone, over adaptors on a recording gate.
class AdaptorAgentTest : public ::testing::Test {
 protected:
  void SetUp() override { log = zttest::LogRecorder::install(); }
  void TearDown() override {
    // Shut down before the recorder is uninstalled, so that lines logged on the way out still
    // reach it.
    agent.shutdown();
    zttest::LogRecorder::uninstall();
  }
  std::shared_ptr<rpcsessiontest::RecordingGate> gate = std::make_shared<rpcsessiontest::RecordingGate>();
  std::shared_ptr<zttest::LogRecorder> log;
  sr::AdaptorAgent agent{21};
};

TEST_F(AdaptorAgentTest, RegistrationsGetStreamsOfTheirOwnAndDuplicatesAreRefused) {
  auto first = std::make_shared<sr::NeighborAdaptor>(1, sr::MCSDefinition::oneHost(u"127.0.0.1", 1), gate);
  auto second = std::make_shared<sr::NeighborAdaptor>(2, sr::MCSDefinition::oneHost(u"127.0.0.1", 1), gate);
  // Another object with the id of first: duplicates are judged by id, not by pointer.
  auto again = std::make_shared<sr::NeighborAdaptor>(1, sr::MCSDefinition::oneHost(u"127.0.0.1", 1), gate);
  EXPECT_EQ(agent.registerNeighbor(nullptr).getCode(), ZTError::eNullPointer);
  ASSERT_EQ(agent.registerNeighbor(first).getCode(), ZTError::eNoError);
  ASSERT_EQ(agent.registerNeighbor(second).getCode(), ZTError::eNoError);
  EXPECT_EQ(agent.registerNeighbor(again).getCode(), ZTError::eExists);
  EXPECT_EQ(first->getStreamId(), 1);
  EXPECT_EQ(second->getStreamId(), 2);
  EXPECT_EQ(again->getStreamId(), 0) << "a refused neighbour gets no stream";
  // The empty handler pointer does no harm here, because no request is delivered to this service.
  // It takes stream 3.
  auto service = std::make_shared<sr::ServiceAdaptor>(1, std::weak_ptr<sr::IServiceHandler>(), gate);
  ASSERT_EQ(agent.registerService(service).getCode(), ZTError::eNoError);
  EXPECT_EQ(agent.registerService(service).getCode(), ZTError::eExists);
  auto client = std::make_shared<sr::ClientAdaptor>(1, 1, gate);
  auto request = std::make_shared<sr::RpcCallRequest>(u"S", u"m", ZTContainer(), nullptr, 10, 1, 0);
  ASSERT_EQ(agent.registerRequest(client, 7, request).getCode(), ZTError::eNoError);
  ASSERT_EQ(agent.registerRequest(client, 8, request).getCode(), ZTError::eNoError);
  EXPECT_EQ(client->getStreamId(), 4) << "a client's first request gives it a stream, later ones reuse it";
  // Streams 1 and 2 belong to the neighbours, 3 to the service and 4 to the client. Neither the
  // refused registrations nor request 8 added one.
  EXPECT_EQ(agent.streamCount(), 4u);
  EXPECT_EQ(agent.pendingCount(), 1u) << "one pending entry per client";
  agent.unregisterNeighbor(2);
  // An unknown id is ignored, so removing neighbour 2 accounts for the whole drop from 4 streams
  // to 3.
  agent.unregisterNeighbor(99);
  agent.joinRetired();
  EXPECT_EQ(agent.streamCount(), 3u);
  EXPECT_EQ(agent.shutdown().getCode(), ZTError::eNoError);
  EXPECT_EQ(agent.streamCount(), 0u);
  EXPECT_EQ(agent.pendingCount(), 0u);
}

TEST_F(AdaptorAgentTest, AStreamStillDeliveringWhenRemovedIsJoinedOnlyOnceItHasEnded) {
  // A service whose handler is still at work when the service goes: the agent thread joins the
  // retired streams every round and must not wait for this one.
  struct Blocking : sr::IServiceHandler {
    ZTResult handleRequest(const sr::RpcCallRequest&, std::shared_ptr<sr::RpcCallResponse>&) override {
      // A promise can be set once, so this handler is good for a single request.
      entered.set_value();
      // Bounded only so that a join that waits fails the test instead of hanging it.
      released.wait_for(std::chrono::seconds(10));
      // Set after the wait, so a false value seen by the test proves that the handler had not
      // finished when joinRetired returned.
      ended = true;
      return ZTError::eNoError;
    }
    std::promise<void> entered;
    std::promise<void> release;
    // Has to be declared after release, because members are initialised in declaration order and
    // this one takes its future from it.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false};
  };
  auto handler = std::make_shared<Blocking>();
  auto service = std::make_shared<sr::ServiceAdaptor>(1, handler, gate);
  ASSERT_EQ(service->init().getCode(), ZTError::eNoError);
  ASSERT_EQ(agent.registerService(service).getCode(), ZTError::eNoError);
  auto request = std::make_shared<sr::RpcCallRequest>(u"S", u"m", ZTContainer(), nullptr, 10, 1, 0);
  ASSERT_EQ(agent.deliverRequest(request, sr::RequestRef{{1, 2}, nullptr}).getCode(), ZTError::eNoError);
  // Makes sure that the handler is running on the stream before the service is removed; otherwise
  // there might be no delivery in progress to test.
  handler->entered.get_future().wait();
  agent.unregisterService(1);

  agent.joinRetired();
  EXPECT_FALSE(handler->ended) << "the join waited for the stream's delivery to end";
  EXPECT_EQ(agent.retiredCount(), 1u) << "a stream still running stays retired";

  handler->release.set_value();
  // The stream ends some time after the handler returns and gives no signal for it, so the join is
  // retried every millisecond, up to about 10 seconds.
  for (int i = 0; i < 10000 && agent.retiredCount() != 0; ++i) {
    agent.joinRetired();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(agent.retiredCount(), 0u) << "an ended stream is joined";
  EXPECT_TRUE(handler->ended);
}

TEST_F(AdaptorAgentTest, DeliveriesWithoutAnAdaptorAreDroppedWithALine) {
  auto response = std::make_shared<sr::RpcCallResponse>(
      sr::RpcCallResponse::fromResult(ZTResult(ZTError::eNoError), ZTContainer(), nullptr));
  auto request = std::make_shared<sr::RpcCallRequest>(u"S", u"m", ZTContainer(), nullptr, 10, 1, 0);
  EXPECT_EQ(agent.deliverResponse(5, nullptr).getCode(), ZTError::eNullPointer);
  EXPECT_EQ(agent.deliverRequest(nullptr, sr::RequestRef{{1, 2}, nullptr}).getCode(), ZTError::eNullPointer);
  // A missing adaptor is not an error for the deliverer: the call succeeds and the drop shows in
  // the log alone, unlike the null arguments above.
  EXPECT_EQ(agent.deliverResponse(5, response).getCode(), ZTError::eNoError);
  EXPECT_TRUE(log->contains(u"deliverResponse: no client is registered for request 5 - dropping response"));
  // The first number in the reference is the neighbour that the service is looked up by, hence the
  // 3 in the logged line.
  EXPECT_EQ(agent.deliverRequest(request, sr::RequestRef{{3, 2}, nullptr}).getCode(), ZTError::eNoError);
  EXPECT_TRUE(log->contains(u"deliverRequest: no service is registered for neighbor 3 - dropping request"));

  // A response that arrives after its client was removed.
  auto client = std::make_shared<sr::ClientAdaptor>(1, 1, gate);
  ASSERT_EQ(agent.registerRequest(client, 9, request).getCode(), ZTError::eNoError);
  agent.unregisterClient(1, 1);
  EXPECT_EQ(agent.deliverResponse(9, response).getCode(), ZTError::eNoError);
  EXPECT_TRUE(log->contains(u"no client is registered for request 9 - dropping response"));
  // A cancelled request's late response likewise.
  ASSERT_EQ(agent.registerRequest(client, 10, request).getCode(), ZTError::eNoError);
  // Taking the request returns its id and removes the pending entry, so the second call finds
  // nothing and returns 0, and the response for 10 then has no client to go to.
  EXPECT_EQ(agent.takeRequest(1, 1), 10);
  EXPECT_EQ(agent.takeRequest(1, 1), 0);
  EXPECT_EQ(agent.deliverResponse(10, response).getCode(), ZTError::eNoError);
  EXPECT_TRUE(log->contains(u"no client is registered for request 10 - dropping response"));
}

}  // namespace
