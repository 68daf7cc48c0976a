// What the customer's session-control plug-in and the expert stand-in of the cross-process test
// share: the session on the loopback multicast stand-in, the access code of unattended support,
// the hand-shake files in a common folder and the joins of both sides on sessions of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "session/mcapi/MSessionProvider.h"
#include "session/tests/mcapi/McapiTestSupport.h"

namespace scpeers {

constexpr int64_t kSession = 9411;
constexpr int32_t kServerId = 65;
// The code the customer set unattended support up with; the expert knows it.
inline const char16_t* const kAccessCode = u"blue-harbour-42";

// The join parameters of the session-control core (the broker's session parameters carry them).
inline ZTContainer joinParameters(uint16_t port) {
  ZTContainer parameters;
  parameters.setContainer(u"commParams", mcapitest::commParams({{kServerId, port}}));
  parameters.setInt64(u"SessionId", kSession);
  return parameters;
}

inline std::shared_ptr<comm::mcapi::IMSessionProvider> loopbackProvider() {
  return std::make_shared<comm::mcapi::MSessionProvider>(mcapitest::loopbackOptions());
}

inline void writeText(const std::string& file, const std::string& text) {
  const std::string part = file + ".part";
  std::ofstream(part) << text << "\n";
  std::filesystem::rename(part, file);
}

// The file's first line once it appeared within `seconds`; empty otherwise.
inline std::string awaitText(const std::string& file, int seconds = 120) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > limit) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string line;
  std::getline(std::ifstream(file) >> std::ws, line);
  return line;
}

}  // namespace scpeers
