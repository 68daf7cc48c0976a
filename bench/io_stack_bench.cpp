// Bytes per second through two io stacks (each over its device stack, at priority 10, the bulk
// setting that batches reads and writes) on one loopback TCP
// connection, both directions at once, driven by the io schedule on one thread, against a plain
// socket copy of the same sizes: the same thread sends 16 KiB blocks and receives 8 KiB blocks
// (the device stack's read size) on both ends of a non-blocking loopback connection. The
// endpoints above the io stacks send one shared block and only count what arrives, as the plain
// copy does. Each iteration moves 32 MiB each way; the connection is set up outside the timing.
// The program prints both rates and the ratio io / plain from the fastest repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "comm/tests/io/IoPipe.h"
#include "pal/net/PalSocket.h"
#include "FastestRuns.h"

namespace {

constexpr uint64_t kPerIteration = 32u << 20;  // each way
constexpr uint32_t kBlock = 16384;
constexpr int kRepetitions = 5;

void BM_Copy_PlainSockets(benchmark::State& state) {
  uint32_t loopback = 0;
  pal::net::parseDottedQuad("127.0.0.1", loopback);
  std::vector<uint8_t> out(kBlock, 'p');
  // Received in the device stack's read block size.
  std::vector<uint8_t> in(comm::io::stack::DeviceStack::kReadBlock);
  for (auto _ : state) {
    state.PauseTiming();
    const int32_t listener = pal::net::listenTcp(loopback, 0, 1);
    uint32_t address = 0;
    uint16_t port = 0;
    pal::net::localName(listener, address, port);
    const int32_t a = pal::net::createSocket(true);
    pal::net::connect(a, loopback, port);
    const int32_t b = pal::net::accept(listener);
    pal::net::closeSocket(listener);
    pal::net::setNonBlocking(a, true);
    pal::net::setNonBlocking(b, true);
    state.ResumeTiming();
    const int32_t ends[2] = {a, b};
    uint64_t sent[2] = {0, 0};
    uint64_t got[2] = {0, 0};
    while (got[0] < kPerIteration || got[1] < kPerIteration) {
      for (int i = 0; i < 2; ++i) {
        while (sent[i] < kPerIteration) {
          const uint64_t n = kPerIteration - sent[i] < kBlock ? kPerIteration - sent[i] : kBlock;
          const int64_t w = pal::net::send(ends[i], out.data(), n);
          if (w <= 0) break;
          sent[i] += static_cast<uint64_t>(w);
        }
        for (;;) {
          const int64_t r = pal::net::receive(ends[i], in.data(), in.size());
          if (r <= 0) break;
          got[i] += static_cast<uint64_t>(r);
        }
      }
    }
    benchmark::DoNotOptimize(in.data());
    state.PauseTiming();
    pal::net::closeSocket(a);
    pal::net::closeSocket(b);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration * 2));
}

void BM_Copy_IoSchedule(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto pipe = std::make_unique<iotest::IoPipe>();
    if (!pipe->open(kPerIteration, kBlock, false, 10)) {
      state.SkipWithError("loopback connection failed");
      return;
    }
    state.ResumeTiming();
    if (!pipe->runUntil(kPerIteration, 60)) {
      state.SkipWithError("transfer timed out");
      return;
    }
    state.PauseTiming();
    pipe.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration * 2));
}

BENCHMARK(BM_Copy_PlainSockets)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_IoSchedule)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);

// Prints as the console does and keeps each benchmark's fastest real time per iteration.
class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Real) {}

  void printSummary() const {
    const double plain = fastest("BM_Copy_PlainSockets");
    const double io = fastest("BM_Copy_IoSchedule");
    if (plain <= 0 || io <= 0) return;
    // Times are milliseconds per iteration of 2 x kPerIteration bytes.
    const double plainRate = 2.0 * kPerIteration / plain * 1e3 / (1u << 20);
    const double ioRate = 2.0 * kPerIteration / io * 1e3 / (1u << 20);
    std::printf("\nfastest repetitions: plain copy %.0f MiB/s, io schedule %.0f MiB/s, io / plain %.2fx %s\n",
                plainRate, ioRate, ioRate / plainRate, ioRate / plainRate >= 0.7 ? "ok" : "BELOW 0.7x");
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return runWithSummary(argc, argv, reporter);
}
