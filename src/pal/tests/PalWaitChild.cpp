// Helper program for the cross-process tests: one command per run, the answer in the exit code.
//   exit-on-stdin CODE             exits with CODE once stdin reaches its end
//   wait-to-be-killed              sleeps until killed
// Failures of the helper itself answer 100 and up; nothing waits longer than a minute.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pal/PalWait.h"

namespace {

constexpr uint32_t kMinuteMs = 60000;

[[noreturn]] void waitToBeKilled() {
  const pal::Handle never = pal::makeEvent(pal::EventReset::Manual, false);
  pal::waitOne(never, kMinuteMs);
  std::_Exit(101);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pal;
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "exit-on-stdin" && argc == 3) {
    char buf[64];
    while (::read(0, buf, sizeof buf) > 0) {
    }
    return std::atoi(argv[2]);
  }
  if (cmd == "wait-to-be-killed") waitToBeKilled();
  return 127;
}
