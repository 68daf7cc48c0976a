#include "testsupport/TvqShell.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tvqtest {

bool shellRun(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool shellOutput(const std::string& command, std::string& out) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  out.clear();
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  return ::pclose(pipe) == 0;
}

std::optional<std::string> shellFirstLine(const std::string& command) {
  std::string out;
  if (!shellOutput(command + " 2>/dev/null", out) || out.empty()) return std::nullopt;
  std::string line = out.substr(0, out.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool python(const std::string& script, const std::vector<std::string>& args, std::string& out) {
  // The distribution's interpreter (what setup installs), not whatever shim is first on PATH.
  const std::string interpreter = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  if (!shellRun(interpreter + " -c pass")) return false;
  std::string command = interpreter + " -c '" + script + "'";
  for (const auto& a : args) command += " '" + a + "'";
  return shellOutput(command, out);
}

}  // namespace tvqtest
