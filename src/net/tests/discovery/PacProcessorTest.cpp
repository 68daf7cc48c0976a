// The PAC evaluator against hostile scripts, and the PAC script processor end to end: a script
// served by Python's http.server on 127.0.0.1, downloaded, evaluated and its proxies reported.
#include "net/discovery/JScriptProcessorPac.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "net/discovery/JSniffWork.h"
#include "net/tests/discovery/DiscoveryTestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "testsupport/TvqTimeScale.h"
#include "runtime/core/ZTLog.h"

using namespace comm::dodiv;

namespace {

JPacLimits shortLimits() {
  JPacLimits limits;
  limits.cpuSeconds = 1;
  limits.memoryBytes = 64ull << 20;
  limits.wallMs = 4000 * tvqtest::timeScale();
  return limits;
}

TEST(PacEvaluator, AnswersWhatFindProxyForURLReturns) {
  std::string text;
  const ZTResult result = evaluatePac(
      "function FindProxyForURL(url, host) {"
      "  if (isPlainHostName(host) || !dnsDomainIs(host, '.example.com')) return 'DIRECT';"
      "  return shExpMatch(url, 'http://*') ? 'PROXY p1:8080; SOCKS s1:1080; DIRECT' : 'DIRECT'; }",
      "http://www.example.com/x", "www.example.com", text, shortLimits());
  EXPECT_FALSE(result.isError()) << zttest::narrow(result.getMessage());
  EXPECT_EQ(text, "PROXY p1:8080; SOCKS s1:1080; DIRECT");
}

struct HostileScript {
  const char* name;
  const char* body;
  ZTResultCode code;
  ZTResultCode alternative = 0;  // also accepted when not 0
};

void PrintTo(const HostileScript& c, std::ostream* os) { *os << c.name; }

class PacEvaluatorHostile : public ::testing::TestWithParam<HostileScript> {};

TEST_P(PacEvaluatorHostile, EndsWithItsErrorWithinTheLimit) {
  const HostileScript& c = GetParam();
  const auto start = std::chrono::steady_clock::now();
  std::string text;
  const ZTResult result = evaluatePac(std::string("function FindProxyForURL(url, host) {") + c.body + "}",
                                      "http://a.example.com/", "a.example.com", text, shortLimits());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const ZTResultCode code = result.getCode();
  EXPECT_TRUE(code == c.code || (c.alternative != 0 && code == c.alternative))
      << code << " " << zttest::narrow(result.getMessage());
  EXPECT_TRUE(text.empty());
  EXPECT_LT(seconds, 5.0 * tvqtest::timeScale());
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, PacEvaluatorHostile,
    ::testing::Values(HostileScript{"endless loop", "for (;;) {}", ZTError::eTimeout},
                      // Near its memory limit the engine may spend the rest of its time collecting:
                      // either limit may end it, but it ends.
                      HostileScript{"endless allocation",
                                    "var a = []; var s = 'block'; for (;;) { s = s + s; a.push(s); }",
                                    ZTError::eNoMemory, ZTError::eTimeout},
                      HostileScript{"helper with wrong arguments", "return dnsDomainLevels();", ZTError::eBadFormat},
                      HostileScript{"syntax error", "return ((;", ZTError::eBadFormat}),
    tvqtest::CaseNames());

TEST(PacEvaluator, ScriptErrorNamesTheEngineText) {
  std::string text;
  const ZTResult result = evaluatePac("function FindProxyForURL(u, h) { return shExpMatch(1); }", "http://a/", "a",
                                      text, shortLimits());
  EXPECT_EQ(result.getCode(), ZTError::eBadFormat);
  EXPECT_NE(zttest::narrow(result.getMessage()).find("PAC script error: "), std::string::npos);
}

TEST(PacProxyTokens, SplitAtBlanksSemicolonsAndLineBreaks) {
  EXPECT_EQ(JScriptProcessorPac::tokens("PROXY p1:8080; SOCKS s1:1080;\r\n\tDIRECT"),
            (std::vector<std::string>{"PROXY", "p1:8080", "SOCKS", "s1:1080", "DIRECT"}));
  std::string host;
  uint16_t port = 0;
  EXPECT_TRUE(JScriptProcessorPac::hostAndPort("p1:8080", host, port));
  EXPECT_EQ(host, "p1");
  EXPECT_EQ(port, 8080);
  for (const char* bad : {"DIRECT", "p1:0", "p1:65535", "p1:80x", ":80", "p1:"})
    EXPECT_FALSE(JScriptProcessorPac::hostAndPort(bad, host, port)) << bad;
}

// Serves the folder given first on 127.0.0.1; its port goes to the file named second.
const char* kFileServer = R"PY(
import functools, http.server, os, sys
H = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
H.log_message = lambda *a: None
s = http.server.HTTPServer(("127.0.0.1", 0), H)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(s.server_address[1]))
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
s.timeout = 20
for _ in range(20): s.handle_request()
)PY";

class PacProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> python = tvqtest::shellFirstLine("command -v python3");
    if (!python || python->empty()) GTEST_SKIP() << "no python3";
    std::ofstream(folder_.file("proxy.pac"))
        << "function FindProxyForURL(url, host) { return 'PROXY p1:8080; SOCKS s1:1080; DIRECT'; }\n";
    child_ = tvqtest::spawnProgram(*python, {"-c", kFileServer, folder_.path(), folder_.file("port")});
    ASSERT_TRUE(tvqtest::eventually([&] {
      std::ifstream in(folder_.file("port"));
      return static_cast<bool>(in >> port_);
    }));
  }
  void TearDown() override {
    if (child_.pid > 0) {
      tvqtest::killProcess(child_.pid);
      tvqtest::reapChild(child_.pid);
    }
  }
  ZTString url(const std::string& path) const {
    return ZTString(("http://127.0.0.1:" + std::to_string(port_) + path).c_str());
  }
  // Runs the table until its run has finished or ten seconds (scaled) pass.
  static void runUntilFinished(JScheduler& scheduler, JSniffWork& work) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10 * tvqtest::timeScale());
    while (work.count() > 0 && std::chrono::steady_clock::now() < limit) scheduler.runOnce(5);
  }

  tvqtest::TempFolder folder_{"tvq-pac"};
  tvqtest::Child child_;
  uint16_t port_ = 0;
};

TEST(PacProxyTokens, EachProxyIsOfTheKindItsKeywordNames) {
  const auto text = [](const std::string& answer) {
    std::string out;
    for (const JProxyEntry& e : JScriptProcessorPac::proxies(answer))
      out += std::string(out.empty() ? "" : " ") + (e.kind == ProxyKind::eSocks ? "socks:" : "http:") +
             zttest::narrow(e.host.c_str()) + ":" + std::to_string(e.port);
    return out;
  };
  EXPECT_EQ(text("PROXY p1:8080; SOCKS s1:1080; DIRECT"), "http:p1:8080 socks:s1:1080");
  EXPECT_EQ(text("socks5 s5:1081; SOCKS4 s4:1082; HTTPS h:8443; HTTP h:8080"),
            "socks:s5:1081 socks:s4:1082 http:h:8443 http:h:8080");
  EXPECT_EQ(text("SOCKS s1:1080 p2:3128"), "socks:s1:1080 http:p2:3128") << "a keyword names one entry";
  EXPECT_EQ(text("SOCKS DIRECT p3:3128"), "http:p3:3128");
}

TEST_F(PacProcessorTest, ServedScriptGivesItsProxiesOfTheirKinds) {
  zttest::LogCaptureScope logs;
  JScheduler scheduler;
  discoverytest::RecordingSink sink;
  JSniffWork work;
  JScriptRunTable table(scheduler, sink, u"http://www.example.com/", &work);
  table.addProcessorFactory(std::make_shared<JScriptProcessorPacFactory>(true, shortLimits()));
  table.processScript(url("/proxy.pac"), ProxySource::eIeScript);
  runUntilFinished(scheduler, work);
  ASSERT_EQ(sink.reports.size(), 2u);
  EXPECT_EQ(sink.reports[0].host, "p1");
  EXPECT_EQ(sink.reports[0].port, 8080);
  EXPECT_EQ(sink.reports[1].host, "s1");
  EXPECT_EQ(sink.reports[1].port, 1080);
  EXPECT_EQ(sink.reports[0].kind, ProxyKind::eHttp);
  EXPECT_EQ(sink.reports[1].kind, ProxyKind::eSocks) << "a SOCKS proxy is not asked with CONNECT";
  EXPECT_TRUE(logs.capture->contains(u"JScriptProcessorWinHttp: enter"));
  EXPECT_TRUE(logs.capture->contains(u"JScriptProcessorWinHttp: success"));
  EXPECT_TRUE(logs.capture->contains(u"JScriptProcessorWinHttp: PAC PROXY(http): p1:8080"));
  EXPECT_TRUE(logs.capture->contains(u"JScriptProcessorWinHttp: PAC PROXY(socks): s1:1080"));
}

TEST_F(PacProcessorTest, MissingScriptFailsAndFinishes) {
  zttest::LogCaptureScope logs;
  ztEnableDebugLines(true);
  JScheduler scheduler;
  discoverytest::RecordingSink sink;
  JSniffWork work;
  JScriptRunTable table(scheduler, sink, u"http://www.example.com/", &work);
  table.addProcessorFactory(std::make_shared<JScriptProcessorPacFactory>(true, shortLimits()));
  table.processScript(url("/missing.pac"), ProxySource::eIeScript);
  runUntilFinished(scheduler, work);
  ztEnableDebugLines(false);
  EXPECT_EQ(work.count(), 0u);
  EXPECT_TRUE(sink.reports.empty());
  EXPECT_TRUE(logs.capture->contains(u"JScriptProcessorWinHttp: failed"));
}

TEST(PacProcessor, DisabledProcessorFinishesAtOnce) {
  zttest::LogCaptureScope logs;
  JScheduler scheduler;
  discoverytest::RecordingSink sink;
  JSniffWork work;
  JScriptRunTable table(scheduler, sink, u"http://www.example.com/", &work);
  table.addProcessorFactory(std::make_shared<JScriptProcessorPacFactory>(false));
  table.processScript(u"http://127.0.0.1:9/x.pac", ProxySource::eIeScript);
  EXPECT_EQ(work.count(), 0u);
  EXPECT_FALSE(logs.capture->contains(u"JScriptProcessorWinHttp: enter"));
}

}  // namespace
