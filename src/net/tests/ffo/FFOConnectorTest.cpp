#include "net/ffo/CFFOConnector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "net/socket/JSocket.h"
#include "net/tests/ffo/FFOTestSupport.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqEventually.h"

namespace ffoconnectortest {
namespace {

using namespace comm::dodiv;

// Each callback method fills only its own fields and the others keep their defaults, so a failed
// connect reads as cookie 0 with no socket.
struct Outcome {
  bool connected = false;
  int32_t cookie = 0;
  ZTResult result;
  int32_t wait = 0;
  // Shared ownership keeps an accepted socket open for the test after the request and its callback
  // are gone.
  std::shared_ptr<JSocket> socket;
};

// The connector's thread may call it: the outcome is read only once `calls` says it is written.
class RecordingCallback : public IFFOConnectCallback {
 public:
  void onConnected(const ZTString&, const ZTString&, int32_t cookie, const std::shared_ptr<JSocket>& socket) override {
    outcome.connected = true;
    outcome.cookie = cookie;
    outcome.socket = socket;
    // Counted last: a thread that sees the new count through the atomic also sees the fields
    // written before it. Moved up, it would let the queue test read a half-written outcome.
    ++calls;
  }
  void onConnectFailed(const ZTString&, const ZTString&, const ZTResult& result, int32_t wait) override {
    outcome.result = result;
    outcome.wait = wait;
    ++calls;
  }
  Outcome outcome;
  std::atomic<int> calls{0};
};

std::string message(const ZTResult& r) { return zttest::narrow(r.getMessage()); }

TEST(FFOReplyTest, TheReplyLineIsReadAsTheServerMeansIt) {
  struct Case {
    const char* line;
    ZTResultCode code;
    const char* text;  // in the message; empty: none expected
    int32_t cookie;
    int32_t wait;
  };
  // A repeated cookie takes its last value and its digits end at the first other character, so
  // `cookie=1&response=0&cookie=9x` gives 9. For response=1 the wait decides: 30 or no wait at all
  // is busy, -1 is a final rejection with eEnd. A cookie that was read stays in the reply even if
  // the line proves malformed, as `cookie=5` without a response shows. The JEDI prefix must match
  // in case, and the version must be HTTP/1.0.
  const Case cases[] = {
      {"JEDI response=0&cookie=42 HTTP/1.0", ZTError::eNoError, "", 42, 0},
      {"JEDI\tcookie=1&response=0&cookie=9x  \t HTTP/1.0", ZTError::eNoError, "", 9, 0},
      {"JEDI response=1&wait=30 HTTP/1.0", ZTError::eBusy, "Server busy", 0, 30},
      {"JEDI response=1&wait=-1 HTTP/1.0", ZTError::eEnd, "JEDI handshake rejected", 0, -1},
      {"JEDI response=1 HTTP/1.0", ZTError::eBusy, "Server busy", 0, 0},
      {"JEDI response=2 HTTP/1.0", ZTError::eBadProtocol, "Unrecognized JEDI response", 0, 0},
      {"JEDI cookie=5 HTTP/1.0", ZTError::eBadProtocol, "Malformed JEDI response", 5, 0},
      {"JEDI response= HTTP/1.0", ZTError::eBadProtocol, "Malformed JEDI response", 0, 0},
      {"JEDI", ZTError::eBadProtocol, "Malformed JEDI response", 0, 0},
      {"HTTP/1.0 200 OK", ZTError::eBadProtocol, "Malformed JEDI response", 0, 0},
      {"JEDI response=0 HTTP/1.1", ZTError::eBadProtocol, "Malformed JEDI response", 0, 0},
      {"jedi response=0 HTTP/1.0", ZTError::eBadProtocol, "Malformed JEDI response", 0, 0},
  };
  for (const Case& c : cases) {
    // A new reply for each line keeps values of the previous case out of the zeros expected here.
    FFOReply reply;
    const ZTResult r = parseFfoReply(c.line, reply);
    EXPECT_EQ(r.getCode(), c.code) << c.line;
    if (*c.text) {
      EXPECT_NE(message(r).find(c.text), std::string::npos) << c.line << ": " << message(r);
    }
    EXPECT_EQ(reply.cookie, c.cookie) << c.line;
    EXPECT_EQ(reply.wait, c.wait) << c.line;
  }
}

// Requests executed against the probe stand-in on 127.0.0.1.
class FFOConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test meets a null routes_.
    if (!standIn_.started()) GTEST_SKIP() << "python3 or the probe stand-in is not available";
    routes_ = std::make_unique<ffotest::LoopbackRoutes>(
        std::map<std::u16string, uint16_t>{{u"10.0.0.1", standIn_.ports()[0]}});
  }
  Outcome execute() {
    CFFOConnector::ConnectRequest request;
    request.isp = u"A";
    request.ip = u"10.0.0.1";
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns an Outcome.
    EXPECT_FALSE(createFfoAddress(request.ip, {443}, request.address).isError());
    auto callback = std::make_shared<RecordingCallback>();
    request.callback = callback;
    request.execute();
    // Read without waiting for `calls`, so this helper depends on execute() making its callback
    // before it returns.
    return callback->outcome;
  }

  ffotest::StandIn standIn_{1};
  std::unique_ptr<ffotest::LoopbackRoutes> routes_;
};

TEST_F(FFOConnectorTest, EachReplyOfTheServerEndsAsTheGroupNeedsIt) {
  struct Case {
    const char* control;
    bool connected;
    ZTResultCode code;
    int32_t cookie;
    int32_t wait;
  };
  const Case cases[] = {
      {R"({"0": {"cookie": 42}})", true, ZTError::eNoError, 42, 0},
      {R"({"0": {"reply": "response=1&wait=30"}})", false, ZTError::eBusy, 0, 30},
      {R"({"0": {"reply": "response=1&wait=-1"}})", false, ZTError::eEnd, 0, -1},
      {R"({"0": {"reply": "response=2"}})", false, ZTError::eBadProtocol, 0, 0},
      {R"({"0": {"reply": "cookie=5"}})", false, ZTError::eBadProtocol, 5, 0},
      {R"({"0": {"close": true}})", false, ZTError::eIOError, 42, 0},
  };
  for (const Case& c : cases) {
    standIn_.control(c.control);
    const Outcome o = execute();
    EXPECT_EQ(o.connected, c.connected) << c.control;
    if (!c.connected) {
      EXPECT_EQ(o.result.getCode(), c.code) << c.control << message(o.result);
    }
    // onConnectFailed hands over no cookie, so only the successful row can compare one.
    if (c.connected) {
      EXPECT_EQ(o.cookie, c.cookie) << c.control;
    }
    if (!c.connected) {
      EXPECT_EQ(o.wait, c.wait) << c.control;
      EXPECT_NE(message(o.result).find("Failed to connect to FFO server address: 10.0.0.1 [A]"), std::string::npos);
    }
  }
  // Repeats the closing row of the table for its text, since eIOError alone does not say that the
  // close came after the handshake.
  standIn_.control(R"({"0": {"close": true}})");
  EXPECT_NE(message(execute().result).find("Server closed the socket after JEDI handshake"), std::string::npos);
}

TEST_F(FFOConnectorTest, AnAcceptedConnectionCarriesProbeRecords) {
  const Outcome o = execute();
  ASSERT_TRUE(o.connected) << message(o.result);
  // 513 is 0x0201: its two bytes differ, so an echo with them swapped would not compare equal.
  const std::string record = ffotest::probeRecord(513);
  ASSERT_FALSE(ffoWrite(*o.socket, record.data(), 4).isError());
  ASSERT_FALSE(ffoWaitForRead(*o.socket, 5000).isError());
  char back[4] = {};
  uint32_t got = 0;
  ASSERT_FALSE(ffoRead(*o.socket, back, 4, got).isError());
  EXPECT_EQ(std::string(back, got), record);
}

// The connector is started only after the cancel, so both requests are certain to be still waiting
// when one is withdrawn.
TEST(FFOConnectorQueueTest, RequestsNeedACallbackAndCancelledOnesNeverRun) {
  CFFOConnector connector;
  EXPECT_EQ(connector.scheduleConnect(u"A", u"10.0.0.1", nullptr, nullptr).getCode(), ZTError::ePreconditionFailed);
  auto kept = std::make_shared<RecordingCallback>();
  auto cancelled = std::make_shared<RecordingCallback>();
  ASSERT_FALSE(connector.scheduleConnect(u"A", u"10.0.0.1", nullptr, cancelled).isError());
  ASSERT_FALSE(connector.scheduleConnect(u"B", u"10.0.0.2", nullptr, kept).isError());
  connector.cancel(cancelled.get());
  // One of three attempts is left: the request without a callback never entered the queue, and the
  // cancelled one has left it.
  EXPECT_EQ(connector.queued(), 1u);
  ASSERT_FALSE(connector.start().isError());
  // The cancelled request was scheduled first, so with requests served in order it would have been
  // called before this one. The kept request has no address object and fails on that, which lets
  // the test do without a server.
  ASSERT_TRUE(tvqtest::eventually([&] { return kept->calls > 0; }));
  EXPECT_EQ(kept->outcome.result.getCode(), ZTError::ePreconditionFailed) << "a request without address object";
  EXPECT_EQ(cancelled->calls, 0) << "never ran";
}

}  // namespace
}  // namespace ffoconnectortest
