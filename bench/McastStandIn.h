// The loopback multicast stand-in (servers/mcast, its own process) for a benchmark: started with a
// server id and a session, its port read from its ready file within 10 seconds; killed and reaped
// when the object goes.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/ZTClock.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

class BenchMcastStandIn {
 public:
  BenchMcastStandIn() = default;
  BenchMcastStandIn(const BenchMcastStandIn&) = delete;
  BenchMcastStandIn& operator=(const BenchMcastStandIn&) = delete;
  ~BenchMcastStandIn() { stop(); }

  // The port it listens on, 0 when it did not start.
  uint16_t start(const std::string& program, int32_t serverId, int64_t session,
                 const std::vector<std::string>& more = {}) {
    const std::string ready = folder_.file("ready");
    std::vector<std::string> args{"--server-id", std::to_string(serverId), "--session", std::to_string(session),
                                  "--ready-file", ready};
    args.insert(args.end(), more.begin(), more.end());
    pid_ = tvqtest::spawnProgram(program, args).pid;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && !std::filesystem::exists(ready) && std::chrono::steady_clock::now() < limit) ZTSleep(10);
    uint16_t port = 0;
    std::ifstream(ready) >> port;
    return port;
  }
  void stop() {
    if (pid_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(pid_));
    tvqtest::reapChild(pid_);
    pid_ = -1;
  }

 private:
  tvqtest::TempFolder folder_{"tvq-bench-mcast"};
  int32_t pid_ = -1;
};
