// Object calls between two processes against a raw Unix-socket ping-pong of the same sizes: a
// call with no arguments, a call carrying a 1 MiB BSTR, and null calls from 1, 2, 4 and 8 threads
// at once on one proxy against as many threads each ping-ponging on a socket of its own. The
// serving process is this program started again with "serve"; everything runs under a temporary
// system root. Compare items_per_second of the threaded runs.
//
// "--load=N" (before the benchmark's own options) runs everything beside a process of N threads
// that spin without end, a busy machine's stand-in.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BenchArguments.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/files/PalLocations.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/objcall/PalObjectCallInterface.h"

extern char** environ;

namespace {

using namespace pal;

// {3B9D7E13-6C4A-4F0E-8A21-D5B7C9E3F164}
constexpr GUID CLSID_BenchEcho = {0x3B9D7E13, 0x6C4A, 0x4F0E, {0x8A, 0x21, 0xD5, 0xB7, 0xC9, 0xE3, 0xF1, 0x64}};

class IBenchEcho : public IUnknown {
 public:
  // {3B9D7E12-6C4A-4F0E-8A21-D5B7C9E3F164}
  static constexpr GUID kIid = {0x3B9D7E12, 0x6C4A, 0x4F0E, {0x8A, 0x21, 0xD5, 0xB7, 0xC9, 0xE3, 0xF1, 0x64}};

  virtual HRESULT nothing() = 0;
  virtual HRESULT take(BSTR data) = 0;
};
PAL_INTERFACE(IBenchEcho, &IBenchEcho::nothing, &IBenchEcho::take)

class CBenchEchoProxy final : public InterfaceProxy<IBenchEcho> {
 public:
  using InterfaceProxy::InterfaceProxy;
  HRESULT nothing() override { return call<0>(); }
  HRESULT take(BSTR data) override { return call<1>(data); }
};
PAL_INTERFACE_PROXY(IBenchEcho, CBenchEchoProxy)

class BenchEcho final : public IBenchEcho {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (iid != IID_IUnknown_ && iid != IBenchEcho::kIid) return hr::E_NOINTERFACE_;
    *object = static_cast<IBenchEcho*>(this);
    return hr::S_OK_;
  }
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT nothing() override { return hr::S_OK_; }
  HRESULT take(BSTR data) override { return sysStringByteLen(data) > 0 ? hr::S_OK_ : hr::E_INVALIDARG_; }
};

constexpr uint32_t kBig = 1u << 20;
constexpr int kMaxThreads = 8;
IBenchEcho* gProxy = nullptr;
int gRawFd = -1;
int gRawThreadFds[kMaxThreads];

bool readAll(int fd, void* p, size_t n) {
  auto* b = static_cast<uint8_t*>(p);
  while (n) {
    const ssize_t r = ::read(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const void* header, size_t headerBytes, const void* data, size_t dataBytes) {
  iovec v[2] = {{const_cast<void*>(header), headerBytes}, {const_cast<void*>(data), dataBytes}};
  int count = dataBytes ? 2 : 1;
  iovec* at = v;
  while (count) {
    ssize_t n = ::writev(fd, at, count);
    if (n <= 0) return false;
    while (count && static_cast<size_t>(n) >= at->iov_len) {
      n -= static_cast<ssize_t>(at->iov_len);
      ++at;
      --count;
    }
    if (count) {
      at->iov_base = static_cast<uint8_t*>(at->iov_base) + n;
      at->iov_len -= static_cast<size_t>(n);
    }
  }
  return true;
}

// The raw peer: 16-byte header with the payload length, the payload, then a 16-byte answer.
[[noreturn]] void rawEcho(int fd) {
  std::vector<uint8_t> buffer(kBig);
  uint8_t header[16];
  while (readAll(fd, header, sizeof header)) {
    uint32_t n;
    std::memcpy(&n, header, 4);
    if (n > buffer.size() || !readAll(fd, buffer.data(), n) || !writeAll(fd, header, sizeof header, nullptr, 0)) break;
  }
  ::_exit(0);
}

[[noreturn]] void rawEchoThreads(int* fds) {
  // Our copies of the callers' ends would keep every socket from ever ending.
  for (int fd : gRawThreadFds) ::close(fd);
  ::close(gRawFd);
  std::vector<std::thread> threads;
  for (int i = 0; i < kMaxThreads; ++i) threads.emplace_back([fd = fds[i]] { rawEcho(fd); });
  for (std::thread& t : threads) t.join();
  ::_exit(0);
}

void rawRoundTrip(benchmark::State& state, uint32_t bytes, int fd) {
  std::vector<uint8_t> payload(bytes, 0x5A);
  uint8_t header[16] = {};
  std::memcpy(header, &bytes, 4);
  for (auto _ : state) {
    if (!writeAll(fd, header, sizeof header, payload.data(), bytes) || !readAll(fd, header, sizeof header)) {
      state.SkipWithError("raw peer gone");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_RawSocketPingPong_Null(benchmark::State& state) { rawRoundTrip(state, 0, gRawFd); }
void BM_RawSocketPingPong_1MiB(benchmark::State& state) { rawRoundTrip(state, kBig, gRawFd); }
// Each thread on a socket of its own, served by a thread of its own.
void BM_RawSocketPerThread_Null(benchmark::State& state) {
  rawRoundTrip(state, 0, gRawThreadFds[state.thread_index()]);
}

void BM_ObjectCall_Null(benchmark::State& state) {
  for (auto _ : state)
    if (hrFailed(gProxy->nothing())) return state.SkipWithError("call failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ObjectCall_1MiBBstr(benchmark::State& state) {
  BSTR data = sysAllocStringByteLen(nullptr, kBig);
  std::memset(data, 0x5A, kBig);
  for (auto _ : state)
    if (hrFailed(gProxy->take(data))) {
      state.SkipWithError("call failed");
      break;
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBig);
  sysFreeString(data);
}

BENCHMARK(BM_RawSocketPingPong_Null);
BENCHMARK(BM_ObjectCall_Null);
BENCHMARK(BM_RawSocketPingPong_1MiB);
BENCHMARK(BM_ObjectCall_1MiBBstr);
BENCHMARK(BM_RawSocketPerThread_Null)->ThreadRange(1, kMaxThreads)->UseRealTime();
// Every thread on the one proxy.
BENCHMARK(BM_ObjectCall_Null)->ThreadRange(1, kMaxThreads)->UseRealTime();

int serve() {
  coInitializeEx(true);
  static BenchEcho echo;
  uint32_t cookie = 0;
  if (hrFailed(coRegisterClassObject(CLSID_BenchEcho, static_cast<IBenchEcho*>(&echo), &cookie))) return 1;
  char b[16];
  while (::read(0, b, sizeof b) > 0) {
  }
  coRevokeClassObject(cookie);
  stopObjectCalls();
  return 0;
}

}  // namespace

// A process of `threads` threads that spin until it is killed.
pid_t startLoad(int threads) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  std::vector<std::thread> spinners;
  for (int i = 0; i < threads; ++i)
    spinners.emplace_back([] {
      volatile uint64_t n = 0;
      for (;;) n = n + 1;
    });
  for (std::thread& t : spinners) t.join();
  ::_exit(0);
}

// Takes "--load=N" out of the arguments: N, or 0 without it.
int takeLoadOption(int& argc, char** argv) {
  int load = 0;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--load=", 7) == 0)
      load = std::atoi(argv[i] + 7);
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  return load;
}

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "serve") return serve();
  const int load = takeLoadOption(argc, argv);
  if (const int refused = parseBenchArguments(argc, argv)) return refused;

  char root[] = "/tmp/tvq-bench-XXXXXX";
  if (!::mkdtemp(root)) return 1;
  setSystemRoot(root);
  coInitializeEx(true);
  if (hrFailed(startObjectCalls())) return 1;

  int in[2];
  if (::pipe(in) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  char self[] = "/proc/self/exe";
  char serveArg[] = "serve";
  char* childArgs[] = {self, serveArg, nullptr};
  pid_t server = -1;
  if (posix_spawn(&server, self, &actions, nullptr, childArgs, environ) != 0) return 1;
  ::close(in[0]);

  HRESULT h = hr::REGDB_E_CLASSNOTREG_;
  for (int i = 0; i < 5000 && h == hr::REGDB_E_CLASSNOTREG_; ++i) {
    h = coGetClassObject(CLSID_BenchEcho, IBenchEcho::kIid, reinterpret_cast<void**>(&gProxy));
    if (h == hr::REGDB_E_CLASSNOTREG_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (hrFailed(h)) return 1;

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 1;
  const pid_t raw = ::fork();
  if (raw == 0) {
    ::close(pair[0]);
    rawEcho(pair[1]);
  }
  ::close(pair[1]);
  gRawFd = pair[0];
  int theirs[kMaxThreads];
  for (int i = 0; i < kMaxThreads; ++i) {
    int p[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p) != 0) return 1;
    gRawThreadFds[i] = p[0];
    theirs[i] = p[1];
  }
  const pid_t rawThreads = ::fork();
  if (rawThreads == 0) rawEchoThreads(theirs);
  for (int fd : theirs) ::close(fd);

  const pid_t loader = load > 0 ? startLoad(load) : -1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (loader > 0) {
    ::kill(loader, SIGKILL);
    ::waitpid(loader, nullptr, 0);
  }

  gProxy->Release();
  ::close(gRawFd);
  for (int fd : gRawThreadFds) ::close(fd);
  ::close(in[1]);
  ::waitpid(raw, nullptr, 0);
  ::waitpid(rawThreads, nullptr, 0);
  ::waitpid(server, nullptr, 0);
  stopObjectCalls();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
