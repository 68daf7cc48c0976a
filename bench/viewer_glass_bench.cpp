// Glass to glass on one machine: the time from an XFillRectangle on display A until the changed
// pixels show on display B, read by polling B's pixels (so any viewer is timed the same way),
// as p50 and p99, and the full-screen changes per second that B shows. Side by side in the same
// run: this system (the host plug-in on A in this process, the View plug-in on B in a process of
// its own, over the loopback multicast stand-in) and x11vnc serving A with TigerVNC's viewer
// showing it on B. Each road prints the processor time of its host and viewer side and the bytes
// its server side sent (the multicast stand-in's connections, or x11vnc's, as ss -ti counts them).
//   tvq_viewer_glass_bench [--changes N] [--mode M]   N timed changes (default 50), mode 0/1/3
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "McastStandIn.h"
#include "VncProbe.h"
#include "capture/image/ZTPlatformUtils.h"
#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalDisplay.h"
#include "pal/desktop/PalDisplayX11.h"
#include "pal/desktop/PalInputInjector.h"
#include "pal/desktop/PalKeyboardLayout.h"
#include "screenshare/host/CHostPlugin.h"
#include "screenshare/tests/viewer/ViewerEndpoint.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqOtherUser.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kEndpointFlag = "--tvq-viewer-endpoint";
constexpr int32_t kWidth = 1024, kHeight = 768;

double secondsOf(const timespec& t) { return t.tv_sec + t.tv_nsec / 1e9; }

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return secondsOf(t);
}

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return secondsOf(t);
}

// utime + stime of another process, in seconds.
double cpuOf(int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

// What the listening side of loopback port `port` has sent on its established connections so far
// (bytes_sent of ss -ti: the socket's own count, whichever call wrote it).
long long sentFrom(uint16_t port) {
  std::string out;
  if (!tvqtest::shellOutput("ss -tinH state established '( sport = :" + std::to_string(port) + " )'", out)) return 0;
  long long total = 0;
  for (size_t at = out.find("bytes_sent:"); at != std::string::npos; at = out.find("bytes_sent:", at + 1))
    total += std::atoll(out.c_str() + at + 11);
  return total;
}

// The endpoint process: shows the host's screen on B until the folder holds "done".
int runEndpoint(const char* display, uint16_t port, int32_t host, const std::string& folder) {
  viewerendpoint::Endpoint endpoint;
  const int started = viewerendpoint::start(endpoint, display, port, host, {kWidth, kHeight}, [&](int32_t self) {
    channelpeer::writeValue(folder + "/viewer-id", self);
  });
  if (started != 0) return started;
  while (!std::ifstream(folder + "/done").good()) viewerendpoint::pump(50);
  return 0;
}

struct Road {
  std::string name;
  std::vector<double> latencies;  // ms
  double fps = 0;
  double hostCpu = 0, viewerCpu = 0;
  long long bytes = 0;
  bool ok = false;
};

// B's pixel at (x, y) as 0x00RRGGBB.
bool pixelOn(pal::desktop::Display& b, int32_t x, int32_t y, uint32_t& rgb) {
  uint8_t p[4] = {};
  if (!b.capture({x, y, x + 1, y + 1}, p, 4)) return false;
  std::memcpy(&rgb, p, 4);
  rgb &= 0xFFFFFF;
  return true;
}

bool awaitPixel(pal::desktop::Display& b, int32_t x, int32_t y, uint32_t rgb, double& ms) {
  const auto from = Clock::now();
  uint32_t now = 0;
  while (std::chrono::duration<double>(Clock::now() - from).count() < 10) {
    if (pixelOn(b, x, y, now) && now == rgb) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
      return true;
    }
  }
  return false;
}

// Timed changes on A, seen on B; `painter` fills A's root. Black and white are exact in every mode.
void measure(Road& road, pal::desktop::X11TestPainter& painter, pal::desktop::Display& b, int32_t changes) {
  painter.fillRect({0, 0, kWidth, kHeight}, 0xFFFFFF);
  double ms = 0;
  if (!awaitPixel(b, 10, 10, 0xFFFFFF, ms)) {
    uint32_t seen = 0;
    pixelOn(b, 10, 10, seen);
    std::fprintf(stderr, "%s: B never showed the first screen (B shows %06x)\n", road.name.c_str(), seen);
    return;
  }
  for (int32_t i = 0; i < changes; ++i) {
    const uint32_t colour = i % 2 ? 0xFFFFFF : 0x000000;
    const int32_t x = 100 + (i % 7) * 40, y = 100 + (i % 5) * 30;
    const auto from = Clock::now();
    painter.fillRect({x, y, x + 200, y + 150}, colour);
    if (!awaitPixel(b, x + 100, y + 75, colour, ms)) {
      uint32_t seen = 0;
      pixelOn(b, x + 100, y + 75, seen);
      std::fprintf(stderr, "%s: change %d never showed (B %06x, wanted %06x)\n", road.name.c_str(), i, seen, colour);
      return;
    }
    road.latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - from).count());
    viewerendpoint::pump(100);
  }
  const int32_t frames = std::max(10, changes / 2);
  const auto from = Clock::now();
  for (int32_t i = 0; i < frames; ++i) {
    const uint32_t colour = i % 2 ? 0xFFFFFF : 0x000000;
    painter.fillRect({0, 0, kWidth, kHeight}, colour);
    if (!awaitPixel(b, kWidth / 2, kHeight / 2, colour, ms)) {
      std::fprintf(stderr, "%s: full-screen change %d never showed\n", road.name.c_str(), i);
      return;
    }
  }
  road.fps = frames / std::chrono::duration<double>(Clock::now() - from).count();
  road.ok = true;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

void print(const Road& r) {
  if (!r.ok) {
    std::printf("%-28s did not complete\n", r.name.c_str());
    return;
  }
  std::printf("%-28s p50 %7.1f ms  p99 %7.1f ms  full screen %6.1f fps  host cpu %6.2f s  viewer cpu %6.2f s  "
              "server sent %8.2f MiB\n",
              r.name.c_str(), percentile(r.latencies, 0.5), percentile(r.latencies, 0.99), r.fps, r.hostCpu,
              r.viewerCpu, r.bytes / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], kEndpointFlag) == 0)
    return runEndpoint(argv[2], static_cast<uint16_t>(std::atoi(argv[3])), std::atoi(argv[4]), argv[5]);
  int32_t changes = 50, mode = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("usage: tvq_viewer_glass_bench [--changes N] [--mode 0|1|3]\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--changes") && i + 1 < argc) {
      changes = std::max(2, std::atoi(argv[++i]));
      continue;
    }
    if (!std::strcmp(argv[i], "--mode") && i + 1 < argc) {
      mode = std::atoi(argv[++i]);
      continue;
    }
    std::fprintf(stderr, "tvq_viewer_glass_bench: unknown argument %s\n", argv[i]);
    return 2;
  }
  if (!capturetest::XvfbServer::installed()) {
    std::fprintf(stderr, "Xvfb is not installed (scripts/setup.sh installs it)\n");
    return 1;
  }
  const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
  capturetest::XvfbServer a(screen), b(screen);
  auto displayA = pal::desktop::openX11Display(a.display().c_str());
  auto displayB = pal::desktop::openX11Display(b.display().c_str());
  auto painter = pal::desktop::X11TestPainter::open(a.display().c_str());
  if (!displayA || !displayB || !painter) return 1;
  tvqtest::TempFolder folder{"tvq-viewer-glass-bench"};

  Road ours;
  ours.name = "this viewer (mode " + std::to_string(mode) + ")";
  {
    BenchMcastStandIn standIn;
    const uint16_t port = standIn.start(TVQ_BENCH_MCAST, channelpeer::kServerId, channelpeer::kSession);
    if (!port) return 1;
    ZTPlatformUtils::setDisplay(displayA);
    std::shared_ptr<comm::mcapi::IMSession> session;
    int32_t self = 0;
    if (channelpeer::join(port, session, self).isError()) return 1;
    std::shared_ptr<pal::desktop::InputInjector> injector = pal::desktop::openX11InputInjector(a.display().c_str());
    auto host = std::make_unique<CHostPlugin>(
        CHostPlugin::Settings{15, 16, 1024, u"Software/tvq-bench/viewer-glass", {}, false, {}, {}}, injector,
        std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")));
    host->setSession(session, self);
    host->setCompressionMode(mode);
    // The tile cache stays on, as the host plug-in starts: a tile that returns to content sent
    // before goes out as the earlier packet's id again.
    const auto viewer = tvqtest::spawnProgram(
        "/proc/self/exe", {kEndpointFlag, b.display(), std::to_string(port), std::to_string(self), folder.path()});
    int64_t viewerId = 0;
    if (viewer.pid <= 0 || !channelpeer::awaitValue(folder.file("viewer-id"), viewerId)) return 1;
    host->startScreenCapture();
    const long long sent0 = sentFrom(port);
    const double cpu0 = processSeconds() - threadSeconds();
    const double viewer0 = cpuOf(viewer.pid);
    measure(ours, *painter, *displayB, changes);
    ours.hostCpu = processSeconds() - threadSeconds() - cpu0;  // less this thread's painting and polling
    ours.viewerCpu = cpuOf(viewer.pid) - viewer0;
    ours.bytes = sentFrom(port) - sent0;
    channelpeer::writeValue(folder.file("done"), 1);
    tvqtest::reapChild(viewer.pid);
    host->stopScreenCapture();
    host.reset();
    session->leave();
    ZTPlatformUtils::setDisplay(nullptr);
  }
  print(ours);

  Road vnc;
  vnc.name = "x11vnc + TigerVNC viewer";
  const std::string vncviewer = tvqtest::shellFirstLine("command -v xtigervncviewer || command -v vncviewer").value_or("");
  if (!VncProbe::installed() || vncviewer.empty()) {
    std::printf("%-28s not run: x11vnc or tigervnc-viewer missing (scripts/setup.sh installs them)\n", vnc.name.c_str());
    return 0;
  }
  const uint16_t vncPort = VncProbe::freePort();
  const auto server = tvqtest::spawnProgram(VncProbe::program(),
                                            {"-display", a.display(), "-rfbport", std::to_string(vncPort), "-localhost",
                                             "-nopw", "-forever", "-shared", "-quiet", "-noxrecord", "-nolookup"});
  viewerendpoint::pump(1500);
  const auto client = tvqtest::spawnProgram(vncviewer, {"-FullScreen", "-RemoteResize=0", "-DotWhenNoCursor=0",
                                                        "127.0.0.1::" + std::to_string(vncPort)},
                                            {"DISPLAY=" + b.display()});
  viewerendpoint::pump(2000);
  const double server0 = cpuOf(server.pid), client0 = cpuOf(client.pid);
  const long long bytes0 = sentFrom(vncPort);
  measure(vnc, *painter, *displayB, changes);
  vnc.hostCpu = cpuOf(server.pid) - server0;
  vnc.viewerCpu = cpuOf(client.pid) - client0;
  vnc.bytes = sentFrom(vncPort) - bytes0;
  for (int32_t pid : {client.pid, server.pid}) {
    tvqtest::killProcess(pid);
    tvqtest::reapChild(pid);
  }
  print(vnc);
  return 0;
}
