// Two multicast transport stacks wired over one loopback TCP connection on the calling thread
// (io stacks, the io schedule and the session agent's scheduling service), one user on each, as
// the transport and session benchmarks run them.
#pragma once

#include <array>
#include <chrono>
#include <cstring>
#include <memory>

#include "comm/config/TreeBuilder.h"
#include "comm/tests/transport/TransportLoop.h"
#include "comm/transport/mcast/TransportStack.h"

namespace benchpair {

using comm::stack::PacketList;

constexpr size_t kPacketsPerPull = 4;
constexpr uint32_t kServiceEvery = 64;

// Hands out `left` bytes in packets of one shared block; counts what arrives, and with echo on
// sends a packet of the same size back for each one.
class BenchUser : public comm::stack::AbstractAtomicStack {
 public:
  BenchUser(uint32_t size, bool echo) : echo_(echo) { resize(size); }
  void resize(uint32_t size) {
    block_ = std::make_shared<ZTMemBlock>();
    block_->resize(size);
    std::memset(block_->data(), 'p', size);
  }
  void push(PacketList& packets) override {
    uint64_t bytes = 0;
    for (const auto& p : packets)
      if (p) bytes += p->payloadSize();
    received += bytes;
    if (echo_ && bytes > 0) send(bytes);
  }
  void pull(PacketList& packets) override {
    for (size_t i = 0; i < kPacketsPerPull && left_ > 0; ++i) {
      comm::stack::appendPacket(block_, packets);
      left_ -= left_ < block_->size() ? left_ : block_->size();
    }
  }
  void send(uint64_t bytes) {
    left_ += bytes;
    comm::stack::notifyOwner(stackContext());
  }
  uint64_t received = 0;

 private:
  bool echo_;
  uint64_t left_ = 0;
  std::shared_ptr<ZTMemBlock> block_;
};

// Two multicast transport stacks wired over one loopback connection, one user on each.
struct TransportPair {
  bool open(uint32_t size, bool echo, int32_t priority = comm::transport::kDefaultIoPriority) {
    if (!agent.ready || !loop.init()) return false;
    std::array<std::shared_ptr<comm::io::stack::IoStack>, 2> io;
    if (!loop.connect(io)) return false;
    for (int i = 0; i < 2; ++i) {
      auto root = comm::config::createConfigRoot(u"mcapi");
      auto statsRoot = comm::config::createStatsRoot(u"mcapi");
      comm::transport::TransportConfigSet config;
      comm::transport::TransportStatsSet stats;
      if (comm::transport::attachTransportConfig(*root, config).isError()) return false;
      if (comm::transport::attachTransportStats(*statsRoot, stats).isError()) return false;
      users[i] = std::make_shared<BenchUser>(size, echo && i == 1);
      stacks[i] = std::make_unique<comm::transport::mcast::TransportStack>(0, i, config, stats, errors, io[i]);
      if (stacks[i]->init().isError() || stacks[i]->addChannel(7, 3, users[i]).isError()) return false;
      stacks[i]->setPriority(priority);
    }
    return true;
  }
  // Runs the schedules until the user on `end` has received `bytes` in all; false after 60 s.
  bool runUntil(int end, uint64_t bytes) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (uint32_t pass = 1; users[end]->received < bytes; ++pass) {
      // The service only has timed tasks here (keep-alive checks, clean-ups), none of them due.
      if (pass % kServiceEvery != 0) {
        loop.runIo();
        continue;
      }
      // The limit is looked at with the service too: a clock reading every pass would be the
      // bench's own cost, which the plain loop does not carry.
      loop.run();
      if (std::chrono::steady_clock::now() > limit) return false;
    }
    return true;
  }
  ~TransportPair() {
    for (auto& s : stacks) s.reset();
    for (int i = 0; i < 3; ++i) loop.run();
  }

  transporttest::TestAgent agent;
  transporttest::IoLoop loop{agent};
  std::shared_ptr<transporttest::CountingAction> errors = std::make_shared<transporttest::CountingAction>();
  std::array<std::shared_ptr<BenchUser>, 2> users;
  std::array<std::unique_ptr<comm::transport::mcast::TransportStack>, 2> stacks;
};

}  // namespace benchpair
