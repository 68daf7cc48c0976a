// The version exchange and the back-compat header, from a bare TLS client that writes whatever
// plaintext a test needs to a server-side crypto handle.
#include <gtest/gtest.h>

#include "comm/io/crypto/CryptoFactory.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/io/crypto/CryptoTestSupport.h"
#include "testsupport/TvqCaseNames.h"

namespace {

using comm::io::crypto::CBareConn;
using comm::io::crypto::CBareConnMgr;
using comm::io::crypto::CryptoFactory;
using comm::io::crypto::CryptoHandle;
using Bytes = commtest::Bytes;

Bytes bytesOf(const ZTMemBlock& b) { return Bytes(b.data(), b.data() + b.size()); }

class CConnTest : public commtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    ASSERT_TRUE(cryptotest::TestPki::instance().ok());
    config->certificateLoader = std::make_shared<tlstest::FixedLoader>(cryptotest::TestPki::instance().caPem, false);
    config->serverIdentity = cryptotest::TestPki::instance().serverIdentity;
    ASSERT_EQ(factory.init().getCode(), ZTError::eNoError);
    ASSERT_EQ(factory.createHandle(ZTMemBlock(), server).getCode(), ZTError::eNoError);
    connectClient(false);
  }
  void connectClient(bool sessionCache) {
    comm::io::crypto::TlsSettings settings;
    settings.trustedPem = cryptotest::TestPki::instance().caPem;
    settings.sessionCache = sessionCache;
    uint8_t context = 7;
    settings.sessionIdContext.assign(&context, 1);
    ASSERT_EQ(CBareConnMgr::create(comm::io::crypto::ConnMode::eClient, settings, mgr).getCode(), ZTError::eNoError);
    reconnect();
  }
  // A new connection of the same client manager to a new server handle.
  void reconnect() {
    if (client) {
      // The session tickets the server sent after its last step.
      ZTMemBlock in(toClient.data(), static_cast<uint32_t>(toClient.size()));
      ZTMemReader reader(&in);
      ZTMemBlock plain;
      ZTMemWriter writer(&plain);
      if (client->state() == CBareConn::eDataTransfer) client->process(reader, writer);
      // Only a session closed in order may be resumed.
      ZTMemBlock closing;
      ZTMemWriter closeWriter(&closing);
      client->close(closeWriter);
      toClient.clear();
      ASSERT_EQ(factory.createHandle(ZTMemBlock(), server).getCode(), ZTError::eNoError);
    }
    ASSERT_EQ(mgr->createConnection(ZTMemBlock(), "127.0.0.1", client).getCode(), ZTError::eNoError);
    shakeTls();
  }
  // One server step over the bytes; what it sends back is kept for the client.
  ZTResult serverStep(const Bytes& in) {
    ZTMemBlock input(in.data(), static_cast<uint32_t>(in.size()));
    ZTMemReader reader(&input);
    ZTMemBlock out;
    ZTMemWriter writer(&out);
    ZTMemWriter app(&appData);
    ZTResult result = server->handshake(reader, writer, app);
    Bytes sent = bytesOf(out);
    toClient.insert(toClient.end(), sent.begin(), sent.end());  // session tickets may come first
    return result;
  }
  // The TLS handshake only: the bare client sends no version.
  void shakeTls() {
    Bytes toServer;
    for (int round = 0; round < 10 && client->state() == CBareConn::eHandshake; ++round) {
      ZTMemBlock in(toClient.data(), static_cast<uint32_t>(toClient.size()));
      toClient.clear();
      ZTMemReader reader(&in);
      ZTMemBlock out;
      ZTMemWriter writer(&out);
      client->handshake(reader, writer);
      EXPECT_EQ(serverStep(bytesOf(out)).getCode(), ZTError::eIncomplete);
    }
    ASSERT_EQ(client->state(), CBareConn::eDataTransfer);
  }
  Bytes protect(const Bytes& plain) {
    ZTMemBlock in(plain.data(), static_cast<uint32_t>(plain.size()));
    ZTMemReader reader(&in);
    ZTMemBlock out;
    ZTMemWriter writer(&out);
    EXPECT_EQ(client->protect(reader, writer).getCode(), ZTError::eNoError);
    return bytesOf(out);
  }
  Bytes clientReads() {
    ZTMemBlock in(toClient.data(), static_cast<uint32_t>(toClient.size()));
    toClient.clear();
    ZTMemReader reader(&in);
    ZTMemBlock out;
    ZTMemWriter writer(&out);
    EXPECT_EQ(client->process(reader, writer).getCode(), ZTError::eNoError);
    return bytesOf(out);
  }
  static Bytes header(uint16_t version, char role, uint8_t tokenLength) {
    Bytes h = {static_cast<uint8_t>(version >> 8),
               static_cast<uint8_t>(version),
               1,
               2,
               3,
               4,
               5,
               6,
               7,
               8,
               static_cast<uint8_t>(role),
               tokenLength};
    return h;
  }

  std::shared_ptr<comm::io::CryptoConfig> config = std::make_shared<comm::io::CryptoConfig>();
  std::shared_ptr<comm::io::CryptoStats> stats = std::make_shared<comm::io::CryptoStats>();
  CryptoFactory factory{false, config, stats};
  std::shared_ptr<CryptoHandle> server;
  std::shared_ptr<CBareConnMgr> mgr;
  std::shared_ptr<CBareConn> client;
  Bytes toClient;
  ZTMemBlock appData;
};

TEST_F(CConnTest, VersionTwoIsAcceptedAndCarriesNoHeader) {
  Bytes plain = {0, 2, 'h', 'i'};
  EXPECT_EQ(serverStep(protect(plain)).getCode(), ZTError::eNoError);
  EXPECT_EQ(clientReads(), Bytes({'O', 'K'}));
  EXPECT_EQ(bytesOf(appData), Bytes({'h', 'i'})) << "data behind the version is handed on";
  EXPECT_EQ(server->peerRecord().version, 0);
  EXPECT_TRUE(server->peerRecord().token.size() == 0);
}

TEST_F(CConnTest, UnknownVersionIsAnsweredBadAndRefused) {
  EXPECT_EQ(serverStep(protect({0, 0})).getCode(), ZTError::eBadProtocol);
  EXPECT_EQ(clientReads(), Bytes({'B', 'A'}));
}

TEST_F(CConnTest, LegacyPeerSendsNoVersionAndGetsNoReply) {
  Bytes plain = {0, 5, 'x'};
  EXPECT_EQ(serverStep(protect(plain)).getCode(), ZTError::eNoError);
  EXPECT_TRUE(clientReads().empty()) << "no answer to a legacy peer";
  EXPECT_EQ(bytesOf(appData), plain) << "its first bytes are data";
}

TEST_F(CConnTest, HeaderArrivingByteByByteFillsThePeerRecord) {
  Bytes plain = {0, 1};
  Bytes h = header(16, 'I', 64);
  plain.insert(plain.end(), h.begin(), h.end());
  for (int i = 0; i < 64; ++i) plain.push_back(static_cast<uint8_t>(i));
  for (size_t i = 0; i + 1 < plain.size(); ++i) {
    ASSERT_EQ(serverStep(protect({plain[i]})).getCode(), ZTError::eIncomplete) << "byte " << i;
    ASSERT_EQ(server->state(), comm::io::crypto::HandleState::eHandshake) << "byte " << i;
  }
  EXPECT_EQ(serverStep(protect({plain.back(), 'r', 'e', 's', 't'})).getCode(), ZTError::eNoError);
  EXPECT_EQ(server->state(), comm::io::crypto::HandleState::eDataTransfer);
  EXPECT_EQ(bytesOf(appData), Bytes({'r', 'e', 's', 't'})) << "what followed the token is handed on";
  const auto& peer = server->peerRecord();
  EXPECT_EQ(peer.version, 16);
  EXPECT_EQ(peer.values[0], 4) << "role 'I'";
  EXPECT_EQ(peer.values[1], 0x01020304);
  EXPECT_EQ(peer.values[2], 0x05060708);
  ASSERT_EQ(peer.token.size(), 64u);
  EXPECT_EQ(peer.token.data()[63], 63);
}

struct BadHeader {
  uint16_t version;
  char role;
  uint8_t tokenLength;
  int32_t code;
  const char16_t* message;
};
void PrintTo(const BadHeader& c, std::ostream* os) {
  *os << "version " << c.version << " role " << c.role << " token " << static_cast<int>(c.tokenLength);
}

class CConnHeaderTest : public CConnTest, public ::testing::WithParamInterface<BadHeader> {};

TEST_P(CConnHeaderTest, RefusedHeader) {
  const BadHeader& c = GetParam();
  Bytes plain = {0, 1};
  Bytes h = header(c.version, c.role, c.tokenLength);
  plain.insert(plain.end(), h.begin(), h.end());
  ZTResult result = serverStep(protect(plain));
  EXPECT_EQ(result.getCode(), c.code);
  EXPECT_NE(std::u16string(result.getMessage()).find(c.message), std::u16string::npos)
      << commtest::narrow(result.getMessage());
  EXPECT_EQ(server->state(), comm::io::crypto::HandleState::eNotStarted) << "a refused header ends the handshake";
}

INSTANTIATE_TEST_SUITE_P(Header, CConnHeaderTest,
                         ::testing::Values(BadHeader{17, 'P', 0, ZTError::eBadProtocol,
                                                     u"CommProtoVersion mismatch. Got 17, allowed range is [0,16]"},
                                           BadHeader{1, 'A', 65, ZTError::eBadParameter, u"RoleToken too long 65 bytes"},
                                           BadHeader{1, 'p', 0, ZTError::eBadParameter, u"Invalid roleId encoding: p"}),
                         tvqtest::CaseNames());

TEST_F(CConnTest, HalfARecordDecryptsToNothingUntilTheRestComes) {
  ASSERT_EQ(serverStep(protect({0, 2})).getCode(), ZTError::eNoError);
  Bytes record = protect({'a', 'b', 'c'});
  size_t half = record.size() / 2;
  auto decrypt = [&](const Bytes& part) {
    ZTMemBlock in(part.data(), static_cast<uint32_t>(part.size()));
    ZTMemReader reader(&in);
    ZTMemBlock out;
    ZTMemWriter writer(&out);
    EXPECT_EQ(server->decrypt(reader, writer).getCode(), ZTError::eNoError);
    return bytesOf(out);
  };
  EXPECT_TRUE(decrypt(Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(half))).empty());
  EXPECT_EQ(decrypt(Bytes(record.begin() + static_cast<std::ptrdiff_t>(half), record.end())), Bytes({'a', 'b', 'c'}));
  EXPECT_EQ(server->state(), comm::io::crypto::HandleState::eDataTransfer);
}

TEST_F(CConnTest, ReconnectResumesTheSessionOfTheSamePeerOnlyWithTheSessionCache) {
  reconnect();
  EXPECT_FALSE(client->isResumed()) << "the session cache is off";
  connectClient(true);
  EXPECT_FALSE(client->isResumed()) << "nothing to resume yet";
  reconnect();
  EXPECT_TRUE(client->isResumed());
  bool verified = false;
  EXPECT_EQ(client->isPeerVerified(verified).getCode(), ZTError::eNoError);
  EXPECT_TRUE(verified) << "a resumed session keeps the verified server";
}

}  // namespace
