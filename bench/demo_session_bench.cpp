// The demo's session timed on its own road: scripts/demo.sh on the built tree, as the
// demo_attended_session test runs it, with the expert stand-in's glass step after its first
// screen. Two figures per round: the time from the comm process's start until the expert's first
// whole frame of the customer's screen, and glass to glass during the session (a rectangle filled
// on the customer's Xvfb until the expert's decoded view shows it). Side by side in the same run:
// x11vnc on an Xvfb of the size the expert saw with a minimal VNC viewer (VncProbe.h) that keeps
// the pixels: x11vnc's start until the viewer's first whole frame, and the same fills until the
// viewer's frame shows them. Prints each round, then the medians and their ratios.
//   tvq_demo_session_bench [--rounds N] [--changes N]   N rounds (default 3), N fills a round (30)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VncProbe.h"
#include "capture/tests/XvfbServer.h"
#include "pal/desktop/PalDisplayX11.h"
#include "pal/process/PalProcess.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using Wall = std::chrono::system_clock;
constexpr int64_t kDayMs = 86400000;
// The demo's Xvfb (scripts/demo.sh), for a round whose expert named no screen.
constexpr const char* kDemoScreen = "1024x768";

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

int64_t msOfDay(Wall::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % kDayMs;
}

// "HH:MM:SS.mmm" as milliseconds of the day.
std::optional<int64_t> parseStamp(const std::string& text) {
  int h = 0, m = 0, s = 0, ms = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4) return std::nullopt;
  return ((h * 60 + m) * 60 + s) * 1000LL + ms;
}

// Seconds from `from` to `to`, both of the same day (or across one midnight).
double between(int64_t from, int64_t to) {
  return static_cast<double>(((to - from) % kDayMs + kDayMs) % kDayMs) / 1000;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// When a process started, from its start time in clock ticks after boot (/proc/PID/stat, field
// 22) against the boot clock now (/proc/uptime): good to the tick (10 ms).
std::optional<Wall::time_point> startOf(int32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat"), uptime("/proc/uptime");
  std::string line;
  double up = 0;
  if (!std::getline(stat, line) || !(uptime >> up)) return std::nullopt;
  const Wall::time_point now = Wall::now();
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) {
      const double started = std::atof(field.c_str()) / static_cast<double>(sysconf(_SC_CLK_TCK));
      return now - std::chrono::duration_cast<Wall::duration>(std::chrono::duration<double>(up - started));
    }
  return std::nullopt;
}

// The comm process the demo started from `root`, once it runs; its start time.
std::optional<Wall::time_point> awaitCommStart(const std::string& root, const std::atomic<bool>& demoEnded) {
  const std::filesystem::path wanted = root + "/bin/tvq_comm_customer";
  while (!demoEnded) {
    std::vector<pal::ProcessEntry> processes;
    if (pal::listProcesses(processes))
      for (const auto& p : processes) {
        std::error_code error;
        if (p.name == u"tvq_comm_customer" &&
            std::filesystem::read_symlink("/proc/" + std::to_string(p.pid) + "/exe", error) == wanted)
          return startOf(p.pid);
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

struct Session {
  bool ok = false;
  std::string why;
  int demoExit = -1;
  double demoToFirst = 0, commToFirst = 0, viewToFirst = 0;
  double commToJoined = 0, commToAuthenticated = 0, commToSharing = 0, commToView = 0;
  double p50 = 0, p99 = 0;
  std::string size = kDemoScreen;  // the customer's screen as the expert saw it, "WxH"
  int32_t mode = -1;               // its compression mode
};

// The step lines of the expert stand-in: "expert HH:MM:SS.mmm +S.SSSs STEP: ok, WHAT".
std::optional<int64_t> stepStamp(const std::string& text, const std::string& step) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("expert ([0-9:.]+) \\+[0-9.]+s " + step + "[^:\\n]*: ok")))
    return std::nullopt;
  return parseStamp(m[1]);
}

bool readSession(const std::string& text, int64_t commMs, int64_t demoMs, Session& s) {
  std::smatch first, glass;
  if (!std::regex_search(
          text, first,
          std::regex("the first whole one at ([0-9:.]+) \\+[0-9.]+s, ([0-9.]+) s after the view started")) ||
      !std::regex_search(text, glass, std::regex("shown: p50 ([0-9.]+) ms, p90 [0-9.]+ ms, p99 ([0-9.]+) ms"))) {
    s.why = "the expert's lines have no first whole screen or no glass figures";
    return false;
  }
  const int64_t firstMs = *parseStamp(first[1]);
  s.viewToFirst = std::atof(first[2].str().c_str());
  s.commToFirst = between(commMs, firstMs);
  s.demoToFirst = between(demoMs, firstMs);
  s.commToView = s.commToFirst - s.viewToFirst;
  const auto joined = stepStamp(text, "customer"), authenticated = stepStamp(text, "authenticate"),
             sharing = stepStamp(text, "request-sharing");
  if (joined) s.commToJoined = between(commMs, *joined);
  if (authenticated) s.commToAuthenticated = between(commMs, *authenticated);
  if (sharing) s.commToSharing = between(commMs, *sharing);
  s.p50 = std::atof(glass[1].str().c_str());
  s.p99 = std::atof(glass[2].str().c_str());
  std::smatch screen;
  if (std::regex_search(text, screen, std::regex(": ok, ([0-9]+x[0-9]+) in compression mode (-?[0-9]+)"))) {
    s.size = screen[1];
    s.mode = std::atoi(screen[2].str().c_str());
  }
  return true;
}

// One run of the demo in a system root of its own, with `changes` glass fills.
Session runDemo(int32_t changes) {
  Session s;
  tvqtest::TempFolder root{"tvq-demo-session-bench"};
  const std::string command = std::string("cd '") + TVQ_BENCH_SOURCE + "' && TVQ_DEMO_BUILT=1 TVQ_BUILD_DIR='" +
                              TVQ_BENCH_BUILD + "' TVQ_SYSROOT='" + root.path() + "' TVQ_DEMO_EXTRA_STEPS='glass " +
                              std::to_string(changes) + " @display@' bash scripts/demo.sh > '" +
                              root.file("demo-output.txt") + "' 2>&1";
  std::atomic<bool> ended{false};
  std::optional<Wall::time_point> commStart;
  std::thread watcher([&] { commStart = awaitCommStart(root.path(), ended); });
  const Wall::time_point demoStart = Wall::now();
  std::string unused;
  if (!pal::runShellCommand(command, unused, s.demoExit)) s.demoExit = -1;
  ended = true;
  watcher.join();
  std::ifstream in(root.file("expert.txt"));
  std::stringstream text;
  text << in.rdbuf();
  if (!commStart) {
    s.why = "the comm process was not seen";
  } else if (readSession(text.str(), msOfDay(*commStart), msOfDay(demoStart), s)) {
    s.ok = true;
  }
  if (s.demoExit != 0)
    s.why += (s.why.empty() ? "" : "; ") + std::string("scripts/demo.sh ended with ") + std::to_string(s.demoExit);
  return s;
}

struct Baseline {
  bool ok = false;
  std::string why;
  double startToFirst = 0, connectToFirst = 0;
  double p50 = 0, p99 = 0;
};

// x11vnc and the viewer on an Xvfb of `size` ("WxH", the demo's screen), 24 bits deep as the
// demo's; the fills at the places, in the colours and with the pauses of the expert's glass step
// (servers/expert/ExpertGlass.cpp).
Baseline runVnc(int32_t changes, const std::string& size) {
  Baseline b;
  capturetest::XvfbServer xvfb(size + "x24");
  auto painter = pal::desktop::X11TestPainter::open(xvfb.display().c_str());
  VncProbe vnc;
  if (xvfb.display().empty() || !painter || !vnc.start(xvfb.display(), true)) {
    b.why = "Xvfb, x11vnc or the viewer did not start";
    return b;
  }
  b.startToFirst = seconds(vnc.firstFrameAt() - vnc.startedAt());
  b.connectToFirst = seconds(vnc.firstFrameAt() - vnc.connectedAt());
  // The expert's fills: an untimed one first (x11vnc naps while the screen is still, and its
  // first change after the viewer's first frame took 1.6 to 3.9 s here), then the timed ones.
  auto fill = [&](const pal::desktop::Rect& rect, double& ms) {
    const int32_t middleX = (rect.left + rect.right) / 2, middleY = (rect.top + rect.bottom) / 2;
    uint32_t shown = 0;
    if (!vnc.pixelAt(middleX, middleY, shown)) return false;
    const int32_t brightness = static_cast<int32_t>((shown >> 16 & 0xFF) + (shown >> 8 & 0xFF) + (shown & 0xFF));
    const uint32_t colour = brightness > 3 * 0x80 ? 0x000000 : 0xFFFFFF;
    const auto from = std::chrono::steady_clock::now();
    if (!painter->fillRect(rect, colour) || !vnc.awaitPixel(middleX, middleY, colour)) return false;
    ms = seconds(std::chrono::steady_clock::now() - from) * 1000;
    return true;
  };
  double warm = 0;
  std::vector<double> ms(static_cast<size_t>(changes));
  for (int32_t i = -1; i < changes; ++i) {
    const int32_t x = 20 + (i % 7) * 30, y = 20 + (i % 5) * 24;
    if (i >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!(i < 0 ? fill({20, 20, 380, 236}, warm) : fill({x, y, x + 160, y + 120}, ms[static_cast<size_t>(i)]))) {
      b.why = "change " + std::to_string(i + 1) + " did not show";
      return b;
    }
  }
  b.p50 = percentile(ms, 0.5);
  b.p99 = percentile(ms, 0.99);
  b.ok = true;
  return b;
}

void printRound(int32_t round, const Session& s, const Baseline& b) {
  if (s.ok)
    std::printf(
        "round %d  demo: comm start to first whole frame %.3f s (demo start %.3f s; customer joined %.3f, "
        "authenticated %.3f, sharing %.3f, view started %.3f, then %.3f s to the frame); %s in mode %d; glass p50 "
        "%.1f ms p99 %.1f ms\n",
        round, s.commToFirst, s.demoToFirst, s.commToJoined, s.commToAuthenticated, s.commToSharing, s.commToView,
        s.viewToFirst, s.size.c_str(), static_cast<int>(s.mode), s.p50, s.p99);
  if (!s.why.empty()) std::printf("round %d  demo: %s\n", round, s.why.c_str());
  if (b.ok)
    std::printf(
        "round %d  x11vnc: start to first whole frame %.3f s (connect to frame %.3f s); glass p50 %.1f ms p99 %.1f "
        "ms\n",
        round, b.startToFirst, b.connectToFirst, b.p50, b.p99);
  else
    std::printf("round %d  x11vnc: %s\n", round, b.why.c_str());
  std::fflush(stdout);
}

void printSummary(const std::vector<Session>& sessions, const std::vector<Baseline>& baselines) {
  auto of = [](const auto& runs, auto field) {
    std::vector<double> v;
    for (const auto& r : runs)
      if (r.ok) v.push_back(r.*field);
    return median(v);
  };
  const double first = of(sessions, &Session::commToFirst), vncFirst = of(baselines, &Baseline::startToFirst);
  const double view = of(sessions, &Session::viewToFirst), vncConnect = of(baselines, &Baseline::connectToFirst);
  const double p50 = of(sessions, &Session::p50), vncP50 = of(baselines, &Baseline::p50);
  const double p99 = of(sessions, &Session::p99), vncP99 = of(baselines, &Baseline::p99);
  std::printf("medians of %zu demo and %zu x11vnc rounds:\n", sessions.size(), baselines.size());
  std::printf("  first whole frame: comm start %.3f s (demo start %.3f s) against x11vnc start %.3f s: %.1fx\n", first,
              of(sessions, &Session::demoToFirst), vncFirst, vncFirst > 0 ? first / vncFirst : 0);
  std::printf("  of it the view's own: view started to frame %.3f s against viewer connected to frame %.3f s: %.1fx\n",
              view, vncConnect, vncConnect > 0 ? view / vncConnect : 0);
  std::printf("  glass to glass: p50 %.1f ms against %.1f ms: %.2fx; p99 %.1f ms against %.1f ms: %.2fx\n", p50, vncP50,
              vncP50 > 0 ? p50 / vncP50 : 0, p99, vncP99, vncP99 > 0 ? p99 / vncP99 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  int32_t rounds = 3, changes = 30;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::printf("usage: tvq_demo_session_bench [--rounds N] [--changes N]\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    if (!std::strcmp(argv[i], "--changes") && i + 1 < argc) {
      changes = std::max(1, std::atoi(argv[++i]));
      continue;
    }
    std::fprintf(stderr, "tvq_demo_session_bench: unknown argument %s\n", argv[i]);
    return 2;
  }
  if (!capturetest::XvfbServer::installed() || !VncProbe::installed()) {
    std::fprintf(stderr, "Xvfb or x11vnc is not installed (scripts/setup.sh installs them)\n");
    return 1;
  }
  std::vector<Session> sessions;
  std::vector<Baseline> baselines;
  for (int32_t round = 1; round <= rounds; ++round) {
    sessions.push_back(runDemo(changes));
    baselines.push_back(runVnc(changes, sessions.back().size));
    printRound(round, sessions.back(), baselines.back());
  }
  printSummary(sessions, baselines);
  return 0;
}
