// A channel root's packet sends made in the comm process against the same sends made by a plug-in
// process through the session bindings, side by side in one run.
// - This process plays the comm process: it serves a services manager holding a session provider
//   (the session API's own, its sessions joined to the loopback multicast stand-in, servers/mcast,
//   in its own process), and starts a plug-in process (this program again, "plugin"), which takes
//   the provider through the services manager, makes and joins its session, and makes and
//   activates the multicast channel root. The session and the root live here; the plug-in holds
//   proxies of them.
// - One send is what a plug-in does per packet: createPacket (the bytes), the root's two-set send
//   (adds it, retires the previous one), destroyPacket of the previous one; unprotected
//   (sendInsec) or protected with an HMAC-SHA1 association set as the session's default.
// - In the comm process the calls go straight to the session and root objects; from the plug-in
//   they cross through the proxies to the same two objects. The plug-in times its own calls and
//   reports them per batch over its standard error.
// Sizes 1,400 and 16,384 bytes; batches of kBatch sends, the two sides alternating per repetition.
// After the runs the program prints, from the fastest repetitions, sends per second and the ratio
// in the comm process / from the plug-in, and the p50 of the send call and of createPacket with
// their ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FastestRuns.h"
#include "McastStandIn.h"
#include "ipc/core/ServicesManagerIpc.h"
#include "ipc/core/tests/ServicesManagerClient.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"
#include "pal/base/PalGuid.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "pal/process/PalArgvChild.h"
#include "processes/plugins/CServicesManagerPlugin.h"
#include "runtime/core/ZTClock.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/security/SecurityAssociation.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqSysRoot.h"

namespace {

namespace mcapi = comm::mcapi;
using Clock = std::chrono::steady_clock;

constexpr int kRepetitions = 5;
constexpr int kBatches = 20;  // iterations of each benchmark
constexpr int kBatch = 200;   // sends per iteration
constexpr int kMaxSize = 1 << 20;
constexpr size_t kMaxLine = 1 << 20;
constexpr int kSettleMs = 30;  // after a batch, for the session to send what it queued
constexpr int kReadyMs = 30000;
constexpr int kBatchMs = 60000;
constexpr int64_t kSession = 6501;
constexpr int32_t kServerId = 65;
constexpr int32_t kChannel = 5;
constexpr int32_t kSpi = 1;

double nanos(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::nano>(to - from).count();
}

std::shared_ptr<ZTMemBlock> payload(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  return std::make_shared<ZTMemBlock>(bytes.data(), static_cast<uint32_t>(size));
}

// The timings of one batch of sends, in nanoseconds.
struct Batch {
  double total = 0;
  std::vector<double> create;
  std::vector<double> send;
  ZTResult failure;
};

// `count` sends of `block` on `root`, each retiring the packet before it (`previous`, 0: none).
// The same code runs on the objects here and on the plug-in's proxies.
bool sendBatch(mcapi::IMSession& session, mcapi::IMCastChannelRoot& root, const ZTMemBlockPtr& block, bool secure,
               int count, int32_t& previous, Batch& out) {
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    int32_t id = 0;
    ZTResult r = session.createPacket(block, id);
    const auto t1 = Clock::now();
    int32_t epoch = 0;
    const mcapi::IdSet removed = previous ? mcapi::IdSet{previous} : mcapi::IdSet{};
    if (!r.isError())
      r = secure ? root.send(removed, mcapi::IdSet{id}, epoch) : root.sendInsec(removed, mcapi::IdSet{id}, epoch);
    const auto t2 = Clock::now();
    if (!r.isError() && previous) r = session.destroyPacket(previous);
    const auto t3 = Clock::now();
    if (r.isError()) {
      out.failure = r;
      return false;
    }
    previous = id;
    out.create.push_back(nanos(t0, t1));
    out.send.push_back(nanos(t1, t2));
    out.total += nanos(t0, t3);
  }
  return true;
}

// `count` calls of the root's getEpoch, each timed as a send: what any call through the bindings
// costs at least.
void nullBatch(mcapi::IMCastChannelRoot& root, int count, Batch& out) {
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    int32_t epoch = 0;
    const ZTResult r = root.getEpoch(epoch);
    const auto t1 = Clock::now();
    if (r.isError()) out.failure = r;
    out.create.push_back(0);
    out.send.push_back(nanos(t0, t1));
    out.total += nanos(t0, t1);
  }
}

// ---- the plug-in process

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

int plugInFailed(int code, const ZTResult& r) {
  std::fprintf(stderr, "failed %d: %d %s\n", code, r.getCode(), narrow(r.getMessage() ? r.getMessage() : u"").c_str());
  return code;
}

// "batch TOTAL CREATE SEND CREATE SEND ..." on one line.
void reportBatch(const Batch& b) {
  std::string line = "batch " + std::to_string(static_cast<int64_t>(b.total));
  for (size_t i = 0; i < b.send.size(); ++i)
    line +=
        " " + std::to_string(static_cast<int64_t>(b.create[i])) + " " + std::to_string(static_cast<int64_t>(b.send[i]));
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Joins through the comm process, says "ready", then runs one batch per "run SIZE COUNT SECURE"
// or "null COUNT" line of its standard input until it ends.
int plugInRun(const char* clsid, int32_t port) {
  const auto services = ipctest::servicesManagerServedAs(clsid);
  std::shared_ptr<IRemotable> found;
  if (!services || services->queryService(MSessionProviderIpc::kInterfaceId, found).isError()) return 110;
  const auto provider = std::dynamic_pointer_cast<mcapi::IMSessionProvider>(found);
  if (!provider) return 111;
  std::shared_ptr<mcapi::IMSession> session;
  ZTResult r =
      provider->createSession(kSession, mcapi::MParticipantInfo{}, mcapitest::commParams({{kServerId, port}}), session);
  if (r.isError() || !session) return plugInFailed(112, r);
  int32_t me = 0;
  if ((r = session->join(me)).isError()) return plugInFailed(113, r);
  std::shared_ptr<mcapi::IMCastChannelRoot> root;
  r = session->createMCastChannelRoot(kChannel, 1, 0, false, mcapi::IdSet{}, root);
  if (r.isError() || !root) return plugInFailed(114, r);
  if ((r = root->activate()).isError()) return plugInFailed(115, r);
  std::fprintf(stderr, "ready\n");
  std::fflush(stderr);
  std::map<int, ZTMemBlockPtr> blocks;
  int32_t previous = 0;
  char line[128];
  while (std::fgets(line, sizeof line, stdin)) {
    int size = 0, count = 0, secure = 0;
    if (std::sscanf(line, "null %d", &count) == 1 && count > 0 && count <= kBatch) {
      Batch b;
      nullBatch(*root, count, b);
      reportBatch(b);
      continue;
    }
    if (std::sscanf(line, "run %d %d %d", &size, &count, &secure) != 3 || size <= 0 || size > kMaxSize || count <= 0 ||
        count > kBatch)
      return 116;
    if (!blocks[size]) blocks[size] = payload(static_cast<size_t>(size));
    Batch b;
    b.create.reserve(count);
    b.send.reserve(count);
    // A failed batch is reported and the next command awaited: the comm side decides when we end.
    if (sendBatch(*session, *root, blocks[size], secure != 0, count, previous, b))
      reportBatch(b);
    else
      plugInFailed(117, b.failure);
  }
  if (previous) session->destroyPacket(previous);
  return 0;
}

int plugIn(int argc, char** argv) {
  ZTRuntimeInit runtime;
  if (argc != 4) return 100;
  if (runtime.status().isError()) return 101;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 102;
  const int code = plugInRun(argv[2], std::atoi(argv[3]));
  pal::stopObjectCalls();
  return code;
}

// ---- the comm process

// The session API's provider, keeping the last session it made: the one the plug-in joined.
class RecordingProvider : public CRemotableObject<mcapi::IMSessionProvider> {
 public:
  ZTResult createSession(int64_t sessionId, const mcapi::MParticipantInfo& participant, const ZTContainer& commParams,
                         std::shared_ptr<mcapi::IMSession>& session) override {
    const ZTResult r = real_.createSession(sessionId, participant, commParams, session);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!r.isError()) last_ = session;
    return r;
  }
  std::shared_ptr<mcapi::IMSession> last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  mcapi::MSessionProvider real_{mcapitest::loopbackOptions()};
  std::mutex mutex_;
  std::shared_ptr<mcapi::IMSession> last_;
};

// Lines from a child's standard error, each wait bounded.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line, false when none came within `ms`, the child closed its end or the line grew
  // beyond kMaxLine.
  bool next(std::string& line, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || buffer_.size() > kMaxLine) return false;
      if (!pal::waitReadable(fd_, static_cast<int>(left))) continue;
      char chunk[16384];
      const long n = pal::readSome(fd_, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// The stand-in, the served provider, the plug-in process and, once it joined, the session and
// channel root it made here.
class CommSide {
 public:
  ~CommSide() { close(); }

  bool open(const std::string& self) { return startServer() && serveProvider() && startPlugIn(self) && takeSession(); }
  void close();

  // One batch of the plug-in (size 0: null calls); false when it failed or did not answer in time.
  bool plugInBatch(int size, bool secure, Batch& out);
  // One batch here, on the same session and root.
  bool commBatch(const ZTMemBlockPtr& block, bool secure, Batch& out) {
    return sendBatch(*session_, *root_, block, secure, kBatch, previous_, out);
  }
  std::string failure;

 private:
  bool startServer();
  bool serveProvider();
  bool startPlugIn(const std::string& self);
  bool takeSession();

  BenchMcastStandIn server_;
  uint16_t port_ = 0;
  std::shared_ptr<RecordingProvider> provider_ = std::make_shared<RecordingProvider>();
  std::shared_ptr<CServicesManagerPlugin> manager_ = std::make_shared<CServicesManagerPlugin>();
  std::string clsid_;
  uint32_t cookie_ = 0;
  pal::Pipe replies_;
  std::unique_ptr<LineReader> reader_;
  int32_t plugIn_ = -1;
  std::FILE* commands_ = nullptr;
  std::shared_ptr<mcapi::IMSession> session_;
  std::shared_ptr<mcapi::IMCastChannelRoot> root_;
  int32_t previous_ = 0;
};

bool CommSide::startServer() {
  port_ = server_.start(TVQ_BENCH_MCAST, kServerId, kSession);
  if (port_ == 0) failure = "the stand-in did not start";
  return port_ != 0;
}

bool CommSide::serveProvider() {
  pal::IUnknown* adapter = nullptr;
  pal::GUID clsid{};
  if (manager_->addService(MSessionProviderIpc::kInterfaceId, provider_).isError() ||
      CServicesManagerIpcAdapter::createInstance(&adapter, manager_).isError() || pal::createGuid(clsid) != 0) {
    failure = "the services manager could not be made";
    return false;
  }
  const pal::HRESULT registered = pal::coRegisterClassObject(clsid, adapter, &cookie_);
  adapter->Release();
  if (pal::hrFailed(registered)) {
    failure = "the services manager could not be served";
    return false;
  }
  clsid_ = narrow(pal::stringFromClsid(clsid));
  return true;
}

bool CommSide::startPlugIn(const std::string& self) {
  if (!replies_.isOpen()) return false;
  const pal::ArgvChild child =
      pal::spawnArgv(self, {"plugin", clsid_, std::to_string(port_)}, {}, true, replies_.writeEnd());
  replies_.closeWriteEnd();
  plugIn_ = child.pid;
  if (plugIn_ <= 0 || child.stdinWrite < 0) {
    failure = "the plug-in process did not start";
    return false;
  }
  commands_ = fdopen(child.stdinWrite, "w");
  reader_ = std::make_unique<LineReader>(replies_.readEnd());
  std::string line;
  while (reader_->next(line, kReadyMs))
    if (line == "ready") return true;
  failure = "the plug-in did not join: " + line;
  return false;
}

bool CommSide::takeSession() {
  session_ = provider_->last();
  if (!session_ || session_->getMCastChannelRoot(kChannel, root_).isError() || !root_) {
    failure = "the plug-in's session or channel root is not here";
    return false;
  }
  namespace Policy = mcapi::security::SecurityPolicy;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  if (session_
          ->createSA(kSpi, Policy::eEncryptionNone, nullptr, Policy::eIntegrityHmacSha1,
                     std::make_shared<ZTMemBlock>(key, 16))
          .isError() ||
      session_->setDefaultSAs(kSpi, kSpi).isError()) {
    failure = "the security association was refused";
    return false;
  }
  return true;
}

bool CommSide::plugInBatch(int size, bool secure, Batch& out) {
  // Writing to a plug-in that is gone would end this process.
  if (plugIn_ > 0 && pal::waitChildEnd(plugIn_, false).ended) {
    plugIn_ = -1;
    failure = "the plug-in process ended";
  }
  const std::string command =
      size ? "run " + std::to_string(size) + " " + std::to_string(kBatch) + " " + std::to_string(secure ? 1 : 0)
           : "null " + std::to_string(kBatch);
  if (plugIn_ <= 0 || !commands_ || std::fprintf(commands_, "%s\n", command.c_str()) < 0 || std::fflush(commands_) != 0)
    return false;
  std::string line;
  while (reader_->next(line, kBatchMs)) {
    if (line.rfind("failed", 0) == 0) {
      failure = line;
      return false;
    }
    if (line.rfind("batch ", 0) != 0) continue;
    std::istringstream in(line.substr(6));
    in >> out.total;
    double create = 0, send = 0;
    while (in >> create >> send) {
      out.create.push_back(create);
      out.send.push_back(send);
    }
    return out.send.size() == static_cast<size_t>(kBatch);
  }
  // A late answer would be taken for the next batch's: no more batches from this plug-in.
  failure = "the plug-in did not answer in time";
  if (commands_) std::fclose(commands_);
  commands_ = nullptr;
  return false;
}

// The plug-in first (its end of stdin makes it let go of its proxies and leave), then the session
// here, then the stand-in.
void CommSide::close() {
  if (commands_) std::fclose(commands_);
  commands_ = nullptr;
  if (plugIn_ > 0) tvqtest::reapChild(plugIn_);
  plugIn_ = -1;
  if (cookie_) pal::coRevokeClassObject(cookie_);
  cookie_ = 0;
  if (root_ && previous_) session_->destroyPacket(previous_);
  root_.reset();
  if (session_) session_->leave();
  session_.reset();
  server_.stop();
}

std::string gSelf;
std::unique_ptr<CommSide> gComm;
bool gCommFailed = false;

CommSide* commSide(benchmark::State& state) {
  if (!gComm && !gCommFailed) {
    gComm = std::make_unique<CommSide>();
    gCommFailed = !gComm->open(gSelf);
  }
  if (!gCommFailed) return gComm.get();
  state.SkipWithError(("the comm side did not start: " + gComm->failure).c_str());
  return nullptr;
}

// Of each case, over its repetitions: the lowest p50 of the send call and of createPacket (ns).
std::map<std::string, double> gSendP50;
std::map<std::string, double> gCreateP50;
double gNullP50 = 0;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double figure(const std::map<std::string, double>& figures, const std::string& key) {
  const auto it = figures.find(key);
  return it == figures.end() ? 0 : it->second;
}

void keepFigures(benchmark::State& state, const std::string& name, const Batch& all) {
  const double send = median(all.send), create = median(all.create);
  state.counters["send_p50_us"] = send / 1e3;
  state.counters["create_p50_us"] = create / 1e3;
  state.SetItemsProcessed(state.iterations() * kBatch);
  const std::string key = name + "/" + std::to_string(state.range(0)) + "/" + std::to_string(state.range(1));
  if (gSendP50[key] == 0 || send < gSendP50[key]) gSendP50[key] = send;
  if (gCreateP50[key] == 0 || create < gCreateP50[key]) gCreateP50[key] = create;
}

void append(Batch& into, const Batch& b) {
  into.total += b.total;
  into.create.insert(into.create.end(), b.create.begin(), b.create.end());
  into.send.insert(into.send.end(), b.send.begin(), b.send.end());
}

// Runs the benchmark's batches through `batch` (false: it failed, `why` says how), each timed by
// its own calls; false when one failed.
template <class F>
bool runBatches(benchmark::State& state, Batch& all, F batch) {
  for (auto _ : state) {
    Batch b;
    std::string why;
    if (!batch(b, why)) {
      state.SkipWithError(why.c_str());
      return false;
    }
    state.SetIterationTime(b.total / 1e9);
    append(all, b);
    ZTSleep(kSettleMs);
  }
  return true;
}

void BM_InComm(benchmark::State& state) {
  CommSide* comm = commSide(state);
  if (!comm) return;
  const auto block = payload(static_cast<size_t>(state.range(0)));
  Batch all;
  if (runBatches(state, all, [&](Batch& b, std::string& why) {
        if (comm->commBatch(block, state.range(1) != 0, b)) return true;
        why = "a send failed: " + std::to_string(b.failure.getCode());
        return false;
      }))
    keepFigures(state, "BM_InComm", all);
}

void BM_FromPlugIn(benchmark::State& state) {
  CommSide* comm = commSide(state);
  if (!comm) return;
  Batch all;
  if (runBatches(state, all, [&](Batch& b, std::string& why) {
        if (comm->plugInBatch(static_cast<int>(state.range(0)), state.range(1) != 0, b)) return true;
        why = "the plug-in's batch failed: " + comm->failure;
        return false;
      }))
    keepFigures(state, "BM_FromPlugIn", all);
}

// The root's getEpoch from the plug-in: a call through the bindings that does nothing here.
void BM_PlugInNullCall(benchmark::State& state) {
  CommSide* comm = commSide(state);
  if (!comm) return;
  Batch all;
  if (!runBatches(state, all, [&](Batch& b, std::string& why) {
        if (comm->plugInBatch(0, false, b)) return true;
        why = "the plug-in's calls failed: " + comm->failure;
        return false;
      }))
    return;
  const double p50 = median(all.send);
  state.counters["call_p50_us"] = p50 / 1e3;
  state.SetItemsProcessed(state.iterations() * kBatch);
  if (gNullP50 == 0 || p50 < gNullP50) gNullP50 = p50;
}

// Each repetition of one side runs next to the other's, as the host's load moves.
const bool kRegistered = [] {
  for (int i = 0; i < kRepetitions; ++i) {
    for (auto* b : {benchmark::RegisterBenchmark("BM_InComm", BM_InComm),
                    benchmark::RegisterBenchmark("BM_FromPlugIn", BM_FromPlugIn)})
      b->ArgNames({"bytes", "protected"})
          ->ArgsProduct({{1400, 16384}, {0, 1}})
          ->Iterations(kBatches)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_PlugInNullCall", BM_PlugInNullCall)
        ->Iterations(kBatches)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

class RatioReporter : public FastestRunsReporter {
 public:
  RatioReporter() : FastestRunsReporter(Time::Real) {}
  void printSummary() const {
    std::printf(
        "\nper send (create, root send, destroy of the previous; fastest repetition), in the comm process "
        "/ from a plug-in process\n");
    for (const char* n : {"1400", "16384"})
      for (const char* p : {"0", "1"}) {
        const std::string args = std::string("bytes:") + n + "/protected:" + p;
        const double here = fastest("BM_InComm/" + args) / kBatch;
        const double there = fastest("BM_FromPlugIn/" + args) / kBatch;
        const std::string key = std::string("/") + n + "/" + p;
        const double sendHere = figure(gSendP50, "BM_InComm" + key),
                     sendThere = figure(gSendP50, "BM_FromPlugIn" + key);
        const double createHere = figure(gCreateP50, "BM_InComm" + key);
        const double createThere = figure(gCreateP50, "BM_FromPlugIn" + key);
        if (here <= 0 || there <= 0 || sendHere <= 0 || sendThere <= 0 || createHere <= 0) continue;
        std::printf(
            "  %5s bytes %-11s %9.0f / %7.0f sends/s  comm/plug-in %6.1fx   send p50 %6.2f / %6.2f us  %5.1fx"
            "   createPacket p50 %6.2f / %6.2f us  %5.1fx\n",
            n, *p == '1' ? "protected" : "unprotected", 1e6 / here, 1e6 / there, there / here, sendHere / 1e3,
            sendThere / 1e3, sendThere / sendHere, createHere / 1e3, createThere / 1e3, createThere / createHere);
      }
    if (gNullP50 > 0)
      std::printf("  a null call from the plug-in (the root's getEpoch): p50 %.2f us\n", gNullP50 / 1e3);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "plugin") == 0) return plugIn(argc, argv);
  if (const int refused = parseBenchArguments(argc, argv)) return refused;
  std::error_code ec;
  gSelf = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  tvqtest::SysRoot root;
  ZTRuntimeInit runtime;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary();
  benchmark::Shutdown();
  gComm.reset();
  pal::stopObjectCalls();
  return 0;
}
