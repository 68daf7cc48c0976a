// The child of the exit-code tests: "exit CODE" ends with the exit code a main computes from a
// final result of that code.
#include <cstdlib>
#include <string>

#include "processes/plugins/CPluginApplication.h"
#include "runtime/startup/ZTRuntimeInit.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  if (argc != 3 || std::string(argv[1]) != "exit") return 100;
  const auto code = static_cast<ZTResultCode>(std::strtoll(argv[2], nullptr, 10));
  return static_cast<int>(pluginExitCode(ZTResult(code)));
}
