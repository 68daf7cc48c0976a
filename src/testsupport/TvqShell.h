// Running system tools (the shell, python3, openssl) for tests that check against what they print.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tvqtest {

// Runs a shell command with its output thrown away; true when it succeeded.
bool shellRun(const std::string& command);

// Runs a shell command and collects its standard output; false when it could not run or failed.
bool shellOutput(const std::string& command, std::string& out);

// The first line the command prints (without its line end); nothing when the command fails or
// prints nothing.
std::optional<std::string> shellFirstLine(const std::string& command);

// Runs `python3 -c script args...` and collects what it writes to its standard output. False when
// python3 is not there or the script fails. Script and arguments are quoted for the shell as they
// are, so none of them may hold a single quote.
bool python(const std::string& script, const std::vector<std::string>& args, std::string& out);

}  // namespace tvqtest
