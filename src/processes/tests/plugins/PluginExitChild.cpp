// The child of the plug-in application tests.
//   exit CODE     ends with the exit code a main computes from a final result of that code
//   anything else makes the application from its own command line (the program and a query
//                 string, as plug-in processes are started) and ends with 10 * the process
//                 index + 1 when it runs as a service
#include <cstdlib>
#include <string>

#include "processes/plugins/CPluginApplication.h"
#include "runtime/startup/ZTRuntimeInit.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "exit") {
    CPluginApplication app;
    return pluginProcessIndex() * 10 + (app.isRunningAsService() ? 1 : 0);
  }
  if (argc != 3) return 100;
  const auto code = static_cast<ZTResultCode>(std::strtoll(argv[2], nullptr, 10));
  return static_cast<int>(pluginExitCode(ZTResult(code)));
}
