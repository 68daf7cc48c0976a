// The gateway's side of the rpc connect exchange against the client's own codec: what the
// client writes the gateway reads back field by field, what the gateway answers the client
// reads, and broken or partial requests are refused before anything is answered.
#include <gtest/gtest.h>

#include <memory>

#include "session/rpc/RpcConnectAnswer.h"

namespace {

namespace sr = comm::session::rpc;

// Uses EXPECT because gtest's fatal assertions work only in functions that return void. The block
// is returned by copy, apart from the one the writer shares.
ZTMemBlock requestBytes(const sr::ConnectProperties& request) {
  auto bytes = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(bytes);
  EXPECT_EQ(sr::writeConnectRequest(request, writer).getCode(), ZTError::eNoError);
  return *bytes;
}

// Fills the connection name and the token too, so that a test can tell a field left out on the
// wire from one that was empty to begin with.
sr::ConnectProperties reconnectRequest() {
  sr::ConnectProperties request;
  request.kind = 2;
  request.serverId = 77;
  request.endpointKind = 5;
  request.serverConnection = u"gw-7";
  const uint8_t token[] = {9, 8, 7};
  request.serverToken = ZTMemBlock(token, sizeof token);
  return request;
}

TEST(RpcConnectAnswerTest, TheGatewayReadsWhatTheClientWrites) {
  for (int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    sr::ConnectProperties sent = reconnectRequest();
    sent.kind = kind;
    const ZTMemBlock bytes = requestBytes(sent);
    ZTMemReader reader(&bytes);
    sr::ConnectProperties read;
    ASSERT_EQ(sr::readConnectRequest(reader, read).getCode(), ZTError::eNoError);
    // A leftover byte would mean that writer and reader disagree about the layout even if the
    // fields match.
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(read.kind, kind);
    // The helper does not set a version, so 14 is what ConnectProperties starts with.
    EXPECT_EQ(read.version, 14);
    EXPECT_EQ(read.serverId, 77);
    EXPECT_EQ(read.endpointKind, 5);
    // The sender has both values set in either round, but just kind 2 carries them; for kind 1 the
    // gateway reads them as empty.
    EXPECT_EQ(read.serverConnection, kind == 2 ? ZTString(u"gw-7") : ZTString());
    EXPECT_EQ(read.serverToken, kind == 2 ? sent.serverToken : ZTMemBlock());
  }
}

TEST(RpcConnectAnswerTest, TheClientReadsWhatTheGatewayAnswers) {
  for (int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    sr::ConnectProperties request = reconnectRequest();
    request.kind = kind;
    sr::ConnectResponse answer = sr::ConnectResponse::seededFrom(request);
    // Kind 2 answers with an error code to show that a refusal also arrives unchanged.
    answer.result = kind == 1 ? ZTError::eNoError : 6012;
    answer.serverConnection = u"gw-9";
    answer.serverToken = request.serverToken;
    auto bytes = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(bytes);
    ASSERT_EQ(sr::writeConnectResponse(request, answer, writer).getCode(), ZTError::eNoError);
    ZTMemReader reader(bytes.get());
    sr::ConnectResponse read = sr::ConnectResponse::seededFrom(request);
    ASSERT_EQ(sr::readConnectResponse(request, reader, read).getCode(), ZTError::eNoError);
    EXPECT_EQ(reader.remaining(), 0u) << "the client must consume the whole answer";
    EXPECT_EQ(read.result, answer.result);
    // The request said gw-7, so gw-9 proves that the name was read from the answer and not kept
    // from the seeding.
    EXPECT_EQ(read.serverConnection, ZTString(u"gw-9"));
    // A kind 2 answer carries no token: it reads back empty although the request and the answer
    // both held one.
    EXPECT_EQ(read.serverToken, kind == 1 ? answer.serverToken : ZTMemBlock());
  }
}

TEST(RpcConnectAnswerTest, RefusesBrokenAndWaitsForPartialRequests) {
  // Written once; each case below changes a copy of its own, so no damage carries over to the
  // next.
  const ZTMemBlock good = requestBytes(reconnectRequest());
  struct Case {
    const char* what;
    void (*change)(ZTMemBlock&);
    ZTResultCode expected;
  };
  // The first two bytes are the frame length, high byte first. A frame shorter than its length
  // says is still in progress, because more bytes may come, while a complete frame with wrong
  // content is an error.
  const Case cases[] = {
      {"cut short", [](ZTMemBlock& b) { b.resize(b.size() - 1); }, ZTStatus::eInProgress},
      {"only one length byte", [](ZTMemBlock& b) { b.resize(1); }, ZTStatus::eInProgress},
      {"multicast marker", [](ZTMemBlock& b) { b.data()[2] = 1; }, ZTError::eBadProtocol},
      {"version 13", [](ZTMemBlock& b) { b.data()[4] = 13; }, ZTError::eBadProtocol},
      {"relay kind 3", [](ZTMemBlock& b) { b.data()[5] = 3; }, ZTError::eInvalidType},
      {"length one byte longer",
       [](ZTMemBlock& b) {
         // The length is raised by one and one byte is appended to match. The frame is therefore
         // complete, and it is refused for the byte left over after the last field.
         b.data()[1] = static_cast<uint8_t>(b.data()[1] + 1);
         const uint8_t extra = 0;
         ZTMemBlock longer(b.data(), b.size());
         ZTMemWriter w(&longer, 0, 0);
         w.setPosition(longer.size());
         w.writeBytes(&extra, 1);
         b = longer;
       },
       ZTError::eVerifyFailed},
      {"token longer than the frame", [](ZTMemBlock& b) { b.data()[b.size() - 6] = 0x40; }, ZTError::eVerifyFailed},
      {"length below its own field",
       [](ZTMemBlock& b) {
         // Makes the length 0x0001, that is 1, which is less than the two bytes of the length
         // field, and the length counts those too.
         b.data()[0] = 0;
         b.data()[1] = 1;
       },
       ZTError::eVerifyFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZTMemBlock bytes(good.data(), good.size());
    c.change(bytes);
    ZTMemReader reader(&bytes);
    sr::ConnectProperties read;
    EXPECT_EQ(sr::readConnectRequest(reader, read).getCode(), c.expected);
  }
}

TEST(RpcConnectAnswerTest, AnswersOnlyKindsOneAndTwoFromVersionFourteen) {
  sr::ConnectProperties request = reconnectRequest();
  sr::ConnectResponse answer = sr::ConnectResponse::seededFrom(request);
  auto bytes = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(bytes);
  // The kind is taken from the answer and the version from the request. The kind is set back to a
  // valid 2 before the version is lowered, so each refusal has a single cause.
  answer.kind = 3;
  EXPECT_EQ(sr::writeConnectResponse(request, answer, writer).getCode(), ZTError::eInvalidType);
  answer.kind = 2;
  request.version = 13;
  EXPECT_EQ(sr::writeConnectResponse(request, answer, writer).getCode(), ZTError::eBadProtocol);
}

}  // namespace
