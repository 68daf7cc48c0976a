// Packets per second through a full send stack and a full receive stack in memory: a channel user
// hands packets to fragmentation, channel multiplexer, retransmission, protocol multiplexer,
// keep-alive and framing; the frames' bytes are pushed into the peer's stack, which unframes,
// strips every header and delivers the packets to its channel user; the peer's acknowledgements
// travel back the same way. Baseline, side by side in the same run: a plain memcpy of the same
// packets into one wire buffer and out again into a block per packet (the least any road of
// these bytes through memory costs). Sizes: 64, 1,400, 5,000 and 16,384 bytes (the last two are
// fragmented). 16 KiB packets, the transport stack bench's, go four at a time as its user hands
// them out (64 of them would fill the retransmission window before the acknowledgements return).
// After the runs the program prints, from the fastest repetitions, packets per second and the
// ratio ours / baseline.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/transport/TransportChain.h"
#include "FastestRuns.h"

namespace {

using namespace comm::stack;

constexpr int kBatch = 64;
constexpr int kLargeBatch = 4;
constexpr size_t kLarge = 16384;
int batchFor(size_t size) { return size >= kLarge ? kLargeBatch : kBatch; }
constexpr int kRepetitions = 5;

class User : public AbstractAtomicStack {
 public:
  void push(PacketList& packets) override {
    for (auto& p : packets)
      if (p) ++received;
  }
  void pull(PacketList& packets) override {
    packets.insert(packets.end(), outgoing.begin(), outgoing.end());
    outgoing.clear();
  }
  PacketList outgoing;
  int64_t received = 0;
};

struct Peer {
  Peer() : user(std::make_shared<User>()), chain(user, 7, 3, &time) { chain.init(); }
  comm::AdjustedTime time{std::make_shared<pal::ManualClock>()};
  std::shared_ptr<User> user;
  comm::transport::TransportChain chain;
};

std::shared_ptr<ZTMemBlock> payload(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(size));
}

void BM_ProtocolStack(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const int batch = batchFor(size);
  Peer a, b;
  const auto block = payload(size);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) appendPacket(block, a.user->outgoing);
    a.chain.notifyFromUser();
    const int64_t target = b.user->received + batch;
    for (int guard = 0; b.user->received < target && guard < 10000; ++guard) {
      PacketList frames;
      a.chain.pull(frames);
      b.chain.push(frames);
    }
    PacketList acks;
    b.chain.pull(acks);
    a.chain.push(acks);
    if (b.user->received != target) state.SkipWithError("packets were lost");
  }
  if (a.chain.errors() + b.chain.errors() != 0) state.SkipWithError("a layer raised an error");
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_Memcpy(benchmark::State& state) {
  const auto size = static_cast<size_t>(state.range(0));
  const int batch = batchFor(size);
  const auto block = payload(size);
  std::vector<uint8_t> wire(size * batch);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) std::memcpy(wire.data() + i * size, block->data(), size);
    benchmark::ClobberMemory();
    for (int i = 0; i < batch; ++i) {
      auto out = std::make_shared<ZTMemBlock>(wire.data() + i * size, static_cast<uint32_t>(size));
      benchmark::DoNotOptimize(out->data());
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

BENCHMARK(BM_ProtocolStack)->Arg(64)->Arg(1400)->Arg(5000)->Arg(16384)->Repetitions(kRepetitions);
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(1400)->Arg(5000)->Arg(16384)->Repetitions(kRepetitions);

// Prints as the console does and keeps each run's fastest CPU time per iteration.
class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Cpu) {}

  void printSummary() const {
    std::printf("\nper packet (fastest CPU time / packets per iteration), ours / memcpy\n");
    for (const char* n : {"64", "1400", "5000", "16384"}) {
      const double ours = time("BM_ProtocolStack/", n), base = time("BM_Memcpy/", n);
      if (ours <= 0 || base <= 0) continue;
      const double batch = batchFor(std::stoul(n));
      std::printf("  %5s bytes: %8.1f ns / %6.1f ns  ratio %6.1fx  %6.3f M packets/s (memcpy %6.2f M/s)\n", n,
                  ours / batch, base / batch, ours / base, batch / ours * 1e3, batch / base * 1e3);
    }
  }

 private:
  double time(const char* prefix, const char* arg) const { return fastest(std::string(prefix) + arg); }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return runWithSummary(argc, argv, reporter);
}
