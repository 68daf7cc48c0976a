// One end of a transport chain in memory for the transport tests: the chain on a manual clock
// with a recording user on top, and the bytes of the frames it hands out.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/transport/TransportChain.h"

namespace commtest {

struct ChainPeer {
  ChainPeer() : chain(user, 7, 3, &time) { EXPECT_FALSE(chain.init().isError()); }
  std::shared_ptr<pal::ManualClock> clock = std::make_shared<pal::ManualClock>(pal::kFileTimeUnixEpoch + 50000000ull, 5000000);
  comm::AdjustedTime time{clock};
  std::shared_ptr<EndpointStack> user = std::make_shared<EndpointStack>();
  comm::transport::TransportChain chain;
};

// The frames' bytes one after another, as they go on the wire.
inline Bytes wireOf(const comm::stack::PacketList& frames) {
  Bytes all;
  for (const auto& f : frames) {
    const Bytes b = payloadOf(*f);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

}  // namespace commtest
