// The stand-in as a plain relay (the latency baseline): the first two connections are paired and
// each one's bytes reach the other in order; when one side goes, its partner is closed too.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../McastStandIn.h"
#include "pal/net/PalSocket.h"

namespace {

namespace net = pal::net;

int32_t connectTo(uint16_t port) {
  uint32_t loopback = 0;
  net::parseDottedQuad("127.0.0.1", loopback);
  const int32_t s = net::createSocket(true);
  EXPECT_EQ(net::connect(s, loopback, port), 0);
  return s;
}

// Pumps the relay until `socket` has `wanted` bytes (or gave end of stream).
std::string receiveAll(standin::McastStandIn& relay, int32_t socket, size_t wanted) {
  net::setNonBlocking(socket, true);
  std::string got;
  char buffer[256];
  for (int round = 0; round < 500 && got.size() < wanted; ++round) {
    relay.runOnce(10);
    const int64_t n = net::receive(socket, buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST(PlainRelayTest, PairedConnectionsGetEachOthersBytesAndGoTogether) {
  standin::McastOptions options;
  options.relay = true;
  standin::McastStandIn relay(options);
  ASSERT_TRUE(relay.start());
  const int32_t a = connectTo(relay.port());
  const int32_t b = connectTo(relay.port());
  relay.runOnce(10);
  ASSERT_EQ(net::send(a, "first ", 6), 6);
  ASSERT_EQ(net::send(a, "second", 6), 6);
  EXPECT_EQ(receiveAll(relay, b, 12), "first second");
  ASSERT_EQ(net::send(b, "back", 4), 4);
  EXPECT_EQ(receiveAll(relay, a, 4), "back");

  net::closeSocket(a);
  char byte = 0;
  int64_t last = -1;
  for (int round = 0; round < 500 && last != 0; ++round) {
    relay.runOnce(10);
    last = net::receive(b, &byte, 1);
  }
  EXPECT_EQ(last, 0) << "the partner is closed with it";
  net::closeSocket(b);
}

}  // namespace
