// Helpers of the crypto handler tests: builders over the test authority, a session agent on a
// manual clock for the handshake time-out, and a pair of handler chains wired to each other.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/io/crypto/SSLBuilder.h"
#include "comm/stack/LayerChain.h"
#include "comm/tests/mcapi/TestSessionAgent.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "net/tests/tls/TlsTestSupport.h"

namespace cryptotest {

using TestPki = tlstest::TestPki;

using TestAgent = commtest::TestSessionAgent;

// One side: its records, its builder, and its handler linked under an endpoint, with an owner
// that records the events the handler raises.
struct Side {
  Side(int32_t role, comm::AdjustedTime* clock, const std::string& identity = TestPki::instance().serverIdentity) {
    input.config = std::make_shared<comm::io::CryptoConfig>();
    input.stats = std::make_shared<comm::io::CryptoStats>();
    input.config->certificateLoader = std::make_shared<tlstest::FixedLoader>(TestPki::instance().caPem, false);
    if (role != comm::io::crypto::kClientRole) input.config->serverIdentity = identity;
    this->role = role;
    this->clock = clock;
  }
  ZTResult build(const ZTString& peerName = ZTString()) {
    builder = std::make_unique<comm::io::crypto::SSLBuilder>(role, input, nullptr, nullptr, clock);
    ZTResult result = builder->init();
    if (result.isError()) return result;
    result = builder->createHandler(peerName, handler);
    if (result.isError()) return result;
    chain.add(handler);
    chain.add(top);
    return ZTError::eNoError;
  }
  comm::stack::PacketList pull() {
    comm::stack::PacketList out;
    chain.pull(out);
    return out;
  }
  std::string received() const {
    std::string all;
    for (const auto& p : top->received) {
      commtest::Bytes b = commtest::payloadOf(*p);
      all.append(b.begin(), b.end());
    }
    return all;
  }
  void send(const std::string& text) { top->send(commtest::Bytes(text.begin(), text.end())); }
  int32_t state() const { return handler ? handler->handshakeState() : -1; }

  int32_t role;
  comm::AdjustedTime* clock;
  comm::io::SSLBuilderInput input;
  std::unique_ptr<comm::io::crypto::SSLBuilder> builder;
  std::shared_ptr<comm::io::crypto::CryptoHandler> handler;
  commtest::RecordingOwner owner;
  comm::stack::LayerChain chain{&owner};
  std::shared_ptr<commtest::EndpointStack> top = std::make_shared<commtest::EndpointStack>();
};

// Moves what each side hands down to the other until neither has anything; answers the rounds.
inline int pump(Side& a, Side& b, int maxRounds = 20) {
  for (int round = 0; round < maxRounds; ++round) {
    comm::stack::PacketList fromA = a.pull();
    comm::stack::PacketList fromB = b.pull();
    if (fromA.empty() && fromB.empty()) return round;
    if (!fromA.empty()) b.chain.push(fromA);
    if (!fromB.empty()) a.chain.push(fromB);
  }
  return maxRounds;
}

}  // namespace cryptotest
