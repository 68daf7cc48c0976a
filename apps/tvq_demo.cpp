// A short demonstration of the runtime: a formatted line through the logger, and result names.
#include <cstdio>
#include <memory>
#include <string>

#include "combined/mains/ProgramUsage.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTResult.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "runtime/core/ZTString.h"

namespace {

class StdoutSink : public ZTLogLineSink {
 public:
  int32_t writeLine(const char16_t* line) override {
    const ZTUTF8String utf8(line);
    std::printf("%s\n", utf8.data());
    return 0;
  }
};

int demo(int argc, char** argv) {
  ZTRuntimeInit runtime;
  ztRegisterResultCodeNamer(multicastErrorName);
  ztInstallLogLineSink(std::make_shared<StdoutSink>(), 2);
  ztSetLogExecutableName(u"tvq_demo");
  if (runtime.status().isError()) {
    runtime.status().logError(u"Start-up failed");
    return 1;
  }
  ztLog(ZTLogLevel::eInfo, u"main", u"QELCrypto", u"%s started with %d argument(s), pi is about %.5f", u"tvq_demo",
        argc - 1, 3.14159265);
  for (int i = 1; i < argc; ++i) {
    int32_t code = 0;
    if (ZTString(argv[i]).toInt32(code).isError()) continue;  // out of range
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"code %d is %s", code, ztResultCodeName(code));
  }
  const ZTResult failure = ztResultAt(ZTResult(ZTError::eNotFound, u"no profile named \"%s\"", u"default"), ZT_HERE);
  failure.logWarning(u"Loading the profile failed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return runProgram("tvq_demo", argc, argv, demo); }
