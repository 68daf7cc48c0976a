#include "net/socket/JSocket.h"

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <vector>

#include "net/dns/JDnsUtil.h"
#include "runtime/tests/LogRecorder.h"
#include "net/tests/socket/SocketTestSupport.h"
#include "testsupport/TvqCaseNames.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTClock.h"

using comm::dodiv::JDnsUtil;
using comm::dodiv::JIpList;
using comm::dodiv::JSocket;
namespace JSocketResult = comm::dodiv::JSocketResult;
using dodivtest::LoopbackServer;

namespace {

struct Line {
  std::string text;
  uint32_t consumed;
  bool end;
};

// Reads lines with a buffer of `size` bytes until the end of the stream.
std::vector<Line> readLines(JSocket& socket, uint32_t size) {
  std::vector<Line> lines;
  std::vector<char> buffer(size);
  for (int guard = 0; guard < 16; ++guard) {
    uint32_t consumed = 0;
    bool end = false;
    ZTResult r = socket.readLine(buffer.data(), size, consumed, &end);
    EXPECT_FALSE(r.isError()) << r.getCode();
    lines.push_back({buffer.data(), consumed, end});
    if (end && consumed == 0) break;
  }
  return lines;
}

struct LineCase {
  const char* name;
  std::string sent;
  uint32_t size;
  std::vector<Line> expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class JSocketLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(JSocketLineTest, ReadsLinesWithoutMisaligningTheStream) {
  const LineCase& c = GetParam();
  LoopbackServer server([&](int32_t fd) { dodivtest::sendAll(fd, c.sent); });
  auto socket = dodivtest::connectTo(server.port());
  std::vector<Line> lines = readLines(*socket, c.size);
  ASSERT_EQ(lines.size(), c.expected.size()) << c.name;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].text, c.expected[i].text) << c.name << " line " << i;
    EXPECT_EQ(lines[i].consumed, c.expected[i].consumed) << c.name << " line " << i;
    EXPECT_EQ(lines[i].end, c.expected[i].end) << c.name << " line " << i;
  }
}

const std::string kLong(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Lines, JSocketLineTest,
    ::testing::Values(
        LineCase{"crlf and lf", "AB\r\nCD\n", 64, {{"AB", 4, false}, {"CD", 3, false}, {"", 0, true}}},
        LineCase{"unterminated then end", "AB", 64, {{"AB", 2, true}, {"", 0, true}}},
        // Longer than the caller's buffer: cut, but consumed to its line feed.
        LineCase{"longer than the buffer", "0123456789\r\nNEXT\n", 5,
                 {{"0123", 12, false}, {"NEXT", 5, false}, {"", 0, true}}},
        // Longer than the read-ahead buffer: its rest is dropped, the next line is whole.
        LineCase{"longer than the read-ahead buffer", kLong + "\nNEXT\n", 8,
                 {{"xxxxxxx", JSocket::kReadAheadBytes, false}, {"NEXT", 5, false}, {"", 0, true}}}), tvqtest::CaseNames());

TEST(JSocketTest, AfterThePeerClosesReadsAnswerEndWithoutAnotherReceive) {
  auto recorder = zttest::LogRecorder::install();
  LoopbackServer server([](int32_t) {});
  auto socket = dodivtest::connectTo(server.port());
  char buffer[16];
  uint32_t got = 0;
  EXPECT_EQ(socket->rawRead(buffer, sizeof(buffer), got).getCode(), ZTError::eEnd);
  EXPECT_TRUE(socket->isPeerClosed());
  EXPECT_EQ(socket->rawRead(buffer, sizeof(buffer), got).getCode(), ZTError::eEnd);
  EXPECT_EQ(socket->read(buffer, sizeof(buffer), got).getCode(), ZTError::eEnd);
  int lines = 0;
  for (const auto& t : recorder->texts()) lines += t.text.find(u"Connection closed by peer") != std::u16string::npos;
  EXPECT_EQ(lines, 1) << "only the first 0-byte receive reaches the system";
  zttest::LogRecorder::uninstall();
}

TEST(JSocketTest, AResetConnectionAnswers2028AndRaisesNoSignal) {
  LoopbackServer server([](int32_t fd) {
    // Only once the client's connect is through (its byte arrived): a reset before that fails
    // the connect instead. Linger 0: the close resets the connection.
    char hello = 0;
    pal::net::receive(fd, &hello, 1);
    pal::net::setLinger(fd, true, 0);
  });
  auto socket = dodivtest::connectTo(server.port());
  char buffer[1];
  uint32_t got = 0;
  uint32_t sent = 0;
  ASSERT_FALSE(socket->write("x", 1, sent).isError());
  socket->waitReadable(5000);
  std::string block(65536, 'y');
  ZTResult r;
  for (int i = 0; i < 100; ++i) {
    uint32_t written = 0;
    r = socket->write(block.data(), static_cast<uint32_t>(block.size()), written);
    if (r.isError()) break;
  }
  EXPECT_EQ(r.getCode(), ZTError::eUserCanceled);
  EXPECT_EQ(std::u16string(r.getMessage()), u"Connection reset by peer");
  (void)socket->rawRead(buffer, 1, got);
}

TEST(JSocketTest, ConnectToTheAnyAddressIsRefused) {
  LoopbackServer server([](int32_t) {});
  JSocket socket;
  ASSERT_FALSE(socket.create(true).isError());
  ZTResult r = socket.connect(0u, server.port(), 2000);
  EXPECT_EQ(r.getCode(), ZTNetworkError::eConnectError);
  // Unblocks the server's accept.
  auto other = dodivtest::connectTo(server.port());
}

TEST(JSocketTest, ConnectToAClosedPortFailsWithConnectError) {
  const uint16_t port = dodivtest::freePort();
  JSocket socket;
  ASSERT_FALSE(socket.create(true).isError());
  EXPECT_EQ(socket.connect(dodivtest::loopback(), port, 2000).getCode(), ZTNetworkError::eConnectError);
}

TEST(JSocketTest, NonBlockingReadsAndWaitsAnswerAtOnce) {
  LoopbackServer server([](int32_t fd) { dodivtest::receiveUntil(fd, "bye"); });
  auto socket = dodivtest::connectTo(server.port(), -1);
  char buffer[8];
  uint32_t got = 7;
  EXPECT_EQ(socket->rawRead(buffer, sizeof(buffer), got).getCode(), ZTError::eTimeout);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(socket->waitReadable(-5).getCode(), ZTError::eTimeout);
  uint32_t consumed = 0;
  EXPECT_EQ(socket->readLine(buffer, sizeof(buffer), consumed, nullptr).getCode(), ZTError::eTimeout);
  uint32_t written = 0;
  EXPECT_FALSE(socket->write("bye", 3, written).isError());
  EXPECT_EQ(written, 3u);
}

TEST(JSocketTest, ANonBlockingWriteThatCanSendNothingAnswersWouldBlock) {
  std::atomic<bool> done{false};
  // The server reads nothing until the client is done, so the connection's buffers fill up.
  LoopbackServer server([&](int32_t) {
    while (!done) ZTSleep(5);
  });
  auto socket = dodivtest::connectTo(server.port(), -1);
  const std::string block(65536, 'w');
  uint64_t total = 0;
  ZTResult result = ZTError::eNoError;
  uint32_t written = 0;
  for (int i = 0; i < 10000 && !result.isError(); ++i) {
    result = socket->write(block.data(), static_cast<uint32_t>(block.size()), written);
    total += written;
  }
  done = true;
  EXPECT_EQ(result.getCode(), JSocketResult::eWouldBlock) << "after " << total << " bytes";
  EXPECT_EQ(written, 0u);
  EXPECT_GT(total, 0u);
}

TEST(JSocketTest, ALineWithoutEndGivesANonBlockingReaderItsThreadBack) {
  std::atomic<bool> done{false};
  LoopbackServer server([&](int32_t fd) {
    dodivtest::sendAll(fd, std::string(1 << 20, 'x'));
    while (!done) ZTSleep(5);
  });
  auto socket = dodivtest::connectTo(server.port(), -1);
  for (int i = 0; i < 1000 && socket->bytesAvailable() < 65536; ++i) ZTSleep(5);
  ASSERT_GE(socket->bytesAvailable(), 65536);
  char line[64];
  uint32_t consumed = 0;
  ASSERT_FALSE(socket->readLine(line, sizeof(line), consumed, nullptr).isError());
  EXPECT_EQ(consumed, JSocket::kReadAheadBytes) << "the head of the line, cut";
  const int32_t before = socket->bytesAvailable();
  EXPECT_EQ(socket->readLine(line, sizeof(line), consumed, nullptr).getCode(), ZTError::eTimeout);
  EXPECT_EQ(consumed, 0u);
  // More may arrive meanwhile, so at least what was there less one buffer is left.
  EXPECT_GE(socket->bytesAvailable(), before - static_cast<int32_t>(JSocket::kReadAheadBytes))
      << "one buffer of the rest per call";
  done = true;
}

TEST(JSocketTest, OptionsFollowTheTable) {
  JSocket socket;
  ASSERT_FALSE(socket.create(true).isError());
  EXPECT_NE(socket.setOption(7, 1), 0);
  EXPECT_EQ(socket.setOption(5, 3000), 3000);
  EXPECT_EQ(socket.ioTimeout(), 3000);
  EXPECT_EQ(socket.setOption(1, 1), 0);
  EXPECT_EQ(socket.setOption(2, 5), 0);
}

TEST(JSocketTest, ClosedSocketAnswersEndAndSocketClosed) {
  JSocket socket;
  EXPECT_EQ(socket.waitReadable(10).getCode(), ZTError::eEnd);
  char buffer[4];
  uint32_t n = 0;
  EXPECT_EQ(socket.rawRead(buffer, 4, n).getCode(), ZTNetworkError::eSocketError);
  ZTResult w = socket.rawWrite("x", 1, n);
  EXPECT_EQ(w.getCode(), ZTError::eIOError);
  // The bracketed text reports the thread's last socket error, whatever that was.
  const std::u16string text = w.getMessage();
  EXPECT_EQ(text.rfind(u"Socket closed[", 0), 0u);
  EXPECT_NE(text.find(u", err="), std::u16string::npos);
  EXPECT_NE(text.find(u"] in , jsocket.cpp:"), std::u16string::npos);
}

TEST(JSocketTest, DescriptorsAbove1023Work) {
  if (pal::net::raiseDescriptorLimit(1200) < 1200) GTEST_SKIP() << "the descriptor limit cannot reach 1200";
  std::vector<int32_t> fillers;
  for (int i = 0; i < 1100; ++i) fillers.push_back(pal::net::createSocket(false));
  LoopbackServer server([](int32_t fd) {
    std::string got = dodivtest::receiveUntil(fd, "\n");
    dodivtest::sendAll(fd, "echo " + got);
  });
  auto socket = dodivtest::connectTo(server.port(), 5000);
  EXPECT_GT(socket->handle(), 1023);
  uint32_t written = 0;
  EXPECT_FALSE(socket->write("high\n", 5, written).isError());
  char line[64];
  uint32_t consumed = 0;
  EXPECT_FALSE(socket->readLine(line, sizeof(line), consumed, nullptr).isError());
  EXPECT_STREQ(line, "echo high");
  for (int32_t fd : fillers) pal::net::closeSocket(fd);
}

TEST(JSocketTest, BufferedReadReturnsWhatIsThereWhenNothingMorePends) {
  LoopbackServer server([](int32_t fd) {
    dodivtest::sendAll(fd, "L\nABCD");
    dodivtest::receiveUntil(fd, "bye");
  });
  auto socket = dodivtest::connectTo(server.port(), 2000);
  char line[8];
  uint32_t consumed = 0;
  ASSERT_FALSE(socket->readLine(line, sizeof(line), consumed, nullptr).isError());
  // The rest may still be on its way: wait until all four bytes are buffered or pending.
  for (int i = 0; i < 200 && socket->bytesAvailable() < 4; ++i) socket->waitReadable(10);
  char buffer[10];
  uint32_t got = 0;
  ZTResult r = socket->read(buffer, sizeof(buffer), got);
  EXPECT_FALSE(r.isError());
  EXPECT_EQ(std::string(buffer, got), "ABCD");
  uint32_t written = 0;
  socket->write("bye", 3, written);
}

// ---- DNS utility ----

TEST(JDnsUtilTest, EmptyHostIsTheAddressZero) {
  JIpList list{7, 8};
  EXPECT_EQ(JDnsUtil::ipFromString("", list).getCode(), ZTError::eNoError);
  EXPECT_EQ(list, JIpList{0});
  EXPECT_EQ(JDnsUtil::ipFromString(nullptr, list).getCode(), ZTError::eNoError);
  EXPECT_EQ(list, JIpList{0});
}

TEST(JDnsUtilTest, DottedQuadsParseWithoutALookup) {
  auto recorder = zttest::LogRecorder::install();
  JIpList list;
  EXPECT_EQ(JDnsUtil::ipFromString("255.255.255.255", list).getCode(), ZTError::eNoError);
  EXPECT_EQ(list, JIpList{0xFFFFFFFFu});
  EXPECT_EQ(JDnsUtil::ipFromString("10.1.2.3", list).getCode(), ZTError::eNoError);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(JDnsUtil::ipToString(list[0]), ZTString(u"10.1.2.3"));
  EXPECT_EQ(list[0] & 0xFF, 10u) << "first octet in the lowest byte";
  for (const auto& t : recorder->texts()) EXPECT_EQ(t.text.find(u"DNS lookup"), std::u16string::npos);
  zttest::LogRecorder::uninstall();
}

TEST(JDnsUtilTest, NamesGoToTheResolver) {
  JIpList list;
  EXPECT_EQ(JDnsUtil::ipFromString("localhost", list).getCode(), ZTError::eNoError);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(JDnsUtil::ipToString(list[0]), ZTString(u"127.0.0.1"));
  uint32_t first = 0;
  EXPECT_FALSE(JDnsUtil::firstIpFromWide(ZTString(u"localhost"), first).isError());
  EXPECT_EQ(first, list[0]);
  // An octet above 255 is no dotted quad; the resolver knows no such name.
  EXPECT_EQ(JDnsUtil::firstIpFromString("1.2.3.256", first).getCode(), ZTError::eNotFound);
  EXPECT_EQ(first, 0xFFFFFFFFu);
  EXPECT_EQ(JDnsUtil::ipFromString("no-such-host.invalid", list).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(list.empty());
}

TEST(JDnsUtilTest, LocalHostNameIsRead) {
  ZTString name;
  EXPECT_EQ(JDnsUtil::localHostName(name).getCode(), ZTError::eNoError);
  EXPECT_FALSE(name.empty());
}

}  // namespace
