#include "testsupport/TvqShell.h"

#include <cstdlib>
#include <filesystem>

#include "pal/process/PalProcess.h"

namespace tvqtest {

bool shellRun(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool shellOutput(const std::string& command, std::string& out) {
  out.clear();
  int status = -1;
  return pal::runShellCommand(command, out, status) && status == 0;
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
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status("/usr/bin/python3", ec);
  const fs::perms anyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const bool installed = fs::is_regular_file(st) && (st.permissions() & anyExec) != fs::perms::none;
  const std::string interpreter = installed ? "/usr/bin/python3" : "python3";
  if (!shellRun(interpreter + " -c pass")) return false;
  std::string command = interpreter + " -c '" + script + "'";
  for (const auto& a : args) command += " '" + a + "'";
  return shellOutput(command, out);
}

}  // namespace tvqtest
