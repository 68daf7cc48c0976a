/*
 * Runs the socket layer against real loopback TCP and UDP sockets and a local socket pair, and
 * checks that a wake descriptor can end a poll. Tests that need a port ask for port 0 and read the
 * chosen one back with localName, so they do not depend on a fixed number. A failed call is
 * followed by lastError, read before another socket call can change it. Data that may take a
 * moment to arrive is awaited with a bounded poll, while a timeout of 0 just looks at the present
 * state.
 */
#include "pal/net/PalSocket.h"
#include "pal/net/PalWake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// The first octet sits in the lowest byte, so 127 is the value's low byte 0x7F.
uint32_t loopback() {
  uint32_t address = 0;
  pal::net::parseDottedQuad("127.0.0.1", address);
  return address;
}

// A connected pair over a loopback listener: {client, accepted}.
std::pair<int32_t, int32_t> connectedPair() {
  // The caller owns both returned descriptors and closes them. One thread can connect and then
  // accept because the system completes the connection in the listener's backlog, where a length
  // of 1 is enough.
  int32_t listener = pal::net::listenTcp(loopback(), 0, 1);
  uint32_t address = 0;
  uint16_t port = 0;
  pal::net::localName(listener, address, port);
  int32_t client = pal::net::createSocket(true);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns a pair.
  EXPECT_EQ(pal::net::connect(client, loopback(), port), 0);
  int32_t accepted = pal::net::accept(listener);
  pal::net::closeSocket(listener);
  return {client, accepted};
}

TEST(PalSocketTest, DottedQuadsAreStrict) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t firstOctet;
  };
  for (const Case& c : {Case{"10.1.2.3", true, 10}, Case{"255.255.255.255", true, 255}, Case{"0.0.0.0", true, 0},
                        Case{"1.2.3.256", false, 0}, Case{"1.2.3", false, 0}, Case{"0x7f.0.0.1", false, 0},
                        Case{"host", false, 0}, Case{"", false, 0}}) {
    uint32_t address = 0;
    EXPECT_EQ(pal::net::parseDottedQuad(c.text, address), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(address & 0xFF, c.firstOctet) << c.text;
    }
  }
}

TEST(PalSocketTest, ConnectsToTheAnyAddressOrAClosedPortFail) {
  int32_t s = pal::net::createSocket(true);
  EXPECT_EQ(pal::net::connect(s, 0, 80), -1);
  EXPECT_EQ(pal::net::lastError(), pal::net::kWsaAddrNotAvail);
  pal::net::closeSocket(s);

  // Opening and closing a listener yields a port that was just free and on which nobody listens
  // now, so the connect is refused.
  int32_t listener = pal::net::listenTcp(loopback(), 0, 1);
  uint32_t address = 0;
  uint16_t port = 0;
  pal::net::localName(listener, address, port);
  pal::net::closeSocket(listener);
  s = pal::net::createSocket(true);
  EXPECT_EQ(pal::net::connect(s, loopback(), port), -1);
  EXPECT_EQ(pal::net::lastError(), pal::net::kWsaConnRefused);
  pal::net::closeSocket(s);
}

// select's fd_set ends at descriptor 1023 on Linux, so a poll built on it would fail here. The
// limit of 2048 leaves room for the duplicate at 1500 or above.
TEST(PalSocketTest, PollWorksForDescriptorsAbove1023) {
  if (pal::net::raiseDescriptorLimit(2048) < 2048) GTEST_SKIP() << "the descriptor limit cannot reach 2048";
  auto [client, accepted] = connectedPair();
  int32_t high = pal::net::duplicateAbove(client, 1500);
  ASSERT_GE(high, 1500);
  pal::net::PollEntry entry{high, pal::net::kReadable, 0};
  EXPECT_EQ(pal::net::poll(&entry, 1, 0), 0);
  ASSERT_EQ(pal::net::send(accepted, "x", 1), 1);
  EXPECT_EQ(pal::net::poll(&entry, 1, 5000), 1);
  EXPECT_EQ(entry.ready, pal::net::kReadable);
  char c = 0;
  EXPECT_EQ(pal::net::receive(high, &c, 1), 1);
  // The duplicate is a descriptor of its own for the same connection, so it is closed as well as
  // the original.
  for (int32_t fd : {high, client, accepted}) pal::net::closeSocket(fd);
}

TEST(PalSocketTest, SendingToAResetConnectionFailsWithoutASignal) {
  auto [client, accepted] = connectedPair();
  // Lingering for zero seconds makes the close send a reset instead of an orderly end.
  pal::net::setLinger(accepted, true, 0);
  pal::net::closeSocket(accepted);
  pal::net::PollEntry entry{client, pal::net::kReadable, 0};
  // Waits for the reset to arrive, so that the sends meet a connection that is already broken.
  pal::net::poll(&entry, 1, 5000);
  char block[4096];
  std::memset(block, 'r', sizeof(block));
  int64_t n = 0;
  // Stops at the first failure and after at most 100 * 4096 = 409600 bytes. A SIGPIPE would by
  // default end the whole test program here.
  for (int i = 0; i < 100 && n >= 0; ++i) n = pal::net::send(client, block, sizeof(block));
  EXPECT_EQ(n, -1);
  const int32_t error = pal::net::lastError();
  EXPECT_TRUE(error == pal::net::kWsaConnReset || error == pal::net::kWsaConnAborted) << error;
  pal::net::closeSocket(client);
}

TEST(PalSocketTest, NonBlockingReceiveAnswersWouldBlock) {
  auto [client, accepted] = connectedPair();
  ASSERT_TRUE(pal::net::setNonBlocking(client, true));
  char c = 0;
  // -1 means nothing has arrived yet, 0 that the peer has closed; callers must keep the two apart.
  EXPECT_EQ(pal::net::receive(client, &c, 1), -1);
  EXPECT_EQ(pal::net::lastError(), pal::net::kWsaWouldBlock);
  EXPECT_EQ(pal::net::bytesPending(client), 0);
  pal::net::closeSocket(accepted);
  EXPECT_EQ(pal::net::receive(client, &c, 1), 0) << "the peer's close is the end of the stream";
  pal::net::closeSocket(client);
}

TEST(PalSocketTest, ASocketPairCarriesBytesBothWaysAndEndsWithAClose) {
  int32_t ends[2] = {-1, -1};
  ASSERT_TRUE(pal::net::socketPair(ends));
  char text[8] = {0};
  EXPECT_EQ(pal::net::send(ends[0], "ping", 4), 4);
  // A receive returns what is there, 4 bytes, without waiting to fill the 8.
  EXPECT_EQ(pal::net::receive(ends[1], text, sizeof(text)), 4);
  EXPECT_EQ(std::string(text, 4), "ping");
  EXPECT_EQ(pal::net::send(ends[1], "pong", 4), 4);
  EXPECT_EQ(pal::net::receive(ends[0], text, sizeof(text)), 4);
  EXPECT_EQ(std::string(text, 4), "pong");
  // In blocking mode the next receive would wait forever, as nothing was sent.
  ASSERT_TRUE(pal::net::setNonBlocking(ends[0], true));
  EXPECT_EQ(pal::net::receive(ends[0], text, 1), -1);
  EXPECT_EQ(pal::net::lastError(), pal::net::kWsaWouldBlock);
  pal::net::closeSocket(ends[1]);
  EXPECT_EQ(pal::net::receive(ends[0], text, 1), 0) << "the peer's close is the end of the stream";
  EXPECT_EQ(pal::net::send(ends[0], "x", 1), -1) << "and a send fails without a signal";
  pal::net::closeSocket(ends[0]);
}

TEST(PalSocketTest, ABoundUdpSocketReceivesDatagramsAndItsPortIsTaken) {
  const int32_t receiver = pal::net::bindUdp(loopback(), 0);
  ASSERT_NE(receiver, pal::net::kInvalidSocket);
  uint32_t address = 0;
  uint16_t port = 0;
  ASSERT_TRUE(pal::net::localName(receiver, address, port));
  EXPECT_EQ(address, loopback());
  EXPECT_NE(port, 0);
  // The first socket is still open, so its port cannot be bound again.
  EXPECT_EQ(pal::net::bindUdp(loopback(), port), pal::net::kInvalidSocket);
  EXPECT_EQ(pal::net::lastError(), pal::net::kWsaAddrInUse);

  const int32_t sender = pal::net::createSocket(false);
  // Connecting a UDP socket exchanges nothing; it fixes the peer so that send needs no address.
  ASSERT_EQ(pal::net::connect(sender, loopback(), port), 0);
  ASSERT_EQ(pal::net::send(sender, "wake", 4), 4);
  pal::net::PollEntry entry{receiver, pal::net::kReadable, 0};
  ASSERT_EQ(pal::net::poll(&entry, 1, 5000), 1);
  // Zeroed and larger than the datagram, so the 4 bytes received are followed by the terminator
  // EXPECT_STREQ needs.
  char buffer[16] = {};
  EXPECT_EQ(pal::net::receive(receiver, buffer, sizeof(buffer)), 4);
  EXPECT_STREQ(buffer, "wake");
  pal::net::closeSocket(sender);
  pal::net::closeSocket(receiver);
}

}  // namespace

namespace {

TEST(PalWakeTest, SignalEndsAPollUntilDrained) {
  pal::net::WakeDescriptor wake;
  ASSERT_TRUE(wake.valid());
  pal::net::PollEntry entry{wake.handle(), pal::net::kReadable, 0};
  EXPECT_EQ(pal::net::poll(&entry, 1, 0), 0) << "not signalled yet";
  EXPECT_FALSE(wake.drain());
  // Two signals before a drain are one readable state, and one drain clears both.
  wake.signal();
  wake.signal();
  std::thread other([&] { wake.signal(); });
  // Joined before the drain: a signal arriving later would make the descriptor readable again and
  // break the checks below.
  other.join();
  // -1 sets no time limit, so a lost signal would show as a hang here.
  EXPECT_EQ(pal::net::poll(&entry, 1, -1), 1);
  EXPECT_NE(entry.ready & pal::net::kReadable, 0u);
  EXPECT_TRUE(wake.drain());
  entry.ready = 0;
  EXPECT_EQ(pal::net::poll(&entry, 1, 0), 0);
  EXPECT_FALSE(wake.drain());
}

}  // namespace
