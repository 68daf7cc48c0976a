// Two transport stacks on the ends of a loopback TCP connection, through io stacks and the io
// schedule: numbered packets must arrive in order, complete and once, across failures and
// reconnections.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

#include "comm/config/TreeBuilder.h"
#include "comm/tests/CommTestSupport.h"
#include "comm/tests/stack/StackTestSupport.h"
#include "comm/tests/transport/TransportLoop.h"
#include "comm/transport/mcast/TransportStack.h"
#include "comm/transport/rpc/TransportStack.h"

namespace {

using namespace comm::stack;
using comm::io::stack::IoStack;
using commtest::Bytes;
using commtest::EndpointStack;
namespace transport = comm::transport;

constexpr uint32_t kAuthor = 7;
constexpr uint32_t kChannel = 3;

// A packet's number in its first four bytes, then a pattern seeded by the number.
Bytes numbered(uint32_t n, size_t size) {
  Bytes out = commtest::pattern(size < 4 ? 4 : size, static_cast<uint8_t>(n));
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (24 - 8 * i));
  return out;
}

// The numbers of what arrived; UINT32_MAX for a packet whose bytes are not what was sent.
std::vector<uint32_t> arrivals(const EndpointStack& user, const std::function<size_t(uint32_t)>& sizeOf) {
  std::vector<uint32_t> out;
  for (const auto& p : user.received) {
    Bytes b = commtest::payloadOf(*p);
    uint32_t n = 0;
    for (size_t i = 0; i < 4 && i < b.size(); ++i) n = (n << 8) | b[i];
    out.push_back(b == numbered(n, sizeOf(n)) ? n : UINT32_MAX);
  }
  return out;
}

std::vector<uint32_t> upTo(uint32_t count) {
  std::vector<uint32_t> out(count);
  for (uint32_t i = 0; i < count; ++i) out[i] = i;
  return out;
}

template <class Stack>
struct Side {
  std::shared_ptr<transporttest::CountingAction> errors = std::make_shared<transporttest::CountingAction>();
  std::shared_ptr<EndpointStack> user = std::make_shared<EndpointStack>();
  std::unique_ptr<Stack> stack;
  uint32_t sent = 0;
  void send(size_t size) { user->send(numbered(sent++, size)); }
  void notify() { notifyOwner(*user->context()); }
};

class TransportLoopbackTest : public commtest::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    ASSERT_TRUE(agent.ready);
    ASSERT_TRUE(loop.init());
  }
  void TearDown() override {
    for (auto& s : mcast) s.stack.reset();
    for (auto& s : rpc) s.stack.reset();
    for (int i = 0; i < 3; ++i) loop.run();
    LoggingTest::TearDown();
  }
  void makeMcast() {
    for (int i = 0; i < 2; ++i) {
      auto root = comm::config::createConfigRoot(u"mcapi");
      auto statsRoot = comm::config::createStatsRoot(u"mcapi");
      ASSERT_FALSE(transport::attachTransportConfig(*root, configs[i]).isError());
      ASSERT_FALSE(transport::attachTransportStats(*statsRoot, stats[i]).isError());
      mcast[i].stack = std::make_unique<transport::mcast::TransportStack>(0, i, configs[i], stats[i], mcast[i].errors,
                                                                          nullptr);
      ASSERT_EQ(mcast[i].stack->init().getCode(), ZTError::eNoError);
      ASSERT_EQ(mcast[i].stack->addChannel(kAuthor, kChannel, mcast[i].user).getCode(), ZTError::eNoError);
    }
  }
  void makeRpc() {
    std::array<std::shared_ptr<IoStack>, 2> io;
    ASSERT_TRUE(loop.connect(io));
    for (int i = 0; i < 2; ++i) {
      auto root = comm::config::createConfigRoot(u"rpcapi");
      auto statsRoot = comm::config::createStatsRoot(u"rpcapi");
      transport::rpc::RpcTransportConfigSet config;
      transport::rpc::RpcTransportStatsSet stats;
      ASSERT_FALSE(transport::rpc::attachRpcTransportConfig(*root, config).isError());
      ASSERT_FALSE(transport::rpc::attachRpcTransportStats(*statsRoot, stats).isError());
      rpc[i].stack = std::make_unique<transport::rpc::TransportStack>(0, i, config, stats, rpc[i].errors, io[i]);
      ASSERT_EQ(rpc[i].stack->init().getCode(), ZTError::eNoError);
      ASSERT_EQ(rpc[i].stack->addChannel(kAuthor, kChannel, rpc[i].user).getCode(), ZTError::eNoError);
    }
  }
  // A new connection wired into both multicast stacks.
  bool reconnect() {
    std::array<std::shared_ptr<IoStack>, 2> io;
    if (!loop.connect(io)) return false;
    for (int i = 0; i < 2; ++i)
      if (mcast[i].stack->attachAndWireup(io[i]).isError()) return false;
    return true;
  }
  // Runs the schedules until `done` or 20 seconds have passed.
  bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      loop.run();
      if (std::chrono::steady_clock::now() > end) return false;
    }
    return true;
  }
  void pump(int passes) {
    for (int i = 0; i < passes; ++i) loop.run();
  }

  transporttest::TestAgent agent;
  transporttest::IoLoop loop{agent};
  std::array<transport::TransportConfigSet, 2> configs;
  std::array<transport::TransportStatsSet, 2> stats;
  std::array<Side<transport::mcast::TransportStack>, 2> mcast;
  std::array<Side<transport::rpc::TransportStack>, 2> rpc;
};

size_t tableSize(uint32_t n) {
  static const size_t sizes[] = {4, 100, 2047, 2048, 2049, 5000, 40000, 7};
  return sizes[n % std::size(sizes)];
}

TEST_F(TransportLoopbackTest, ChannelPacketsCrossInOrderBothWays) {
  makeMcast();
  ASSERT_TRUE(reconnect());
  for (auto& side : mcast) {
    for (int i = 0; i < 60; ++i) side.send(tableSize(side.sent));
    side.notify();
  }
  ASSERT_TRUE(pumpUntil([&] { return mcast[0].user->received.size() >= 60 && mcast[1].user->received.size() >= 60; }));
  pump(50);
  for (auto& side : mcast) {
    EXPECT_EQ(arrivals(*side.user, tableSize), upTo(60));
    EXPECT_EQ(side.errors->runs, 0);
  }
}

TEST_F(TransportLoopbackTest, RpcPacketsCrossInOrderBothWays) {
  makeRpc();
  for (auto& side : rpc) {
    for (int i = 0; i < 40; ++i) side.send(tableSize(side.sent) * 3);
    side.notify();
  }
  auto size = [](uint32_t n) { return tableSize(n) * 3; };
  ASSERT_TRUE(pumpUntil([&] { return rpc[0].user->received.size() >= 40 && rpc[1].user->received.size() >= 40; }));
  pump(50);
  for (auto& side : rpc) {
    EXPECT_EQ(arrivals(*side.user, size), upTo(40));
    EXPECT_EQ(side.errors->runs, 0);
  }
}

TEST_F(TransportLoopbackTest, AKeepAliveFailureGivesOneErrorTaskAndTheChannelCarriesOnAfterReconnecting) {
  makeMcast();
  ASSERT_TRUE(reconnect());
  auto& a = mcast[0];
  auto& b = mcast[1];
  for (int i = 0; i < 5; ++i) a.send(100);
  a.notify();
  ASSERT_TRUE(pumpUntil([&] { return b.user->received.size() == 5; }));
  configs[0].keepAlive->timeout = 0;  // nothing received "for 0 seconds": the next pull fails
  a.send(100);
  a.notify();
  ASSERT_TRUE(pumpUntil([&] { return a.errors->runs > 0 && !b.stack->hasPeerBlock(); }));
  pump(50);
  EXPECT_EQ(a.errors->runs, 1);
  EXPECT_FALSE(a.stack->hasPeerBlock());
  EXPECT_TRUE(a.stack->hasChannel(kAuthor, kChannel));
  EXPECT_EQ(b.errors->runs, 1) << "the far end saw the connection end";
  configs[0].keepAlive->timeout = 30;
  ASSERT_TRUE(reconnect());
  ASSERT_TRUE(pumpUntil([&] { return b.user->received.size() >= 6; }));
  pump(50);
  EXPECT_EQ(arrivals(*b.user, [](uint32_t) { return size_t{100}; }), upTo(6));
}

TEST_F(TransportLoopbackTest, AfterACutUnacknowledgedPacketsAreSentAgainAndNoneIsDeliveredTwice) {
  makeMcast();
  ASSERT_TRUE(reconnect());
  auto& a = mcast[0];
  auto& b = mcast[1];
  for (int i = 0; i < 100; ++i) a.send(3000);
  a.notify();
  ASSERT_TRUE(pumpUntil([&] { return b.user->received.size() >= 30; }));
  ASSERT_LT(b.user->received.size(), 100u) << "the cut must fall inside the stream";
  const auto protocol = a.stack->protocolBlock();
  a.stack->close();
  ASSERT_TRUE(pumpUntil([&] { return !b.stack->hasPeerBlock(); })) << "b sees the end of the stream";
  EXPECT_EQ(b.errors->runs, 1);
  ASSERT_TRUE(reconnect());
  EXPECT_EQ(a.stack->protocolBlock(), protocol) << "the protocol block survives";
  ASSERT_TRUE(pumpUntil([&] { return b.user->received.size() >= 100; }));
  pump(50);
  EXPECT_EQ(arrivals(*b.user, [](uint32_t) { return size_t{3000}; }), upTo(100));
  EXPECT_GT(stats[0].retransmit->retransmits, 0) << "b acknowledged nothing, so a sent everything again";
  EXPECT_GT(stats[1].retransmit->drops, 0) << "b dropped what it already had";
}

TEST_F(TransportLoopbackTest, RandomCutsOverAThousandPacketsLoseAndDuplicateNothing) {
  makeMcast();
  ASSERT_TRUE(reconnect());
  std::mt19937 random(20261215);
  std::vector<size_t> sizes(1000);
  for (auto& s : sizes) s = std::uniform_int_distribution<size_t>(4, 6000)(random);
  auto sizeOf = [&](uint32_t n) { return n < sizes.size() ? sizes[n] : size_t{0}; };
  auto done = [&] { return mcast[0].user->received.size() >= 1000 && mcast[1].user->received.size() >= 1000; };
  int cuts = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < end) {
    for (auto& side : mcast) {
      const int burst = std::uniform_int_distribution<int>(1, 25)(random);
      for (int i = 0; i < burst && side.sent < 1000; ++i) side.send(sizes[side.sent]);
      side.notify();
    }
    pump(std::uniform_int_distribution<int>(1, 40)(random));
    if (std::uniform_int_distribution<int>(0, 5)(random) != 0) continue;
    ++cuts;
    auto& cutter = mcast[static_cast<size_t>(std::uniform_int_distribution<int>(0, 1)(random))];
    cutter.stack->close();
    pumpUntil([&] { return !mcast[0].stack->hasPeerBlock() && !mcast[1].stack->hasPeerBlock(); });
    ASSERT_TRUE(reconnect());
  }
  pump(50);
  EXPECT_GT(cuts, 10);
  EXPECT_GT(stats[0].retransmit->retransmits + stats[1].retransmit->retransmits, 0);
  for (const auto& t : log->texts())
    if (t.level >= ZTLogLevel::eWarning) ADD_FAILURE() << commtest::narrow(t.text);
  for (auto& side : mcast) EXPECT_EQ(arrivals(*side.user, sizeOf), upTo(1000));
}

}  // namespace
