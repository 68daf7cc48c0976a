// The SSL connector stage against loopback servers that answer its client hello with garbage:
// every attempt must fail or time out by the sequence's deadline, end its socket registration
// and keep what the hostile bytes make it hold to a few MiB.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "net/socket/JSocket.h"
#include "net/stage/JSocketStage.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "net/tests/tls/TlsPeerSupport.h"
#include "net/tests/tls/TlsTestSupport.h"
#include "pal/net/PalSocket.h"
#include "pal/process/PalProcessInfo.h"
#include "runtime/core/ZTClock.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "testsupport/TvqTimeScale.h"

using namespace comm::dodiv;

namespace {

constexpr size_t kRecordHeader = 5;
constexpr size_t kMaxFragment = 16384;
constexpr uint64_t kMiB = 1u << 20;

// A TLS record of the type (22: handshake) around the fragment.
std::string record(uint8_t type, const std::string& fragment) {
  const std::string header{static_cast<char>(type), '\x03', '\x03', static_cast<char>(fragment.size() >> 8),
                           static_cast<char>(fragment.size() & 0xff)};
  return header + fragment;
}

// A handshake message header: type and a 24-bit length.
std::string handshakeHeader(uint8_t type, uint32_t length) {
  return std::string{static_cast<char>(type), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                     static_cast<char>(length)};
}

// Bytes of a fixed xorshift sequence, the same in every run.
std::string randomBytes(size_t count, uint64_t seed) {
  std::string bytes(count, '\0');
  for (char& c : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// A TLS 1.2 server hello for the client's ECDHE-ECDSA-AES128-GCM-SHA256 offer, with the secure
// renegotiation extension the client insists on: what lets a certificate message come next.
std::string serverHello() {
  const std::string extensions("\xff\x01\x00\x01\x00", 5);
  std::string body("\x03\x03", 2);
  body += std::string(32, '\x2a');             // the server's random
  body += std::string("\x00\xc0\x2b\x00", 4);  // no session id, the suite, no compression
  body += std::string{'\x00', static_cast<char>(extensions.size())} + extensions;
  return handshakeHeader(2, static_cast<uint32_t>(body.size())) + body;
}

enum class After { eSilence, eClose };

// The server's answer: `head` once, then `unit` again and again until `capBytes` went out or the
// client stopped taking them; then silence until the client hangs up, or a close.
struct Reply {
  std::string head;
  std::string unit;
  uint64_t capBytes = 0;
  After after = After::eSilence;
};

// Reads the client's first record (its hello); false when the connection ended before it did.
bool receiveHello(int32_t fd) {
  std::string got;
  char buffer[4096];
  for (int reads = 0; reads < 1000; ++reads) {
    if (got.size() >= kRecordHeader) {
      const size_t length = (static_cast<uint8_t>(got[3]) << 8) | static_cast<uint8_t>(got[4]);
      if (got.size() >= kRecordHeader + length) return true;
    }
    const int64_t n = pal::net::receive(fd, buffer, sizeof(buffer));
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

class HostileServer {
 public:
  HostileServer(const Reply& reply, uint64_t capSeconds)
      : server_([this, reply, capSeconds](int32_t fd) {
          if (!receiveHello(fd)) return;
          const uint64_t stop = ZTClock::microseconds() + capSeconds * 1000000;
          bool open = dodivtest::sendAll(fd, reply.head);
          sent_ += open ? reply.head.size() : 0;
          while (open && !reply.unit.empty() && sent_ + reply.unit.size() <= reply.capBytes &&
                 ZTClock::microseconds() < stop) {
            open = dodivtest::sendAll(fd, reply.unit);
            sent_ += open ? reply.unit.size() : 0;
          }
          if (open && reply.after == After::eSilence) dodivtest::receiveUntil(fd, "\x01 never sent");
        }) {}
  uint16_t port() const { return server_.port(); }
  uint64_t sent() const { return sent_; }

 private:
  std::atomic<uint64_t> sent_{0};
  dodivtest::LoopbackServer server_;
};

// Samples the heap in use on a thread of its own while an attempt runs, so that what a stage
// holds only inside one scheduler pass is seen too: the largest growth over the level at its start.
class HeapWatch {
 public:
  HeapWatch()
      : before_(pal::heapBytesInUse()), thread_([this] {
          const auto stop = std::chrono::steady_clock::now() + std::chrono::minutes(10);
          while (!done_ && std::chrono::steady_clock::now() < stop) {
            peak_ = std::max<int64_t>(peak_, growth());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~HeapWatch() { finish(); }
  int64_t finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_ = std::max<int64_t>(peak_, growth());
  }
  int64_t growth() const { return static_cast<int64_t>(pal::heapBytesInUse()) - static_cast<int64_t>(before_); }

 private:
  const uint64_t before_;
  std::atomic<bool> done_{false};
  std::atomic<int64_t> peak_{0};
  std::thread thread_;
};

// What one attempt did: its outcome, how long it took, and the heap it made the process hold at
// its most and after it, over what it held before.
struct Measured {
  std::string outcome;
  double seconds = 0;
  int64_t peakGrowth = 0;
  int64_t leftGrowth = 0;
};

Measured attemptOver(uint16_t port, int32_t deadlineMs) {
  auto factory = tlstest::clientFactory(tlstest::TestPki::instance().caPem, true);
  Measured measured;
  HeapWatch heap;
  {
    tlstest::Attempt attempt;
    const auto started = std::chrono::steady_clock::now();
    measured.outcome = attempt.run(*factory, port, "server.test.example", deadlineMs);
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (measured.outcome == "failed")
      measured.outcome +=
          " " + std::to_string(attempt.failure().getCode()) + " " + zttest::narrow(attempt.failure().getMessage());
    EXPECT_EQ(attempt.scheduler().monitoredSockets(), 0u) << "every report ends the registration";
    EXPECT_EQ(attempt.socket()->stageMask(), JStageBit::eTcp | JStageBit::eTls);
    // The server's sends now fail and its script ends.
    attempt.socket()->close();
  }
  measured.peakGrowth = heap.finish();
  measured.leftGrowth = heap.growth();
  return measured;
}

struct HostileCase {
  const char* name;
  Reply reply;
  int32_t deadlineMs;   // the sequence's, before the build's time scale
  const char* outcome;  // how the result starts
  const char* text;     // what the result must say
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class JSslConnectorAnswerTest : public ::testing::TestWithParam<HostileCase> {};

// From runs of this test, with a margin of ten: an attempt holds about 100 KiB more at its peak
// (OpenSSL's record buffers, the read buffer, the socket) and keeps under 25 KiB of it; a stage
// that took in what the server offers would hold up to 16 MiB.
constexpr int64_t kPeakGrowthBound = 1 * kMiB;
constexpr int64_t kLeftGrowthBound = 256 * 1024;
// A failure comes from the first bytes of the answer, a time-out one scheduler pass after the
// deadline: both take milliseconds here, far inside this.
constexpr double kSlackSeconds = 1.0;

TEST_P(JSslConnectorAnswerTest, EndsInTimeHoldingLittle) {
  const HostileCase& c = GetParam();
  ASSERT_TRUE(tlstest::TestPki::instance().ok());
  const uint32_t scale = tvqtest::timeScale();
  const int32_t deadlineMs = static_cast<int32_t>(c.deadlineMs * scale);
  // Sending stops well past the bound below, so that only the client can end an endless answer.
  HostileServer server(c.reply, 10 * scale);
  const Measured m = attemptOver(server.port(), deadlineMs);
  SCOPED_TRACE(std::string(c.name) + ": " + m.outcome + ", after " + std::to_string(m.seconds) + " s, " +
               std::to_string(server.sent()) + " bytes sent, heap +" + std::to_string(m.peakGrowth) + " at most, " +
               std::to_string(m.leftGrowth) + " after");
  EXPECT_EQ(m.outcome.rfind(c.outcome, 0), 0u);
  EXPECT_NE(m.outcome.find(c.text), std::string::npos) << "the result says what failed";
  const bool timesOut = std::string(c.outcome) == "timeout";
  const double bound = (timesOut ? deadlineMs / 1000.0 : 0) + kSlackSeconds * scale;
  EXPECT_LT(m.seconds, bound) << (timesOut ? "the deadline of " : "well within the deadline of ") << deadlineMs
                              << " ms";
  EXPECT_LT(m.peakGrowth, kPeakGrowthBound);
  EXPECT_LT(m.leftGrowth, kLeftGrowthBound);
}

// A record header that announces a full record, then a hundred of its bytes.
const std::string kTruncated = record(22, std::string(kMaxFragment, 'h')).substr(0, kRecordHeader + 100);
// A handshake message announced as 16 MiB: its first record, then as many more as the client takes.
const std::string kHugeHead = record(22, handshakeHeader(2, 0xFFFFFF) + std::string(kMaxFragment - 4, 'm'));
const std::string kFiller = record(22, std::string(kMaxFragment, 'm'));
// Empty hello requests, which a client skips during its handshake without limit, each in a record
// of its own (what costs the client most per byte), a MiB of them at a time.
const std::string kHelloRequests = [] {
  const std::string one = record(22, handshakeHeader(0, 0));
  std::string records;
  while (records.size() < kMiB) records += one;
  return records;
}();
const uint64_t kHugeCap = 16 * kMiB + 1024 * kRecordHeader;

INSTANTIATE_TEST_SUITE_P(
    JSslHostileServer, JSslConnectorAnswerTest,
    ::testing::Values(
        HostileCase{"random bytes", Reply{randomBytes(65536, 0x9E3779B97F4A7C15ull), "", 0, After::eSilence}, 20000,
                    "failed ", "wrong version number"},
        HostileCase{"random handshake records",
                    Reply{record(22, randomBytes(kMaxFragment, 7)), record(22, randomBytes(kMaxFragment, 11)), kHugeCap,
                          After::eSilence},
                    20000, "failed ", "unexpected message"},
        HostileCase{"truncated record then silence", Reply{kTruncated, "", 0, After::eSilence}, 1000, "timeout", ""},
        HostileCase{"truncated record then close", Reply{kTruncated, "", 0, After::eClose}, 20000, "failed 4003 ",
                    "Failed to read SSL response, code=2014"},
        HostileCase{"16 MiB server hello", Reply{kHugeHead, kFiller, kHugeCap, After::eSilence}, 20000, "failed ",
                    "excessive message size"},
        HostileCase{"16 MiB certificate after hello",
                    Reply{record(22, serverHello() + handshakeHeader(11, 0xFFFFFF) + std::string(8000, 'c')), kFiller,
                          kHugeCap, After::eSilence},
                    20000, "failed ", "excessive message size"},
        HostileCase{"endless hello requests", Reply{kHelloRequests, kHelloRequests, ~uint64_t{0}, After::eSilence},
                    1000, "timeout", ""}),
    tvqtest::CaseNames());

}  // namespace
