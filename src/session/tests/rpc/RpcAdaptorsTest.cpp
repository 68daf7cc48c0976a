/*
 * Drives the client, neighbour and service adaptors directly against a recording gate, so that
 * what they post and answer can be inspected without an engine behind them. invoke blocks the test
 * thread, so a second thread brings the event that ends the wait: a delivered response or a lost
 * connection. The fixture shares one gate between neighbour 1 and the client made from it. The
 * last test needs no adaptor and checks how a response survives the trip to a wire message and
 * back under two rpc versions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "session/rpc/RpcAdaptors.h"
#include "session/tests/rpc/RecordingGate.h"

namespace {

namespace sr = comm::session::rpc;
using sr::ClientAdaptor;
using sr::NeighborAdaptor;
using sr::RequestRef;
using sr::RpcCallRequest;
using sr::RpcCallResponse;

using rpcsessiontest::RecordingGate;

// The body is resized but not filled, since its length is what the limit checks look at. A timeout
// of 0 lets a test see invoke give up without a reply.
std::shared_ptr<RpcCallRequest> requestOfSize(uint32_t bytes, int32_t timeoutSeconds = 5) {
  auto binary = std::make_shared<ZTMemBlock>();
  binary->resize(bytes);
  return std::make_shared<RpcCallRequest>(u"Svc", u"m", nullptr, binary, timeoutSeconds, 1, 2);
}

// Waits until the client waits, then runs the action on this other thread.
void whenWaiting(const std::shared_ptr<ClientAdaptor>& client, std::function<void()> action, std::thread& out) {
  // client and action are captured by value, so they outlive this call. The caller has to join out
  // before it is destroyed, because destroying a joinable std::thread terminates the process.
  out = std::thread([client, action] {
    while (client->getState() != ClientAdaptor::eWaiting) std::this_thread::yield();
    // Acting before the client waits would lose the event: a response delivered with nobody
    // waiting is refused with eBadStatus.
    action();
  });
}

class RpcAdaptorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    neighbour = std::make_shared<NeighborAdaptor>(1, sr::MCSDefinition::oneHost(u"127.0.0.1", 1), gate);
    ASSERT_EQ(neighbour->init().getCode(), ZTError::eNoError);
    ASSERT_EQ(neighbour->createClient(client).getCode(), ZTError::eNoError);
  }
  // Built by its initializer, so it already exists when SetUp hands it to the neighbour.
  std::shared_ptr<RecordingGate> gate = std::make_shared<RecordingGate>();
  std::shared_ptr<NeighborAdaptor> neighbour;
  std::shared_ptr<ClientAdaptor> client;
};

TEST_F(RpcAdaptorsTest, TheHardLimitIsCheckedBeforeAnythingIsPosted) {
  std::shared_ptr<RpcCallResponse> response;
  // One byte over the limit is enough to be refused, and the gate's count stays at 0.
  EXPECT_EQ(client->invoke(requestOfSize(sr::kHardSizeLimit + 1), response).getCode(), ZTError::eTooMany);
  EXPECT_EQ(gate->posted, 0);
  // At the limit the request goes; a time-out under a second ends the wait at once.
  EXPECT_EQ(client->invoke(requestOfSize(sr::kHardSizeLimit, 0), response).getCode(), ZTError::eTimeout);
  EXPECT_EQ(gate->posted, 1);
  // A timed-out call puts the client back to eReady, so it can be used for another call.
  EXPECT_EQ(client->getState(), ClientAdaptor::eReady);
}

TEST_F(RpcAdaptorsTest, ResponsesAndTheirStatusesReachTheCaller) {
  struct Case {
    ZTResultCode status;
    ZTResultCode expected;
  };
  // Status 8000 comes with a result of 7105, yet invoke returns 2000: the far side's own result
  // stays inside the response and is not taken for a failure of the call. Statuses 8102 and 8900
  // become invoke's return code unchanged.
  for (const Case& c : {Case{8000, 2000}, Case{8102, 8102}, Case{8900, 8900}}) {
    std::thread deliverer;
    auto reply = c.status == 8000
                     ? std::make_shared<RpcCallResponse>(RpcCallResponse::fromResult(ZTResult(7105), nullptr, nullptr))
                     : std::make_shared<RpcCallResponse>(RpcCallResponse::fromError(ZTResult(c.status)));
    whenWaiting(
        client, [this, reply] { client->deliverResponse(reply); }, deliverer);
    std::shared_ptr<RpcCallResponse> response;
    EXPECT_EQ(client->invoke(requestOfSize(10, 30), response).getCode(), c.expected);
    // Joined in every round, since the next one starts with a new thread object.
    deliverer.join();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->errorStatus().getCode(), c.status == 8000 ? 8000 : c.status);
  }
  // Nobody waits now.
  EXPECT_EQ(client->deliverResponse(std::make_shared<RpcCallResponse>()).getCode(), ZTError::eBadStatus);
}

TEST_F(RpcAdaptorsTest, ADeadNeighbourEndsWaitsAndRefusesClients) {
  struct Listener : sr::IRpcNeighborListener {
    ZTResult connectionStatusEvent(int32_t, int32_t status, const ZTResult&) override {
      statuses.push_back(status);
      return ZTError::eNoError;
    }
    std::vector<int32_t> statuses;
  };
  auto listener = std::make_shared<Listener>();
  ASSERT_EQ(neighbour->registerListener(listener).getCode(), ZTError::eNoError);
  // Registering the same listener twice succeeds but does not double its calls: the statuses at
  // the end are {0, 3}, one entry per event.
  ASSERT_EQ(neighbour->registerListener(listener).getCode(), ZTError::eNoError);
  EXPECT_EQ(neighbour->handleConnectionStatus(0, ZTResult(ZTError::eNoError)).getCode(), ZTError::eNoError);
  // Repeating status 0 is answered with eInUse and leaves no second 0 in the listener's record.
  EXPECT_EQ(neighbour->handleConnectionStatus(0, ZTResult(ZTError::eNoError)).getCode(), ZTError::eInUse);
  std::thread killer;
  whenWaiting(
      client, [this] { neighbour->handleConnectionStatus(3, ZTResult(9001)); }, killer);
  std::shared_ptr<RpcCallResponse> response;
  // The waiting call ends with eEnd, not with the 9001 that came along with the status change, and
  // long before its 30 seconds are over.
  EXPECT_EQ(client->invoke(requestOfSize(10, 30), response).getCode(), ZTError::eEnd);
  killer.join();
  EXPECT_EQ(listener->statuses, (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(client->getState(), ClientAdaptor::eDead);
  std::shared_ptr<ClientAdaptor> another;
  EXPECT_EQ(neighbour->createClient(another).getCode(), ZTError::eBadStatus);
}

TEST_F(RpcAdaptorsTest, HandlerFailuresBecomeRpcStatuses) {
  // code picks the path: a nonzero value fails with that code and sets no response, while 0
  // succeeds with a body one byte over the hard limit.
  struct Handler : sr::IServiceHandler {
    ZTResult handleRequest(const RpcCallRequest&, std::shared_ptr<RpcCallResponse>& response) override {
      if (code != 0) return ZTResult(code);
      auto big = std::make_shared<ZTMemBlock>();
      big->resize(sr::kHardSizeLimit + 1);
      response = std::make_shared<RpcCallResponse>(RpcCallResponse::fromResult(ZTResult(2000), nullptr, big));
      return ZTError::eNoError;
    }
    ZTResultCode code = 0;
  };
  auto handler = std::make_shared<Handler>();
  std::shared_ptr<sr::ServiceAdaptor> service;
  ASSERT_EQ(neighbour->createService(handler, service).getCode(), ZTError::eNoError);
  // A neighbour takes one service; a second one is refused even with the same handler.
  EXPECT_EQ(neighbour->createService(handler, service).getCode(), ZTError::eExists);
  for (ZTResultCode code : {ZTResultCode{0}, ZTResultCode{2011}, ZTResultCode{8104}}) {
    handler->code = code;
    // A failing handler does not make this call fail. The failure travels to the requester as a
    // response recorded by the gate: 0 (oversized) gives 8102, 2011 gives 8102, and 8104 is passed
    // on as it is.
    ASSERT_EQ(service->handleRequest(requestOfSize(1), RequestRef{}).getCode(), ZTError::eNoError);
  }
  ASSERT_EQ(gate->responses.size(), 3u);
  EXPECT_EQ(gate->responses[0]->errorStatus().getCode(), 8102);  // oversized response
  EXPECT_EQ(gate->responses[1]->errorStatus().getCode(), 8102);
  EXPECT_EQ(gate->responses[2]->errorStatus().getCode(), 8104);
  // The handler's 2011 is not copied into the result; the error status alone reports the failure.
  EXPECT_EQ(gate->responses[1]->result().getCode(), ZTError::eNoError);
}

TEST(RpcConvertTest, OldVersionsCarryTheResultInTheBody) {
  sr::RpcRequestMessage request(3, u"Broker", u"get", 45);
  ZTContainer params;
  params.setString(u"BrokerServiceSuffix", u".2");
  auto reply = std::make_shared<RpcCallResponse>(RpcCallResponse::fromResult(ZTResult(7105), params, nullptr));
  for (uint8_t version : {uint8_t{1}, uint8_t{3}}) {
    request.setRpcVersion(version);
    std::shared_ptr<sr::RpcResponseMessage> message;
    ASSERT_EQ(sr::toResponseMessage(*reply, request, message).getCode(), ZTError::eNoError);
    // Version 1 has no result field of its own: what would sit there must be overridden.
    if (version == 1) message->header.rpcResult = ZTResult(ZTError::eNoError);
    std::shared_ptr<RpcCallResponse> back;
    ASSERT_EQ(sr::toCallResponse(*message, back).getCode(), ZTError::eNoError);
    EXPECT_EQ(back->result().getCode(), 7105) << int(version);
    ZTContainer body;
    ASSERT_EQ(back->getResultParams(body).getCode(), ZTError::eNoError);
    // Version 1 wraps the caller's params one level down, under the key params, because the body
    // also has to carry the 7105. With version 3 the body is the params container itself.
    ZTContainer inner = version == 1 ? ZTContainer() : body;
    if (version == 1) {
      ASSERT_EQ(body.getContainer(u"params", inner).getCode(), ZTError::eNoError);
    }
    ZTString suffix;
    EXPECT_EQ(inner.getString(u"BrokerServiceSuffix", suffix).getCode(), ZTError::eNoError);
    EXPECT_EQ(suffix, u".2");
  }
  // request still has version 3 from the last round of the loop. An error response keeps its
  // status and comes back with a null body.
  auto failed = RpcCallResponse::fromError(ZTResult(8102));
  std::shared_ptr<sr::RpcResponseMessage> message;
  ASSERT_EQ(sr::toResponseMessage(failed, request, message).getCode(), ZTError::eNoError);
  std::shared_ptr<RpcCallResponse> back;
  ASSERT_EQ(sr::toCallResponse(*message, back).getCode(), ZTError::eNoError);
  EXPECT_EQ(back->errorStatus().getCode(), 8102);
  EXPECT_FALSE(back->body());
}

}  // namespace
