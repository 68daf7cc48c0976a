/*
 * Runs the TLS connector against independent peers: the openssl command line as server and as
 * client, and a small TLS 1.2 server built on the OpenSSL library. The connect helper starts a
 * server, runs one attempt and returns its outcome as text, leaving server and attempt in the
 * fixture for further checks. Large payloads go both ways and are compared by hash, and
 * certificate checks are told apart by the text of the failure. The service tests at the end cover
 * installing the factory in a context.
 */
#include "net/tls/JSslConnector.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/tests/NetTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "net/tests/tls/TlsPeerSupport.h"
#include "net/tests/tls/TlsTestSupport.h"
#include "pal/net/PalSocket.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"

using namespace comm::dodiv;
using namespace comm::dodiv::tls;

namespace {

const tlstest::TestPki& pki() { return tlstest::TestPki::instance(); }

class SslConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing tool is a matter of the machine, so it skips the test, while certificates that
    // could not be made are a failure.
    if (!tvqtest::shellRun("command -v openssl")) GTEST_SKIP() << "the openssl command line is not installed";
    ASSERT_TRUE(pki().ok());
  }
  // s_server with the identity's files and the input, and an attempt to it; a port another
  // program took in between is given up for a new one.
  std::string connect(JSslConnectorFactory& factory, const std::string& identity, const std::string& input,
                      const std::string& peerName) {
    std::string outcome;
    for (int tries = 0; tries < 3; ++tries) {
      // Replaces the peer of the previous try, so each try has a new server with a port of its
      // own.
      server.emplace();
      if (!server->startServer(pki().folder().file(identity + ".pem"), pki().folder().file(identity + ".key"), input))
        return "no server";
      outcome = attempt.emplace().run(factory, server->port(), peerName, 10000, 5000);
      // Only a port clash is worth another try. Any other outcome, including a refused
      // certificate, is returned at once, and after three clashes the last outcome stands.
      if (!server->clashed()) break;
    }
    return outcome;
  }
  std::string failureText() const { return zttest::narrow(attempt->failure().getMessage()); }

  // Both are optional so that a retry can rebuild them. The attempt is declared second and so
  // destroyed first, while its server still exists.
  std::optional<tlstest::OpensslPeer> server;
  std::optional<tlstest::Attempt> attempt;
};

TEST_F(SslConnectorTest, TheStageSecuresAConnectionToAnOpensslServer) {
  // Both payloads are far larger than the 16384 bytes a TLS record can carry, so each direction
  // has to join many records. The different second arguments keep the two apart.
  const std::string down = tlstest::payload(300000, 1);
  const std::string up = tlstest::payload(200000, 2);
  auto factory = tlstest::clientFactory(pki().caPem, true);
  ASSERT_EQ(connect(*factory, "server", down, "localhost"), "ok") << failureText() << server->errors();
  JSocket& socket = *attempt->socket();
  EXPECT_EQ(socket.stageMask() & JStageBit::eTls, JStageBit::eTls);
  EXPECT_EQ(attempt->scheduler().monitoredSockets(), 0u) << "the stage ended its registration";
  bool verified = false;
  ASSERT_FALSE(attempt->stage()->connection()->isPeerVerified(verified).isError());
  EXPECT_TRUE(verified);
  int32_t version = 0;
  ASSERT_FALSE(attempt->stage()->connection()->version(version).isError());
  EXPECT_EQ(version, 34) << "TLS 1.3";

  // Sent before any of the server's data is read, so traffic in both directions overlaps.
  ASSERT_TRUE(tlstest::writeAll(socket, up));
  int32_t end = 0;
  // Reads by count and not to the end, because the server keeps the connection open until its
  // input is closed.
  const std::string got = tlstest::readCount(socket, down.size(), end);
  EXPECT_EQ(end, ZTError::eNoError);
  // Comparing hashes keeps a failure message short; the byte counts beside it tell lost data from
  // altered data.
  EXPECT_EQ(tlstest::sha256(got), tlstest::sha256(down)) << got.size() << " of " << down.size() << " bytes";

  server->endInput();
  // The empty text shows that nothing followed the expected bytes, and eEnd that the stream
  // finished in order and was not cut off.
  EXPECT_EQ(tlstest::readToEnd(socket, end), "");
  EXPECT_EQ(end, ZTError::eEnd);
  EXPECT_EQ(attempt->stage()->connection()->state(), CBareConn::eClosed) << "the end was the close message";
  // The server is finished before its output is compared, so that everything it received has been
  // written out.
  EXPECT_EQ(server->finish(), 0) << server->errors();
  EXPECT_EQ(tlstest::sha256(server->output()), tlstest::sha256(up)) << server->output().size() << " bytes arrived";
}

struct RefusalCase {
  const char* name;
  const char* identity;  // the server's files
  const char* peerName;
  bool testMode;
  const char* suffix;
  const char* message;  // in the failure's text; empty: the connection is accepted
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// The suffix rows all use the common name server.test.example, 19 characters long. The suffix
// ".test.example" equals its last 13 characters and passes, and so does the whole name. A suffix
// of 26 characters that merely ends in the name is refused, as is one of another domain. Rows in
// test mode leave the suffix empty.
class SslCheckTest : public SslConnectorTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SslCheckTest, TheServersCertificateIsChecked) {
  const RefusalCase& c = GetParam();
  auto factory = tlstest::clientFactory(pki().caPem, c.testMode, c.suffix);
  const std::string outcome = connect(*factory, c.identity, "", c.peerName);
  // An empty message marks a row that must connect. It returns here, as there is no failure to
  // look at.
  if (*c.message == 0) {
    EXPECT_EQ(outcome, "ok") << failureText();
    return;
  }
  ASSERT_EQ(outcome, "failed");
  // Each refusal carries the same code, so only the message shows that the intended check was the
  // one that failed.
  EXPECT_EQ(attempt->failure().getCode(), ZTSecurityError::eBadCertificate);
  EXPECT_NE(failureText().find(c.message), std::string::npos) << failureText();
  // The location names the source file from src/, not the folder it was built in.
  EXPECT_NE(failureText().find("## SLS  net/tls/"), std::string::npos) << failureText();
  // A failed handshake must give up its socket registration just as a successful one does.
  EXPECT_EQ(attempt->scheduler().monitoredSockets(), 0u);
}

// The servers' certificates name 127.0.0.1, localhost and server.test.example, which is also
// their common name; only "server" is issued by the trusted authority.
INSTANTIATE_TEST_SUITE_P(
    Certificates, SslCheckTest,
    ::testing::Values(
        RefusalCase{"untrusted chain", "rogue", "localhost", true, "", "unable to get local issuer certificate"},
        RefusalCase{"name not in the certificate", "server", "other.example", true, "", "## SLS"},
        RefusalCase{"common name shorter than the suffix", "server", "localhost", false, "longer.server.test.example",
                    "Invalid certificate common name <server.test.example>."},
        RefusalCase{"common name of another domain", "server", "localhost", false, ".other.example",
                    "Invalid certificate common name <server.test.example>."},
        RefusalCase{"suffix matches", "server", "localhost", false, ".test.example", ""},
        RefusalCase{"common name is the suffix", "server", "localhost", false, "server.test.example", ""},
        RefusalCase{"address peer names are not matched", "server", "127.0.0.1", true, "", ""}),
    tvqtest::CaseNames());

TEST_F(SslConnectorTest, AServerConnectionTalksToAnOpensslClientThatVerifiesIt) {
  const std::string down = tlstest::payload(150000, 3);
  const std::string up = tlstest::payload(250000, 4);
  // Listening begins before the client is started, so its connect cannot come too early.
  int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 1);
  uint32_t address = 0;
  uint16_t port = 0;
  ASSERT_TRUE(pal::net::localName(listener, address, port));
  tlstest::OpensslPeer client;
  ASSERT_TRUE(client.startClient(port, up, "-CAfile " + pki().caFile + " -verify_return_error -verify_hostname localhost"));
  // Waits with a limit for the client to arrive; going straight to accept could block for good if
  // the client failed to start.
  pal::net::PollEntry entry{listener, pal::net::kReadable, 0};
  ASSERT_EQ(pal::net::poll(&entry, 1, static_cast<int32_t>(tvqtest::kLongMs)), 1) << "s_client did not connect";
  auto socket = std::make_shared<JSocket>();
  // The accepted descriptor is handed over to the socket, while the listener has done its work and
  // is closed by hand.
  ASSERT_FALSE(socket->adopt(pal::net::accept(listener), true).isError());
  pal::net::closeSocket(listener);
  socket->setOption(JSocketOption::eIoTimeout, -1);

  std::shared_ptr<CBareConn> conn;
  ASSERT_FALSE(tlstest::serverManager(pki().serverIdentity, pki().caPem)->createConnection(ZTMemBlock(), "", conn).isError());
  ASSERT_EQ(tlstest::serveHandshake(*socket, conn).getCode(), ZTError::eNoError) << client.errors();
  int32_t end = 0;
  // The client's whole payload is read before anything is sent back, so here the two directions
  // follow one another.
  const std::string got = tlstest::readCount(*socket, up.size(), end);
  EXPECT_EQ(tlstest::sha256(got), tlstest::sha256(up)) << got.size() << " of " << up.size() << " bytes";
  ASSERT_TRUE(tlstest::writeAll(*socket, down));
  // The close message goes out only after all the data, so the client can tell a complete stream
  // from a broken one.
  ASSERT_TRUE(tlstest::sendClose(*socket, *conn));
  EXPECT_TRUE(tlstest::rawReadToEnd(*socket)) << "the client ends with the close message";
  // With -verify_return_error a certificate problem ends the client's handshake, so a zero exit
  // also shows that it accepted the chain and the host name.
  EXPECT_EQ(client.finish(), 0) << client.errors();
  EXPECT_EQ(tlstest::sha256(client.output()), tlstest::sha256(down)) << client.output().size() << " bytes arrived";
}

// A TLS 1.2 server, whose handshake ends with its own flight: that flight and its first data go
// out in one send, in pieces of `piece` bytes when not 0.
void serveTls12(int32_t fd, const std::string& early, size_t piece) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  // In a full TLS 1.2 handshake the server speaks last, so its data can share a send with the end
  // of the handshake. In TLS 1.3 the client finishes last, and this case would not arise.
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_use_certificate_chain_file(ctx, pki().serverCert.c_str());
  SSL_CTX_use_PrivateKey_file(ctx, pki().serverKey.c_str(), SSL_FILETYPE_PEM);
  SSL* ssl = SSL_new(ctx);
  // With memory buffers OpenSSL never touches the socket. Output piles up until the loop sends it,
  // which is what lets two writes leave as one flight.
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // The connection now owns both buffers, so SSL_free at the end releases them and they must not
  // be freed separately.
  SSL_set_bio(ssl, in, out);
  SSL_set_accept_state(ssl);
  char buffer[16384];
  for (int round = 0; round < 50; ++round) {
    int64_t n = pal::net::receive(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    BIO_write(in, buffer, static_cast<int>(n));
    // A result other than 1 is normal in early rounds: more input is needed, and the output so far
    // is sent below.
    const bool done = SSL_do_handshake(ssl) == 1;
    // Written before the output buffer is emptied, so the data lands right behind the last
    // handshake message.
    if (done) SSL_write(ssl, early.data(), static_cast<int>(early.size()));
    char* data = nullptr;
    long size = BIO_get_mem_data(out, &data);
    // Copied out because the reset that follows empties the buffer the pointer leads into.
    std::string flight(data, static_cast<size_t>(size));
    (void)BIO_reset(out);
    // With a piece of 16, a flight of 40 bytes goes out as 16, 16 and 8. With 0 the step is the
    // whole length, so there is one send, and an empty flight sends nothing.
    for (size_t at = 0; at < flight.size(); at += piece ? piece : flight.size()) {
      dodivtest::sendAll(fd, flight.substr(at, piece ? piece : flight.size()));
      // The short pause makes it likely that the pieces arrive as separate reads and are not
      // joined on the way.
      if (piece) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (done) break;
  }
  // Keeps the connection open until the client closes it, so the early data is not followed at
  // once by an end.
  while (pal::net::receive(fd, buffer, sizeof(buffer)) > 0) {
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

struct FlightCase {
  const char* name;
  size_t piece;
};
void PrintTo(const FlightCase& c, std::ostream* os) { *os << c.name; }

class SslFlightTest : public SslConnectorTest, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(SslFlightTest, DataWithTheLastFlightIsTheLinksFirstInput) {
  dodivtest::LoopbackServer tls12([&](int32_t fd) { serveTls12(fd, "first data", GetParam().piece); });
  auto factory = tlstest::clientFactory(pki().caPem, true);
  tlstest::Attempt run;
  ASSERT_EQ(run.run(*factory, tls12.port(), "localhost"), "ok") << zttest::narrow(run.failure().getMessage());
  // "first data" is 10 bytes long. The count is taken before any read, as it must show input that
  // was decrypted along with the handshake.
  EXPECT_EQ(run.socket()->linkedInput(), 10u) << "decrypted before the socket is read again";
  int32_t end = 0;
  EXPECT_EQ(tlstest::readCount(*run.socket(), 10, end), "first data");
  int32_t version = 0;
  ASSERT_FALSE(run.stage()->connection()->version(version).isError());
  EXPECT_EQ(version, 33) << "TLS 1.2";
  // Closing the client's socket ends the server's last read loop, so its function can return.
  run.socket()->close();
}

INSTANTIATE_TEST_SUITE_P(Flights, SslFlightTest,
                         ::testing::Values(FlightCase{"whole", 0}, FlightCase{"in pieces of 16 bytes", 16}),
                         tvqtest::CaseNames());

class SslServiceTest : public nettest::ContextTest {};

TEST_F(SslServiceTest, TheInstallerRegistersTheFactoryOnce) {
  ASSERT_TRUE(pki().ok());
  // The loader reports no live marker, which is what puts the manager into test mode further down.
  auto loader = std::make_shared<tlstest::FixedLoader>(pki().caPem, false);
  ASSERT_EQ(context_.install(std::make_shared<JSslServiceInstaller>(loader)).getCode(), ZTError::eNoError);
  auto factory = std::dynamic_pointer_cast<JSslConnectorFactory>(context_.getService(ServiceId::eSecureConnectorFactory));
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->kind(), 117);
  EXPECT_TRUE(factory->manager()->isTestMode()) << "no live marker: the test set";
  // A second install reports success, yet the pointer comparison below shows that the first
  // factory was kept and not replaced by an equal one.
  EXPECT_EQ(context_.install(std::make_shared<JSslServiceInstaller>(loader)).getCode(), ZTError::eNoError);
  EXPECT_EQ(context_.getService(ServiceId::eSecureConnectorFactory), factory) << "an installed service stays";
}

TEST_F(SslServiceTest, WithoutTrustedRootsNothingIsInstalled) {
  // The marker is set here, so the refusal comes from the empty certificate text alone. Installing
  // fails as a whole and leaves no factory behind.
  auto loader = std::make_shared<tlstest::FixedLoader>("", true);
  EXPECT_EQ(context_.install(std::make_shared<JSslServiceInstaller>(loader)).getCode(), ZTError::eNotFound);
  EXPECT_EQ(context_.getService(ServiceId::eSecureConnectorFactory), nullptr);
}

}  // namespace
