// The send direction through every layer above framing, pulled once as packet lists and once as
// trains: the frames, the statistics and the layers' state must not tell the two apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "comm/stack/PacketTrain.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/tests/transport/ChainPeer.h"
#include "comm/transport/TransportChain.h"

namespace send_train_test {
namespace {

using namespace comm::stack;
using comm::transport::Framer;
using comm::transport::TransportChain;
using commtest::Bytes;
using commtest::EndpointStack;

struct Sender : commtest::ChainPeer {
  comm::stats::LayerStats stats;
  Framer framer{false, comm::transport::kShortFrameLimit, stats};
};

// One pull under keep-alive, the way framing would make it, as a list or as a train.
template <class Load>
Bytes pullAs(Sender& s) {
  Load load;
  if constexpr (std::is_same_v<Load, PacketTrain>)
    s.chain.keepAlive()->pullTrain(load);
  else
    s.chain.keepAlive()->pull(load);
  PacketList frames;
  s.framer.frame(load, frames);
  return commtest::wireOf(frames);
}
Bytes pullList(Sender& s) { return pullAs<PacketList>(s); }
Bytes pullTrain(Sender& s) { return pullAs<PacketTrain>(s); }

void send(Sender& s, const Bytes& payload) {
  s.user->send(payload);
  s.chain.notifyFromUser();
}

// Sizes across the fragment limit and the pull budget, an empty packet, and more fragments than
// the send window holds, so that pieces wait for room and are sent again after a restart.
TEST(SendTrainTest, ListsAndTrainsPutTheSameBytesOnTheWire) {
  Sender list, train;
  const size_t sizes[] = {0, 1, 2047, 2048, 2049, 5000, 12287, 12288, 16384, 40000, 64, 100000};
  size_t pulls = 0;
  size_t maxHeld = 0;
  for (int burst = 0; burst < 6; ++burst) {
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const Bytes payload = commtest::pattern(sizes[(i + burst) % std::size(sizes)], static_cast<uint8_t>(i + burst));
      send(list, payload);
      send(train, payload);
    }
    // Nothing comes back: the window fills and what is left is held.
    for (int round = 0; round < 200; ++round) {
      const Bytes a = pullList(list);
      const Bytes b = pullTrain(train);
      ASSERT_EQ(a, b) << "burst " << burst << " round " << round;
      ++pulls;
      if (a.empty()) break;
    }
    ASSERT_EQ(list.chain.retransmit()->held(), train.chain.retransmit()->held());
    ASSERT_EQ(list.chain.retransmit()->unacknowledged(), train.chain.retransmit()->unacknowledged());
    if (burst % 2 == 1) {
      // A reconnection: everything kept goes again.
      list.chain.retransmit()->handleInbound(StartEvent());
      train.chain.retransmit()->handleInbound(StartEvent());
    }
    maxHeld = std::max(maxHeld, list.chain.retransmit()->held());
    if (burst == 0) {
      // Past the keep-alive period (not the timeout, as nothing is received): a keep-alive is due.
      list.clock->advanceMicros(11000000);
      train.clock->advanceMicros(11000000);
      ASSERT_EQ(pullList(list), pullTrain(train));
    }
  }
  EXPECT_GT(maxHeld, 0u);
  EXPECT_GT(list.chain.retransmit()->unacknowledged(), 0u);
  EXPECT_GT(pulls, 20u);
  EXPECT_EQ(list.chain.errors(), train.chain.errors());
  EXPECT_EQ(list.stats.drops, train.stats.drops);
}

}  // namespace
}  // namespace send_train_test
