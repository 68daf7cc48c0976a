// The stand-in's own reading of the connect request and writing of the response, checked against
// the bytes the endpoint's codecs write and read: a join and a resume as an endpoint sends them,
// requests that a server refuses, and a response that the endpoint reads back.
#include <gtest/gtest.h>

#include <vector>

#include "../JoinWire.h"
#include "../McastStandIn.h"
#include "session/mcast/ConnectRequest.h"

namespace {

namespace mcast = comm::session::mcast;

mcast::ConnectProperties endpointRequest(int32_t kind) {
  mcast::ConnectProperties request;
  request.kind = kind;
  request.sessionId = 0x0102030405060708;
  request.serverId = 7;
  // A join has no participant id yet and sends 0; a resume names the one it had.
  request.participantId = kind == mcast::ConnectKind::eResume ? 1000 : 0;
  request.role = 3;
  request.credential = ZTMemBlock("cred", 4);
  // The link channel and the session token are filled in for a resume too, which lets the resume
  // test show that they do not come across.
  request.channelAuthor = 1000;
  request.channelNumber = 921;
  request.sessionToken = ZTMemBlock("token", 5);
  // Sixteen bytes, 1 to 16; the refusal test shows that 15 are too few.
  std::vector<uint8_t> nonce(16);
  for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(i + 1);
  request.nonce = ZTMemBlock(nonce.data(), static_cast<uint32_t>(nonce.size()));
  request.flags = 1;
  return request;
}

// "JOIN" and the request, as the endpoint's join handler puts them on the wire.
std::vector<uint8_t> endpointBytes(const mcast::ConnectProperties& request) {
  auto block = std::make_shared<ZTMemBlock>();
  ZTMemWriter writer(block);
  // EXPECT and not ASSERT, because a fatal gtest assertion cannot be used in a function that
  // returns a value.
  EXPECT_EQ(comm::session::handler::writeJoinSignature(writer).getCode(), ZTError::eNoError);
  EXPECT_EQ(mcast::writeConnectRequest(request, writer).getCode(), ZTError::eNoError);
  return std::vector<uint8_t>(block->data(), block->data() + block->size());
}

// For tests that need the result code and the fields but not the number of bytes consumed.
int32_t read(const std::vector<uint8_t>& bytes, standin::JoinRequest& out) {
  size_t used = 0;
  return standin::readJoinRequest(bytes.data(), bytes.size(), out, used);
}

TEST(JoinWireTest, AJoinReadsAsTheEndpointWroteIt) {
  const std::vector<uint8_t> bytes = endpointBytes(endpointRequest(mcast::ConnectKind::eJoin));
  standin::JoinRequest request;
  size_t used = 0;
  ASSERT_EQ(standin::readJoinRequest(bytes.data(), bytes.size(), request, used), ZTError::eNoError);
  // The reader must consume the whole request, since bytes left over would be taken for whatever
  // follows it on the connection.
  EXPECT_EQ(used, bytes.size());
  // endpointRequest sets neither the version nor the endpoint kind checked below; 15 and 5 are
  // expected without the test supplying them.
  EXPECT_EQ(request.version, 15);
  EXPECT_EQ(request.kind, standin::kJoinKind);
  EXPECT_EQ(request.sessionId, 0x0102030405060708);
  EXPECT_EQ(request.serverId, 7);
  EXPECT_EQ(request.endpointKind, 5);
  EXPECT_EQ(request.role, 3);
  EXPECT_EQ(request.credential, (std::vector<uint8_t>{'c', 'r', 'e', 'd'}));
  EXPECT_EQ(request.flags, 1);
  EXPECT_EQ(request.channelAuthor, 1000);
  EXPECT_EQ(request.channelNumber, 921);
  EXPECT_EQ(request.sessionToken, (std::vector<uint8_t>{'t', 'o', 'k', 'e', 'n'}));
  EXPECT_EQ(request.nonce.size(), 16u);
}

TEST(JoinWireTest, AResumeCarriesNoLinkChannelAndNoSessionToken) {
  const std::vector<uint8_t> bytes = endpointBytes(endpointRequest(mcast::ConnectKind::eResume));
  standin::JoinRequest request;
  ASSERT_EQ(read(bytes, request), ZTError::eNoError);
  EXPECT_EQ(request.kind, standin::kResumeKind);
  EXPECT_EQ(request.participantId, 1000);
  // The request was given 1000, 921 and "token", so zeros and an empty token here mean the fields
  // were left out for this kind.
  EXPECT_EQ(request.channelAuthor, 0);
  EXPECT_EQ(request.channelNumber, 0);
  EXPECT_TRUE(request.sessionToken.empty());
  EXPECT_EQ(request.credential.size(), 4u);
  EXPECT_EQ(request.nonce.size(), 16u);
}

TEST(JoinWireTest, RequestsAServerRefusesAreRefused) {
  const std::vector<uint8_t> good = endpointBytes(endpointRequest(mcast::ConnectKind::eJoin));
  // Offsets past "JOIN": 0 length, 2 marker, 3 version, 5 kind.
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    int32_t expected;
  };
  // `at` counts from the first byte of "JOIN", hence the 4 added to the offsets. The version takes
  // offsets 3 and 4 with its low byte last, so writing 11 at 4 + 4 turns 15 into 11.
  const Case cases[] = {
      {"another signature", 0, 'X', 2025},
      {"marker 2", 4 + 2, 2, 2025},
      {"version 11", 4 + 4, 11, 6001},
      {"kind 4", 4 + 5, 4, 2026},
      {"kind 0", 4 + 5, 0, 2026},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the damage to a single byte, so the code returned belongs
    // to that byte.
    std::vector<uint8_t> bytes = good;
    bytes[c.at] = c.value;
    standin::JoinRequest request;
    EXPECT_EQ(read(bytes, request), c.expected) << c.what;
  }
  mcast::ConnectProperties shortNonce = endpointRequest(mcast::ConnectKind::eJoin);
  shortNonce.nonce = ZTMemBlock("0123456789abcde", 15);
  standin::JoinRequest request;
  EXPECT_EQ(read(endpointBytes(shortNonce), request), 2022) << "a nonce of 15 bytes";
  mcast::ConnectProperties nobody = endpointRequest(mcast::ConnectKind::eResume);
  nobody.participantId = 0;
  EXPECT_EQ(read(endpointBytes(nobody), request), 2022) << "a resume of no participant";
  mcast::ConnectProperties badFlags = endpointRequest(mcast::ConnectKind::eJoin);
  // 4 is bit 2, the lowest one outside the permitted pair; the value 1 passes in the join test.
  badFlags.flags = 4;
  EXPECT_EQ(read(endpointBytes(badFlags), request), 2022) << "flags beyond bits 0 and 1";
}

TEST(JoinWireTest, APartOfTheRequestWaitsForTheRest) {
  const std::vector<uint8_t> bytes = endpointBytes(endpointRequest(mcast::ConnectKind::eJoin));
  // The cuts fall before anything, inside the signature, right after it, inside the length, and
  // one byte before the end. Each must ask for more data and not report a bad request.
  for (size_t size : {size_t{0}, size_t{2}, size_t{4}, size_t{5}, bytes.size() - 1}) {
    standin::JoinRequest request;
    size_t used = 99;
    EXPECT_EQ(standin::readJoinRequest(bytes.data(), size, request, used), ZTStatus::eInProgress) << size;
  }
}

TEST(JoinWireTest, TheEndpointReadsTheAnswersBack) {
  for (const int32_t kind : {mcast::ConnectKind::eJoin, mcast::ConnectKind::eResume}) {
    standin::JoinAnswer answer;
    answer.kind = static_cast<uint8_t>(kind);
    answer.serverId = 7;
    // Wider than 32 bits, so a truncated time would show in the comparison below.
    answer.serverTime = 0x1122334455;
    answer.linkNumber = 2000001000;
    answer.assignedParticipant = 1000;
    // The two tokens differ in length, 3 and 4 bytes, so swapping them would fail the size checks.
    answer.sessionToken = {1, 2, 3};
    answer.serverToken = {9, 8, 7, 6};
    const std::vector<uint8_t> bytes = standin::writeJoinAnswer(answer);
    ZTMemBlock block(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZTMemReader reader(&block);
    // The signature has to be read off first, as the response reader carries on from where this
    // stops.
    ASSERT_EQ(comm::session::handler::readJoinSignature(reader), ZTStatus::eYes);
    const mcast::ConnectProperties request = endpointRequest(kind);
    mcast::ConnectResponse response = mcast::ConnectResponse::seededFrom(request);
    ASSERT_EQ(mcast::readConnectResponse(request, reader, response).getCode(), ZTError::eNoError) << kind;
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(response.kind, kind);
    // The test never sets answer.result, so 2000 is what an answer left alone reports.
    EXPECT_EQ(response.result, 2000);
    EXPECT_EQ(response.serverId, 7);
    EXPECT_EQ(response.serverToken.size(), 4u);
    // The answer was filled in alike for both kinds, yet a resume must read back with no assigned
    // id, link number, time or session token. The server token comes with both.
    const bool joined = kind == mcast::ConnectKind::eJoin;
    EXPECT_EQ(response.assignedParticipantId, joined ? 1000 : 0);
    EXPECT_EQ(response.channelValue, joined ? 2000001000 : 0);
    EXPECT_EQ(response.serverValue, joined ? 0x1122334455 : 0);
    EXPECT_EQ(response.sessionToken.size(), joined ? 3u : 0u);
  }
}

// A server that restarted has lost the link of a participant it had: it cannot go on with it.
TEST(JoinWireTest, AResumeOfAParticipantTheServerNeverSawIsRefusedWith6009) {
  standin::McastOptions options;
  // Both ids match those in endpointRequest, so the refusal below cannot be due to a wrong server
  // or session.
  options.serverId = 7;
  options.sessionId = 0x0102030405060708;
  standin::McastStandIn server(options);
  standin::JoinRequest resume;
  ASSERT_EQ(read(endpointBytes(endpointRequest(mcast::ConnectKind::eResume)), resume), ZTError::eNoError);
  // The resume must come before the join: the join is assigned 1000, the very id the resume names,
  // and the server would then know it.
  EXPECT_EQ(server.answer(resume).result, 6009);
  standin::JoinRequest join;
  ASSERT_EQ(read(endpointBytes(endpointRequest(mcast::ConnectKind::eJoin)), join), ZTError::eNoError);
  // The same server still admits a join after refusing the resume, and 1000 is its first id
  // without setFirstParticipant being called.
  const standin::JoinAnswer joined = server.answer(join);
  EXPECT_EQ(joined.result, 2000);
  EXPECT_EQ(joined.assignedParticipant, 1000);
  EXPECT_EQ(joined.linkNumber, 2000001000);
}

}  // namespace
