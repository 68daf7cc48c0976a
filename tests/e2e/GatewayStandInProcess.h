// The loopback gateway stand-in (tvq_gateway_standin) as a child process of an end-to-end test:
// started on a port (0: a free one) with the test secret, a ready file and a record file; stopped
// by SIGKILL, as a gateway that goes away without a goodbye.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"

namespace e2e {

class GatewayStandInProcess {
 public:
  // `ready` is the file the stand-in names its port in; `extra` are further options.
  GatewayStandInProcess(std::string ready, std::vector<std::string> extra = {})
      : ready_(std::move(ready)), extra_(std::move(extra)) {}
  ~GatewayStandInProcess() { stop(); }
  GatewayStandInProcess(const GatewayStandInProcess&) = delete;
  GatewayStandInProcess& operator=(const GatewayStandInProcess&) = delete;

  // False when it does not start or names no port within the usual wait.
  bool start(uint16_t port, const std::string& records) {
    std::filesystem::remove(ready_);
    std::vector<std::string> args{"--port",       std::to_string(port), "--secret",      "e2e",
                                  "--ready-file", ready_,               "--record-file", records};
    args.insert(args.end(), extra_.begin(), extra_.end());
    pid_ = tvqtest::spawnProgram(TVQ_E2E_GATEWAY, args).pid;
    if (pid_ <= 0 || !tvqtest::eventually([&] { return std::filesystem::exists(ready_); })) return false;
    port_ = 0;
    std::ifstream(ready_) >> port_;
    return port_ != 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(pid_));
    tvqtest::reapChild(pid_);
    pid_ = -1;
  }
  uint16_t port() const { return port_; }

 private:
  std::string ready_;
  std::vector<std::string> extra_;
  uint16_t port_ = 0;
  int32_t pid_ = -1;
};

}  // namespace e2e
