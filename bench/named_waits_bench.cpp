// Wake-up latency of named events between two processes against a raw futex ping-pong between
// the same two processes, and how often an idle waiter wakes. Each latency case is a round trip:
// this process wakes the other, which wakes this one back; p50 and p99 of the round trip are
// reported in microseconds, and each named case's ratio to the raw futex of the same run. The
// other process is this program started again with "serve"; everything runs under a temporary
// system root.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "pal/wait/PalNamedObjects.h"
#include "pal/wait/PalWait.h"

extern char** environ;

namespace {

using namespace pal;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kServeMs = 60000;
const char* const kRawPath = "/dev/shm/tvq-bench-raw-futex";

struct RawWords {
  std::atomic<uint32_t> ping;
  std::atomic<uint32_t> pong;
};

long futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
  return ::syscall(SYS_futex, word, op, value, nullptr, nullptr, 0);
}

void rawWaitChange(std::atomic<uint32_t>& word, uint32_t seen) {
  while (word.load() == seen) futex(&word, FUTEX_WAIT, seen);
}

void rawBump(std::atomic<uint32_t>& word) {
  word.fetch_add(1);
  futex(&word, FUTEX_WAKE, INT_MAX);
}

RawWords* mapRaw(bool create) {
  const int fd = ::open(kRawPath, O_RDWR | (create ? O_CREAT | O_TRUNC : 0), 0600);
  if (fd < 0 || (create && ::ftruncate(fd, sizeof(RawWords)) != 0)) return nullptr;
  void* mem = ::mmap(nullptr, sizeof(RawWords), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  return mem == MAP_FAILED ? nullptr : static_cast<RawWords*>(mem);
}

pid_t spawnSelf(const std::vector<std::string>& args) {
  std::vector<std::string> all{"/proc/self/exe"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void endChild(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The serving side of each case.
int serve(const std::string& mode) {
  if (mode == "raw") {
    RawWords* w = mapRaw(false);
    if (w == nullptr) return 1;
    for (uint32_t seen = 0;; ++seen) {
      rawWaitChange(w->ping, seen);
      rawBump(w->pong);
    }
  }
  const Handle ping = makeNamedEvent("ping", EventReset::Auto, false);
  const Handle pong = makeNamedEvent("pong", EventReset::Auto, false);
  const Handle ready = makeNamedEvent("ready", EventReset::Manual, false);
  if (mode == "hold") {
    const Handle m = makeNamedMutex("held", true);
    setEvent(ready);
    waitOne(makeEvent(EventReset::Manual, false), kServeMs);
    return m ? 0 : 1;
  }
  const Handle local = makeEvent(EventReset::Manual, false);
  const Handle both[] = {ping, local};
  setEvent(ready);
  for (;;) {
    const uint32_t r = mode == "mixed" ? waitAny(both, kServeMs) : waitOne(ping, kServeMs);
    if (r != win32::WAIT_OBJECT_0_) return 1;
    setEvent(pong);
  }
}

double rawP50 = 0;

void report(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  const double p50 = us[us.size() / 2];
  const double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  if (rawP50 > 0) state.counters["p50_vs_raw"] = p50 / rawP50;
}

void BM_RawFutexAcrossProcesses(benchmark::State& state) {
  RawWords* w = mapRaw(true);
  const pid_t child = w != nullptr ? spawnSelf({"serve", "raw"}) : -1;
  if (child <= 0) {
    state.SkipWithError("no serving process");
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    const uint32_t seen = w->pong.load();
    const auto start = Clock::now();
    rawBump(w->ping);
    rawWaitChange(w->pong, seen);
    const std::chrono::duration<double, std::micro> took = Clock::now() - start;
    state.SetIterationTime(took.count() / 1e6);
    us.push_back(took.count());
  }
  endChild(child);
  ::munmap(w, sizeof(RawWords));
  ::unlink(kRawPath);
  report(state, us);
  rawP50 = state.counters["p50_us"];
}

void namedRoundTrips(benchmark::State& state, const char* mode) {
  const Handle ping = makeNamedEvent("ping", EventReset::Auto, false);
  const Handle pong = makeNamedEvent("pong", EventReset::Auto, false);
  const Handle ready = makeNamedEvent("ready", EventReset::Manual, false);
  const Handle local = makeEvent(EventReset::Manual, false);
  const Handle both[] = {pong, local};
  const pid_t child = spawnSelf({"serve", mode});
  if (child <= 0 || waitOne(ready, kServeMs) != win32::WAIT_OBJECT_0_) {
    state.SkipWithError("no serving process");
    endChild(child);
    return;
  }
  const bool mixed = std::strcmp(mode, "mixed") == 0;
  std::vector<double> us;
  for (auto _ : state) {
    const auto start = Clock::now();
    setEvent(ping);
    const uint32_t r = mixed ? waitAny(both, kServeMs) : waitOne(pong, kServeMs);
    const std::chrono::duration<double, std::micro> took = Clock::now() - start;
    if (r != win32::WAIT_OBJECT_0_) {
      state.SkipWithError("round trip failed");
      break;
    }
    state.SetIterationTime(took.count() / 1e6);
    us.push_back(took.count());
  }
  endChild(child);
  for (Handle h : {ping, pong, ready, local}) closeHandle(h);
  report(state, us);
}

void BM_NamedEventAlone(benchmark::State& state) { namedRoundTrips(state, "alone"); }
void BM_NamedEventWithLocalEvent(benchmark::State& state) { namedRoundTrips(state, "mixed"); }

// An idle wait of 2 s over a named event, a named mutex another process holds and a local event:
// the waiting thread's context switches (voluntary and not) over the whole wait.
void BM_IdleWaiterContextSwitches(benchmark::State& state) {
  const Handle ready = makeNamedEvent("ready", EventReset::Manual, false);
  const pid_t child = spawnSelf({"serve", "hold"});
  if (child <= 0 || waitOne(ready, kServeMs) != win32::WAIT_OBJECT_0_) {
    state.SkipWithError("no serving process");
    endChild(child);
    return;
  }
  const Handle named = makeNamedEvent("idle", EventReset::Manual, false);
  const Handle held = openNamedMutex("held");
  const Handle local = makeEvent(EventReset::Manual, false);
  const Handle all[] = {named, held, local};
  long switches = 0;
  for (auto _ : state) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_THREAD, &before);
    const auto start = Clock::now();
    const uint32_t r = waitAny(all, 2000);
    const std::chrono::duration<double> took = Clock::now() - start;
    ::getrusage(RUSAGE_THREAD, &after);
    if (r != win32::WAIT_TIMEOUT_) state.SkipWithError("the idle wait ended early");
    state.SetIterationTime(took.count());
    switches = (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw);
  }
  state.counters["context_switches"] = static_cast<double>(switches);
  endChild(child);
  for (Handle h : {ready, named, held, local}) closeHandle(h);
}

BENCHMARK(BM_RawFutexAcrossProcesses)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_NamedEventAlone)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_NamedEventWithLocalEvent)->UseManualTime()->Iterations(20000);
BENCHMARK(BM_IdleWaiterContextSwitches)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "serve") return serve(argv[2]);
  if (const int refused = parseBenchArguments(argc, argv)) return refused;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tvq-named-waits-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  ::setenv("TVQ_SYSROOT", root.c_str(), 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
