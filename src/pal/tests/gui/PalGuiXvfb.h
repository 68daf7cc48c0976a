// A private Xvfb for the X11 tests: started on a display no other server holds, a child program
// run against it, and the server stopped with what it leaves behind. Shared by the window
// system's tests and the toolkit's.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pal/process/PalArgvChild.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"

namespace pal::x11test {

// Whether display `number` is free: no lock, or a lock whose server is gone (a killed server
// leaves its lock and socket behind, and enough of them would leave no display free), which
// is then cleared.
inline bool displayFree(const std::string& number) {
  const std::string lock = "/tmp/.X" + number + "-lock";
  if (!std::filesystem::exists(lock)) return true;
  long holder = 0;
  {
    std::ifstream in(lock);
    if (!(in >> holder) || holder <= 0) return false;
  }
  if (::kill(static_cast<pid_t>(holder), 0) == 0 || errno != ESRCH) return false;
  std::error_code ignored;
  std::filesystem::remove(lock, ignored);
  std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
  return !std::filesystem::exists(lock);
}

// Starts Xvfb (black root) on a display no other server holds: from a number of this process's
// up, the first whose server comes up as ours, which its lock file tells by naming our server's
// pid (a server that finds the display taken ends at once). Empty when none did.
inline std::string startXvfb(const char* xvfb, int32_t& pid, const std::string& screen = "320x240x24") {
  for (int n = 60 + getpid() % 150; n < 400; ++n) {
    const std::string number = std::to_string(n), lock = "/tmp/.X" + number + "-lock";
    if (!displayFree(number)) continue;
    // No key repeat: under load a key injected down and up later would type twice.
    pid = tvqtest::spawnProgram(xvfb, {":" + number, "-screen", "0", screen, "-nolisten", "tcp", "-br", "-r"}).pid;
    if (pid <= 0) return {};
    bool ended = false;
    const bool ours = tvqtest::eventually([&] {
      ended = pal::waitChildEnd(pid, false).ended;
      std::ifstream in(lock);
      long holder = 0;
      return ended || (in >> holder && holder == pid && std::filesystem::exists("/tmp/.X11-unix/X" + number));
    });
    if (ours && !ended) return ":" + number;
    if (!ended) {
      tvqtest::killProcess(pid);
      tvqtest::reapChild(pid);
    }
  }
  return {};
}

// A private Xvfb for the life of the object (none when Xvfb is missing or no display was free),
// killed and cleared away by stop or at the end.
class PrivateXvfb {
 public:
  static constexpr const char* kXvfb = "/usr/bin/Xvfb";
  explicit PrivateXvfb(const std::string& screen = "320x240x24") {
    if (installed()) display_ = startXvfb(kXvfb, pid_, screen);
  }
  ~PrivateXvfb() { stop(); }
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;
  static bool installed() { return std::filesystem::exists(kXvfb); }
  // ":N", or empty when no server came up.
  const std::string& display() const { return display_; }
  void stop() {
    if (pid_ <= 0) return;
    tvqtest::killProcess(pid_);
    tvqtest::reapChild(pid_);
    pid_ = -1;
    std::error_code ignored;
    const std::string number = display_.substr(1);
    std::filesystem::remove("/tmp/.X" + number + "-lock", ignored);
    std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
  }

 private:
  std::string display_;
  int32_t pid_ = -1;
};

// Runs `child` against a private Xvfb; its exit code.
inline tvqtest::ChildRun runOnXvfb(const std::string& child, const std::vector<std::string>& scenario, bool& skipped,
                                   const std::string& screen = "320x240x24") {
  const char* xvfb = "/usr/bin/Xvfb";
  skipped = !std::filesystem::exists(xvfb);
  if (skipped) return {};
  int32_t server = -1;
  const std::string display = startXvfb(xvfb, server, screen);
  EXPECT_FALSE(display.empty());
  if (display.empty()) return {};
  std::vector<std::string> args{display};
  args.insert(args.end(), scenario.begin(), scenario.end());
  const tvqtest::ChildRun run = tvqtest::runCollectingErrors(child, args, 30);
  tvqtest::killProcess(server);
  tvqtest::reapChild(server);
  // A killed server leaves its lock and socket behind, and enough of them leave no display free.
  std::error_code ignored;
  const std::string number = display.substr(1);
  std::filesystem::remove("/tmp/.X" + number + "-lock", ignored);
  std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
  return run;
}

}  // namespace pal::x11test
