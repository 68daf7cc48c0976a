#include "capture/tests/XvfbServer.h"

#include <filesystem>
#include <fstream>

#include "pal/process/PalArgvChild.h"
#include "pal/tests/gui/PalGuiXvfb.h"
#include "pal/wait/PalWait.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqOtherUser.h"

namespace capturetest {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

}  // namespace

bool XvfbServer::installed() { return std::filesystem::exists(kXvfb); }

XvfbServer::XvfbServer(const std::string& screen) {
  if (!installed()) return;
  for (int n = 200 + static_cast<int>(pal::currentProcessId() % 300); n < 900; ++n) {
    const std::string number = std::to_string(n), lock = "/tmp/.X" + number + "-lock";
    if (!pal::x11test::displayFree(number)) continue;
    // No key repeat: under load a key injected down and up later would type twice.
    pid_ = tvqtest::spawnProgram(kXvfb, {":" + number, "-screen", "0", screen, "-nolisten", "tcp", "-br", "-r"}).pid;
    if (pid_ <= 0) return;
    bool ended = false;
    const bool ours = tvqtest::eventually([&] {
      ended = pal::waitChildEnd(pid_, false).ended;
      std::ifstream in(lock);
      long holder = 0;
      return ended || (in >> holder && holder == pid_ && std::filesystem::exists("/tmp/.X11-unix/X" + number));
    });
    if (ours && !ended) {
      display_ = ":" + number;
      return;
    }
    if (!ended) {
      tvqtest::killProcess(pid_);
      tvqtest::reapChild(pid_);
    }
    pid_ = -1;
  }
}

XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  tvqtest::killProcess(pid_);
  tvqtest::reapChild(pid_);
  if (display_.empty()) return;
  // A killed server leaves its lock and socket behind.
  std::error_code ignored;
  const std::string number = display_.substr(1);
  std::filesystem::remove("/tmp/.X" + number + "-lock", ignored);
  std::filesystem::remove("/tmp/.X11-unix/X" + number, ignored);
}

}  // namespace capturetest
