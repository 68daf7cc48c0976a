// tvq_unattended_store: sets this machine (or the system root in TVQ_SYSROOT) up for unattended
// support as a finished setup leaves it, without the broker or a desktop: the access code's salt
// and SRP verifier (the code itself is not kept) and the machine's credentials and expert as the
// stand-in broker's setup answers them (servers/gateway). Run it as the user the product then runs
// as: the protected values are sealed with that user's machine key.
//   --access-code CODE  [--expert-key N] (the expert the presence requests then name)
//   [--service PROGRAM] (the product's service, installed as the setup installs it, manual start)
// Prints what it stored; exits 0, or 1 naming the value that could not be stored.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/storage/Preferences.h"
#include "processes/service/CService.h"
#include "runtime/services/ZTServiceManager.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "sessioncontrol/plugin/AuthenticationManager.h"

namespace {

bool stored(const ZTResult& r, const char* what) {
  if (!r.isError()) return true;
  std::fprintf(stderr, "tvq_unattended_store: %s not stored (%d)\n", what, static_cast<int>(r.getCode()));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string code;
  int64_t expertKey = 77;
  std::string service;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--access-code") code = argv[i + 1];
    else if (key == "--expert-key") expertKey = std::atoll(argv[i + 1]);
    else if (key == "--service") service = argv[i + 1];
  }
  if (code.empty() || argc % 2 == 0) {
    std::fprintf(stderr, "usage: tvq_unattended_store --access-code CODE [--expert-key N] [--service PROGRAM]\n");
    return 2;
  }
  ZTRuntimeInit runtime;
  if (runtime.status().isError()) return 3;
  ZTString accessCode;
  accessCode.fromUTF8(code.c_str());
  // The stand-in broker's setup answer (MachineKey, MachineSecret, ExpertName, ExpertEmail).
  const bool ok = stored(AuthenticationManager::setPassword(accessCode), "the salt and verifier") &&
                  stored(Preferences::setMachineKey(0x100000005LL), "MachineKey") &&
                  stored(Preferences::setMachineSecret(u"machine-secret"), "MachineSecret") &&
                  stored(Preferences::setExpertKey(expertKey), "ExpertKey") &&
                  stored(Preferences::setExpertEmail(u"expert@example.org"), "ExpertEmail") &&
                  stored(Preferences::setExpertName(u"Stand-in Expert"), "ExpertName") &&
                  stored(Preferences::setIsKdrn(false), "IsKdrn") && stored(Preferences::setAccess(true), "Access");
  if (!ok) return 1;
  if (!service.empty()) {
    ZTString program;
    program.fromUTF8(service.c_str());
    ZTServiceManager manager;
    constexpr int32_t kStartManually = 3;
    if (!stored(manager.create(CService::kServiceName, ZTServiceInfo::buildCommandLine(u"service", program.c_str()).c_str(),
                               kStartManually, nullptr, false),
                "the service"))
      return 1;
    std::printf("the service \"%s\" installed (manual start): %s\n", "Tessaly Ondrel Customer", service.c_str());
  }
  std::printf("unattended support set up: the access code's salt and SRP verifier, machine 4294967301, expert %lld"
              " (expert@example.org)\n",
              static_cast<long long>(expertKey));
  return Preferences::hasUnattendedSetup() ? 0 : 1;
}
