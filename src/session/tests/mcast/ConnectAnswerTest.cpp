// The server's side of the connect exchange against the client's: what a neighbour writes, the
// server reads field for field, and what the server answers, the join handler's reader reads.
#include <gtest/gtest.h>

#include <memory>

#include "comm/mcapi/ZTMulticastError.h"
#include "session/mcast/ConnectAnswer.h"

namespace comm::session::mcast {
namespace {

struct AnswerCase {
  const char* name;
  int32_t kind;
  int32_t role;
  uint32_t credentialBytes;
};

class ConnectAnswerTest : public ::testing::TestWithParam<AnswerCase> {
 protected:
  static ZTMemBlock filled(uint32_t size, uint8_t seed) {
    ZTMemBlock block;
    block.resize(size);
    for (uint32_t i = 0; i < size; ++i) block.data()[i] = static_cast<uint8_t>(seed + i);
    return block;
  }
  ConnectProperties request() const {
    ConnectProperties r;
    r.kind = GetParam().kind;
    r.role = GetParam().role;
    r.sessionId = 0x0102030405060708;
    r.serverId = 7;
    r.participantId = 1001;
    r.channelAuthor = 1001;
    r.channelNumber = 12;
    r.flags = 1;
    r.credential = filled(GetParam().credentialBytes, 0x20);
    r.sessionToken = filled(3, 0x40);
    r.nonce = filled(16, 0x60);
    return r;
  }
};

TEST_P(ConnectAnswerTest, ServerReadsTheNeighboursRequestAndAnswers) {
  const ConnectProperties sent = request();
  auto bytes = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(bytes);
  ASSERT_EQ(writeConnectRequest(sent, writer).getCode(), ZTError::eNoError);
  // One byte short of the frame: wait for more.
  ZTMemBlock part(bytes->data(), bytes->size() - 1);
  ZTMemReader partial(&part);
  ConnectProperties read;
  EXPECT_EQ(readConnectRequest(partial, read).getCode(), ZTStatus::eInProgress);
  EXPECT_EQ(partial.position(), 0u);

  ZTMemReader reader(bytes.get());
  ASSERT_EQ(readConnectRequest(reader, read).getCode(), ZTError::eNoError);
  EXPECT_EQ(reader.remaining(), 0u);
  EXPECT_EQ(read.kind, sent.kind);
  EXPECT_EQ(read.version, sent.version);
  EXPECT_EQ(read.sessionId, sent.sessionId);
  EXPECT_EQ(read.serverId, sent.serverId);
  EXPECT_EQ(read.participantId, sent.participantId);
  EXPECT_EQ(read.role, sent.role);
  EXPECT_EQ(read.nonce, sent.nonce);
  const bool carried = sent.role != ConnectProperties::kRoleWithoutCredential;
  EXPECT_EQ(read.credential, carried ? sent.credential : ZTMemBlock());
  if (sent.kind != ConnectKind::eResume) {
    EXPECT_EQ(read.channelNumber, sent.channelNumber);
    EXPECT_EQ(read.sessionToken, sent.sessionToken);
  }

  ConnectResponse answer = ConnectResponse::seededFrom(read);
  answer.result = 2000;
  answer.serverId = 7;
  answer.serverValue = 1700000000123;
  answer.channelValue = 2000000001;
  answer.assignedParticipantId = 1001;
  answer.sessionToken = filled(4, 0x80);
  answer.serverToken = filled(16, 0xA0);
  auto reply = std::make_shared<ZTMemBlock>();
  ZTMemWriter replyWriter(reply);
  ASSERT_EQ(writeConnectResponse(read, answer, replyWriter).getCode(), ZTError::eNoError);
  ZTMemReader replyReader(reply.get());
  ConnectResponse got = ConnectResponse::seededFrom(sent);
  ASSERT_EQ(readConnectResponse(sent, replyReader, got).getCode(), ZTError::eNoError);
  EXPECT_EQ(got.kind, sent.kind);
  EXPECT_EQ(got.result, 2000);
  EXPECT_EQ(got.serverToken, answer.serverToken);
  if (sent.kind != ConnectKind::eResume) {
    EXPECT_EQ(got.serverValue, answer.serverValue);
    EXPECT_EQ(got.channelValue, answer.channelValue);
    EXPECT_EQ(got.assignedParticipantId, 1001);
    EXPECT_EQ(got.sessionToken, answer.sessionToken);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, ConnectAnswerTest,
                         ::testing::Values(AnswerCase{"join_with_credential", 1, 1, 5},
                                           AnswerCase{"join_without_credential", 1, 4, 0},
                                           AnswerCase{"connect_empty_credential", 2, 3, 0},
                                           AnswerCase{"resume_with_credential", 3, 1, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectAnswerFrameTest, AWrongMarkerOrAnOldVersionIsRefused) {
  ConnectProperties sent;
  sent.role = ConnectProperties::kRoleWithoutCredential;
  auto bytes = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(bytes);
  ASSERT_EQ(writeConnectRequest(sent, writer).getCode(), ZTError::eNoError);
  ZTMemBlock marked(*bytes);
  marked.data()[2] = 2;
  ZTMemReader markedReader(&marked);
  ConnectProperties read;
  EXPECT_EQ(readConnectRequest(markedReader, read).getCode(), ZTError::eBadProtocol);
  ZTMemBlock old(*bytes);
  old.data()[4] = 11;  // low byte of the version
  ZTMemReader oldReader(&old);
  EXPECT_EQ(readConnectRequest(oldReader, read).getCode(), ZTMulticastError::eBadVersion);
}

}  // namespace
}  // namespace comm::session::mcast
