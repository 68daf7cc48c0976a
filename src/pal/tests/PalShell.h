// Runs a shell command for tests that compare with what a system tool prints.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace pal::testing {

// The first line the command prints (without its line end); nothing when the command fails or
// prints nothing.
inline std::optional<std::string> shellFirstLine(const std::string& command) {
  FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (p == nullptr) return std::nullopt;
  char buf[4096] = {};
  const bool got = std::fgets(buf, sizeof(buf), p) != nullptr;
  if (::pclose(p) != 0 || !got) return std::nullopt;
  std::string line = buf;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace pal::testing
