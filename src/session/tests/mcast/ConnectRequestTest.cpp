#include <gtest/gtest.h>

#include <string>

#include "session/mcast/ConnectRequest.h"

namespace {

using namespace comm::session;

std::string hexOf(const ZTMemBlock& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (uint32_t i = 0; i < b.size(); ++i) {
    s += digits[b.data()[i] >> 4];
    s += digits[b.data()[i] & 15];
  }
  return s;
}
ZTMemBlock fromHex(const std::string& hex) {
  ZTMemBlock b;
  b.resize(static_cast<uint32_t>(hex.size() / 2));
  for (size_t i = 0; i < hex.size() / 2; ++i) b.data()[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return b;
}

mcast::ConnectProperties baseRequest(int32_t kind, int32_t role) {
  mcast::ConnectProperties r;
  r.kind = kind;
  r.role = role;
  r.sessionId = 0x0102030405060708;
  r.serverId = 7;
  r.channelAuthor = 9;
  r.channelNumber = 10;
  r.flags = 1;
  const uint8_t cred[] = {0xAA, 0xBB};
  r.credential.assign(cred, 2);
  r.nonce.resize(16);
  for (int i = 0; i < 16; ++i) r.nonce.data()[i] = 0x11;
  return r;
}

struct GoldenCase {
  const char* what;
  int32_t kind;
  int32_t role;
  std::string hex;
};
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.what; }
class McastRequestGolden : public ::testing::TestWithParam<GoldenCase> {};

const std::string kHead = "01000F";  // marker 1, version 15
const std::string kIds = "0102030405060708" "00000007" "00000000" "05";
const std::string kNonce = "0010" + std::string(32, '1') + "0000";  // nonce, extension length 0

TEST_P(McastRequestGolden, Bytes) {
  const GoldenCase& c = GetParam();
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ASSERT_EQ(mcast::writeConnectRequest(baseRequest(c.kind, c.role), writer).getCode(), ZTError::eNoError);
  EXPECT_EQ(hexOf(out), c.hex) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, McastRequestGolden,
    ::testing::Values(
        GoldenCase{"join_credential", 1, 1, "003A" + kHead + "01" + kIds + "01" "00AABB" "01" "00000009" "0000000A" "0000" + kNonce},
        GoldenCase{"join_no_credential", 1, 4, "0037" + kHead + "01" + kIds + "04" "01" "00000009" "0000000A" "0000" + kNonce},
        GoldenCase{"resume", 3, 4, "002D" + kHead + "03" + kIds + "04" "01" + kNonce}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.what); });

TEST(ConnectRequestTest, RpcKindsOneAndTwoAndRefusals) {
  rpc::ConnectProperties r;
  r.serverId = 7;
  ZTMemBlock out;
  ZTMemWriter writer(&out);
  ASSERT_EQ(rpc::writeConnectRequest(r, writer).getCode(), ZTError::eNoError);
  EXPECT_EQ(hexOf(out), "000D" "02" "000E" "01" "00000007" "05" "0000");
  r.kind = 2;
  r.serverConnection = u"ab";
  const uint8_t token[] = {0xC1, 0xC2};
  r.serverToken.assign(token, 2);
  ZTMemBlock second;
  ZTMemWriter writer2(&second);
  ASSERT_EQ(rpc::writeConnectRequest(r, writer2).getCode(), ZTError::eNoError);
  EXPECT_EQ(hexOf(second), "0018" "02" "000E" "02" "00000007" "05" "00000003616200" "0002C1C2" "0000");
  for (int32_t kind : {3, 4, 9}) {
    r.kind = kind;
    EXPECT_EQ(rpc::writeConnectRequest(r, writer2).getCode(), ZTError::eInvalidType) << kind;
  }
  r.kind = 0;
  EXPECT_EQ(rpc::writeConnectRequest(r, writer2).getCode(), ZTError::ePreconditionFailed);
  mcast::ConnectProperties bad = baseRequest(4, 1);
  EXPECT_EQ(mcast::writeConnectRequest(bad, writer2).getCode(), ZTError::eInvalidType);
}

// length, marker, version 15, kind 1, result 2000, server 7, server value 8, channel 3, spare 0,
// participant 42, session token AB, server token CD CE, extension 0.
const std::string kResponse = "002B" "01" "000F" "01" "000007D0" "00000007" "0000000000000008" "00000003"
                              "00000000" "0000002A" "0001AB" "0002CDCE" "0000";

TEST(ConnectResponseTest, ReadsTheCurrentLayout) {
  ZTMemBlock bytes = fromHex(kResponse);
  ZTMemReader reader(&bytes);
  mcast::ConnectProperties request = baseRequest(1, 1);
  mcast::ConnectResponse response = mcast::ConnectResponse::seededFrom(request);
  ASSERT_EQ(mcast::readConnectResponse(request, reader, response).getCode(), ZTError::eNoError);
  EXPECT_EQ(response.result, 2000);
  EXPECT_EQ(response.serverValue, 8);
  EXPECT_EQ(response.assignedParticipantId, 42);
  EXPECT_EQ(hexOf(response.serverToken), "CDCE");
  EXPECT_EQ(hexOf(response.sessionToken), "AB");

  ZTMemBlock badMarker = fromHex("002B02" + kResponse.substr(6));
  ZTMemReader r2(&badMarker);
  EXPECT_EQ(mcast::readConnectResponse(request, r2, response).getCode(), ZTError::eBadProtocol);
  ZTMemBlock shortFrame = fromHex(kResponse.substr(0, kResponse.size() - 4));
  ZTMemReader r3(&shortFrame);
  EXPECT_EQ(mcast::readConnectResponse(request, r3, response).getCode(), ZTError::eVerifyFailed);
}

TEST(ConnectResponseTest, OldLayoutCarriesA16ByteToken) {
  // length, type 1 (kind 2), result, participant, server, channel, spare, token, no session token.
  const std::string hex = "002C" "0001" "000007D0" "00000005" "00000007" "00000001" "00000000" +
                          std::string(32, 'E') + "0000" "0000";
  ZTMemBlock bytes = fromHex(hex);
  ZTMemReader reader(&bytes);
  mcast::ConnectProperties request = baseRequest(2, 1);
  request.version = 10;
  mcast::ConnectResponse response = mcast::ConnectResponse::seededFrom(request);
  ASSERT_EQ(mcast::readConnectResponse(request, reader, response).getCode(), ZTError::eNoError);
  EXPECT_EQ(response.kind, 2);
  EXPECT_EQ(response.assignedParticipantId, 5);
  EXPECT_EQ(response.serverToken.size(), 16u);
}

TEST(ConnectResponseTest, JoinSignatureWaitsMatchesOrRefuses) {
  struct Case { std::string hex; ZTResultCode code; };
  for (const Case& c : {Case{"4A4F", ZTStatus::eInProgress}, Case{"4A4F494E00", ZTStatus::eYes},
                        Case{"4A4F4958", ZTStatus::eNo}, Case{"58", ZTStatus::eNo}}) {
    ZTMemBlock bytes = fromHex(c.hex);
    ZTMemReader reader(&bytes);
    EXPECT_EQ(handler::readJoinSignature(reader), c.code) << c.hex;
  }
}

}  // namespace
