// A connect attempt built from a spec, through real proxies on 127.0.0.1 (tinyproxy for the
// Proxy method, dante's server for SOCKS) to an openssl s_server: the builder chains the TCP
// connect to the proxy, the proxy stage and TLS, and the socket the attempt hands over carries
// data both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "net/connect/JConnectTask.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "net/tests/tls/TlsPeerSupport.h"
#include "net/tests/tls/TlsTestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"

namespace connectpeertest {
namespace {

namespace ConnMethod = comm::dodiv::ConnMethod;
using comm::dodiv::ConnSpec;

struct Core : comm::dodiv::JConnectCore {
  std::shared_ptr<comm::dodiv::tls::JSslConnectorFactory> factory =
      tlstest::clientFactory(tlstest::TestPki::instance().caPem, true);
  std::shared_ptr<comm::dodiv::tls::JSslConnectorFactory> tlsFactory() const override { return factory; }
  std::shared_ptr<comm::dodiv::JSemaphore> connectSemaphore() const override { return nullptr; }
  std::shared_ptr<comm::dodiv::JAuthenticator> authenticatorFor(const ConnSpec&) const override { return nullptr; }
};

struct Outcome : comm::dodiv::JConnectOwner {
  void onConnectSucceeded(uint32_t, const comm::dodiv::JConnectedRecord& record) override {
    text = "connected";
    socket = record.socket;
  }
  void onConnectFailed(const ZTResult& result) override { text = "failed " + std::to_string(result.getCode()); }
  std::string text;
  std::shared_ptr<comm::dodiv::JSocket> socket;
};

struct PeerCase {
  const char* name;
  proxytest::ProxyKind kind;
  int32_t method;
};
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class ConnectPeerTest : public ::testing::TestWithParam<PeerCase> {
 protected:
  void SetUp() override {
    const std::string missing = proxytest::ProxyProcess::missing(GetParam().kind);
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (!tvqtest::shellRun("command -v openssl")) GTEST_SKIP() << "the openssl command line is not installed";
    ASSERT_TRUE(tlstest::TestPki::instance().ok());
  }
};

TEST_P(ConnectPeerTest, TheAttemptReachesTheServerThroughTheProxy) {
  const PeerCase& c = GetParam();
  const std::string down = tlstest::payload(120000, 7);
  const std::string up = tlstest::payload(90000, 8);
  tlstest::OpensslPeer server;
  const auto& pki = tlstest::TestPki::instance();
  ASSERT_TRUE(server.startServer(pki.serverCert, pki.serverKey, down));
  proxytest::ProxyProcess proxy;
  ASSERT_TRUE(c.kind == proxytest::ProxyKind::eTinyproxy ? proxy.startTinyproxy(server.port())
                                                         : proxy.startDante(0))
      << proxy.log();
  auto spec = std::make_shared<ConnSpec>();
  spec->Method = c.method;
  spec->TargetPort = server.port();
  spec->proxyKind = c.method == ConnMethod::eProxy ? comm::dodiv::ProxyKind::eHttp : comm::dodiv::ProxyKind::eSocks;
  spec->proxyAddress = dodivtest::loopback();
  spec->proxyPort = proxy.port();
  Core core;
  comm::dodiv::JSchedulerDriver driver(u"connect peer test", 10);
  Outcome outcome;
  // Until s_server listens the proxy cannot reach it: the attempt is made again for a while.
  const auto start = std::chrono::steady_clock::now();
  while (outcome.text != "connected" &&
         std::chrono::steady_clock::now() - start < std::chrono::milliseconds(tvqtest::kLongMs)) {
    outcome = Outcome();
    comm::dodiv::JConnectTask task(core, &outcome);
    task.setSpec(spec);
    task.setAddresses({dodivtest::loopback()});
    task.start(driver, 10000);
    for (int i = 0; i < 1500 && outcome.text.empty(); ++i) driver.scheduler().runOnce(10);
    if (outcome.text != "connected") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(outcome.text, "connected") << proxy.log() << server.errors();
  ASSERT_TRUE(tlstest::writeAll(*outcome.socket, up));
  int32_t end = 0;
  EXPECT_EQ(tlstest::sha256(tlstest::readCount(*outcome.socket, down.size(), end)), tlstest::sha256(down));
  // s_server closes as soon as its input ends: the bytes still in the proxy must reach it first.
  tvqtest::eventually([&] { return server.output().size() >= up.size(); });
  server.endInput();
  tlstest::readToEnd(*outcome.socket, end);
  EXPECT_EQ(server.finish(), 0) << server.errors();
  EXPECT_EQ(tlstest::sha256(server.output()), tlstest::sha256(up));
}

INSTANTIATE_TEST_SUITE_P(Proxies, ConnectPeerTest,
                         ::testing::Values(PeerCase{"http proxy", proxytest::ProxyKind::eTinyproxy, ConnMethod::eProxy},
                                           PeerCase{"socks", proxytest::ProxyKind::eDante, ConnMethod::eSocks}),
                         tvqtest::CaseNames());

}  // namespace
}  // namespace connectpeertest
