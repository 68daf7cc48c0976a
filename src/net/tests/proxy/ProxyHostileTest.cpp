// The proxy stages against loopback proxies that answer with garbage, without end, not at all or
// only in part: every attempt must end by its bounds or its deadline, end its registration and
// keep what the proxy makes it hold, and the work it spends, small. What ends an attempt shows in
// its outcome and in how much of an endless answer it took, not in the time it took: a loaded
// machine stretches that without end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "net/proxy/JHttpProxyStage.h"
#include "net/proxy/JSocksStage.h"
#include "net/tests/proxy/ProxyTestSupport.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTClock.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqTimeScale.h"

using namespace comm::dodiv;

// Named, so that a unity batch keeps its cases apart from other files'.
namespace proxyhostiletest {
namespace {

constexpr uint64_t kMiB = 1u << 20;
constexpr uint16_t kTargetPort = 8443;
// An endless answer stops here at the latest; a stage that refuses it at its bound takes far less
// (the loopback socket's buffers and the refused head), whatever the load.
constexpr uint64_t kEndlessBytes = 32 * kMiB;

enum class Kind { eHttp, eSocks };
enum class After { eSilence, eClose };

// The proxy's answer to the request: `head` once, then `unit` again and again until 32 MiB went
// out, `capSeconds` passed or the client stopped taking them; then silence until the client
// hangs up, or a close.
struct Answer {
  std::string head;
  std::string unit;
  After after = After::eSilence;
};

class HostileProxy {
 public:
  HostileProxy(Kind kind, const Answer& answer, uint64_t capSeconds)
      : server_([this, kind, answer, capSeconds](int32_t fd) {
          if (kind == Kind::eHttp) {
            proxytest::receiveHttpRequest(fd);
          } else {
            proxytest::receiveSocksRequest(fd);
          }
          const uint64_t stop = ZTClock::microseconds() + capSeconds * 1000000;
          bool open = dodivtest::sendAll(fd, answer.head);
          while (open && !answer.unit.empty() && sent_ < kEndlessBytes && ZTClock::microseconds() < stop) {
            open = dodivtest::sendAll(fd, answer.unit);
            sent_ += open ? answer.unit.size() : 0;
          }
          if (open && answer.after == After::eSilence) proxytest::awaitHangUp(fd);
        }) {}
  uint16_t port() const { return server_.port(); }
  uint64_t sent() const { return sent_; }

 private:
  std::atomic<uint64_t> sent_{0};
  dodivtest::LoopbackServer server_;
};

struct HostileCase {
  const char* name;
  Kind kind;
  Answer answer;
  int32_t deadlineMs;   // the sequence's, before the build's time scale
  const char* outcome;  // how the result starts
  const char* text;     // what the result must say
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class ProxyHostileTest : public ::testing::TestWithParam<HostileCase> {};

// The head is refused past 64 KiB and the read-ahead buffer holds 4 KiB; a stage that took in
// what the proxy offers would hold up to 32 MiB.
constexpr int64_t kPeakGrowthBound = 1 * kMiB;
constexpr int64_t kLeftGrowthBound = 256 * 1024;
// Processor time of the attempt's thread, which the load of other processes hardly changes: a
// failure comes from the first bytes of the answer and a time-out is a wait, both a few
// milliseconds of work here; a stage that spun through its wait or took in the whole answer
// would spend most of a second or more.
constexpr double kCpuSeconds = 0.25;

TEST_P(ProxyHostileTest, EndsInTimeHoldingLittle) {
  const HostileCase& c = GetParam();
  const uint32_t scale = tvqtest::timeScale();
  const int32_t deadlineMs = static_cast<int32_t>(c.deadlineMs * scale);
  // Sending goes on for long, so that only the client can end an endless answer.
  HostileProxy proxy(c.kind, c.answer, 10 * scale);
  proxytest::OwnUserName userName;
  std::string outcome;
  double seconds = 0;
  double cpuSeconds = 0;
  uint64_t sent = 0;
  proxytest::HeapWatch heap;
  {
    std::shared_ptr<JSocketStage> stage;
    if (c.kind == Kind::eHttp) {
      stage = std::make_shared<JHttpProxyStage>(dodivtest::loopback(), kTargetPort, nullptr, nullptr);
    } else {
      stage = std::make_shared<JSocksStage>(dodivtest::loopback(), kTargetPort);
    }
    proxytest::ProxyAttempt attempt;
    const uint64_t cpuBefore = pal::threadCpuTime();
    outcome = attempt.run(proxy.port(), {stage}, deadlineMs);
    cpuSeconds = static_cast<double>(pal::threadCpuTime() - cpuBefore) / 1e7;
    seconds = attempt.seconds();
    sent = proxy.sent();
    EXPECT_EQ(attempt.scheduler().monitoredSockets(), 0u) << "every report ends the registration";
    // The proxy's sends now fail and its script ends.
    attempt.socket()->close();
  }
  const int64_t peak = heap.finish();
  const int64_t left = heap.growth();
  SCOPED_TRACE(std::string(c.name) + ": " + outcome + ", after " + std::to_string(seconds) + " s (" +
               std::to_string(cpuSeconds) + " s of work), " + std::to_string(sent) + " bytes sent, heap +" +
               std::to_string(peak) + " at most, " + std::to_string(left) + " after");
  // A failure here rather than "timeout" is one that came before the deadline; "timeout" rather
  // than "hung" is the deadline that ended it.
  EXPECT_EQ(outcome.rfind(c.outcome, 0), 0u);
  EXPECT_NE(outcome.find(c.text), std::string::npos) << "the result says what failed";
  if (!c.answer.unit.empty()) {
    EXPECT_LT(sent, kEndlessBytes) << "the stage took in the endless answer";
  }
  EXPECT_LT(cpuSeconds, kCpuSeconds * scale) << "the attempt worked through its wait or the answer";
  EXPECT_LT(peak, kPeakGrowthBound);
  EXPECT_LT(left, kLeftGrowthBound);
}

const std::string kMiBLine = "HTTP/1.1 200 " + std::string(kMiB, 'x') + "\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, ProxyHostileTest,
    ::testing::Values(
        HostileCase{"HTTP endless header lines", Kind::eHttp, Answer{"HTTP/1.1 200 OK\r\n", "X-Filler: 1\r\n"}, 20000,
                    "failed 2011 ", "Too many HTTP response header lines"},
        HostileCase{"HTTP endless long header lines", Kind::eHttp,
                    Answer{"HTTP/1.1 200 OK\r\n", "X-Filler: " + std::string(1000, 'a') + "\r\n"}, 20000,
                    "failed 2011 ", "HTTP response head too big"},
        HostileCase{"HTTP one header without end", Kind::eHttp, Answer{"HTTP/1.1 200 OK\r\nX-Filler: ", "aaaaaaaa"},
                    20000, "failed 2011 ", "HTTP response head too big"},
        HostileCase{"HTTP 1 MiB line", Kind::eHttp, Answer{kMiBLine, ""}, 20000, "failed 2011 ",
                    "HTTP response head too big"},
        HostileCase{"HTTP nothing at all", Kind::eHttp, Answer{"", ""}, 1000, "timeout", ""},
        HostileCase{"HTTP close in the status line", Kind::eHttp, Answer{"HTTP/1.1 200 Conn", "", After::eClose},
                    20000, "failed 4004 ", "Connection closed by peer"},
        HostileCase{"HTTP close in the headers", Kind::eHttp,
                    Answer{"HTTP/1.1 200 Connection established\r\nProxy-agent: x", "", After::eClose}, 20000,
                    "failed 4004 ", "Connection closed by peer"},
        HostileCase{"SOCKS nothing at all", Kind::eSocks, Answer{"", ""}, 1000, "timeout", ""},
        HostileCase{"SOCKS close after 3 bytes", Kind::eSocks, Answer{std::string("\0\x5a\x1f", 3), "", After::eClose},
                    20000, "failed 2014 ", "Failed to read the SOCKS response"},
        HostileCase{"SOCKS 1 MiB of garbage", Kind::eSocks, Answer{std::string(kMiB, 'x'), ""}, 20000,
                    "failed 4002 ", "Malformed reply from SOCKS server"},
        HostileCase{"SOCKS endless garbage", Kind::eSocks, Answer{"", std::string(65536, 'x')}, 20000,
                    "failed 4002 ", "Malformed reply from SOCKS server"}),
    tvqtest::CaseNames());

}  // namespace
}  // namespace proxyhostiletest
