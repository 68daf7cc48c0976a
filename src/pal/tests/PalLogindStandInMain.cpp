// The tests' logind stand-in as a program of its own, for demos that must not reach the machine's
// own logind (scripts/demo_unattended_parts.sh): it serves on a private bus only and appends each
// call it was asked ("Reboot false", "LockSession 7", ...) to a file as it comes.
//   --bus ADDRESS (the private bus, "unix:path=...")  --record PATH  [--ready-file PATH]
// Runs until SIGTERM or SIGINT; exits 0 then, 2 on bad options, 3 when the bus or the name cannot
// be had.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PalLogindStandIn.h"

namespace {

volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

// Appends what `now` has beyond the first `written` entries.
void appendNew(const std::string& path, const std::vector<std::string>& now, size_t& written) {
  if (now.size() <= written) return;
  std::ofstream out(path, std::ios::app);
  for (; written < now.size(); ++written) out << now[written] << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  std::string address, record, ready;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--bus") address = argv[i + 1];
    else if (key == "--record") record = argv[i + 1];
    else if (key == "--ready-file") ready = argv[i + 1];
  }
  if (argc % 2 == 0 || address.empty() || record.empty()) {
    std::fprintf(stderr, "usage: tvq_pal_logind_standin --bus ADDRESS --record PATH [--ready-file PATH]\n");
    return 2;
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  pal::testing::StandInLogind logind(address);
  if (!logind.ok()) {
    std::fprintf(stderr, "tvq_pal_logind_standin: org.freedesktop.login1 not had on %s\n", address.c_str());
    return 3;
  }
  if (!ready.empty()) std::ofstream(ready) << address << std::endl;
  size_t calls = 0, locks = 0;
  while (!gStop) {
    std::vector<std::string> locked;
    for (const std::string& id : logind.locked()) locked.push_back("LockSession " + id);
    appendNew(record, logind.calls(), calls);
    appendNew(record, locked, locks);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  appendNew(record, logind.calls(), calls);
  return 0;
}
