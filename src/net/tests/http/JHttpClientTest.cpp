#include "net/http/JHttpExchange.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "net/dns/JProxyAddressResolver.h"
#include "net/socket/JSocket.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "net/http/JHttpAddress.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

using namespace comm::dodiv;

namespace {

// Python's own HTTP server, with the paths the tests ask for. It listens on a port of its own
// choosing and writes it to the file named by its argument.
const char* kServerScript = R"PY(
import http.server, os, sys
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def body(self, code, data, length=True, headers=()):
        self.send_response(code)
        for k, v in headers: self.send_header(k, v)
        if length: self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
        p = self.path
        port = self.server.server_address[1]
        if p == "/ok": self.body(200, b"hello world")
        elif p.startswith("/redirect/"):
            n = int(p.split("/")[2])
            if n == 0: self.body(200, b"arrived")
            else: self.body(302, b"", headers=[("Location", "http://127.0.0.1:%d/redirect/%d" % (port, n - 1))])
        elif p == "/relative": self.body(301, b"", headers=[("Location", "/ok")])
        elif p == "/noloc": self.body(302, b"")
        elif p == "/empty": self.body(200, b"")
        elif p == "/big": self.body(200, b"b" * (1048576 + 10))
        elif p == "/bigstream": self.body(200, b"s" * (1048576 + 10), length=False)
        elif p == "/stream": self.body(200, b"t" * 300000, length=False)
        elif p == "/chunked":
            self.protocol_version = "HTTP/1.1"
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for part in [b"first,", b"x" * 70000, b",last"]:
                self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            self.close_connection = True
        else: self.send_error(404)
class S(http.server.ThreadingHTTPServer):
    # The client hangs up on refused bodies; that is no error here.
    def handle_error(self, *a): pass
s = S(("127.0.0.1", 0), H)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(s.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
s.serve_forever()
)PY";

class PythonHttpServer {
 public:
  // The server picks its port itself: a port found free here could be taken by another test
  // before the server binds it.
  explicit PythonHttpServer(const std::string& python) {
    const std::string portFile = folder_.file("port");
    child_ = tvqtest::spawnProgram(python, {"-c", kServerScript, portFile});
    tvqtest::eventually([&] {
      std::ifstream in(portFile);
      return static_cast<bool>(in >> port_);
    });
  }
  ~PythonHttpServer() {
    if (child_.pid > 0) {
      tvqtest::killProcess(child_.pid);
      tvqtest::reapChild(child_.pid);
    }
  }
  bool ready() {
    comm::dodiv::JSocket probe;
    return !probe.create(true).isError() && !probe.connect(dodivtest::loopback(), port_, 200).isError();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  tvqtest::TempFolder folder_{"tvq-http"};
  tvqtest::Child child_;
  uint16_t port_ = 0;
};

struct Outcome : JHttpDownloadListener, JHttpRedirectObserver {
  bool done = false;
  bool timedOut = false;
  ZTResult result{ZTError::eNoError};
  uint32_t status = 0;
  std::string body;
  std::vector<std::string> redirects;
  int tooMany = 0;
  void onDownloaded(JHttpResponse& response, ZTMemBlock& block) override {
    done = true;
    status = static_cast<uint32_t>(response.status());
    body.assign(reinterpret_cast<const char*>(block.data()), block.size());
  }
  void onDownloadFailed(const ZTResult& r, JHttpResponse& response) override {
    done = true;
    result = r;
    status = static_cast<uint32_t>(response.status());
  }
  void onDownloadTimedOut() override {
    done = true;
    timedOut = true;
  }
  void onRedirect(const std::string& location, uint32_t) override { redirects.push_back(location); }
  void onTooManyRedirects() override { ++tooMany; }
};

class JHttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::optional<std::string> python = tvqtest::shellFirstLine("command -v python3");
    if (!python || python->empty()) return;
    server_ = new PythonHttpServer(*python);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_ || !server_->ready()) GTEST_SKIP() << "python3's http.server could not be started";
  }

  Outcome fetch(const std::string& path) {
    Outcome outcome;
    JScheduler scheduler;
    JHttpUrlDownload download(std::make_shared<JPlainHttpSocketSource>(), &outcome);
    download.setUrl(server_->url(path));
    download.setRedirectObserver(&outcome);
    download.start(scheduler, 10000);
    for (int i = 0; i < 2000 && !outcome.done; ++i) scheduler.runOnce(5);
    EXPECT_TRUE(outcome.done) << path;
    EXPECT_EQ(scheduler.monitoredSockets(), 0u) << path << ": every stage ends its monitor entry";
    return outcome;
  }

  static PythonHttpServer* server_;
};
PythonHttpServer* JHttpClientTest::server_ = nullptr;

std::u16string message(const ZTResult& r) { return r.getMessage(); }

TEST_F(JHttpClientTest, A200WithALengthIsDownloaded) {
  Outcome o = fetch("/ok");
  EXPECT_FALSE(o.result.isError()) << o.result.getCode();
  EXPECT_EQ(o.status, 200u);
  EXPECT_EQ(o.body, "hello world");
}

TEST_F(JHttpClientTest, ThreeRedirectsAreFollowedAndTheFourthFails) {
  Outcome three = fetch("/redirect/3");
  EXPECT_FALSE(three.result.isError());
  EXPECT_EQ(three.body, "arrived");
  EXPECT_EQ(three.redirects.size(), 3u);
  EXPECT_EQ(three.tooMany, 0);

  Outcome four = fetch("/redirect/4");
  EXPECT_EQ(four.result.getCode(), ZTNetworkError::eHTTPError);
  EXPECT_EQ(message(four.result), u"Maximum number of redirects exceeded");
  EXPECT_EQ(four.redirects.size(), 3u);
  EXPECT_EQ(four.tooMany, 1);
}

TEST_F(JHttpClientTest, RedirectsWithoutALocationAreMalformed) {
  Outcome o = fetch("/noloc");
  EXPECT_EQ(o.result.getCode(), ZTNetworkError::eHTTPError);
  EXPECT_EQ(message(o.result), u"Malformed HTTP redirect");
}

TEST_F(JHttpClientTest, ARedirectToAPathStaysOnTheHost) {
  Outcome o = fetch("/relative");
  EXPECT_FALSE(o.result.isError());
  EXPECT_EQ(o.body, "hello world");
}

TEST_F(JHttpClientTest, A404FailsWithItsStatusLine) {
  Outcome o = fetch("/missing");
  EXPECT_EQ(o.result.getCode(), ZTNetworkError::eHTTPError);
  EXPECT_EQ(message(o.result), u"HTTP request failed: 404 Not Found");
}

TEST_F(JHttpClientTest, BodiesOverOneMebibyteAreRefused) {
  for (const char* path : {"/big", "/bigstream"}) {
    Outcome o = fetch(path);
    EXPECT_EQ(o.result.getCode(), ZTError::eTooMany) << path;
    EXPECT_EQ(message(o.result), u"HTTP response body too big") << path;
  }
}

TEST_F(JHttpClientTest, BodiesWithoutALengthAreReadToTheClose) {
  Outcome o = fetch("/stream");
  EXPECT_FALSE(o.result.isError());
  EXPECT_EQ(o.body, std::string(300000, 't'));
}

TEST_F(JHttpClientTest, AChunkedBodyIsReadWhole) {
  Outcome o = fetch("/chunked");
  EXPECT_FALSE(o.result.isError()) << o.result.getCode();
  EXPECT_EQ(o.body, "first," + std::string(70000, 'x') + ",last");
}

TEST_F(JHttpClientTest, AZeroLengthBodyEndsAtOnce) {
  Outcome o = fetch("/empty");
  EXPECT_FALSE(o.result.isError());
  EXPECT_EQ(o.status, 200u);
  EXPECT_TRUE(o.body.empty());
}

TEST_F(JHttpClientTest, ABadUrlFails) {
  // An empty host is no address to fetch from, though an address may hold one.
  for (const char* url : {"http://127.0.0.1:99999/x", "http:///x", "http://:8080/x"}) {
    Outcome outcome;
    JScheduler scheduler;
    JHttpUrlDownload download(std::make_shared<JPlainHttpSocketSource>(), &outcome);
    download.setUrl(url);
    download.start(scheduler, 1000);
    for (int i = 0; i < 100 && !outcome.done; ++i) scheduler.runOnce(5);
    EXPECT_EQ(outcome.result.getCode(), ZTNetworkError::eHTTPError) << url;
    EXPECT_EQ(message(outcome.result), u"Bad URL") << url;
  }
}

// ---- the request and response records ----

std::string narrow(const ZTString& text) {
  const ZTUTF8String utf8(text);
  return std::string(utf8.data(), static_cast<size_t>(utf8.byteLength()));
}

TEST(JHttpMessageTest, HeadLinesParseWithContinuations) {
  JHttpResponse r;
  ASSERT_TRUE(r.parseStatusLine(u"HTTP/1.1 302 Found it"));
  EXPECT_EQ(r.status(), 302);
  EXPECT_EQ(narrow(r.reason()), "Found it");
  EXPECT_EQ(r.parseHeaderLine(u" orphan").getCode(), ZTError::eBadFormat);
  EXPECT_FALSE(r.parseHeaderLine(u"Location:\t http://a/").isError());
  EXPECT_FALSE(r.parseHeaderLine(u"X-Long: one").isError());
  EXPECT_FALSE(r.parseHeaderLine(u"  two").isError());
  EXPECT_EQ(r.parseHeaderLine(u": nameless").getCode(), ZTError::eBadFormat);
  EXPECT_EQ(r.parseHeaderLine(u"").getCode(), ZTError::eEnd);
  ZTString value;
  ASSERT_TRUE(r.headers().get(u"location", value));
  EXPECT_EQ(narrow(value), "http://a/");
  ASSERT_TRUE(r.headers().get(u"X-Long", value));
  EXPECT_EQ(narrow(value), "one\r\n  two");
  EXPECT_FALSE(r.parseStatusLine(u"HTTP/1.0 abc x"));
}

TEST(JHttpMessageTest, ARequestWithABodyCarriesItsLength) {
  JHttpRequest request;
  ASSERT_FALSE(request.setPath(u"/p").isError());
  ASSERT_FALSE(request.setVersion(u"HTTP/1.0").isError());
  const uint8_t body[] = {'a', 'b', 'c'};
  request.setBody(body, sizeof(body));
  ZTMemBlock bytes;
  ZTMemWriter writer(&bytes);
  ASSERT_FALSE(request.serialize(writer).isError());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), writer.size()),
            "POST /p HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc");
}

TEST(JHttpAddressTest, TheClientsUrlForms) {
  JHttpAddress url;
  ASSERT_TRUE(url.parseUrl(u"HTTP://example.org:8080/a/b?c", true));
  EXPECT_EQ(narrow(url.host()), "example.org");
  EXPECT_EQ(url.port(), 8080);
  EXPECT_EQ(narrow(url.pathWithSlash()), "/a/b?c");
  ASSERT_TRUE(url.parseUrl(u"host", true));
  EXPECT_EQ(url.port(), 80);
  EXPECT_EQ(narrow(url.pathWithSlash()), "/");
  EXPECT_FALSE(url.parseUrl(u"http://host:0/", true));
  EXPECT_FALSE(url.parseUrl(u"http://host:65535/", true));
  EXPECT_FALSE(url.parseUrl(u"http://host:8x/", true));
  EXPECT_FALSE(url.parseUrl(u"http://host:/", true));
  EXPECT_TRUE(url.parseUrl(u"http://host:8x/")) << "configured addresses keep the lenient read";
}

// ---- the address resolver ----

struct ResolveOutcome : JProxyAddressResolverListener {
  int calls = 0;
  JIpList addresses;
  ZTResult failure{ZTError::eNoError};
  void onAddressesResolved(const JIpList& list) override {
    ++calls;
    addresses = list;
  }
  void onResolutionFailed(const ZTResult& r) override {
    ++calls;
    failure = r;
  }
};

TEST(JProxyAddressResolverTest, ADottedQuadAnswersBeforeResolveReturns) {
  JScheduler scheduler;
  ResolveOutcome outcome;
  JProxyAddressResolver resolver(&outcome);
  resolver.resolve(ZTString(u"10.1.2.3"), scheduler);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_FALSE(resolver.pending()) << "no task for a dotted quad";
  ASSERT_EQ(outcome.addresses.size(), 1u);
  EXPECT_EQ(JDnsUtil::ipToString(outcome.addresses[0]), ZTString(u"10.1.2.3"));
}

TEST(JProxyAddressResolverTest, NamesResolveOnThePoolAndAnswerOnTheSchedulerThread) {
  JScheduler scheduler;
  ResolveOutcome outcome;
  JProxyAddressResolver resolver(&outcome);
  resolver.resolve(ZTString(u"localhost"), scheduler);
  EXPECT_EQ(outcome.calls, 0);
  for (int i = 0; i < 400 && outcome.calls == 0; ++i) scheduler.runOnce(5);
  EXPECT_EQ(outcome.calls, 1);
  ASSERT_FALSE(outcome.addresses.empty());
  EXPECT_EQ(JDnsUtil::ipToString(outcome.addresses[0]), ZTString(u"127.0.0.1"));

  ResolveOutcome missing;
  JProxyAddressResolver failing(&missing);
  failing.resolve(ZTString(u"no-such-host.invalid"), scheduler);
  for (int i = 0; i < 2000 && missing.calls == 0; ++i) scheduler.runOnce(5);
  EXPECT_EQ(missing.failure.getCode(), ZTError::eNotFound);
}

TEST(JProxyAddressResolverTest, ACancelledResolutionNeverAnswers) {
  JScheduler scheduler;
  ResolveOutcome outcome;
  JProxyAddressResolver resolver(&outcome);
  resolver.resolve(ZTString(u"localhost"), scheduler);
  resolver.cancel();
  for (int i = 0; i < 40; ++i) scheduler.runOnce(5);
  EXPECT_EQ(outcome.calls, 0);
}

// ---- exchanges on a connected socket ----

namespace exchange {

struct Discarding : JHttpExchange {
  Discarding(std::shared_ptr<JHttpResponseHeadStage> head, std::shared_ptr<JHttpBodyDiscardStage> body)
      : JHttpExchange(head, head.get(), body) {}
  std::string outcome;
  void onExchangeSucceeded() override { outcome = "succeeded"; }
  void onExchangeFailed(const ZTResult& r) override { outcome = "failed " + std::to_string(r.getCode()); }
  void onExchangeTimedOut() override { outcome = "timed out"; }
};

// Serves `segments` (with pauses) after the request, then the rest the test reads.
std::string runDiscard(const std::vector<std::string>& segments, uint64_t maximum, std::string& after) {
  dodivtest::LoopbackServer server([&](int32_t fd) {
    for (size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) ZTSleep(30);
      dodivtest::sendAll(fd, segments[i]);
    }
    dodivtest::receiveUntil(fd, "bye");
  });
  JScheduler scheduler;
  auto socket = dodivtest::connectTo(server.port(), -1);
  auto head = std::make_shared<JHttpResponseHeadStage>(socket);
  auto body = std::make_shared<JHttpBodyDiscardStage>(maximum);
  Discarding exchange(head, body);
  exchange.start(scheduler, 5000);
  for (int i = 0; i < 500 && exchange.outcome.empty(); ++i) scheduler.runOnce(5);
  EXPECT_EQ(scheduler.monitoredSockets(), 0u);
  // What the exchange left in the socket.
  char buffer[64];
  uint32_t got = 0;
  socket->setOption(JSocketOption::eIoTimeout, 2000);
  socket->read(buffer, sizeof(buffer), got);
  after.assign(buffer, got);
  uint32_t written = 0;
  socket->write("bye", 3, written);
  return exchange.outcome;
}

TEST(JHttpExchangeTest, AHeadInSegmentsIsParsedAndTheBodyDiscarded) {
  std::string after;
  EXPECT_EQ(runDiscard({"HTTP/1.0 200 OK\r\nContent-Le", "ngth: 5\r\n", "\r\nabc", "deREST"}, 0, after), "succeeded");
  EXPECT_EQ(after, "REST");
}

TEST(JHttpExchangeTest, ADiscardWithoutALengthAndNoMaximumDiscardsNothing) {
  std::string after;
  EXPECT_EQ(runDiscard({"HTTP/1.0 200 OK\r\n\r\nBODY"}, 0, after), "succeeded");
  EXPECT_EQ(after, "BODY");
}

TEST(JHttpExchangeTest, ADiscardStopsAtItsMaximum) {
  std::string after;
  EXPECT_EQ(runDiscard({"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"}, 4, after), "succeeded");
  EXPECT_EQ(after, "456789");
}

TEST(JHttpExchangeTest, AMalformedStatusLineFails) {
  std::string after;
  EXPECT_EQ(runDiscard({"garbage\r\n\r\n"}, 0, after), "failed 4004");
}

}  // namespace exchange

}  // namespace
