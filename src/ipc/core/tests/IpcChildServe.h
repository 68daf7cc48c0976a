// The serving half of the two-process tests' child programs: the object calls started, a
// services manager adapter registered as the class object of the CLSID on the command line
// ("serve CLSID"), held until stdin reaches its end. Exit codes: 0 done, 100 and up for set-up
// failures.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "ipc/core/ServicesManagerIpc.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace ipctest {

// `runtime` must be the caller's (made first in main).
inline int serveServicesManager(const ZTRuntimeInit& runtime, int argc, char** argv,
                                const std::shared_ptr<IServicesManager>& manager) {
  if (argc != 3 || std::string(argv[1]) != "serve") return 100;
  const std::string narrow(argv[2]);
  const std::u16string wide(narrow.begin(), narrow.end());
  pal::GUID clsid{};
  if (pal::hrFailed(pal::clsidFromString(wide.c_str(), clsid))) return 101;
  if (runtime.status().isError()) return 102;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 103;
  pal::IUnknown* adapter = nullptr;
  if (CServicesManagerIpcAdapter::createInstance(&adapter, manager).isError()) return 104;
  uint32_t cookie = 0;
  if (pal::hrFailed(pal::coRegisterClassObject(clsid, adapter, &cookie))) return 105;
  adapter->Release();
  while (std::fgetc(stdin) != EOF) {
  }
  pal::coRevokeClassObject(cookie);
  pal::stopObjectCalls();
  return 0;
}

}  // namespace ipctest
