// Bytes per second read through a socket stage over loopback TCP, against a plain blocking
// read loop on the same kind of connection, side by side in one run. A writer thread streams
// 64 KiB blocks into the connection; each iteration reads 8 MiB. The stage variant is a
// JSocketStage on a JScheduler: registered for readable, it reads through JSocket::read
// (non-blocking, I/O time-out -1) until the socket has nothing more, and waits for the next poll.
// The program prints the throughput of both and the ratio stage / plain from the fastest
// repetitions.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/sched/JScheduler.h"
#include "net/socket/JSocket.h"
#include "net/stage/JSocketStage.h"
#include "net/stage/JStage.h"
#include "pal/net/PalSocket.h"
#include "FastestRuns.h"

using namespace comm::dodiv;

namespace {

constexpr uint64_t kPerIteration = 8u << 20;
constexpr uint32_t kBlock = 65536;
constexpr int kRepetitions = 5;

uint32_t loopback() {
  uint32_t address = 0;
  pal::net::parseDottedQuad("127.0.0.1", address);
  return address;
}

// Streams blocks into `fd` until stopped; the connection's close ends a blocked send.
class Writer {
 public:
  explicit Writer(int32_t fd) : fd_(fd), block_(kBlock, 'w') {
    thread_ = std::thread([this] {
      while (!stop_) {
        if (pal::net::send(fd_, block_.data(), block_.size()) <= 0) break;
      }
    });
  }
  ~Writer() {
    stop_ = true;
    pal::net::shutdownSocket(fd_, pal::net::kShutBoth);
    thread_.join();
    pal::net::closeSocket(fd_);
  }

 private:
  int32_t fd_;
  std::string block_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A connected pair: the reader's side as a JSocket, the writer's side accepted from a listener.
struct Connection {
  std::shared_ptr<JSocket> reader = std::make_shared<JSocket>();
  int32_t writerFd = -1;
  explicit Connection(int32_t ioTimeout) {
    int32_t listener = pal::net::listenTcp(loopback(), 0, 1);
    uint32_t address = 0;
    uint16_t port = 0;
    pal::net::localName(listener, address, port);
    reader->create(true);
    reader->connect(loopback(), port, 5000);
    reader->setOption(JSocketOption::eIoTimeout, ioTimeout);
    writerFd = pal::net::accept(listener);
    pal::net::closeSocket(listener);
  }
};

void BM_SocketRead_PlainLoop(benchmark::State& state) {
  Connection c(0);
  // The plain loop reads the descriptor directly with blocking receives.
  pal::net::setNonBlocking(c.reader->handle(), false);
  Writer writer(c.writerFd);
  std::vector<uint8_t> buffer(kBlock);
  for (auto _ : state) {
    uint64_t got = 0;
    while (got < kPerIteration) {
      const int64_t n = pal::net::receive(c.reader->handle(), buffer.data(), buffer.size());
      if (n <= 0) {
        state.SkipWithError("receive failed");
        return;
      }
      got += static_cast<uint64_t>(n);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
}

// Reads until `target` bytes have passed, then reports success.
class ReadStage : public JSocketStage {
 public:
  ReadStage() : JSocketStage(0), buffer_(kBlock) {}
  uint64_t target = 0;
  uint64_t got = 0;
  void begin() override {
    got = 0;
    if (registerFor(JSocketEvent::eReadable).isError()) notifyFailed(ZTError::eBusy);
  }
  void onSocketReady(JSocketMonitorEntry&, uint32_t ready) override {
    if (!(ready & JSocketEvent::eReadable)) return;
    for (;;) {
      uint32_t n = 0;
      ZTResult r = socket_->read(buffer_.data(), kBlock, n);
      if (r.getCode() == ZTError::eTimeout) return;
      if (r.isError()) {
        notifyFailed(r);
        return;
      }
      got += n;
      if (got >= target) {
        notifySucceeded();
        return;
      }
    }
  }

 private:
  std::vector<uint8_t> buffer_;
};

struct Done : JStageListener {
  bool done = false;
  bool failed = false;
  void onStageSucceeded() override { done = true; }
  void onStageFailed(ZTResult) override { done = failed = true; }
  void onStageTimedOut() override { done = failed = true; }
};

void BM_SocketRead_Stage(benchmark::State& state) {
  Connection c(-1);
  Writer writer(c.writerFd);
  JScheduler scheduler;
  auto stage = std::make_shared<ReadStage>();
  stage->attach(c.reader);
  Done listener;
  stage->setListener(&listener);
  for (auto _ : state) {
    listener.done = false;
    stage->target = kPerIteration;
    stage->start(scheduler);
    while (!listener.done) scheduler.runOnce(20);
    if (listener.failed) {
      state.SkipWithError("stage failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPerIteration));
}

BENCHMARK(BM_SocketRead_PlainLoop)->Repetitions(kRepetitions)->UseRealTime();
BENCHMARK(BM_SocketRead_Stage)->Repetitions(kRepetitions)->UseRealTime();

// Prints as the console does and keeps each benchmark's fastest real time per iteration.
class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Real) {}

  void printSummary() const {
    const double plain = fastest("BM_SocketRead_PlainLoop");
    const double staged = fastest("BM_SocketRead_Stage");
    if (plain <= 0 || staged <= 0) return;
    // Times are nanoseconds per iteration of kPerIteration bytes.
    const double plainRate = kPerIteration / plain * 1e9 / (1u << 20);
    const double stageRate = kPerIteration / staged * 1e9 / (1u << 20);
    std::printf("\nfastest repetitions: plain loop %.0f MiB/s, socket stage %.0f MiB/s, stage / plain %.2fx %s\n",
                plainRate, stageRate, stageRate / plainRate, stageRate / plainRate >= 0.8 ? "ok" : "BELOW 0.8x");
  }
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return runWithSummary(argc, argv, reporter);
}
