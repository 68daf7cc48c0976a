// Sessions as a test declares them, in place of the system's provider.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/security/PalSecurity.h"

namespace pal::testing {

// Sessions as a test declares them; installed for the fixture's lifetime.
class FakeSessions : public pal::SessionProvider {
 public:
  std::optional<uint32_t> console;
  std::map<int32_t, uint32_t> processes;              // anything else: session 0
  std::map<uint32_t, std::optional<uint32_t>> users;  // empty optional: nobody logged on

  bool seat = true;  // false: a machine on which no console ever attaches
  int consoleQueries = 0;

  bool activeConsoleSession(uint32_t& id) override {
    ++consoleQueries;
    if (!console) return false;
    id = *console;
    return true;
  }
  bool consoleCanAttach() override { return seat; }
  bool sessionOfProcess(int32_t pid, uint32_t& id) override {
    auto it = processes.find(pid);
    id = it == processes.end() ? 0 : it->second;
    return true;
  }
  bool sessionUser(uint32_t id, uint32_t& uid) override {
    auto it = users.find(id);
    if (it == users.end()) {
      pal::setLastError(pal::win32::ERROR_CTX_WINSTATION_NOT_FOUND_);
      return false;
    }
    if (!it->second) {
      pal::setLastError(pal::win32::ERROR_NO_TOKEN_);
      return false;
    }
    uid = *it->second;
    return true;
  }
  std::vector<std::u16string> environment;  // every session's
  void sessionEnvironment(uint32_t, std::vector<std::u16string>& env) override {
    env.insert(env.end(), environment.begin(), environment.end());
  }
};

struct FakeSessionsScope {
  std::shared_ptr<FakeSessions> sessions = std::make_shared<FakeSessions>();
  FakeSessionsScope() { pal::setSessionProvider(sessions); }
  ~FakeSessionsScope() { pal::setSessionProvider(nullptr); }
};

}  // namespace pal::testing
