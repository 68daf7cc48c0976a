// Screen capture on a private Xvfb of 1920 x 1080 x 24: the time from an XFillRectangle to the
// watcher reporting its change rectangle (p50 and p99 in microseconds), full-screen capture
// through ZTScreen against a bare loop over the backend's XShmGetImage in the same run, and the
// processor time an idle watcher takes per second of waiting. Baseline of the last two: x11vnc on
// the same Xvfb with one viewer attached (VncProbe.h), its processor time (with the X server's)
// and the time from the same fill to its framebuffer update.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchArguments.h"
#include "VncProbe.h"
#include "capture/image/ZTImageUtils.h"
#include "capture/image/ZTPlatformUtils.h"
#include "capture/screen/ZTScreenWatcherGeneric.h"
#include "capture/tests/XvfbServer.h"
#include "pal/clock/PalClock.h"
#include "pal/desktop/PalDisplayX11.h"

namespace {

// The benchmarks share one session (server, connection, painter) that the first call of ready()
// starts, and each skips itself when the session is not up. The latency and idle cases time
// themselves by hand and pass their figures both to the run's counters and to gBest. After the
// runs main takes the comparisons from gBest and then closes the session, connections first. The
// two full-screen cases leave nothing in gBest and show up in the library's own table.
constexpr int32_t kWidth = 1920, kHeight = 1080;

// Best (lowest) figure of each case over its iterations, for the closing comparison.
std::map<std::string, double> gBest;
// The first value of a key is stored whatever it is, and later ones replace it only when lower:
// 900, 700, 800 leaves 700.
void keepBest(const std::string& key, double value) {
  auto it = gBest.find(key);
  if (it == gBest.end() || value < it->second) gBest[key] = value;
}
// The processor times come in units of 100 ns, so 25,000 of them are 2.5 ms.
double ms(uint64_t hundredNs) { return static_cast<double>(hundredNs) / 10000.0; }

// Members are destroyed in reverse order of declaration, so the server has to stay first: painter
// and display then close while it still runs.
struct Session {
  std::unique_ptr<capturetest::XvfbServer> server;
  std::shared_ptr<pal::desktop::Display> display;
  std::unique_ptr<pal::desktop::X11TestPainter> painter;
};

// Built once, on the first call. If the server has no display name, the session comes back with
// display and painter null, which ready() tests; a failed start is not tried again.
Session& session() {
  static Session s = [] {
    Session made;
    made.server = std::make_unique<capturetest::XvfbServer>("1920x1080x24");
    if (made.server->display().empty()) return made;
    made.display = pal::desktop::openX11Display(made.server->display().c_str());
    made.painter = pal::desktop::X11TestPainter::open(made.server->display().c_str());
    // The watcher and the screen object below are given no display of their own, so the connection
    // is installed here before either is made.
    ZTPlatformUtils::setDisplay(made.display);
    return made;
  }();
  return s;
}

// SkipWithError only marks the run as failed and does not leave the benchmark, so a caller must
// return at once on false.
bool ready(benchmark::State& state) {
  if (session().display && session().painter) return true;
  state.SkipWithError("no Xvfb (scripts/setup.sh installs it)");
  return false;
}

// Waits once and completes the change it gets, so that what a new watcher reports first is not
// taken for the answer to the first timed fill.
std::shared_ptr<ZTScreenWatcherGeneric> startedWatcher() {
  auto watcher = std::make_shared<ZTScreenWatcherGeneric>();
  watcher->setCaptureCursor(false);
  watcher->construct({});
  ZTScreenWatcherGeneric::DisplayOut d;
  ZTScreenWatcherGeneric::ChangeOut c;
  ZTScreenWatcherGeneric::CursorOut k;
  watcher->waitForChange(d, c, k);
  if (c) watcher->signalChangeComplete(c);
  return watcher;
}

void BM_FillToChangeRect(benchmark::State& state) {
  if (!ready(state)) return;
  auto watcher = startedWatcher();
  std::vector<double> us;
  uint32_t colour = 0x102030;
  int32_t i = 0;
  for (auto _ : state) {
    // The modulus keeps the 64 x 48 rectangle on the screen while consecutive fills land in
    // different places: i = 20 gives x = 1940 % 1856 = 84 and y = 1220 % 1032 = 188.
    const int32_t x = (i * 97) % (kWidth - 64), y = (i * 61) % (kHeight - 48);
    ++i;
    // Flipping all 24 colour bits makes each fill differ from the one before it.
    colour ^= 0x00FFFFFF;
    const auto start = std::chrono::steady_clock::now();
    session().painter->fillRect({x, y, x + 64, y + 48}, colour);
    // A wait may return without a change, so the loop repeats until there is one, and the measured
    // time covers all of those waits.
    ZTScreenWatcherGeneric::DisplayOut d;
    ZTScreenWatcherGeneric::ChangeOut c;
    ZTScreenWatcherGeneric::CursorOut k;
    while (!c) watcher->waitForChange(d, c, k);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    us.push_back(elapsed * 1e6);
    // Completed after the clock was read, so its cost stays out of the sample, and before the next
    // fill.
    watcher->signalChangeComplete(c);
  }
  std::sort(us.begin(), us.end());
  // With the 300 iterations registered below, these are the sorted samples 150 and 297.
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  keepBest("watcher p50 us", us[us.size() / 2]);
}

// The same fills seen by x11vnc: the time until its viewer's update arrives.
void BM_X11vncFillToUpdate(benchmark::State& state) {
  if (!ready(state)) return;
  if (!VncProbe::installed()) return state.SkipWithError("no x11vnc");
  VncProbe vnc;
  if (!vnc.start(session().server->display())) return state.SkipWithError("x11vnc did not start");
  std::vector<double> us;
  uint32_t colour = 0x405060;
  int32_t i = 0;
  for (auto _ : state) {
    // The same sequence of rectangles as in BM_FillToChangeRect, so both medians come from equal
    // fills.
    const int32_t x = (i * 97) % (kWidth - 64), y = (i * 61) % (kHeight - 48);
    ++i;
    colour ^= 0x00FFFFFF;
    const auto start = std::chrono::steady_clock::now();
    session().painter->fillRect({x, y, x + 64, y + 48}, colour);
    // Leaving here skips keepBest, so main has no x11vnc median from this run to compare with.
    if (!vnc.waitForUpdate()) return state.SkipWithError("the viewer lost x11vnc");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    us.push_back(elapsed * 1e6);
  }
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  keepBest("x11vnc p50 us", us[us.size() / 2]);
}

void BM_FullScreenThroughZTScreen(benchmark::State& state) {
  if (!ready(state)) return;
  ZTScreenWin32 screen({});
  std::shared_ptr<ZTDisplayInfo> info;
  // Done before the loop, so that only getRectangle is timed.
  screen.refreshDisplayInfo(info);
  std::shared_ptr<ZTImage> image;
  for (auto _ : state) {
    if (screen.getRectangle({0, 0, kWidth, kHeight}, image).getCode() != ZTError::eNoError) {
      state.SkipWithError("capture failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_FullScreenBareXShmGetImage(benchmark::State& state) {
  if (!ready(state)) return;
  // One buffer for the whole run, with rows of exactly 1920 * 4 = 7680 bytes, so no allocation is
  // timed.
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (auto _ : state) {
    if (!session().display->capture({0, 0, kWidth, kHeight}, pixels.data(), kWidth * 4)) {
      state.SkipWithError("capture failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_IdleWatcherCpu(benchmark::State& state) {
  if (!ready(state)) return;
  auto watcher = startedWatcher();
  for (auto _ : state) {
    std::atomic<uint64_t> cpu{0};
    std::thread waiter([&] {
      // The processor time belongs to the thread that asks for it, so the waiter takes both
      // readings itself and hands over the difference.
      const uint64_t before = pal::threadCpuTime();
      ZTScreenWatcherGeneric::DisplayOut d;
      ZTScreenWatcherGeneric::ChangeOut c;
      ZTScreenWatcherGeneric::CursorOut k;
      watcher->waitForChange(d, c, k);
      cpu = pal::threadCpuTime() - before;
    });
    const uint64_t server = pal::processCpuTime(session().server->pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Nothing draws during the three seconds, so the waiter may still be blocked; joining before
    // the interrupt could hang.
    watcher->interrupt();
    waiter.join();
    // Read after the join, so the cost of waking the waiter is included. A sum of 60,000 units is
    // 6 ms over three seconds, or 2 ms per second.
    const double withServer = ms(cpu.load() + pal::processCpuTime(session().server->pid()) - server) / 3.0;
    // A nominal time, since the benchmark is registered with manual timing; the real results are
    // the counters, which each iteration overwrites, and the lowest value in gBest.
    state.SetIterationTime(1.0);
    state.counters["cpu_ms_per_s"] = ms(cpu.load()) / 3.0;
    state.counters["with_server_ms_per_s"] = withServer;
    keepBest("watcher idle ms/s", withServer);
  }
}

// x11vnc with its viewer on the idle screen: its processor time and the X server's, per second.
void BM_IdleX11vncCpu(benchmark::State& state) {
  if (!ready(state)) return;
  if (!VncProbe::installed()) return state.SkipWithError("no x11vnc");
  VncProbe vnc;
  if (!vnc.start(session().server->display())) return state.SkipWithError("x11vnc did not start");
  // Gives x11vnc time to finish the work that follows the viewer's attachment before the first
  // reading.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (auto _ : state) {
    // Three seconds: /proc counts in 10 ms ticks, and an idle x11vnc takes less than one a second.
    const uint64_t before = pal::processCpuTime(vnc.pid()) + pal::processCpuTime(session().server->pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double used =
        ms(pal::processCpuTime(vnc.pid()) + pal::processCpuTime(session().server->pid()) - before) / 3.0;
    state.SetIterationTime(1.0);
    state.counters["with_server_ms_per_s"] = used;
    keepBest("x11vnc idle ms/s", used);
  }
}

}  // namespace

// The body supplies the time of each iteration, and the fixed count gives the percentiles a known
// number of samples.
BENCHMARK(BM_FillToChangeRect)->UseManualTime()->Iterations(300);
BENCHMARK(BM_FullScreenThroughZTScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenBareXShmGetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleWatcherCpu)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X11vncFillToUpdate)->UseManualTime()->Iterations(300);
BENCHMARK(BM_IdleX11vncCpu)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (const int refused = parseBenchArguments(argc, argv)) return refused;
  benchmark::RunSpecifiedBenchmarks();
  // A key without a value reads as 0, which the tests below take as not measured, so a comparison
  // is printed only if both of its sides ran.
  auto best = [](const char* key) { return gBest.count(key) ? gBest[key] : 0.0; };
  const double idle = best("watcher idle ms/s"), vncIdle = best("x11vnc idle ms/s");
  const double p50 = best("watcher p50 us"), vncP50 = best("x11vnc p50 us");
  if (idle > 0 && vncIdle > 0)
    std::printf("\nidle, with the X server: watcher %.1f ms/s, x11vnc %.1f ms/s: ours/x11vnc %.2fx (goal at most 1x)\n",
                idle, vncIdle, idle / vncIdle);
  if (p50 > 0 && vncP50 > 0)
    std::printf("fill to change: watcher p50 %.0f us, x11vnc p50 %.0f us: x11vnc/ours %.2fx (goal at least 2x)\n", p50,
                vncP50, vncP50 / p50);
  // The connections close before their server goes.
  ZTPlatformUtils::setDisplay(nullptr);
  session().painter.reset();
  session().display.reset();
  session().server.reset();
  benchmark::Shutdown();
  return 0;
}
