/*
 * Runs whole transport chains in memory, with no socket: two peers against each other, or one peer
 * against prepared bytes. What one chain pulls is flattened to a byte stream, cut at arbitrary
 * places and pushed into the other, so the receiver has to find the frame borders itself. Packets
 * queued on a user endpoint are announced with notifyFromUser() before the chain is pulled.
 */
#include <gtest/gtest.h>

#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/tests/transport/ChainPeer.h"
#include "comm/transport/TransportChain.h"
#include "testsupport/TvqShell.h"

namespace {

using namespace comm::stack;
using comm::transport::TransportChain;
using commtest::Bytes;
using commtest::EndpointStack;

using Peer = commtest::ChainPeer;

// Everything one peer has to send, as the bytes of its frames, cut into chunks of `chunk` bytes.
PacketList wire(Peer& from, size_t chunk) {
  // `chunk` must be above 0, or the cutting loop would not advance. With 2500 bytes and a chunk of
  // 1000 the pieces are 1000, 1000 and 500 bytes; a peer with nothing to send gives an empty list.
  PacketList frames;
  from.chain.pull(frames);
  Bytes all;
  for (auto& f : frames) {
    Bytes b = commtest::payloadOf(*f);
    all.insert(all.end(), b.begin(), b.end());
  }
  PacketList chunks;
  for (size_t at = 0; at < all.size(); at += chunk)
    chunks.push_back(commtest::packet(Bytes(all.begin() + at, all.begin() + std::min(all.size(), at + chunk))));
  return chunks;
}

TEST(FullStackTest, PacketsCrossBothStacksIntactAndInOrder) {
  auto recorder = commtest::LogRecorder::install();
  Peer a, b;
  // 2048 and 2049 lie on either side of the fragment limit, and 40000 takes 20 fragments.
  const size_t sizes[] = {1, 100, 2048, 2049, 5000, 40000, 3};
  for (size_t i = 0; i < std::size(sizes); ++i) a.user->send(commtest::pattern(sizes[i], static_cast<uint8_t>(i)));
  a.chain.notifyFromUser();
  for (int round = 0; round < 20; ++round) {
    PacketList toB = wire(a, 1000);
    b.chain.push(toB);
    PacketList toA = wire(b, 7);
    a.chain.push(toA);
  }
  ASSERT_EQ(b.user->received.size(), std::size(sizes));
  for (size_t i = 0; i < std::size(sizes); ++i)
    EXPECT_EQ(commtest::payloadOf(*b.user->received[i]), commtest::pattern(sizes[i], static_cast<uint8_t>(i))) << i;
  EXPECT_EQ(a.chain.errors() + b.chain.errors(), 0u);
  EXPECT_GT(a.chain.retransmit()->unacknowledged(), 0u) << "b had nothing to carry acknowledgements";
  // One data packet from b is enough: its retransmission header carries the acknowledgement for
  // everything received so far.
  b.user->send({9});
  b.chain.notifyFromUser();
  PacketList toA = wire(b, 7);
  a.chain.push(toA);
  ASSERT_EQ(a.user->received.size(), 1u);
  EXPECT_EQ(a.chain.retransmit()->unacknowledged(), 0u) << "b's packet acknowledged everything";
  for (const auto& t : recorder->texts()) EXPECT_LT(t.level, ZTLogLevel::eWarning) << commtest::narrow(t.text);
  commtest::LogRecorder::uninstall();
}

TEST(FullStackTest, GarbageLosesAlignmentAndIsReportedOnce) {
  auto recorder = commtest::LogRecorder::install();
  Peer b;
  // The first two bytes give a frame length of 1, less than the 3 bytes of the prelude that the
  // length itself counts.
  PacketList junk{commtest::packet({0, 1, 0, 0, 0, 0})};
  b.chain.push(junk);
  b.chain.push(junk);
  EXPECT_TRUE(b.chain.framing()->unframer().lostAlignment());
  EXPECT_EQ(b.chain.errors(), 1u);
  EXPECT_TRUE(b.user->received.empty());
  commtest::LogRecorder::uninstall();
}

// Frames written by Python's struct module as the peer's layers would write them: short frame
// prelude, protocol 0, retransmission (ack, seq), channel (author 7, number 3), fragment flags.
TEST(FullStackTest, FramesWrittenByPythonAreDeliveredToTheChannel) {
  // For "hello" the header is 1 + 12 + 1 = 14 bytes and the frame length 3 + 14 + 5 = 22. Flags 1
  // open a series and 3 close it, so the 2048 and 952 bytes of `big` become one packet.
  const std::string script = R"(
import struct
def frame(seq, flags, payload):
    hdr = bytes([0]) + struct.pack(">HHII", 0, seq, 7, 3) + bytes([flags])
    return struct.pack(">HB", 3 + len(hdr) + len(payload), len(hdr)) + hdr + payload
big = bytes((i * 7) & 255 for i in range(3000))
out = frame(1, 0, b"hello") + frame(2, 1, big[:2048]) + frame(3, 3, big[2048:])
print(out.hex())
)";
  std::string out;
  if (!tvqtest::shellRun("python3 -c pass")) GTEST_SKIP() << "python3 is not installed";
  ASSERT_TRUE(tvqtest::python(script, {}, out)) << "the python script failed";
  Bytes stream;
  // Two hex digits make one byte; the newline that print adds ends the loop.
  for (size_t i = 0; i + 1 < out.size() && out[i] != '\n'; i += 2)
    stream.push_back(static_cast<uint8_t>(std::stoi(out.substr(i, 2), nullptr, 16)));
  Peer b;
  PacketList in{commtest::packet(stream)};
  b.chain.push(in);
  ASSERT_EQ(b.user->received.size(), 2u);
  EXPECT_EQ(commtest::payloadOf(*b.user->received[0]), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  Bytes big(3000);
  // The cast keeps the low 8 bits, as `& 255` does in the script: i = 37 gives 259, stored as 3.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(commtest::payloadOf(*b.user->received[1]), big);
  EXPECT_EQ(b.chain.errors(), 0u);
}

}  // namespace
