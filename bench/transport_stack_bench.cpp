// Packets through two multicast transport stacks on one loopback TCP connection (io stacks, the
// io schedule and the session agent's scheduling service on one thread), against a plain
// non-blocking socket of the same sizes on the same thread. Both connections have small writes
// sent at once (TCP_NODELAY), as the system's socket factory makes its TCP sockets.
// - throughput: one way, 16 KiB packets (the plain copy sends 16 KiB blocks and reads 8 KiB, the
//   device stack's read size), 16 MiB per iteration; the user above the sending stack hands out
//   one shared block and the receiving user only counts. The stacks run at the default io
//   priority (5: one read chunk and one written block per task run) and at 10 (up to ten
//   chunks, every queued block). A second plain copy replays the sending stack's own writes (the
//   sizes its socket sends had in one iteration at the default priority, frame headers included),
//   one write and one 8 KiB read a turn, to split what the socket calls cost from what the stacks
//   add;
// - round trip: a packet of 64 or 2,048 bytes to the far end, which sends one of the same size
//   back (the plain form: the same bytes written and read back on the two sockets).
// The session agent's scheduling service, which carries only timed tasks here, runs once every 64
// passes of the io schedule. The connection is set up outside the timing. The program prints the
// throughputs and round-trip times from the fastest repetitions and the ratios transport / plain.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "FastestRuns.h"
#include "TransportPair.h"
#include "comm/config/TreeBuilder.h"
#include "pal/net/PalSocket.h"

namespace {

using comm::stack::PacketList;
using benchpair::BenchUser;
using benchpair::TransportPair;

constexpr uint64_t kPerIteration = 16u << 20;
constexpr uint32_t kBlock = 16384;
constexpr int kRepetitions = 5;
// The throughput the stacks should reach, as a share of the plain socket's.
constexpr double kTarget = 0.75;

// The sizes of the sending stack's socket writes in one iteration at the default priority.
std::vector<uint64_t> gStackWrites;

struct PlainPair {
  bool open() {
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    const int32_t listener = pal::net::listenTcp(loopback, 0, 1);
    uint32_t address = 0;
    uint16_t port = 0;
    pal::net::localName(listener, address, port);
    ends[0] = pal::net::createSocket(true);
    pal::net::connect(ends[0], loopback, port);
    ends[1] = pal::net::accept(listener);
    pal::net::closeSocket(listener);
    for (int32_t e : ends) {
      pal::net::setNonBlocking(e, true);
      pal::net::setOption(e, pal::net::Option::NoDelay, 1);
    }
    return ends[0] >= 0 && ends[1] >= 0;
  }
  ~PlainPair() {
    for (int32_t e : ends)
      if (e >= 0) pal::net::closeSocket(e);
  }
  // Sends `size` bytes from one end while reading them at the other in blocks of `readBlock`.
  void move(int from, uint64_t size, size_t chunk, std::vector<uint8_t>& out, std::vector<uint8_t>& in) {
    uint64_t sent = 0;
    uint64_t got = 0;
    while (got < size) {
      while (sent < size) {
        const uint64_t n = size - sent < chunk ? size - sent : chunk;
        const int64_t w = pal::net::send(ends[from], out.data(), n);
        if (w <= 0) break;
        sent += static_cast<uint64_t>(w);
      }
      const int64_t r = pal::net::receive(ends[1 - from], in.data(), in.size());
      if (r > 0) got += static_cast<uint64_t>(r);
    }
  }
  // Writes of the given sizes, in order, one write (or what is left of it) and one read of
  // in.size() at the other end per turn, as the stacks' io passes at the default priority do.
  void replay(int from, const std::vector<uint64_t>& sizes, uint64_t total, const std::vector<uint8_t>& out,
              std::vector<uint8_t>& in) {
    size_t next = 0;
    uint64_t offset = 0;
    uint64_t got = 0;
    while (got < total) {
      if (next < sizes.size()) {
        const int64_t w = pal::net::send(ends[from], out.data(), sizes[next] - offset);
        if (w > 0) offset += static_cast<uint64_t>(w);
        if (offset == sizes[next]) ++next, offset = 0;
      }
      const int64_t r = pal::net::receive(ends[1 - from], in.data(), in.size());
      if (r > 0) got += static_cast<uint64_t>(r);
    }
  }
  int32_t ends[2] = {-1, -1};
};

void BM_Throughput_PlainSocket(benchmark::State& state) {
  PlainPair pair;
  if (!pair.open()) return state.SkipWithError("loopback connection failed");
  std::vector<uint8_t> out(kBlock, 'p');
  std::vector<uint8_t> in(comm::io::stack::DeviceStack::kReadBlock);
  for (auto _ : state) pair.move(0, kPerIteration, kBlock, out, in);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
}

void BM_Throughput_TransportStack(benchmark::State& state) {
  TransportPair pair;
  if (!pair.open(kBlock, false, static_cast<int32_t>(state.range(0))))
    return state.SkipWithError("transport stacks failed to start");
  // The first iteration at the default priority logs the sending end's writes for the replay.
  std::vector<uint64_t> writes;
  if (state.range(0) == comm::transport::kDefaultIoPriority && gStackWrites.empty())
    pair.loop.stats[0]->writeSizes = &writes;
  uint64_t expected = 0;
  for (auto _ : state) {
    expected += kPerIteration;
    pair.users[0]->send(kPerIteration);
    if (!pair.runUntil(1, expected)) return state.SkipWithError("transfer timed out");
    if (pair.loop.stats[0]->writeSizes) {
      pair.loop.stats[0]->writeSizes = nullptr;
      gStackWrites = std::move(writes);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
}

void BM_Throughput_PlainSocketInStackWrites(benchmark::State& state) {
  if (gStackWrites.empty()) return state.SkipWithError("the transport stack case at priority 5 runs first");
  PlainPair pair;
  if (!pair.open()) return state.SkipWithError("loopback connection failed");
  uint64_t total = 0;
  uint64_t largest = 0;
  for (uint64_t n : gStackWrites) total += n, largest = n > largest ? n : largest;
  std::vector<uint8_t> out(largest, 'p');
  std::vector<uint8_t> in(comm::io::stack::DeviceStack::kReadBlock);
  for (auto _ : state) pair.replay(0, gStackWrites, total, out, in);
  // The same payload as the stack carries, so that the rates compare.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
  state.counters["writes"] = static_cast<double>(gStackWrites.size());
}

void BM_RoundTrip_PlainSocket(benchmark::State& state) {
  PlainPair pair;
  if (!pair.open()) return state.SkipWithError("loopback connection failed");
  const auto size = static_cast<uint64_t>(state.range(0));
  std::vector<uint8_t> out(size, 'p');
  std::vector<uint8_t> in(size);
  for (auto _ : state) {
    pair.move(0, size, size, out, in);
    pair.move(1, size, size, out, in);
  }
}

void BM_RoundTrip_TransportStack(benchmark::State& state) {
  const auto size = static_cast<uint32_t>(state.range(0));
  TransportPair pair;
  if (!pair.open(size, true)) return state.SkipWithError("transport stacks failed to start");
  uint64_t expected = 0;
  for (auto _ : state) {
    expected += size;
    pair.users[0]->send(size);
    if (!pair.runUntil(0, expected)) return state.SkipWithError("round trip timed out");
  }
}

// Each repetition of a case runs next to the same repetition of its baseline, not after all of
// the baseline's: the host's load moves in phases of a minute or so, and a ratio of fastest
// repetitions taken minutes apart measured the phase. The replay follows the stack case whose
// writes it repeats.
const bool kRegistered = [] {
  for (int i = 0; i < kRepetitions; ++i) {
    benchmark::RegisterBenchmark("BM_Throughput_PlainSocket", BM_Throughput_PlainSocket)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Throughput_TransportStack", BM_Throughput_TransportStack)
        ->Arg(5)
        ->Arg(10)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Throughput_PlainSocketInStackWrites", BM_Throughput_PlainSocketInStackWrites)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (int i = 0; i < kRepetitions; ++i) {
    benchmark::RegisterBenchmark("BM_RoundTrip_PlainSocket", BM_RoundTrip_PlainSocket)->Arg(64)->Arg(2048)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RoundTrip_TransportStack", BM_RoundTrip_TransportStack)
        ->Arg(64)
        ->Arg(2048)
        ->UseRealTime();
  }
  return true;
}();

class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Real) {}

  void printSummary() const {
    const double plain = fastest("BM_Throughput_PlainSocket");
    for (const char* priority : {"5", "10"}) {
      const double stack = fastest(std::string("BM_Throughput_TransportStack/") + priority);
      if (plain <= 0 || stack <= 0) continue;
      // Milliseconds per iteration of kPerIteration bytes.
      const double plainRate = kPerIteration / plain * 1e3 / (1u << 20);
      const double stackRate = kPerIteration / stack * 1e3 / (1u << 20);
      std::printf("\nthroughput, io priority %s: plain socket %.0f MiB/s, transport stack %.0f MiB/s, stack / plain %.2fx %s",
                  priority, plainRate, stackRate, stackRate / plainRate,
                  stackRate / plainRate >= kTarget ? "ok" : "BELOW 0.75x");
    }
    const double replay = fastest("BM_Throughput_PlainSocketInStackWrites");
    const double stack = fastest("BM_Throughput_TransportStack/5");
    if (plain > 0 && replay > 0 && stack > 0)
      std::printf("\nthroughput, plain socket in the stack's write sizes: %.0f MiB/s, that / plain %.2fx, stack (priority 5) / that %.2fx",
                  kPerIteration / replay * 1e3 / (1u << 20), plain / replay, replay / stack);
    std::printf("\n");
    for (const char* size : {"64", "2048"}) {
      const double p = fastest(std::string("BM_RoundTrip_PlainSocket/") + size);
      const double s = fastest(std::string("BM_RoundTrip_TransportStack/") + size);
      if (p <= 0 || s <= 0) continue;
      // Nanoseconds per round trip.
      std::printf("round trip of %s bytes: plain socket %.1f us, transport stack %.1f us, stack / plain %.2fx\n", size,
                  p / 1e3, s / 1e3, s / p);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return runWithSummary(argc, argv, reporter);
}
