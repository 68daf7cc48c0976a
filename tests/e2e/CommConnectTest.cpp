// The comm process's network service reaching the stand-in connection server on 127.0.0.1: the
// stand-in initial plug-in asks it for a probe, which detects a route (directly, or through a real
// HTTP proxy found in http_proxy, or through one that wants a Basic login), connects with TLS and
// the JEDI ping, and stores the route; the next start uses the stored route without detecting. The
// server drops connections of this test's own user where a proxy must be used, so that only the
// proxy (run as nobody) gets through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "CommRootSupport.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "pal/process/PalArgvChild.h"
#include "pal/process/PalProcess.h"
#include "pal/text/PalText.h"
#include "pal/wait/PalHandle.h"
#include "pal/wait/PalWait.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

constexpr const char* kServers = TVQ_E2E_SERVERS;

class CommConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e2e::prepareCommRoot(root_, pki_.path());
  }
  void TearDown() override {
    stopServer();
    pal::setEnvironmentVariable("TVQ_STANDIN", std::nullopt);
    pal::setEnvironmentVariable("http_proxy", std::nullopt);
  }
  // The server with TLS on `port` (0: a free one); false when it could not listen there.
  bool startServer(uint16_t port, std::optional<uint32_t> refusedUid = std::nullopt) {
    std::vector<std::string> args{"python3",      std::string(kServers) + "/connection_server.py",
                                  "--port",       std::to_string(port),
                                  "--cert",       pki_.path() + "/server.pem",
                                  "--key",        pki_.path() + "/server.key",
                                  "--ready-file", pki_.path() + "/ready",
                                  "--log",        pki_.path() + "/server.log"};
    if (refusedUid) args.insert(args.end(), {"--refuse-uid", std::to_string(*refusedUid)});
    server_ = tvqtest::spawnProgram("/usr/bin/env", args).pid;
    bool ready = false;
    tvqtest::eventually([&] {
      return (ready = std::filesystem::exists(pki_.path() + "/ready")) || pal::waitChildEnd(server_, false).ended;
    });
    if (!ready) {
      server_ = -1;
      return false;
    }
    std::ifstream in(pki_.path() + "/ready");
    in >> port_;
    return true;
  }
  void stopServer() {
    if (server_ <= 0) return;
    tvqtest::shellRun("kill -TERM " + std::to_string(server_));
    tvqtest::reapChild(server_);
    server_ = -1;
  }
  // One start of the comm process whose stand-in probes the server; the stand-in's probe line.
  std::string probeOnce(const std::string& more = "") {
    const std::string out = root_ / "standin.txt";
    std::filesystem::remove(out);
    pal::setEnvironmentVariable(
        "TVQ_STANDIN", "StayMs=100&ProbeHost=127.0.0.1&ProbePorts=" + std::to_string(port_) + more + "&Out=" + out);
    pal::ProcessStart s;
    s.commandLine =
        u"C:\\bin\\tvq_comm_customer "
        u"\"ResourceDll=res.strings&UniqueId=4712&Debug=On\"";
    pal::Handle process;
    uint32_t pid = 0;
    if (!pal::createProcess(s, process, pid)) return "not started";
    uint32_t exit = 0;
    const bool ended = pal::waitOne(process, 3 * tvqtest::kLongMs) == pal::win32::WAIT_OBJECT_0_ &&
                       pal::processExitCode(process, exit);
    if (!ended) pal::terminateProcess(process, 0);
    pal::closeHandle(process);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("probe ", 0) == 0) return line;
    return ended ? "no probe line" : "hung";
  }
  // How often a text stands in the logs below the root.
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    }
    return n;
  }
  // Two starts: the first detects and stores the route, the second verifies the stored one when
  // it is a route start-up probes (a proxy route), else detects again.
  void probeTwice(const std::string& more = "", bool probedAtStart = true) {
    EXPECT_EQ(probeOnce(more), "probe 2000") << serverLog() << detectionLines();
    EXPECT_EQ(count("Started FULL CDA"), 1);
    EXPECT_EQ(count("Publish spec to"), 1);
    EXPECT_EQ(probeOnce(more), "probe 2000") << serverLog() << detectionLines();
    if (probedAtStart) {
      EXPECT_EQ(count("Started FULL CDA"), 1) << "the second start uses the stored spec";
      EXPECT_EQ(count("CDA Startup finished with 1 spec"), 1);
    } else {
      EXPECT_EQ(count("Started FULL CDA"), 2) << "start-up has no probe for the stored route";
      EXPECT_EQ(count("CDA Startup finished with 0 spec"), 2);
    }
  }
  // The detection's lines of the logs, to show what went wrong.
  std::string detectionLines() const {
    std::string out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
      if (entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);)
        for (const char* word : {"CDA", "Detect", "Trying", "Verif", "roxy", "Publish", "connect", "Sniff"})
          if (line.find(word) != std::string::npos) {
            out += line.substr(0, 220) + "\n";
            break;
          }
    }
    return out;
  }
  std::string serverLog() const {
    std::ifstream in(pki_.path() + "/server.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Runs as root only: 443 is the HTTP proxy route's port, and the proxy must be another user.
  std::string whyNoProxyRoute(proxytest::ProxyKind kind) {
    if (!tvqtest::canBecomeNobody()) return "needs root, to run the proxy as nobody";
    return proxytest::ProxyProcess::missing(kind);
  }

  tvqtest::SysRoot root_;
  tvqtest::TempFolder pki_{"tvq-e2e-pki"};
  int32_t server_ = -1;
  uint16_t port_ = 0;
};

// The detected direct route is a TLS one on the server's port: start-up probes no such spec.
TEST_F(CommConnectTest, WithoutAProxyTheDirectRouteIsDetectedStoredAndDetectedAgain) {
  ASSERT_TRUE(startServer(0));
  probeTwice("", false);
  EXPECT_GE(count("Verified: "), 1);
}

TEST_F(CommConnectTest, AProxyInHttpProxyCarriesTheConnectionWhenTheDirectRouteFails) {
  const std::string missing = whyNoProxyRoute(proxytest::ProxyKind::eTinyproxy);
  if (!missing.empty()) GTEST_SKIP() << missing;
  if (!startServer(443, 0)) GTEST_SKIP() << "127.0.0.1:443 is taken";
  proxytest::ProxyProcess proxy;
  ASSERT_TRUE(proxy.startTinyproxy(443)) << proxy.log();
  pal::setEnvironmentVariable("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  probeTwice();
  EXPECT_GE(count("source: IE"), 1) << "the proxy came from the environment";
  EXPECT_NE(serverLog().find("closed: refused user"), std::string::npos) << "the direct route was tried";
}

TEST_F(CommConnectTest, AProxyThatWantsABasicLoginGetsTheCredentialsTheUserGives) {
  const std::string missing = whyNoProxyRoute(proxytest::ProxyKind::eSquid);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const std::optional<std::string> hash = tvqtest::shellFirstLine("openssl passwd -apr1 s3cret");
  if (!hash) GTEST_SKIP() << "the openssl command line is not installed";
  if (!startServer(443, 0)) GTEST_SKIP() << "127.0.0.1:443 is taken";
  proxytest::ProxyProcess proxy;
  ASSERT_TRUE(proxy.startSquid("alice:" + *hash + "\n", "tvq test proxy")) << proxy.log();
  pal::setEnvironmentVariable("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
  probeTwice("&ProxyUser=alice&ProxyPassword=s3cret");
  EXPECT_GE(count("Basic"), 1) << detectionLines();
}

}  // namespace
