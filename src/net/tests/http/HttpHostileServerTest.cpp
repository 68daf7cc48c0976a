// The HTTP stages against loopback servers that never stop sending: every exchange must end by
// its bounds or by its deadline, whatever the peer does.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "net/http/JHttpExchange.h"
#include "net/socket/JSocket.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "runtime/core/ZTClock.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"

using namespace comm::dodiv;

namespace {

// Sends `head` once, then `unit` again and again, until the client hangs up, `capBytes` went out
// or `capSeconds` passed; then waits for the client to hang up.
class HostileServer {
 public:
  // The script runs on the server's side with its own copies of the head and of the repeated
  // block, which is built once here. Both caps are tested between blocks, so the byte cap can be
  // passed by up to one block, and the head is not counted.
  HostileServer(std::string head, const std::string& unit, size_t capBytes = 32u << 20, int capSeconds = 20)
      : server_([this, head = std::move(head), block = blockOf(unit), capBytes, capSeconds](int32_t fd) {
          const uint64_t stop = ZTClock::microseconds() + static_cast<uint64_t>(capSeconds) * 1000000;
          bool open = dodivtest::sendAll(fd, head);
          while (open && sent_ < capBytes && ZTClock::microseconds() < stop) {
            open = dodivtest::sendAll(fd, block);
            sent_ += block.size();
          }
          // The client never sends this text, so a match cannot end the wait. Staying here keeps
          // the connection open, so that an exchange has to end by its own bound or deadline and
          // not by an end of stream.
          if (open) dodivtest::receiveUntil(fd, "\x01 never sent");
        }) {}
  uint16_t port() const { return server_.port(); }

 private:
  // About 64 KiB of whole units, so that a send carries many of them.
  static std::string blockOf(const std::string& unit) {
    // The unit must not be empty, or the loop would never end. The block stops at the first whole
    // unit that reaches 65,536 bytes: a 13-byte line is repeated 5,042 times and gives 65,546
    // bytes.
    std::string block;
    while (block.size() < 65536) block += unit;
    return block;
  }
  // Declared before server_, whose script uses it through this: it is ready before the script can
  // start and is destroyed after the server.
  std::atomic<size_t> sent_{0};
  dodivtest::LoopbackServer server_;
};

// Runs an exchange on a socket connected to the server until it reports, for at most a minute.
template <class Exchange>
void runToTheEnd(Exchange& exchange, const std::shared_ptr<JSocket>& socket, JScheduler& scheduler, int32_t ms,
                 double& seconds) {
  const uint64_t started = ZTClock::microseconds();
  // The loop below watches outcome, so the exchange type must keep it empty until one of its three
  // end hooks runs. If a minute passes first it stays empty, and the caller's comparison fails.
  exchange.start(scheduler, ms);
  while (exchange.outcome.empty() && ZTClock::microseconds() - started < 60000000) scheduler.runOnce(5);
  seconds = static_cast<double>(ZTClock::microseconds() - started) / 1e6;
  // Checked while the socket is still open, so the count must have reached zero through the
  // exchange itself and not through the close.
  EXPECT_EQ(scheduler.monitoredSockets(), 0u) << "every stage ends its monitor entry";
  // The server's sends now fail and its script ends.
  socket->close();
}

// Gathers the body in a block of the caller, who declares it before the exchange and reads it
// after the run. The outcome of a failure holds both code and message, so a test can tell which
// bound was hit when several share a code.
struct Collecting : JHttpExchange {
  Collecting(std::shared_ptr<JHttpResponseHeadStage> head, ZTMemBlock& body)
      : JHttpExchange(head, head.get(), std::make_shared<JHttpBodyBufferStage>(body)) {}
  std::string outcome;
  void onExchangeSucceeded() override { outcome = "succeeded"; }
  void onExchangeFailed(const ZTResult& r) override {
    outcome = "failed " + std::to_string(r.getCode()) + " " + zttest::narrow(r.getMessage());
  }
  void onExchangeTimedOut() override { outcome = "timed out"; }
};

// The head is sent once and the unit over and over; expected is compared with the whole outcome
// text.
struct HostileCase {
  const char* name;
  std::string head;
  std::string unit;
  std::string expected;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of HostileCase.
// Without it a failing case would be printed as raw object bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HttpHostileServerTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HttpHostileServerTest, AnEndlessResponseEndsAtItsBound) {
  const HostileCase& c = GetParam();
  HostileServer server(c.head, c.unit);
  JScheduler scheduler;
  auto socket = dodivtest::connectTo(server.port(), -1);
  ZTMemBlock body;
  Collecting exchange(std::make_shared<JHttpResponseHeadStage>(socket), body);
  double seconds = 0;
  // The server may send for 20 seconds, longer than this 10-second deadline. An exchange that
  // missed its bound would therefore end as "timed out", or get no further once the 32 MiB are
  // out, and fail the comparison either way.
  runToTheEnd(exchange, socket, scheduler, 10000, seconds);
  EXPECT_EQ(exchange.outcome, c.expected) << c.name << ", after " << seconds << " s";
}

// Ends with the blank line, so whatever a case adds is already part of the chunked body.
const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The first two cases differ only in line length: 13-byte lines reach the limit on lines before
// the limit on size, while lines of 1,012 bytes reach the size first. In the chunked cases,
// trailer lines and a chunk extension must count towards the body limit although they carry no
// body data.
INSTANTIATE_TEST_SUITE_P(
    Heads, HttpHostileServerTest,
    ::testing::Values(
        HostileCase{"endless short header lines", "HTTP/1.0 200 OK\r\n", "X-Filler: 1\r\n",
                    "failed 2011 Too many HTTP response header lines"},
        HostileCase{"endless long header lines", "HTTP/1.0 200 OK\r\n", "X-Filler: " + std::string(1000, 'a') + "\r\n",
                    "failed 2011 HTTP response head too big"},
        HostileCase{"one header line without end", "HTTP/1.0 200 OK\r\nX-Filler: ", std::string(1000, 'a'),
                    "failed 2011 HTTP response head too big"},
        HostileCase{"endless one-byte chunks", kChunkedHead, "1\r\nx\r\n", "failed 2011 HTTP response body too big"},
        HostileCase{"endless trailer lines", kChunkedHead + "0\r\n", "X-Trailer: 1\r\n",
                    "failed 2011 HTTP response body too big"},
        HostileCase{"one chunk extension without end", kChunkedHead + "1;", std::string(1000, 'e'),
                    "failed 2011 HTTP response body too big"}), tvqtest::CaseNames());

// Keeps nothing of the body, so the endless response below does not pile up in memory while the
// deadline runs.
struct Discarding : JHttpExchange {
  explicit Discarding(std::shared_ptr<JHttpResponseHeadStage> head)
      : JHttpExchange(head, head.get(), std::make_shared<JHttpBodyDiscardStage>(0)) {}
  std::string outcome;
  void onExchangeSucceeded() override { outcome = "succeeded"; }
  void onExchangeFailed(const ZTResult& r) override { outcome = "failed " + std::to_string(r.getCode()); }
  void onExchangeTimedOut() override { outcome = "timed out"; }
};

TEST(HttpHostileServerDeadlineTest, TheDeadlineEndsABodyThatKeepsComing) {
  // The stated length is far more than the server sends in its 20 seconds.
  HostileServer server("HTTP/1.0 200 OK\r\nContent-Length: 1000000000000\r\n\r\n", std::string(4096, 'b'),
                       ~size_t{0});
  // The byte cap is lifted above with ~size_t{0}. With the default 32 MiB a fast loopback could be
  // done before the deadline, and the test would then watch a silent peer instead of a busy one.
  JScheduler scheduler;
  auto socket = dodivtest::connectTo(server.port(), -1);
  Discarding exchange(std::make_shared<JHttpResponseHeadStage>(socket));
  double seconds = 0;
  runToTheEnd(exchange, socket, scheduler, 1000, seconds);
  EXPECT_EQ(exchange.outcome, "timed out");
  // Ten seconds leave room for a slow machine but stay below the server's 20, so an exchange that
  // only ends once the server stops cannot pass.
  EXPECT_LT(seconds, 10.0) << "a deadline of one second is kept while the peer keeps sending";
}

// Serves `bytes` and waits for the client to hang up.
std::string exchangeOver(const std::string& bytes, ZTMemBlock& body) {
  // The script refers to the caller's bytes, which is sound because the server is local and gone
  // before the call returns.
  dodivtest::LoopbackServer server([&](int32_t fd) {
    if (dodivtest::sendAll(fd, bytes)) dodivtest::receiveUntil(fd, "\x01 never sent");
  });
  JScheduler scheduler;
  auto socket = dodivtest::connectTo(server.port(), -1);
  Collecting exchange(std::make_shared<JHttpResponseHeadStage>(socket), body);
  double seconds = 0;
  runToTheEnd(exchange, socket, scheduler, 10000, seconds);
  return exchange.outcome;
}

TEST(HttpChunkedBodyTest, SmallChunksDoNotCopyTheBodyOverAndOver) {
  std::string bytes = kChunkedHead;
  // Each chunk takes six bytes on the wire for one byte of body, so 120,000 bytes carry a body of
  // 20,000.
  for (int i = 0; i < 20000; ++i) bytes += "1\r\nx\r\n";
  bytes += "0\r\n\r\n";
  // Declared outside the inner block, so that it outlives the body that allocates from it.
  zttest::RecordingAllocator allocator;
  {
    ZTMemBlock body(&allocator);
    EXPECT_EQ(exchangeOver(bytes, body), "succeeded");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()), body.size()), std::string(20000, 'x'));
  }
  EXPECT_LT(allocator.allocations, 40) << "the block grows by a share of its size, not chunk by chunk";
}

TEST(HttpContentLengthTest, ALengthThatCannotBeTakenFailsAtOnce) {
  struct Case {
    const char* head;
    const char* message;
  };
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n", "Negative Content-Length"},
      {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\n", "Conflicting Content-Length headers"},
  };
  for (const Case& c : cases) {
    ZTMemBlock body;
    // The 15 bytes of body are enough for a length of 5 or 7, so a failure must come from the
    // header and not from missing data.
    const std::string outcome = exchangeOver(std::string(c.head) + "hello, and more", body);
    // rfind() with position 0 tests the beginning only; the space after the code keeps a longer
    // number from matching.
    EXPECT_EQ(outcome.rfind("failed 4004 ", 0), 0u) << c.head << ": " << outcome;
    EXPECT_NE(outcome.find(c.message), std::string::npos) << c.head << ": " << outcome;
    EXPECT_NE(outcome.find("Bad HTTP Content-Length"), std::string::npos) << c.head << ": " << outcome;
  }
  // The same length twice is one length.
  ZTMemBlock body;
  // The second name is in lower case, so this also shows that the two are seen as the same header.
  EXPECT_EQ(exchangeOver("HTTP/1.0 200 OK\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\nhello", body), "succeeded");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()), body.size()), "hello");
}

}  // namespace
