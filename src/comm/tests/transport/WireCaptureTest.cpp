// The bytes two peers' layers put on the wire for a fixed mix of packets both ways, against a
// hash of the bytes they wrote when the mix was first recorded: a change in how packets are
// carried through the layers must not change a single byte of what a peer sees.
#include <gtest/gtest.h>

#include <cstdint>

#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/TransportChain.h"

namespace {

using namespace comm::stack;
using comm::transport::TransportChain;
using commtest::Bytes;
using commtest::EndpointStack;

struct CapturePeer {
  CapturePeer() : chain(user, 7, 3, &time) { EXPECT_FALSE(chain.init().isError()); }
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 50000000ull, 5000000);
  comm::AdjustedTime time{clock};
  std::shared_ptr<EndpointStack> user = std::make_shared<EndpointStack>();
  TransportChain chain;
  uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a of every byte written
  uint64_t bytes = 0;
};

// A fixed pseudo-random sequence, the same on every run and platform.
struct WireSequence {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

size_t mixedSize(WireSequence& seq) {
  static const size_t sizes[] = {1, 7, 64, 100, 1400, 2047, 2048, 2049, 4096, 5000, 12287, 12288, 16384, 40000};
  const uint32_t pick = seq.next();
  // Now and then a size between the listed ones.
  if (pick % 5 == 0) return 1 + pick % 20000;
  return sizes[pick % std::size(sizes)];
}

// What `from` has to send, hashed, then cut into chunks of varying size for the other peer.
PacketList capture(CapturePeer& from, WireSequence& seq, size_t& captured) {
  PacketList frames;
  from.chain.pull(frames);
  Bytes all;
  for (auto& f : frames) {
    if (!f) continue;
    Bytes b = commtest::payloadOf(*f);
    all.insert(all.end(), b.begin(), b.end());
  }
  for (uint8_t byte : all) from.hash = (from.hash ^ byte) * 1099511628211ull;
  from.bytes += all.size();
  captured = all.size();
  PacketList chunks;
  for (size_t at = 0; at < all.size();) {
    const size_t n = std::min(all.size() - at, size_t{1} + seq.next() % 9000);
    chunks.push_back(commtest::packet(Bytes(all.begin() + at, all.begin() + at + n)));
    at += n;
  }
  return chunks;
}

TEST(WireCaptureTest, AThousandMixedPacketsPutTheRecordedBytesOnTheWire) {
  CapturePeer a, b;
  WireSequence seq{12345};
  std::vector<Bytes> sentByA;
  std::vector<Bytes> sentByB;
  while (sentByA.size() < 1000) {
    // A burst from a; now and then a packet back from b, so that acknowledgements ride on data.
    const uint32_t burst = 1 + seq.next() % 12;
    for (uint32_t i = 0; i < burst && sentByA.size() < 1000; ++i) {
      sentByA.push_back(commtest::pattern(mixedSize(seq), static_cast<uint8_t>(sentByA.size())));
      a.user->send(sentByA.back());
    }
    a.chain.notifyFromUser();
    if (seq.next() % 3 == 0) {
      sentByB.push_back(commtest::pattern(mixedSize(seq), static_cast<uint8_t>(sentByB.size() + 101)));
      b.user->send(sentByB.back());
      b.chain.notifyFromUser();
    }
    // Until both ends have nothing more to say (bounded: a burst is at most a few hundred pulls).
    for (int round = 0; round < 5000; ++round) {
      size_t toBSize = 0;
      size_t toASize = 0;
      PacketList toB = capture(a, seq, toBSize);
      b.chain.push(toB);
      PacketList toA = capture(b, seq, toASize);
      a.chain.push(toA);
      if (toBSize == 0 && toASize == 0) break;
    }
    a.clock->advanceMicros(1000000);
    b.clock->advanceMicros(1000000);
  }
  ASSERT_EQ(b.user->received.size(), sentByA.size());
  for (size_t i = 0; i < sentByA.size(); ++i) ASSERT_EQ(commtest::payloadOf(*b.user->received[i]), sentByA[i]) << i;
  ASSERT_EQ(a.user->received.size(), sentByB.size());
  for (size_t i = 0; i < sentByB.size(); ++i) ASSERT_EQ(commtest::payloadOf(*a.user->received[i]), sentByB[i]) << i;
  EXPECT_EQ(a.chain.errors() + b.chain.errors(), 0u);
  // Recorded from the layers as they were when this test was written.
  EXPECT_EQ(a.bytes, 8228556u);
  EXPECT_EQ(a.hash, 2732828189212453230ull);
  EXPECT_EQ(b.bytes, 323458u);
  EXPECT_EQ(b.hash, 458437432734104685ull);
}

}  // namespace
