#include "session/mcast/ClientJoinHandler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/stack/LayerChain.h"
#include "comm/tests/mcapi/TestSessionAgent.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "session/tests/service/TestServiceFactory.h"

namespace {

using namespace comm::session;
using commtest::Bytes;

constexpr int64_t kJoinSessionId = 77;
constexpr int32_t kJoinPeerNumber = 3;

Bytes joinHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// "JOIN", then a kind 1 response: result 2000, server 7, participant 42, tokens AB and CD CE.
const std::string kJoinResponse = "4A4F494E" "002B" "01" "000F" "01" "000007D0" "00000007" "0000000000000008"
                                  "00000003" "00000000" "0000002A" "0001AB" "0002CDCE" "0000";

struct RecordingJoinSession : mcast::IEPSession, mcast::INeighbourConnectSink {
  int64_t sessionId() const override { return kJoinSessionId; }
  ZTResult runQuantum() override { return ZTError::eNoError; }
  INeighbourConnectSink* neighbourMgr() override { return this; }
  ZTResult handleConnect(int32_t peerNumber, const mcast::ConnectProperties&,
                         const mcast::ConnectResponse& response) override {
    peers.push_back(peerNumber);
    responses.push_back(response);
    return answer;
  }
  std::vector<int32_t> peers;
  std::vector<mcast::ConnectResponse> responses;
  ZTResult answer{ZTError::eNoError};
};

class ClientJoinHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(agent.ready);
    ASSERT_TRUE(factory.ready);
    auto owned = std::make_unique<RecordingJoinSession>();
    session = owned.get();
    ASSERT_EQ(factory.table.add(std::move(owned)).getCode(), ZTError::eNoError);
    request.kind = mcast::ConnectKind::eJoin;
    request.sessionId = kJoinSessionId;
    request.role = 4;
    request.nonce.resize(16);
    fresh();
  }
  // A new handler in a new chain, as for the next connection attempt.
  void fresh() {
    session->responses.clear();
    session->peers.clear();
    owner.codes.clear();
    chain = std::make_unique<comm::stack::LayerChain>(&owner, kJoinSessionId, kJoinPeerNumber);
    top = std::make_shared<commtest::EndpointStack>();
    handler = std::make_shared<handler::McastClientJoinHandler>(kJoinPeerNumber, request, true, true, &time);
    ASSERT_EQ(chain->add(handler).getCode(), ZTError::eNoError);
    ASSERT_EQ(chain->add(top).getCode(), ZTError::eNoError);
    ASSERT_EQ(handler->init().getCode(), ZTError::eNoError);
  }
  ZTResult feed(const Bytes& bytes) {
    comm::stack::PacketList list{commtest::packet(bytes)};
    return handler->receive(list);
  }
  void pushThroughChain(const Bytes& bytes) {
    comm::stack::PacketList list{commtest::packet(bytes)};
    chain->push(list);
  }

  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>();
  comm::AdjustedTime time{manual};
  commtest::TestSessionAgent agent{manual};
  sessiontest::TestServiceFactory factory{manual, &time};
  RecordingJoinSession* session = nullptr;
  mcast::ConnectProperties request;
  commtest::RecordingOwner owner;
  std::unique_ptr<comm::stack::LayerChain> chain;
  std::shared_ptr<commtest::EndpointStack> top;
  std::shared_ptr<handler::McastClientJoinHandler> handler;
};

TEST_F(ClientJoinHandlerTest, RequestGoesOutOnceBehindTheSignature) {
  comm::stack::PacketList out;
  chain->pull(out);
  ASSERT_EQ(out.size(), 1u);
  const Bytes sent = commtest::payloadOf(*out[0]);
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(std::string(sent.begin(), sent.begin() + 4), "JOIN");
  EXPECT_EQ((sent[4] << 8 | sent[5]) + 4u, sent.size()) << "the length counts the request from its own field";
  comm::stack::PacketList again;
  chain->pull(again);
  EXPECT_TRUE(again.empty());
}

TEST_F(ClientJoinHandlerTest, ByteByByteWaitsUntilWholeThenHandsOnAndForwardsTheRest) {
  const Bytes whole = joinHex(kJoinResponse + "C0FFEE");
  const size_t responseSize = kJoinResponse.size() / 2;
  for (size_t i = 0; i + 1 < responseSize; ++i) {
    ASSERT_EQ(feed({whole[i]}).getCode(), ZTStatus::eInProgress) << "byte " << i;
    ASSERT_TRUE(session->responses.empty()) << "byte " << i;
  }
  EXPECT_TRUE(handler->isTimerRunning());
  ASSERT_EQ(feed(Bytes(whole.begin() + static_cast<std::ptrdiff_t>(responseSize) - 1, whole.end())).getCode(),
            ZTError::eNoError);
  ASSERT_EQ(session->responses.size(), 1u);
  EXPECT_EQ(session->peers[0], kJoinPeerNumber);
  EXPECT_EQ(session->responses[0].assignedParticipantId, 42);
  EXPECT_EQ(session->responses[0].serverId, 7);
  EXPECT_TRUE(handler->isDone());
  EXPECT_FALSE(handler->isTimerRunning());
  ASSERT_EQ(top->received.size(), 1u);
  EXPECT_EQ(commtest::payloadOf(*top->received[0]), joinHex("C0FFEE")) << "session traffic behind the response";
  handler->handleInbound(comm::stack::CloseEvent(ZTError::eIOError));
  EXPECT_EQ(session->responses.size(), 1u) << "a close after the response is ignored";
  EXPECT_TRUE(owner.codes.empty());
}

struct BrokenJoinCase {
  const char* what;
  std::string hex;
};

TEST_F(ClientJoinHandlerTest, BadSignatureOrMarkerIsRefusedOnceWith2025) {
  const std::string body = kJoinResponse.substr(8);
  for (const BrokenJoinCase& c : {BrokenJoinCase{"signature", "4A4F4958" + body},
                                  BrokenJoinCase{"first_byte", "58"},
                                  BrokenJoinCase{"marker", "4A4F494E" "002B" "02" + body.substr(6)}}) {
    fresh();
    EXPECT_EQ(feed(joinHex(c.hex)).getCode(), ZTError::eBadProtocol) << c.what;
    EXPECT_TRUE(session->responses.empty()) << c.what;
  }
}

TEST_F(ClientJoinHandlerTest, BrokenResponseRaises2010OnceAndStopsTheTimeOut) {
  pushThroughChain(joinHex("4A4F4958"));
  ASSERT_EQ(owner.codes.size(), 1u);
  EXPECT_EQ(owner.codes[0], ZTError::eIOError);
  EXPECT_TRUE(handler->hasFailed());
  EXPECT_FALSE(handler->isTimerRunning());
  pushThroughChain(joinHex(kJoinResponse));
  EXPECT_EQ(owner.codes.size(), 1u) << "later bytes are dropped unread";
  EXPECT_TRUE(session->responses.empty());
  manual->advanceMillis(21000);
  agent.service->run();
  EXPECT_EQ(owner.codes.size(), 1u) << "no time-out after the failure";
}

TEST_F(ClientJoinHandlerTest, NoWholeResponseWithinTwentySecondsRaises2024) {
  EXPECT_EQ(feed(joinHex(kJoinResponse.substr(0, 20))).getCode(), ZTStatus::eInProgress);
  manual->advanceMillis(19999);
  agent.service->run();
  EXPECT_TRUE(owner.codes.empty());
  manual->advanceMillis(2);
  agent.service->run();
  ASSERT_EQ(owner.codes.size(), 1u);
  EXPECT_EQ(owner.codes[0], ZTError::eTimeout);
  EXPECT_FALSE(handler->isTimerRunning());
  EXPECT_EQ(feed(joinHex(kJoinResponse.substr(20))).getCode(), ZTError::eNoError);
  EXPECT_TRUE(session->responses.empty()) << "a response after the time-out is not handed on";
}

TEST_F(ClientJoinHandlerTest, CloseBeforeTheResponseHandsOnItsCodeOr2020) {
  struct Case { int32_t code; int32_t expected; };
  for (const Case& c : {Case{ZTError::eIOError, ZTError::eIOError}, Case{ZTError::eNoError, ZTError::eUnexpected}}) {
    fresh();
    handler->handleInbound(comm::stack::CloseEvent(c.code));
    ASSERT_EQ(session->responses.size(), 1u) << c.code;
    EXPECT_EQ(session->responses[0].result, c.expected);
    EXPECT_FALSE(handler->isTimerRunning());
  }
}

TEST_F(ClientJoinHandlerTest, UnknownSessionAnswers2008) {
  ASSERT_EQ(factory.table.remove(kJoinSessionId).getCode(), ZTError::eNoError);
  EXPECT_EQ(feed(joinHex(kJoinResponse)).getCode(), ZTError::eNotFound);
}

}  // namespace
