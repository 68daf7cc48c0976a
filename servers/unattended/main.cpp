// tvq_service_install: installs the product's service on this machine (or the system root in
// TVQ_SYSROOT) as the installer leaves it, with a manual start, for the demo's unattended road,
// whose customer then sets unattended support up through the product itself.
//   --service PROGRAM (the product's service program)
// Prints what it installed; exits 0, or 1 when the service could not be installed.
#include <cstdio>
#include <string>

#include "processes/service/CService.h"
#include "runtime/services/ZTServiceManager.h"
#include "runtime/startup/ZTRuntimeInit.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "--service") {
    std::fprintf(stderr, "usage: tvq_service_install --service PROGRAM\n");
    return 2;
  }
  ZTRuntimeInit runtime;
  if (runtime.status().isError()) return 3;
  ZTString program;
  program.fromUTF8(argv[2]);
  ZTServiceManager manager;
  constexpr int32_t kStartManually = 3;
  const ZTResult r = manager.create(CService::kServiceName,
                                    ZTServiceInfo::buildCommandLine(u"service", program.c_str()).c_str(),
                                    kStartManually, nullptr, false);
  if (r.isError()) {
    std::fprintf(stderr, "tvq_service_install: the service not installed (%d)\n", static_cast<int>(r.getCode()));
    return 1;
  }
  std::printf("the service \"%s\" installed (manual start): %s\n", "Tessaly Ondrel Customer", argv[2]);
  return 0;
}
