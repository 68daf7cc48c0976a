// Packets through the multicast session API, two ways, each against its baseline in the same run.
// - In memory: participant A makes a packet, its send adaptor publishes one epoch that adds it
//   and retires the previous one, protecting packet and epoch (HMAC-SHA1 association); the
//   carrier is handed as a routing event to participant B's receive adaptor, which checks the
//   epoch, stores the packet and answers the epoch event; B reads the packet out of its
//   protection, as the session's getPacket does, and then releases the epoch. Baseline: the same packets through two bare transport chains in memory
//   (fragmentation, multiplexers, retransmission, keep-alive, framing and back), one per round.
// - Through the server: two provider sessions joined to the loopback multicast stand-in
//   (servers/mcast, its own process); A's leaf of a shared channel sends one packet per round on
//   its slot (unprotected) and B's leaf receives it over loopback through the server's routing
//   engine; the next goes once B has it. Baseline: the same
//   payload, one per round, from one bare multicast transport stack to another over one loopback
//   connection on the calling thread. Second baseline: the stand-in in its plain relay mode,
//   the same payload from one plain TCP socket through it to another.
// Sizes 64, 1,400 and 5,000 bytes. After the runs the program prints, from the fastest
// repetitions, packets per second and the ratio baseline / ours (above 1: ours costs less), and
// for the loopback cases the p50 latency of a packet from A to B and its ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FastestRuns.h"
#include "McastStandIn.h"
#include "TransportPair.h"
#include "comm/transport/TransportChain.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTClock.h"
#include "session/mcapi/ChannelAdaptors.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/security/E2ESec.h"
#include "session/security/SecurityAssociation.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace mcapi = comm::mcapi;
using comm::routing::mcast::RoutingEvent;

constexpr int kRepetitions = 5;
constexpr int32_t kAuthorA = 1001;
constexpr int32_t kAuthorB = 1002;
const comm::types::ChannelUUId kChannel{kAuthorA, 40};

// One side's routing: A's pushes land in B's inbox.
class MemoryRouting : public mcapi::adapt::IChannelRouting {
 public:
  explicit MemoryRouting(int32_t own) : own_(own) {}
  int32_t ownParticipantId() const override { return own_; }
  ZTResult sendEpoch(const mcapi::EpochCarrier& carrier) override {
    RoutingEvent event;
    event.kind = RoutingEvent::eEpoch;
    event.channel = carrier.channel();
    event.carrier = std::make_shared<mcapi::EpochCarrier>(carrier);
    peer->inbox.push_back(std::move(event));
    return ZTError::eNoError;
  }
  ZTResult receive(const comm::types::ChannelUUId&, std::vector<RoutingEvent>& out) override {
    out.insert(out.end(), inbox.begin(), inbox.end());
    inbox.clear();
    return ZTError::eNoError;
  }
  ZTResult deliveryFlags(const comm::types::ChannelUUId&, mcapi::DeliveryFlags& flags) override {
    return mcapi::DeliveryFlags::forMode(1, flags);
  }
  ZTResult notify() override { return ZTError::eNoError; }
  ZTResult forgetHanded(const comm::types::ChannelUUId&) override { return ZTError::eNoError; }
  int64_t nowMs() override { return 5000; }

  MemoryRouting* peer = nullptr;
  std::vector<RoutingEvent> inbox;

 private:
  int32_t own_;
};

std::shared_ptr<mcapi::security::E2ESec> associations() {
  namespace Policy = mcapi::security::SecurityPolicy;
  std::shared_ptr<mcapi::security::E2ESec> e2e;
  if (mcapi::security::E2ESec::create(e2e).isError()) return nullptr;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  if (e2e->createSA(1, Policy::eEncryptionNone, ZTMemBlock(), Policy::eIntegrityHmacSha1, ZTMemBlock(key, 16))
          .isError() ||
      e2e->setDefaultSAs(1, 1).isError())
    return nullptr;
  return e2e;
}

struct Participant {
  explicit Participant(int32_t own) : routing(own), security(7, nullptr) { security.setE2ESec(associations()); }
  MemoryRouting routing;
  mcapi::adapt::SecurityAdaptor security;
  mcapi::PacketStore store;
};

std::shared_ptr<ZTMemBlock> payload(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(size));
}

void BM_SessionApi(benchmark::State& state) {
  const auto block = payload(static_cast<size_t>(state.range(0)));
  Participant a(kAuthorA), b(kAuthorB);
  a.routing.peer = &b.routing;
  mcapi::DeliveryFlags flags;
  mcapi::DeliveryFlags::forMode(1, flags);
  mcapi::adapt::SendAdaptor sender(kChannel, flags, a.routing, a.security, a.store);
  mcapi::adapt::ReceiveAdaptor receiver(b.routing, b.security, b.store);
  const std::vector<comm::types::ChannelUUId> channels{kChannel};
  int32_t previous = 0;
  for (auto _ : state) {
    const int32_t id = a.store.createOwn(kAuthorA, block)->id();
    int32_t epoch = 0;
    const mcapi::IdSet removed = previous ? mcapi::IdSet{previous} : mcapi::IdSet{};
    if (sender.sendMulticast(mcapi::IdSet{id}, removed, true, epoch).isError()) state.SkipWithError("send failed");
    if (previous) a.store.destroy(kAuthorA, previous, true);
    previous = id;
    std::shared_ptr<mcapi::MReceiveEvent> event;
    if (receiver.receiveEvent(channels, event, true).isError() || !event) state.SkipWithError("nothing received");
    // B reads the packet as the session's getPacket does: out of its protection.
    const auto stored = b.store.find(kAuthorA, id);
    ZTMemBlock plain;
    if (!stored || !stored->data() ||
        b.security.e2eSec()->unprotectPacket(stored->spi(), kAuthorA, id, *stored->data(), plain).isError() ||
        plain.size() != block->size())
      state.SkipWithError("packet not stored or not readable");
    b.store.release(kChannel, epoch);
  }
  state.SetItemsProcessed(state.iterations());
}

class User : public comm::stack::AbstractAtomicStack {
 public:
  void push(comm::stack::PacketList& packets) override {
    for (auto& p : packets)
      if (p) ++received;
  }
  void pull(comm::stack::PacketList& packets) override {
    packets.insert(packets.end(), outgoing.begin(), outgoing.end());
    outgoing.clear();
  }
  comm::stack::PacketList outgoing;
  int64_t received = 0;
};

struct Chain {
  Chain() : user(std::make_shared<User>()), chain(user, 7, 3, &time) { chain.init(); }
  comm::AdjustedTime time{std::make_shared<pal::ManualClock>()};
  std::shared_ptr<User> user;
  comm::transport::TransportChain chain;
};

void BM_BareTransport(benchmark::State& state) {
  const auto block = payload(static_cast<size_t>(state.range(0)));
  Chain a, b;
  for (auto _ : state) {
    comm::stack::appendPacket(block, a.user->outgoing);
    a.chain.notifyFromUser();
    const int64_t target = b.user->received + 1;
    for (int guard = 0; b.user->received < target && guard < 10000; ++guard) {
      comm::stack::PacketList frames;
      a.chain.pull(frames);
      b.chain.push(frames);
    }
    comm::stack::PacketList acks;
    b.chain.pull(acks);
    a.chain.push(acks);
    if (b.user->received != target) state.SkipWithError("packets were lost");
  }
  state.SetItemsProcessed(state.iterations());
}

using Clock = std::chrono::steady_clock;

// Of each loopback case, over its repetitions: the lowest p50 latency (µs) and the highest rate
// (packets per second of wall time; the work runs on several threads and in the server's process).
std::map<std::string, double> gP50;
std::map<std::string, double> gRate;

void keepFigures(benchmark::State& state, const std::string& name, std::vector<double>& latencies) {
  if (latencies.empty()) return;
  double total = 0;
  for (double l : latencies) total += l;
  std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
  const double p50 = latencies[latencies.size() / 2];
  const double rate = 1e6 * static_cast<double>(latencies.size()) / total;
  state.counters["p50_us"] = p50;
  state.counters["packets_per_s"] = rate;
  const std::string key = name + "/" + std::to_string(state.range(0));
  if (gP50[key] == 0 || p50 < gP50[key]) gP50[key] = p50;
  gRate[key] = std::max(gRate[key], rate);
}

double micros(Clock::time_point from) {
  return std::chrono::duration<double, std::micro>(Clock::now() - from).count();
}

// The stand-in in its own process and two provider sessions joined to it: A's root, B's leaf.
class ThroughServer {
 public:
  static constexpr int64_t kSession = 6301;
  static constexpr int32_t kServerId = 63;
  static constexpr int32_t kNumber = 41;
  bool failed = false;

  bool open() {
    const uint16_t port = server_.start(TVQ_BENCH_MCAST, kServerId, kSession);
    if (port == 0 || !join(port, a_, aId_) || !join(port, b_, bId_)) return false;
    channel_ = {mcapi::MSharedChannelLeaf::kAuthor, kNumber};
    if (a_->activateSharedChannel(kNumber, mcapi::IdSet{2}, mcapi::IdSet{2}).isError() ||
        a_->createMSharedChannelLeaf(kNumber, sender_).isError() || sender_->subscribe().isError() ||
        b_->createMSharedChannelLeaf(kNumber, receiver_).isError() || receiver_->subscribe().isError())
      return false;
    // Until the first packet arrives, the server is still setting the channel up.
    const auto block = payload(8);
    for (int i = 0; i < 50; ++i)
      if (sendOne(block) && receiveOne(200.0f)) return true;
    return false;
  }
  ~ThroughServer() {
    sender_.reset();
    receiver_.reset();
    a_.reset();
    b_.reset();
    server_.stop();
  }
  // One packet of A on its slot of the shared channel.
  bool sendOne(const std::shared_ptr<ZTMemBlock>& block) {
    int32_t epoch = 0;
    return !sender_->sendInsec(block, 1, epoch).isError();
  }
  // Until B has the packet.
  bool receiveOne(float waitMs) {
    for (int i = 0; i < 20; ++i) {
      std::shared_ptr<mcapi::MReceiveEvent> event;
      const ZTResult r = b_->receiveInsec(mcapi::ChannelIdSet{channel_}, waitMs, event);
      if (r.isError() || !event) return false;
      if (event->kind() == mcapi::ReceiveEventKind::ePacket || event->kind() == mcapi::ReceiveEventKind::eSlottedPacket)
        return true;
    }
    return false;
  }

 private:
  static bool join(uint16_t port, std::shared_ptr<mcapi::IMSession>& session, int32_t& id) {
    mcapi::MSessionProvider provider(mcapitest::loopbackOptions());
    mcapi::MParticipantInfo me;
    me.joinValue = 3;
    return !provider.createSession(kSession, me, mcapitest::commParams({{kServerId, port}}), session).isError() &&
           !session->join(id).isError();
  }

  BenchMcastStandIn server_;
  std::shared_ptr<mcapi::IMSession> a_, b_;
  int32_t aId_ = 0, bId_ = 0;
  comm::types::ChannelUUId channel_;
  std::shared_ptr<mcapi::IMSharedChannelLeaf> sender_, receiver_;
};

// One server and one pair of sessions for every run: joining is not what is measured.
std::unique_ptr<ThroughServer> gServer;

void BM_ThroughServer(benchmark::State& state) {
  const auto block = payload(static_cast<size_t>(state.range(0)));
  if (!gServer) {
    gServer = std::make_unique<ThroughServer>();
    if (!gServer->open()) gServer->failed = true;
  }
  if (gServer->failed) return state.SkipWithError("the sessions did not get a packet through the stand-in");
  ThroughServer& run = *gServer;
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!run.sendOne(block) || !run.receiveOne(2000.0f)) return state.SkipWithError("a packet did not arrive");
    latencies.push_back(micros(start));
  }
  state.SetItemsProcessed(state.iterations());
  keepFigures(state, "BM_ThroughServer", latencies);
}

void BM_BareLoopback(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  benchpair::TransportPair pair;
  if (!pair.open(size, false)) return state.SkipWithError("transport stacks failed to start");
  std::vector<double> latencies;
  uint64_t expected = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    expected += size;
    pair.users[0]->send(size);
    if (!pair.runUntil(1, expected)) return state.SkipWithError("a packet did not arrive");
    latencies.push_back(micros(start));
  }
  state.SetItemsProcessed(state.iterations());
  keepFigures(state, "BM_BareLoopback", latencies);
}

// The baseline of a packet through the stand-in: the same process in its plain relay mode, two
// plain TCP sockets paired through it, one payload from A to B per round.
class PlainRelay {
 public:
  bool open() {
    const uint16_t port = server_.start(TVQ_BENCH_MCAST, 64, 6401, {"--relay", "pair"});
    if (port == 0) return false;
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    for (int32_t* s : {&a_, &b_}) {
      *s = pal::net::createSocket(true);
      if (pal::net::connect(*s, loopback, port) != 0) return false;
      pal::net::setOption(*s, pal::net::Option::NoDelay, 1);
      // The relay pairs connections in the order it accepts them.
      ZTSleep(50);
    }
    return true;
  }
  ~PlainRelay() {
    for (int32_t s : {a_, b_})
      if (s >= 0) pal::net::closeSocket(s);
  }
  bool pingOne(const std::vector<char>& block) {
    if (pal::net::send(a_, block.data(), block.size()) != static_cast<int64_t>(block.size())) return false;
    std::vector<char> in(block.size());
    for (size_t got = 0; got < block.size();) {
      const int64_t n = pal::net::receive(b_, in.data() + got, in.size() - got);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  BenchMcastStandIn server_;
  int32_t a_ = -1, b_ = -1;
};

std::unique_ptr<PlainRelay> gRelay;

void BM_RelayPing(benchmark::State& state) {
  const std::vector<char> block(static_cast<size_t>(state.range(0)), 'x');
  if (!gRelay) {
    gRelay = std::make_unique<PlainRelay>();
    if (!gRelay->open()) gRelay.reset();
  }
  if (!gRelay) return state.SkipWithError("the relay did not start");
  std::vector<double> latencies;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!gRelay->pingOne(block)) return state.SkipWithError("a packet did not arrive");
    latencies.push_back(micros(start));
  }
  state.SetItemsProcessed(state.iterations());
  keepFigures(state, "BM_RelayPing", latencies);
}

BENCHMARK(BM_SessionApi)->Arg(64)->Arg(1400)->Arg(5000)->Repetitions(kRepetitions);
BENCHMARK(BM_BareTransport)->Arg(64)->Arg(1400)->Arg(5000)->Repetitions(kRepetitions);

// Each repetition of the loopback cases runs next to its baseline's, as the host's load moves.
const bool kRegistered = [] {
  for (int i = 0; i < kRepetitions; ++i) {
    benchmark::RegisterBenchmark("BM_ThroughServer", BM_ThroughServer)->Arg(64)->Arg(1400)->Arg(5000)->UseRealTime();
    benchmark::RegisterBenchmark("BM_BareLoopback", BM_BareLoopback)->Arg(64)->Arg(1400)->Arg(5000)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RelayPing", BM_RelayPing)->Arg(64)->Arg(1400)->Arg(5000)->UseRealTime();
  }
  return true;
}();

class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Cpu) {}
  void printSummary() const {
    std::printf("\nper packet (fastest CPU time), session API halves / bare transport chains\n");
    for (const char* n : {"64", "1400", "5000"}) {
      const double ours = fastest(std::string("BM_SessionApi/") + n);
      const double base = fastest(std::string("BM_BareTransport/") + n);
      if (ours <= 0 || base <= 0) continue;
      std::printf("  %5s bytes: %8.1f ns / %8.1f ns  baseline/ours %5.2fx  %6.3f M packets/s (bare %6.3f M/s)\n", n,
                  ours, base, base / ours, 1e3 / ours, 1e3 / base);
    }
    std::printf("\nA to B over loopback (best repetition), through the stand-in / bare transport stacks\n");
    for (const char* n : {"64", "1400", "5000"}) {
      const double rate = gRate[std::string("BM_ThroughServer/") + n];
      const double bareRate = gRate[std::string("BM_BareLoopback/") + n];
      const double p50 = gP50[std::string("BM_ThroughServer/") + n];
      const double bareP50 = gP50[std::string("BM_BareLoopback/") + n];
      if (rate <= 0 || bareRate <= 0 || p50 <= 0 || bareP50 <= 0) continue;
      std::printf("  %5s bytes: %8.0f / %8.0f packets/s  ours/baseline %5.3fx   p50 %7.1f us / %6.1f us  "
                  "baseline/ours %5.3fx\n",
                  n, rate, bareRate, rate / bareRate, p50, bareP50, bareP50 / p50);
    }
    std::printf("\nA to B through the stand-in (best p50): the sessions / plain sockets through its relay mode\n");
    for (const char* n : {"64", "1400", "5000"}) {
      const double p50 = gP50[std::string("BM_ThroughServer/") + n];
      const double relayP50 = gP50[std::string("BM_RelayPing/") + n];
      if (p50 <= 0 || relayP50 <= 0) continue;
      std::printf("  %5s bytes: p50 %7.1f us / %6.1f us  ours/relay %5.2fx (goal at most 2x)\n", n, p50, relayP50,
                  p50 / relayP50);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  const int code = runWithSummary(argc, argv, reporter);
  gServer.reset();
  gRelay.reset();
  return code;
}
