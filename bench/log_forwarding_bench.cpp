// Log lines per second through forwarding from another process against ztLog into a local file,
// side by side in one run:
//   - baseline: this process logs with a log file writer as its line sink (each line written
//     through to the file before ztLog returns);
//   - forwarded: a second process (this program started again with "forward") logs through its
//     forwarder, which delivers each line over an object call to this process's logging service,
//     which writes it into its file on its writer thread. A batch counts once every line is in
//     the file. The child keeps its queue below the bound, so that no line is dropped.
// Each batch is 1,000 lines of about 100 characters; each benchmark runs five batches three times. After the
// runs the program prints the lines per second of the fastest run of each and their ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "BenchArguments.h"
#include "ipc/core/LoggingTargetAdapter.h"
#include "pal/files/PalFiles.h"
#include "pal/files/PalLocations.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "processes/logging/CLogForwarder.h"
#include "processes/logging/CLoggingForward.h"
#include "processes/logging/CLoggingService.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/core/ZTLogFileWriter.h"
#include "runtime/startup/ZTRuntimeInit.h"

extern char** environ;

namespace {

constexpr int kBatch = 1000;
constexpr const char16_t* kText =
    u"frame %d sent: 1920x1080, 38 tiles, 412 KiB, encoder 4.2 ms, queue 3, peer 127.0.0.1";
// {5E1B7C40-2A9D-4F13-8C6E-0B7A3D9F2E41}
constexpr pal::GUID kServiceClsid = {0x5E1B7C40, 0x2A9D, 0x4F13, {0x8C, 0x6E, 0x0B, 0x7A, 0x3D, 0x9F, 0x2E, 0x41}};

// The comm process's service, counting what reached it.
class CountingTarget final : public ILoggingTarget {
 public:
  explicit CountingTarget(std::shared_ptr<CLoggingService> service) : service_(std::move(service)) {}
  ZTResult log(int32_t level, const ZTString& time, const ZTString& name, const ZTString& context, const ZTString& text,
               int32_t index) override {
    const ZTResult r = service_->log(level, time, name, context, text, index);
    lines.fetch_add(1);
    lines.notify_all();
    return r;
  }
  ZTResult setLogFileName(const ZTString& name) override { return service_->setLogFileName(name); }
  ZTResult flush() override { return service_->flush(); }
  std::atomic<uint64_t> lines{0};

 private:
  std::shared_ptr<CLoggingService> service_;
};

std::shared_ptr<CLoggingService> gService;
std::shared_ptr<CountingTarget> gCounter;
int gChildIn = -1;
ZTString gFolder;

void BM_LocalZtLogToFile(benchmark::State& state) {
  auto writer = std::make_shared<ZTLogFileWriter>();
  if (!writer->create((gFolder + u"local.log").c_str())) return state.SkipWithError("no file");
  ztInstallLogLineSink(writer, 0);
  for (auto _ : state)
    for (int i = 0; i < kBatch; ++i) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, kText, i);
  ztUninstallLogLineSink();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}

void BM_ForwardedFromAnotherProcess(benchmark::State& state) {
  const std::string batch = std::to_string(kBatch) + "\n";
  for (auto _ : state) {
    const uint64_t target = gCounter->lines.load() + kBatch;
    if (::write(gChildIn, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size()))
      return state.SkipWithError("child gone");
    for (uint64_t seen = gCounter->lines.load(); seen < target; seen = gCounter->lines.load())
      gCounter->lines.wait(seen);
    if (gService->waitForFile(60000).isError()) return state.SkipWithError("file writer stalled");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
}

constexpr int kRepetitions = 3;
constexpr int kIterations = 5;
BENCHMARK(BM_LocalZtLogToFile)->UseRealTime()->Iterations(kIterations)->Repetitions(kRepetitions);
BENCHMARK(BM_ForwardedFromAnotherProcess)->UseRealTime()->Iterations(kIterations)->Repetitions(kRepetitions);

// Prints as the console does and keeps the fastest run's lines per second of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (seconds <= 0) continue;
      double& best = rates_[r.run_name.function_name];
      best = std::max(best, kBatch / seconds);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio() {
    const double local = rates_["BM_LocalZtLogToFile"], forwarded = rates_["BM_ForwardedFromAnotherProcess"];
    if (local <= 0 || forwarded <= 0) return;
    std::printf("\nlines per second (fastest run): ztLog into a local file %.0f, forwarded from another process %.0f\n",
                local, forwarded);
    std::printf("ratio forwarded / local: %.2f\n", forwarded / local);
  }

 private:
  std::map<std::string, double> rates_;
};

// The other process: forwards a batch of lines for every count read from stdin, until its end.
int forward() {
  ZTRuntimeInit runtime;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 1;
  void* object = nullptr;
  if (pal::hrFailed(pal::coGetClassObject(kServiceClsid, ILoggingIpcAdapter::kIid, &object))) return 2;
  std::shared_ptr<IRemotable> made;
  const ZTResult r =
      RpcFactory::createClientObject(LoggingIpc::kInterfaceId, made, static_cast<pal::IUnknown*>(object));
  static_cast<pal::IUnknown*>(object)->Release();
  auto logging = std::dynamic_pointer_cast<ILogging>(made);
  if (r.isError() || !logging) return 3;
  ztSetLogExecutableName(u"tvq_plugin_user");
  if (CLoggingForward::install(std::make_shared<CLoggingProxyTarget>(logging)).isError()) return 4;
  auto forwarder = CLoggingForward::installed();
  char line[32];
  while (std::fgets(line, sizeof line, stdin)) {
    const int count = std::atoi(line);
    for (int i = 0; i < count; ++i) {
      while (forwarder->queued() >= CLogForwarder::kQueueLimit / 2) std::this_thread::yield();
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, kText, i);
    }
  }
  // uninstall waits for the forwarder's holders: this one lets go first.
  forwarder.reset();
  CLoggingForward::uninstall();
  logging.reset();
  pal::stopObjectCalls();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "forward") return forward();
  if (const int refused = parseBenchArguments(argc, argv)) return refused;
  char root[] = "/tmp/tvq-bench-XXXXXX";
  if (!::mkdtemp(root)) return 1;
  pal::setSystemRoot(root);
  ZTRuntimeInit runtime;
  std::filesystem::create_directories(std::string(root) + "/logs");
  std::u16string folder;
  if (!pal::unmapPath(std::string(root) + "/logs", folder)) return 1;
  gFolder = ZTString(folder.c_str()) + u"\\";
  setProcessQueryString(ZTString(u"LogName=") + gFolder + u"all.log&LogPath=" + gFolder);
  gService = std::make_shared<CLoggingService>(nullptr);
  gCounter = std::make_shared<CountingTarget>(gService);
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 1;
  const std::shared_ptr<ILogging> served = std::make_shared<CLoggingTargetService>(gCounter);
  pal::IUnknown* adapter = nullptr;
  uint32_t cookie = 0;
  if (CLoggingIpcAdapter::createInstance(&adapter, served).isError() ||
      pal::hrFailed(pal::coRegisterClassObject(kServiceClsid, adapter, &cookie)))
    return 1;
  adapter->Release();

  int in[2];
  if (::pipe(in) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  char self[] = "/proc/self/exe";
  char forwardArg[] = "forward";
  char* childArgs[] = {self, forwardArg, nullptr};
  pid_t child = -1;
  if (posix_spawn(&child, self, &actions, nullptr, childArgs, environ) != 0) return 1;
  ::close(in[0]);
  gChildIn = in[1];

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  std::fflush(stdout);
  benchmark::Shutdown();

  ::close(gChildIn);
  ::waitpid(child, nullptr, 0);
  pal::coRevokeClassObject(cookie);
  gService->flush();
  gCounter.reset();
  gService.reset();
  pal::stopObjectCalls();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
