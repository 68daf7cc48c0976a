#include <gtest/gtest.h>

#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/TransportChain.h"

namespace {

using namespace comm::stack;
using comm::transport::TransportChain;
using commtest::Bytes;
using commtest::EndpointStack;

struct Peer {
  Peer() : chain(user, 7, 3, &time) { EXPECT_FALSE(chain.init().isError()); }
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch, 5000000);
  comm::AdjustedTime time{clock};
  std::shared_ptr<EndpointStack> user = std::make_shared<EndpointStack>();
  TransportChain chain;
};

// Everything one peer has to send, as the bytes of its frames, cut into chunks of `chunk` bytes.
PacketList wire(Peer& from, size_t chunk) {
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
  PacketList junk{commtest::packet({0, 1, 0, 0, 0, 0})};
  b.chain.push(junk);
  b.chain.push(junk);
  EXPECT_TRUE(b.chain.framing()->unframer().lostAlignment());
  EXPECT_EQ(b.chain.errors(), 1u);
  EXPECT_TRUE(b.user->received.empty());
  commtest::LogRecorder::uninstall();
}

}  // namespace
