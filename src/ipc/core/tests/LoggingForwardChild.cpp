// A process that forwards its log to the comm process's logging service, for the tests of
// logging across processes and for the forwarding benchmark.
//   forward CLSID COUNT [key=value&...]  logs COUNT lines (context "Main") through a forwarder over
//                                        the logging service that the services manager served as
//                                        class object CLSID holds; 0 when all went
//   rename CLSID NAME                    asks the service to rename its file to NAME; the
//                                        answer's code less 2000
// Other failures: 100 and up.
#include <cstdlib>
#include <memory>
#include <string>

#include "ipc/core/LoggingTargetAdapter.h"
#include "ipc/core/tests/ServicesManagerClient.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "processes/logging/CLogFileCreator.h"
#include "processes/logging/CLogForwarder.h"
#include "processes/logging/CLoggingForward.h"
#include "runtime/core/ZTClock.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace {

// The logging service, as the comm process's services manager (class object CLSID) holds it.
std::shared_ptr<ILogging> connect(const char* clsidText) {
  const auto manager = ipctest::servicesManagerServedAs(clsidText);
  std::shared_ptr<ILogging> logging;
  if (!manager || loggingServiceFrom(*manager, logging).isError()) return nullptr;
  return logging;
}

// Keeps below the forwarder's bound, so that a burst measures delivery and not dropping.
void paced(int count) {
  const auto forwarder = CLoggingForward::installed();
  for (int i = 0; i < count; ++i) {
    while (forwarder && forwarder->queued() >= CLogForwarder::kQueueLimit / 2) ZTSleep(0);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"line %d of %d", i, count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  if (argc < 4 || runtime.status().isError()) return 100;
  const std::string mode(argv[1]);
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 101;
  int code = 0;
  {
    auto logging = connect(argv[2]);
    if (!logging) return 102;
    if (mode == "rename") {
      const std::string narrow(argv[3]);
      code = logging->setLogFileName(ZTString(narrow.c_str())).getCode() - ZTError::eNoError;
    } else if (mode == "forward") {
      CLogFileCreator names(false);
      if (CLoggingForward::install(std::make_shared<CLoggingProxyTarget>(logging)).isError()) return 103;
      ztSetThreadLogContext(u"Main", false);
      paced(std::atoi(argv[3]));
      if (CLoggingForward::uninstall().isError()) return 104;
    } else {
      return 105;
    }
  }
  pal::stopObjectCalls();
  return code;
}
