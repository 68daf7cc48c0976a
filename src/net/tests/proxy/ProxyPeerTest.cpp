// The proxy stages through real proxies on 127.0.0.1 (tinyproxy for HTTP CONNECT, dante's server
// for SOCKS 4) to an openssl s_server: the TCP connect to the proxy, the proxy stage and the SSL
// connector stage run in one sequence, then data goes both ways; and what a proxy's refusal
// becomes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/proxy/JHttpProxyStage.h"
#include "net/proxy/JSocksStage.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "net/tests/tls/TlsPeerSupport.h"
#include "net/tests/tls/TlsTestSupport.h"
#include "pal/net/PalSocket.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTimeScale.h"

using namespace comm::dodiv;
using namespace comm::dodiv::tls;

// Named, so that a unity batch keeps its cases apart from other files'.
namespace proxypeertest {
namespace {

using proxytest::ProxyKind;

const tlstest::TestPki& pki() { return tlstest::TestPki::instance(); }

int32_t deadline() { return 10000 * static_cast<int32_t>(tvqtest::timeScale()); }

struct PeerCase {
  const char* name;
  ProxyKind kind;
};
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class ProxyPeerTest : public ::testing::TestWithParam<PeerCase> {
 protected:
  void SetUp() override {
    const std::string missing = proxytest::ProxyProcess::missing(GetParam().kind);
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (!tvqtest::shellRun("command -v openssl")) GTEST_SKIP() << "the openssl command line is not installed";
    ASSERT_TRUE(pki().ok());
  }

  // The proxy, letting through the target's port only (tinyproxy) or all but `blocked` (dante).
  bool startProxy(uint16_t target, uint16_t blocked) {
    return GetParam().kind == ProxyKind::eTinyproxy ? proxy.startTinyproxy(target) : proxy.startDante(blocked);
  }

  std::shared_ptr<JSocketStage> proxyStage(uint16_t target) {
    if (GetParam().kind == ProxyKind::eTinyproxy)
      return std::make_shared<JHttpProxyStage>(dodivtest::loopback(), target, nullptr, heard);
    return std::make_shared<JSocksStage>(dodivtest::loopback(), target);
  }

  // TCP connect to the proxy, the proxy stage and the SSL stage. Until s_server listens, the
  // proxy's own connect is refused: such an attempt is made again, for at most kLongMs.
  std::string secure(JSslConnectorFactory& factory, uint16_t target) {
    const auto start = std::chrono::steady_clock::now();
    std::string outcome;
    for (int tries = 0; tries < 200; ++tries) {
      std::shared_ptr<JSslConnectorStage> ssl;
      if (factory.createConnector(ZTMemBlock(), "localhost", ssl).isError()) return "no connector";
      heard = std::make_shared<proxytest::ResponseLog>();
      attempt.emplace();
      outcome = attempt->run(proxy.port(), {proxyStage(target), ssl}, deadline());
      const bool unreachable = outcome.find("Unable to connect") != std::string::npos ||
                               outcome.find("cannot connect to identd") != std::string::npos;
      if (!unreachable || std::chrono::steady_clock::now() - start > std::chrono::milliseconds(tvqtest::kLongMs))
        return outcome;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return outcome;
  }

  proxytest::OwnUserName userName;
  proxytest::ProxyProcess proxy;
  std::shared_ptr<proxytest::ResponseLog> heard = std::make_shared<proxytest::ResponseLog>();
  std::optional<tlstest::OpensslPeer> server;
  std::optional<proxytest::ProxyAttempt> attempt;
};

TEST_P(ProxyPeerTest, TlsThroughTheProxyCarriesDataBothWays) {
  const std::string down = tlstest::payload(200000, 5);
  const std::string up = tlstest::payload(150000, 6);
  auto factory = tlstest::clientFactory(pki().caPem, true);
  std::string outcome;
  for (int tries = 0; tries < 3; ++tries) {
    server.emplace();
    ASSERT_TRUE(server->startServer(pki().serverCert, pki().serverKey, down));
    ASSERT_TRUE(startProxy(server->port(), 0)) << proxy.log();
    outcome = secure(*factory, server->port());
    if (!server->clashed()) break;
    proxy.stop();
  }
  ASSERT_EQ(outcome, "ok") << proxy.log() << server->errors();
  JSocket& socket = *attempt->socket();
  const uint32_t proxyBit = GetParam().kind == ProxyKind::eTinyproxy ? JStageBit::eConnect : JStageBit::eSocks;
  EXPECT_EQ(socket.stageMask(), JStageBit::eTcp | proxyBit | JStageBit::eTls);
  EXPECT_EQ(attempt->scheduler().monitoredSockets(), 0u);
  if (GetParam().kind == ProxyKind::eTinyproxy) {
    EXPECT_EQ(heard->text(), "200:2000");
  }

  ASSERT_TRUE(tlstest::writeAll(socket, up));
  int32_t end = 0;
  const std::string got = tlstest::readCount(socket, down.size(), end);
  EXPECT_EQ(end, ZTError::eNoError);
  EXPECT_EQ(tlstest::sha256(got), tlstest::sha256(down)) << got.size() << " of " << down.size() << " bytes";
  // What went up may still be inside the proxy: s_server would close before it took all of it.
  EXPECT_TRUE(tvqtest::eventually([&] { return server->output().size() >= up.size(); }));
  server->endInput();
  EXPECT_EQ(tlstest::readToEnd(socket, end), "");
  EXPECT_EQ(end, ZTError::eEnd);
  EXPECT_EQ(server->finish(), 0) << server->errors();
  EXPECT_EQ(tlstest::sha256(server->output()), tlstest::sha256(up)) << server->output().size() << " bytes arrived";
}

TEST_P(ProxyPeerTest, TheProxysRefusalIsTheStagesFailure) {
  // The target listens, so that only the proxy's rule can keep the connection from it.
  const int32_t listener = pal::net::listenTcp(dodivtest::loopback(), 0, 4);
  uint32_t address = 0;
  uint16_t target = 0;
  ASSERT_TRUE(pal::net::localName(listener, address, target));
  ASSERT_TRUE(startProxy(static_cast<uint16_t>(target == 1 ? 2 : 1), target)) << proxy.log();
  proxytest::ProxyAttempt refused;
  const std::string outcome = refused.run(proxy.port(), {proxyStage(target)}, deadline());
  pal::net::closeSocket(listener);
  if (GetParam().kind == ProxyKind::eTinyproxy) {
    EXPECT_EQ(outcome, "failed 4004 HTTP request failed: 403 Access violation") << proxy.log();
    EXPECT_EQ(heard->text(), "403:4004");
  } else {
    EXPECT_EQ(outcome, "failed 4002 SOCKS server cannot connect to identd") << proxy.log();
  }
  EXPECT_EQ(refused.scheduler().monitoredSockets(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyPeerTest,
                         ::testing::Values(PeerCase{"tinyproxy", ProxyKind::eTinyproxy},
                                           PeerCase{"dante", ProxyKind::eDante}),
                         tvqtest::CaseNames());

}  // namespace
}  // namespace proxypeertest
