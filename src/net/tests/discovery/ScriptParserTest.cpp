// JScriptParser against Python's http.server on 127.0.0.1, serving files the tests write: PAC
// tokens, INS files and their auto-configuration chains, HTTP redirects, bad addresses.
#include "net/discovery/JScriptParser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/config/DOdivConfig.h"
#include "net/socket/JSocket.h"
#include "net/tests/discovery/DiscoveryTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "testsupport/TvqTimeScale.h"

namespace {

using namespace comm::dodiv;
using discoverytest::RecordingSink;

// Serves files/<path> of the folder given as its second argument; /redirect/<n>/<path> answers
// 302 n times before the file, /slow/<path> waits first. Each request goes to requests.log as
// "path version host|connection|accept|user-agent". The port goes to the file named first.
const char* kServerScript = R"PY(
import http.server, os, sys, time
root = sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        p = self.path
        h = self.headers
        with open(os.path.join(root, "requests.log"), "a") as f:
            f.write("%s %s %s|%s|%s|%s\n" % (p, self.request_version, h.get("Host"), h.get("Connection"),
                                             h.get("Accept"), h.get("User-Agent")))
        if p.startswith("/redirect/"):
            parts = p.split("/", 3)
            n = int(parts[2])
            if n > 0:
                self.send_response(302)
                self.send_header("Location", "/redirect/%d/%s" % (n - 1, parts[3]))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            p = "/" + parts[3]
        if p.startswith("/slow/"):
            time.sleep(2)
            p = p[5:]
        name = os.path.join(root, "files", p.lstrip("/"))
        if not os.path.isfile(name):
            self.send_error(404)
            return
        data = open(name, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
class S(http.server.ThreadingHTTPServer):
    def handle_error(self, *a): pass
s = S(("127.0.0.1", 0), H)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(s.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
s.serve_forever()
)PY";

class FileServer {
 public:
  explicit FileServer(const std::string& python) {
    const std::string portFile = folder_.file("port");
    child_ = tvqtest::spawnProgram(python, {"-c", kServerScript, portFile, folder_.path()});
    tvqtest::eventually([&] {
      std::ifstream in(portFile);
      return static_cast<bool>(in >> port_);
    });
  }
  ~FileServer() {
    if (child_.pid > 0) {
      tvqtest::killProcess(child_.pid);
      tvqtest::reapChild(child_.pid);
    }
  }
  bool ready() {
    JSocket probe;
    return !probe.create(true).isError() && !probe.connect(dodivtest::loopback(), port_, 200).isError();
  }
  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void write(const std::string& name, const std::string& text) const {
    folder_.write("files/" + name, std::vector<uint8_t>(text.begin(), text.end()));
  }
  // The logged requests whose path ends with `name`.
  std::vector<std::string> requests(const std::string& name) const {
    std::vector<std::string> found;
    std::ifstream in(folder_.file("requests.log"));
    for (std::string line; std::getline(in, line);) {
      const std::string path = line.substr(0, line.find(' '));
      if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
        found.push_back(line);
      }
    }
    return found;
  }

 private:
  tvqtest::TempFolder folder_{"tvq-script"};
  tvqtest::Child child_;
  uint16_t port_ = 0;
};

struct Outcome {
  std::set<std::string> proxies;  // "kind host:port"
  bool finished = false;
};

std::string entryText(int32_t kind, const std::string& host, uint16_t port) {
  return std::to_string(kind) + " " + host + ":" + std::to_string(port);
}

class ScriptParserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::optional<std::string> python = tvqtest::shellFirstLine("command -v python3");
    if (!python || python->empty()) return;
    server_ = new FileServer(*python);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_ || !server_->ready()) GTEST_SKIP() << "python3's http.server could not be started";
  }

  static Outcome run(const std::string& url, const DOdivConfig* config = nullptr, int32_t timeLimitMs = 0) {
    if (timeLimitMs == 0) timeLimitMs = 10000 * static_cast<int32_t>(tvqtest::timeScale());
    Outcome outcome;
    JScheduler scheduler;
    RecordingSink sink;
    {
      JScriptRunTable table(scheduler, sink, ZTString(u"target"));
      table.addProcessorFactory(std::make_shared<JScriptParserFactory>(config, nullptr, timeLimitMs));
      const int32_t passes = 3000 * static_cast<int32_t>(tvqtest::timeScale());
      const ZTString address(url.c_str());
      table.processScript(address, ProxySource::eWpadScript);
      const JScriptRun* script = table.run(address);
      for (int32_t i = 0; i < passes && script->state() != JScriptRun::State::eFinished; ++i) scheduler.runOnce(5);
      outcome.finished = script->state() == JScriptRun::State::eFinished;
    }
    EXPECT_EQ(scheduler.monitoredSockets(), 0u) << url;
    for (const auto& r : sink.reports) {
      outcome.proxies.insert(entryText(r.kind, r.host, r.port));
      EXPECT_EQ(r.sources, ProxySource::eWpadScript);
    }
    return outcome;
  }

  static FileServer* server_;
};
FileServer* ScriptParserTest::server_ = nullptr;

// ---- PAC tokens ----

struct PacCase {
  const char* name;
  const char* body;
  std::set<std::string> proxies;
};
void PrintTo(const PacCase& c, std::ostream* os) { *os << c.name; }

const PacCase kPacCases[] = {
    {"ReturnList", "function FindProxyForURL(url, host) {\n  return \"PROXY p1:8080; SOCKS s1:1080; DIRECT\";\n}\n",
     {"1 p1:8080", "2 s1:1080"}},
    {"ClosingQuote", "function FindProxyForURL(url, host) { return \"PROXY p2:3128\"; }", {"1 p2:3128"}},
    {"HostKeepsItsCase", "return \"ProXy\t Mixed.Host:99\r\n\";", {"1 Mixed.Host:99"}},
    {"WordsOfOtherNames", "var proxy_server = 1; FindProxyForURL(); // socks:5", {}},
    {"TokensWithoutPort", "return \"PROXY p3; SOCKS :1080; PROXY p4:0\";", {}},
    {"Empty", "", {}},
};

class ScriptParserPacTest : public ScriptParserTest, public ::testing::WithParamInterface<PacCase> {};

TEST_P(ScriptParserPacTest, FindsTheProxyTokens) {
  const PacCase& c = GetParam();
  const std::string file = std::string("pac-") + c.name + ".pac";
  server_->write(file, c.body);
  zttest::LogCaptureScope log;
  const Outcome outcome = run(server_->url("/" + file));
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.proxies, c.proxies);
  EXPECT_EQ(server_->requests("/" + file).size(), 1u) << "the script is fetched once";
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: download success"));
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptParserPacTest, ::testing::ValuesIn(kPacCases), tvqtest::CaseNames());

TEST_F(ScriptParserTest, TheRequestCarriesItsOwnHead) {
  server_->write("head.pac", "PROXY h:1");
  zttest::LogCaptureScope log;
  const Outcome outcome = run(server_->url("/head.pac"));
  EXPECT_EQ(outcome.proxies, std::set<std::string>{"1 h:1"});
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: enter, scriptUrl=http://127.0.0.1:"));
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: PAC PROXY(proxy): h:1 "));
  const auto requests = server_->requests("/head.pac");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "/head.pac HTTP/1.1 127.0.0.1:" + std::to_string(server_->port()) +
                             "|close|*/*|Mozilla/4.0 (compatible)");
}

// ---- INS files ----

TEST_F(ScriptParserTest, AnInsFileGivesItsProxyAndSendsTheParserOnToItsScript) {
  server_->write("ins-next.pac", "return \"PROXY p1:8080; SOCKS s1:1080; DIRECT\";");
  server_->write("ins-first.ins", "[Proxy]\r\nHTTP_Proxy_Server=p:8080\r\n[URL]\r\nAutoConfigURL=" +
                                      server_->url("/ins-next.pac") + "\r\n");
  zttest::LogCaptureScope log;
  const Outcome outcome = run(server_->url("/ins-first.ins"));
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.proxies, (std::set<std::string>{"1 p:8080", "1 p1:8080", "2 s1:1080"}));
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: INS PROXY(http): p:8080 "));
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: INS redirect: http://127.0.0.1:"));
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: INS redirect, url=http://127.0.0.1:"));
  EXPECT_EQ(server_->requests("/ins-next.pac").size(), 1u);
}

TEST_F(ScriptParserTest, FiveChainedInsFilesStopAtTheFourthRedirect) {
  for (int i = 0; i < 5; ++i) {
    server_->write("chain" + std::to_string(i) + ".ins",
                   "[proxy]\nhttp_proxy_server=h" + std::to_string(i) + ":80\nautoconfigjsurl " +
                       server_->url("/chain" + std::to_string(i + 1) + ".ins") + "\n");
  }
  zttest::LogCaptureScope log;
  const Outcome outcome = run(server_->url("/chain0.ins"));
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.proxies, (std::set<std::string>{"1 h0:80", "1 h1:80", "1 h2:80", "1 h3:80", "1 h4:80"}));
  int followed = 0;
  for (const auto& line : log.capture->lines()) followed += line.find(u"INS redirect, url=") != std::u16string::npos;
  EXPECT_EQ(followed, 4);
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: INS redirect limit reached"));
  EXPECT_TRUE(server_->requests("/chain5.ins").empty());
}

TEST_F(ScriptParserTest, WithPacParsingOffOnlyInsFilesGiveProxies) {
  DOdivConfig config;
  ASSERT_FALSE(config.setParameter(ConfigParam::eDisablePacParsing, 1).isError());
  EXPECT_FALSE(JScriptParserFactory(&config).pacParsing());
  EXPECT_TRUE(JScriptParserFactory().pacParsing());

  server_->write("off.pac", "return \"PROXY p1:8080; SOCKS s1:1080\";");
  EXPECT_TRUE(run(server_->url("/off.pac"), &config).proxies.empty());
  EXPECT_EQ(server_->requests("/off.pac").size(), 1u);

  server_->write("off.ins",
                 "[URL]\nhttp_proxy_server = http://web:3128/\nsecure_proxy_server\t=\tsafe\n"
                 "socks_proxy_server=sk:1081\nhttp_proxy_servers=no:1\n");
  EXPECT_EQ(run(server_->url("/off.ins"), &config).proxies,
            (std::set<std::string>{"1 web:3128", "1 safe:80", "2 sk:1081"}));
}

// ---- the download ----

struct RedirectCase {
  int redirects;
  bool arrives;
};
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.redirects << "Redirects"; }

class ScriptParserRedirectTest : public ScriptParserTest, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(ScriptParserRedirectTest, FollowsAtMostThreeHttpRedirects) {
  const RedirectCase& c = GetParam();
  server_->write("moved.pac", "PROXY moved:8081");
  ztEnableDebugLines(true);
  zttest::LogCaptureScope log;
  const Outcome outcome = run(server_->url("/redirect/" + std::to_string(c.redirects) + "/moved.pac"));
  ztEnableDebugLines(false);
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.proxies, c.arrives ? std::set<std::string>{"1 moved:8081"} : std::set<std::string>{});
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: HTTP redirect, code=302, url=/redirect/"));
  EXPECT_EQ(log.capture->contains(u"JScriptParser: HTTP redirect limit reached"), !c.arrives);
  EXPECT_EQ(log.capture->contains(u"JScriptParser: download failed"), !c.arrives);
}

INSTANTIATE_TEST_SUITE_P(Chains, ScriptParserRedirectTest, ::testing::Values(RedirectCase{3, true}, RedirectCase{4, false}),
                         tvqtest::CaseNames());

struct BadAddressCase {
  const char* name;
  const char* address;
};
void PrintTo(const BadAddressCase& c, std::ostream* os) { *os << c.name; }

class ScriptParserBadAddressTest : public ::testing::TestWithParam<BadAddressCase> {};

TEST_P(ScriptParserBadAddressTest, IsRefusedAtOnce) {
  const BadAddressCase& c = GetParam();
  zttest::LogCaptureScope log;
  JScheduler scheduler;
  RecordingSink sink;
  JScriptRunTable table(scheduler, sink, ZTString(u"target"));
  table.addProcessorFactory(std::make_shared<JScriptParserFactory>());
  const ZTString address(c.address);
  table.processScript(address, ProxySource::eWpadScript);
  EXPECT_EQ(table.run(address)->state(), JScriptRun::State::eFinished);
  EXPECT_TRUE(sink.reports.empty());
  EXPECT_TRUE(log.capture->contains(u"Invalid URL for proxy script: " + std::u16string(address.c_str())));
}

INSTANTIATE_TEST_SUITE_P(Addresses, ScriptParserBadAddressTest,
                         ::testing::Values(BadAddressCase{"NoHost", "http://:8080/wpad.dat"},
                                           BadAddressCase{"PortTooHigh", "http://127.0.0.1:65535/wpad.dat"},
                                           BadAddressCase{"Empty", ""}),
                         tvqtest::CaseNames());

TEST_F(ScriptParserTest, AMissingFileFailsQuietly) {
  ztEnableDebugLines(true);
  zttest::LogCaptureScope log;
  const Outcome outcome = run(server_->url("/absent.pac"));
  ztEnableDebugLines(false);
  EXPECT_TRUE(outcome.finished);
  EXPECT_TRUE(outcome.proxies.empty());
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: download failed"));
}

TEST_F(ScriptParserTest, ASlowServerTimesOut) {
  server_->write("late.pac", "PROXY late:1");
  zttest::LogCaptureScope log;
  const Outcome outcome = run(server_->url("/slow/late.pac"), nullptr, 300);
  EXPECT_TRUE(outcome.finished);
  EXPECT_TRUE(outcome.proxies.empty());
  EXPECT_TRUE(log.capture->contains(u"JScriptParser: download timeout"));
}

TEST_F(ScriptParserTest, ACancelledParserReportsNothing) {
  server_->write("cancel.pac", "PROXY gone:1");
  JScheduler scheduler;
  RecordingSink sink;
  {
    JScriptRunTable table(scheduler, sink, ZTString(u"target"));
    table.addProcessorFactory(std::make_shared<JScriptParserFactory>());
    table.processScript(ZTString(server_->url("/slow/cancel.pac").c_str()), ProxySource::eWpadScript);
    for (int i = 0; i < 20; ++i) scheduler.runOnce(5);
    table.cancel();
    for (int i = 0; i < 20; ++i) scheduler.runOnce(5);
  }
  EXPECT_TRUE(sink.reports.empty());
  EXPECT_EQ(scheduler.monitoredSockets(), 0u);
}

}  // namespace
