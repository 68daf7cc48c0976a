#include <gtest/gtest.h>

#include "comm/tests/CommTestSupport.h"
#include "comm/tests/io/crypto/CryptoTestSupport.h"
#include "testsupport/TvqCaseNames.h"

namespace {

using comm::io::crypto::CryptoHandler;
using comm::io::crypto::kClientRole;
using comm::stack::PacketList;
using cryptotest::Side;
namespace hs = comm::io::crypto::HandshakeState;
namespace ev = comm::stack::EventType;

constexpr int32_t kServerRole = 0;

class CryptoHandlerTest : public commtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    ASSERT_TRUE(cryptotest::TestPki::instance().ok()) << "the openssl command line is needed to make certificates";
    manual->advanceMillis(1000000);
  }
  // Both sides built and through the handshake.
  void connect(Side& client, Side& server, const ZTString& peerName = u"127.0.0.1") {
    ASSERT_EQ(server.build().getCode(), ZTError::eNoError);
    ASSERT_EQ(client.build(peerName).getCode(), ZTError::eNoError);
    cryptotest::pump(client, server);
    ASSERT_EQ(client.state(), hs::eEstablished);
    ASSERT_EQ(server.state(), hs::eEstablished);
  }
  std::shared_ptr<pal::ManualClock> manual = std::make_shared<pal::ManualClock>();
  comm::AdjustedTime time{manual};
  cryptotest::TestAgent agent{manual};
  Side client{kClientRole, &time};
  Side server{kServerRole, &time};
};

TEST_F(CryptoHandlerTest, TwoHandlersShakeHandsAndCarryDataBothWays) {
  client.send("queued before the handshake");
  connect(client, server);
  EXPECT_TRUE(client.handler->handle()->isPeerVerified()) << "the client checked the server's certificate";
  EXPECT_EQ(client.input.stats->ongoing, 0);
  EXPECT_EQ(client.input.stats->connections, 1);
  EXPECT_EQ(server.input.stats->ongoing, 0);
  EXPECT_EQ(server.received(), "queued before the handshake") << "plaintext waited for the handshake, then went";
  server.send("answer");
  client.send("more");
  cryptotest::pump(client, server);
  EXPECT_EQ(client.received(), "answer");
  EXPECT_EQ(server.received(), "queued before the handshakemore");
  EXPECT_TRUE(client.owner.codes.empty());
  EXPECT_TRUE(server.owner.codes.empty());
}

// A refused certificate ends the client's handshake: the handler closes and the owner gets 2010.
struct RefusalCase {
  const char* what;
  const char16_t* peerName;
  bool rogueServer;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

class CryptoRefusalTest : public CryptoHandlerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CryptoRefusalTest, ClientRefusesTheServer) {
  const RefusalCase& c = GetParam();
  Side rogue(
      kServerRole, &time,
      c.rogueServer ? cryptotest::TestPki::instance().rogueIdentity : cryptotest::TestPki::instance().serverIdentity);
  ASSERT_EQ(rogue.build().getCode(), ZTError::eNoError);
  ASSERT_EQ(client.build(c.peerName).getCode(), ZTError::eNoError);
  client.send("secret");
  cryptotest::pump(client, rogue);
  EXPECT_EQ(client.state(), hs::eClosed) << c.what;
  ASSERT_EQ(client.owner.codes.size(), 1u) << c.what;
  EXPECT_EQ(client.owner.codes[0], ZTError::eIOError);
  EXPECT_EQ(client.input.stats->ongoing, 0);
  EXPECT_TRUE(rogue.received().empty()) << "nothing reached the refused server";
  EXPECT_TRUE(log->contains(u"push: error processing handshake"));
  EXPECT_TRUE(log->contains(u"9000")) << c.what << ": refused as a bad certificate";
}

INSTANTIATE_TEST_SUITE_P(
    Trust, CryptoRefusalTest,
    ::testing::Values(RefusalCase{"a host name the certificate does not name", u"other.example", false},
                      RefusalCase{"a certificate from an untrusted authority", u"127.0.0.1", true}),
    tvqtest::CaseNames());

TEST_F(CryptoHandlerTest, HostNamesInTheCertificateAreAccepted) { connect(client, server, u"localhost"); }

// A server is reached at any address of its definition, while the handler is named by the first.
TEST_F(CryptoHandlerTest, AnAddressIsNotMatchedAgainstTheCertificate) { connect(client, server, u"10.1.2.3"); }

// Outside test mode the server's common name ("server.test.example") must end with the suffix.
struct SuffixCase {
  const char* suffix;
  bool testMode;
  bool accepted;
};
void PrintTo(const SuffixCase& c, std::ostream* os) { *os << c.suffix << (c.testMode ? " in test mode" : ""); }

class CryptoSuffixTest : public CryptoHandlerTest, public ::testing::WithParamInterface<SuffixCase> {};

TEST_P(CryptoSuffixTest, CommonNameSuffix) {
  const SuffixCase& c = GetParam();
  client.input.config->certificateLoader =
      std::make_shared<tlstest::FixedLoader>(cryptotest::TestPki::instance().caPem, !c.testMode, c.suffix);
  ASSERT_EQ(server.build().getCode(), ZTError::eNoError);
  ASSERT_EQ(client.build(u"127.0.0.1").getCode(), ZTError::eNoError);
  cryptotest::pump(client, server);
  EXPECT_EQ(client.state(), c.accepted ? hs::eEstablished : hs::eClosed) << "suffix " << c.suffix;
}

INSTANTIATE_TEST_SUITE_P(Names, CryptoSuffixTest,
                         ::testing::Values(SuffixCase{".test.example", false, true},
                                           SuffixCase{"server.test.example", false, true},
                                           SuffixCase{"a.server.test.example", false, false},
                                           SuffixCase{".elsewhere.example", false, false},
                                           SuffixCase{".elsewhere.example", true, true}),
                         tvqtest::CaseNames());

TEST_F(CryptoHandlerTest, ServerRoleShedsAtTheThresholdAndClientRoleNever) {
  server.input.config->shedThreshold = 2;
  ASSERT_EQ(server.build().getCode(), ZTError::eNoError);
  std::shared_ptr<CryptoHandler> second;
  ASSERT_EQ(server.builder->createHandler(second).getCode(), ZTError::eNoError);
  EXPECT_EQ(server.input.stats->ongoing, 2);
  std::shared_ptr<CryptoHandler> third;
  EXPECT_EQ(server.builder->createHandler(third).getCode(), ZTError::eTooMany);
  EXPECT_EQ(third, nullptr);
  EXPECT_EQ(server.input.stats->rejected, 1);
  EXPECT_TRUE(log->contains(u"createHandler: shedding ssl connection since we have reached the handshake threshold 2"));
  second->close();
  EXPECT_EQ(server.input.stats->ongoing, 1) << "a handler leaving the handshake frees its place";
  EXPECT_EQ(server.builder->createHandler(third).getCode(), ZTError::eNoError);

  client.input.config->shedThreshold = 2;
  ASSERT_EQ(client.build().getCode(), ZTError::eNoError);
  std::shared_ptr<CryptoHandler> more[3];
  for (auto& h : more) EXPECT_EQ(client.builder->createHandler(h).getCode(), ZTError::eNoError);
  EXPECT_EQ(client.input.stats->ongoing, 4);
  EXPECT_EQ(client.input.stats->rejected, 0);
}

TEST_F(CryptoHandlerTest, PullWhileHandshakingHandsDownOnlyHandshakeRecords) {
  ASSERT_EQ(client.build(u"127.0.0.1").getCode(), ZTError::eNoError);
  client.send("plaintext");
  PacketList first = client.pull();
  ASSERT_EQ(first.size(), 1u) << "the client's first handshake message";
  EXPECT_EQ(commtest::payloadOf(*first[0])[0], 0x16) << "a TLS handshake record";
  EXPECT_TRUE(client.pull().empty());
  EXPECT_EQ(client.top->pulls, 0) << "nothing was pulled from above before the handshake completed";
}

TEST_F(CryptoHandlerTest, PacketsAfterShutdownOrCloseAreDropped) {
  connect(client, server);
  client.send("last words");
  PacketList records = client.pull();
  ASSERT_EQ(records.size(), 1u);
  server.handler->handleInbound(comm::io::stack::ShutdownEvent());
  server.chain.push(records);
  EXPECT_TRUE(server.received().empty()) << "dropped while shutting down";

  Side other(kClientRole, &time);
  Side otherServer(kServerRole, &time);
  connect(other, otherServer);
  other.send("late");
  PacketList late = other.pull();
  otherServer.handler->handleInbound(comm::stack::CloseEvent(ZTError::eNoError));
  otherServer.chain.push(late);
  EXPECT_TRUE(otherServer.received().empty()) << "dropped once closed";
  EXPECT_EQ(otherServer.state(), hs::eClosed);
}

TEST_F(CryptoHandlerTest, HandshakeNotDoneWithinFortySecondsRaisesTimeout) {
  ASSERT_EQ(client.build(u"127.0.0.1").getCode(), ZTError::eNoError);
  manual->advanceMillis(39000);
  agent.service->run();
  EXPECT_TRUE(client.owner.codes.empty());
  manual->advanceMillis(1001);
  agent.service->run();
  ASSERT_EQ(client.owner.codes.size(), 1u);
  EXPECT_EQ(client.owner.codes[0], ZTError::eTimeout);
  EXPECT_TRUE(log->contains(u"timeout: handler timed out after 40 seconds"));
}

TEST_F(CryptoHandlerTest, TimeOutStopsWithTheHandshakeAndSparesADestroyedHandler) {
  connect(client, server);
  ASSERT_EQ(server.builder->createHandler(server.handler).getCode(), ZTError::eNoError);
  std::weak_ptr<CryptoHandler> gone = server.handler;
  server.chain.clear();
  server.handler.reset();
  EXPECT_TRUE(gone.expired()) << "the timer does not keep the handler alive";
  manual->advanceMillis(41000);
  agent.service->run();
  EXPECT_TRUE(client.owner.codes.empty());
  EXPECT_TRUE(server.owner.codes.empty());
}

TEST_F(CryptoHandlerTest, WithoutEnableCloseShutdownOnlyChangesTheState) {
  client.input.config->enableClose = false;
  connect(client, server);
  ASSERT_EQ(client.handler->shutdown().getCode(), ZTError::eNoError);
  EXPECT_EQ(client.state(), hs::eShuttingDown);
  EXPECT_TRUE(client.pull().empty());
  EXPECT_TRUE(client.handler->isFinished());
}

TEST_F(CryptoHandlerTest, CloseExchangeFinishesBothSides) {
  connect(client, server);
  client.send("before the close");
  client.handler->handleInbound(comm::io::stack::ShutdownEvent());
  EXPECT_FALSE(client.handler->isFinished()) << "the close message still waits to go";
  PacketList out = client.pull();
  ASSERT_EQ(out.size(), 1u) << "the close message only: no plaintext is pulled once shutting down";
  EXPECT_TRUE(client.handler->isFinished());
  EXPECT_FALSE(server.handler->isFinished());
  server.chain.push(out);
  EXPECT_EQ(server.state(), hs::eClosed) << "the peer's close message closed the server";
  EXPECT_TRUE(server.handler->isFinished());
  EXPECT_TRUE(server.owner.codes.empty()) << "an orderly close is no error";
}

TEST_F(CryptoHandlerTest, DataBeforeThePeersCloseMessageStillGoesUp) {
  connect(client, server);
  client.send("goodbye");
  PacketList data = client.pull();
  client.handler->shutdown();
  PacketList close = client.pull();
  data.insert(data.end(), close.begin(), close.end());
  server.chain.push(data);
  EXPECT_EQ(server.received(), "goodbye");
  EXPECT_EQ(server.state(), hs::eClosed);
}

TEST_F(CryptoHandlerTest, DataThatCameWithTheLastHandshakeRecordsGoesUp) {
  ASSERT_EQ(server.build().getCode(), ZTError::eNoError);
  ASSERT_EQ(client.build(u"127.0.0.1").getCode(), ZTError::eNoError);
  server.send("early");
  for (int flight = 0; flight < 2; ++flight) {
    PacketList toServer = client.pull();
    server.chain.push(toServer);
    if (flight == 0) {
      PacketList toClient = server.pull();
      client.chain.push(toClient);
    }
  }
  ASSERT_EQ(server.state(), hs::eEstablished);
  PacketList last = server.pull();   // the version answer
  PacketList early = server.pull();  // the first data
  ASSERT_FALSE(early.empty());
  last.insert(last.end(), early.begin(), early.end());
  client.chain.push(last);
  EXPECT_EQ(client.state(), hs::eEstablished);
  EXPECT_EQ(client.received(), "early") << "plaintext in the block that completed the handshake is not lost";
}

// Three records pushed in one call: one block when coalescing, one packet each without.
struct CoalesceCase {
  int32_t recordFlag;
  size_t packetsUp;
};
void PrintTo(const CoalesceCase& c, std::ostream* os) { *os << "record flag " << c.recordFlag; }

class CryptoCoalesceTest : public CryptoHandlerTest, public ::testing::WithParamInterface<CoalesceCase> {};

TEST_P(CryptoCoalesceTest, ThreeRecordsPushedInOneCall) {
  client.input.recordFlag = 0;  // three packets from above stay three records
  server.input.recordFlag = GetParam().recordFlag;
  connect(client, server);
  client.send("one,");
  client.send("two,");
  client.send("three");
  PacketList records = client.pull();
  ASSERT_EQ(records.size(), 3u);
  server.chain.push(records);
  EXPECT_EQ(server.top->received.size(), GetParam().packetsUp);
  EXPECT_EQ(server.received(), "one,two,three");
}

INSTANTIATE_TEST_SUITE_P(RecordFlag, CryptoCoalesceTest, ::testing::Values(CoalesceCase{1, 1}, CoalesceCase{0, 3}),
                         tvqtest::CaseNames());

TEST_F(CryptoHandlerTest, CoalescedPullMakesOneRecordOfThePacketsFromAbove) {
  connect(client, server);
  client.send("a");
  client.send("b");
  PacketList records = client.pull();
  EXPECT_EQ(records.size(), 1u);
  server.chain.push(records);
  EXPECT_EQ(server.received(), "ab");
}

TEST_F(CryptoHandlerTest, LayerAddedAboveAnEstablishedHandlerLearnsWhoThePeerIs) {
  connect(client, server);
  commtest::RecordingOwner layer;
  auto shared = std::shared_ptr<comm::stack::IStack>(&layer, [](comm::stack::IStack*) {});
  client.handler->handleInbound(comm::stack::LayerAddedEvent(shared));
  ASSERT_EQ(layer.inbound.size(), 1u);
  EXPECT_EQ(layer.inbound[0], ev::ePeerInfo);
}

TEST_F(CryptoHandlerTest, CorruptRecordsCloseTheHandlerWithAnError) {
  connect(client, server);
  client.send("tampered");
  PacketList records = client.pull();
  ASSERT_EQ(records.size(), 1u);
  auto& payload = *records[0]->payload();
  payload.data()[payload.size() - 1] ^= 0x01;
  server.chain.push(records);
  EXPECT_EQ(server.state(), hs::eClosed);
  ASSERT_EQ(server.owner.codes.size(), 1u);
  EXPECT_EQ(server.owner.codes[0], ZTError::eIOError);
  EXPECT_TRUE(server.received().empty());
  EXPECT_TRUE(log->contains(u"push: error decrypting packets"));
}

TEST_F(CryptoHandlerTest, BuilderAndFactoryRefuseWhatTheyCannotServe) {
  comm::io::crypto::SSLBuilder bare(kClientRole, comm::io::SSLBuilderInput{});
  EXPECT_EQ(bare.init().getCode(), ZTError::ePreconditionFailed);

  server.input.config->serverIdentity.clear();
  EXPECT_EQ(server.build().getCode(), ZTError::eBadParameter) << "a server needs an identity";
  EXPECT_TRUE(log->contains(u"_initConnectionMgr: failed to create the connection manager"));

  client.input.config->certificateLoader = std::make_shared<tlstest::FixedLoader>("", false);
  EXPECT_EQ(client.build().getCode(), ZTError::eNotFound) << "no connection without trusted roots";
  EXPECT_TRUE(log->contains(u"init: failed to load trusted certificates"));
}

TEST_F(CryptoHandlerTest, BuilderLogTagNamesRoleAndDevice) {
  ASSERT_EQ(client.build().getCode(), ZTError::eNoError);
  EXPECT_EQ(commtest::narrow(client.builder->logTag().prefix()), "SSLBuilder[CT]::");
  ASSERT_EQ(server.build().getCode(), ZTError::eNoError);
  EXPECT_EQ(commtest::narrow(server.builder->logTag().prefix()), "SSLBuilder[ST]::");
}

}  // namespace

namespace {

TEST(CryptoConfigTest, DescribesNinePairsInOrderAndNothingSetAtRunTime) {
  comm::io::CryptoConfig config;
  config.serverIdentity = "-----BEGIN PRIVATE KEY-----secret";
  config.shedThreshold = 12;
  comm::config::DescribePairs pairs;
  config.describe(pairs, {});
  const char* keys[] = {"secureIPs",      "secureIPsFile", "identity",    "trusted",      "expiration",
                        "allowTestCerts", "reconnect",     "enableClose", "shedThreshold"};
  ASSERT_EQ(pairs.size(), 9u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(commtest::narrow(pairs[i].first.c_str()), keys[i]);
    EXPECT_EQ(commtest::narrow(pairs[i].second.c_str()).find("BEGIN"), std::string::npos)
        << "no key material described";
  }
  EXPECT_EQ(commtest::narrow(pairs[6].second.c_str()), "1");
  EXPECT_EQ(commtest::narrow(pairs[8].second.c_str()), "12");
}

}  // namespace
