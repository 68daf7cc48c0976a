// The screen-sharing host on a private Xvfb of 1920 x 1080 x 24: for a scrolling text window, a
// typing caret and a full-screen photo change, the capture thread's processor time and the bytes
// it publishes per frame in compression modes 0, 1 and 3, side by side with a plain loop that
// reads the same frames with the backend's XShmGetImage and deflates them at zlib level 6. The
// scenes run at 10 frames per second, so per second is ten times per frame.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <vector>

#include "BenchArguments.h"
#include "capture/image/ZTPlatformUtils.h"
#include "capture/tests/XvfbServer.h"
#include "pal/clock/PalClock.h"
#include "pal/desktop/PalX11TestWindow.h"
#include "screenshare/host/CScreenCaptureThread.h"
#include "screenshare/tests/host/CaptureStoreSession.h"

namespace {

// The frame rate only scales the figures in report; the loops below draw one frame after another
// without pacing themselves to it.
constexpr int32_t kWidth = 1920, kHeight = 1080, kFramesPerSecond = 10;

struct Server {
  std::unique_ptr<capturetest::XvfbServer> server;
  std::shared_ptr<pal::desktop::Display> display;
  std::unique_ptr<pal::desktop::X11TestWindow> window;
};

// Started on first use and shared by all benchmarks. Without an Xvfb the display and window stay
// null, which ready() turns into a skipped run.
Server& server() {
  static Server s = [] {
    Server made;
    made.server = std::make_unique<capturetest::XvfbServer>("1920x1080x24");
    if (made.server->display().empty()) return made;
    made.display = pal::desktop::openX11Display(made.server->display().c_str());
    made.window = pal::desktop::X11TestWindow::open(made.server->display().c_str(), {0, 0, kWidth, kHeight});
    ZTPlatformUtils::setDisplay(made.display);
    return made;
  }();
  return s;
}

enum Scene { eScrollingText, eTypingCaret, ePhoto };

// Draws frame `n` of the scene.
void drawFrame(Scene scene, int32_t n) {
  auto& w = *server().window;
  switch (scene) {
    case eScrollingText: {
      w.clear({100, 100, 1300, 900});
      for (int32_t line = 0; line < 50; ++line) {
        const int32_t number = line + n;
        w.drawText(110, 115 + line * 15, "line " + std::to_string(number) + ": the quick brown fox jumps over the lazy dog " +
                                             std::to_string(number * 7919 % 10007));
      }
      break;
    }
    case eTypingCaret: {
      // Each frame types one letter 6 pixels further right and clears a 2-pixel strip after it; at
      // n = 120 the position is back at x = 110.
      const int32_t x = 110 + (n % 120) * 6, y = 500;
      w.drawText(x, y, std::string(1, static_cast<char>('a' + n % 26)));
      w.clear({x + 6, y - 11, x + 8, y + 2});
      break;
    }
    case ePhoto: {
      // Kept between frames, so the 1920 * 1080 * 4 bytes, about 8 MB, are allocated once.
      static std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
      const double phase = n * 0.7;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          // The unsigned products wrap, and the mask keeps 0 to 15. Each colour is then at most
          // 127 + 100 + 15 = 242, so it fits its 8 bits and does not spill into its neighbour when
          // packed.
          const uint32_t noise = (static_cast<uint32_t>(x * 2654435761u) ^ static_cast<uint32_t>(y * 40503u + n)) & 15;
          const auto r = static_cast<uint32_t>(127 + 100 * std::sin(x * 0.004 + phase)) + noise;
          const auto g = static_cast<uint32_t>(127 + 100 * std::sin(y * 0.006 + phase)) + noise;
          const auto b = static_cast<uint32_t>(127 + 100 * std::sin((x + y) * 0.003 - phase)) + noise;
          pixels[static_cast<size_t>(y) * kWidth + x] = (r << 16) | (g << 8) | b;
        }
      }
      w.putImage({0, 0, kWidth, kHeight}, pixels.data());
      break;
    }
  }
}

bool ready(benchmark::State& state) {
  if (server().display && server().window) return true;
  state.SkipWithError("no Xvfb (scripts/setup.sh installs it)");
  return false;
}

void report(benchmark::State& state, uint64_t cpu100ns, uint64_t bytes, int64_t frames) {
  // Processor time comes in units of 100 ns, 10,000 to the millisecond: 4,000,000 units over 20
  // frames are 20 ms per frame, reported as 200 ms per second.
  const double cpuMsPerFrame = static_cast<double>(cpu100ns) / 1e4 / static_cast<double>(frames);
  state.counters["cpu_ms_per_s"] = cpuMsPerFrame * kFramesPerSecond;
  state.counters["KB_per_s"] = static_cast<double>(bytes) / 1024.0 / static_cast<double>(frames) * kFramesPerSecond;
}

void BM_Host(benchmark::State& state) {
  if (!ready(state)) return;
  const auto scene = static_cast<Scene>(state.range(0));
  const auto mode = static_cast<int32_t>(state.range(1));
  channeltest::FakeNet net;
  auto session = std::make_shared<capturehost::StoreSession>(net);
  CScreenCaptureThread thread(nullptr, mode, true, 15, 16, 1024);
  if (thread.init(session, u"Software/tvq-bench/host").isError()) {
    state.SkipWithError("init failed");
    return;
  }
  thread.setCaptureLocalCursor(false);
  thread.setCaptureRect({0, 0, kWidth, kHeight});
  // Frame 0 is drawn and published before the loop, so the first capture, with nothing before it
  // to compare against, stays out of the figures. The loop goes on from frame 1.
  drawFrame(scene, 0);
  const auto publishRound = [&] {
    const size_t before = net.sends({7, 15}).size();
    bool finished = false;
    // One round need not publish anything, so rounds repeat until a new send shows up, six at
    // most, which keeps a frame that publishes nothing from looping for ever. They run on this
    // thread, which is why threadCpuTime around the call measures them.
    for (int i = 0; i < 6 && net.sends({7, 15}).size() == before; ++i) thread.round(finished);
  };
  publishRound();
  uint64_t cpu = 0, bytes = 0;
  int32_t n = 1;
  for (auto _ : state) {
    drawFrame(scene, n++);
    const size_t before = net.sends({7, 15}).size();
    const uint64_t start = pal::threadCpuTime();
    publishRound();
    cpu += pal::threadCpuTime() - start;
    // Held to the end of the iteration and released before the next one calls into the store
    // again. An added id without a published entry adds no bytes.
    std::lock_guard<std::mutex> lock(net.mutex);
    for (size_t i = before; i < net.sent.size(); ++i)
      for (int32_t id : net.sent[i].added)
        if (auto it = net.published.find({7, id}); it != net.published.end()) bytes += it->second->size();
  }
  report(state, cpu, bytes, state.iterations());
  thread.terminate();
}

void BM_PlainShmZlib(benchmark::State& state) {
  if (!ready(state)) return;
  const auto scene = static_cast<Scene>(state.range(0));
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  // compressBound gives the worst-case size, so compress2 does not run out of room even on the
  // noisy photo.
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(pixels.size())));
  uint64_t cpu = 0, bytes = 0;
  int32_t n = 1;
  for (auto _ : state) {
    drawFrame(scene, n++);
    const uint64_t start = pal::threadCpuTime();
    server().display->capture({0, 0, kWidth, kHeight}, pixels.data(), kWidth * 4);
    // Goes in as the room available and comes back as the compressed length, so it has to be set
    // again for every frame.
    uLongf size = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &size, pixels.data(), static_cast<uLong>(pixels.size()), 6);
    cpu += pal::threadCpuTime() - start;
    bytes += size;
  }
  report(state, cpu, bytes, state.iterations());
}

// The host runs each scene in three modes, 9 runs in all; the plain loop has no mode and runs 3.
void sceneArguments(benchmark::internal::Benchmark* b, bool modes) {
  for (int scene : {eScrollingText, eTypingCaret, ePhoto}) {
    if (!modes) {
      b->Args({scene});
      continue;
    }
    for (int mode : {0, 1, 3}) b->Args({scene, mode});
  }
}

}  // namespace

// A fixed count of 20 makes both benchmarks measure the same frames, 1 to 20, of each scene.
BENCHMARK(BM_Host)->Apply([](auto* b) { sceneArguments(b, true); })->ArgNames({"scene", "mode"})
    ->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainShmZlib)->Apply([](auto* b) { sceneArguments(b, false); })->ArgNames({"scene"})
    ->Iterations(20)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (const int refused = parseBenchArguments(argc, argv)) return refused;
  benchmark::RunSpecifiedBenchmarks();
  // The capture code lets go of the display first, then the window and the connection close, and
  // the Xvfb they are clients of stops last. The static Server would otherwise keep them until the
  // program exits.
  ZTPlatformUtils::setDisplay(nullptr);
  server().window.reset();
  server().display.reset();
  server().server.reset();
  benchmark::Shutdown();
  return 0;
}
