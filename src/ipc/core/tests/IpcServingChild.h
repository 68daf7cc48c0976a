// The main of a child of the two-process binding tests: `serve CLSID` serves a services manager
// (filled by the caller) as the class object CLSID until stdin reaches its end. 0, else 100 and up.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "ipc/core/ServicesManagerIpc.h"
#include "ipc/core/tests/IpcFakes.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace ipctest {

// Registers `adapter` as the class object `clsid` (taking over the caller's reference) and serves
// it until stdin reaches its end: 0, or `failed` when it cannot be registered.
inline int serveUntilStdinEnds(const pal::GUID& clsid, pal::IUnknown* adapter, int failed) {
  uint32_t cookie = 0;
  const pal::HRESULT h = pal::coRegisterClassObject(clsid, adapter, &cookie);
  adapter->Release();
  if (pal::hrFailed(h)) return failed;
  while (std::fgetc(stdin) != EOF) {
  }
  pal::coRevokeClassObject(cookie);
  return 0;
}

inline int serveServicesManager(int argc, char** argv, const std::function<void(FakeServicesManager&)>& fill) {
  ZTRuntimeInit runtime;
  if (argc != 3 || std::string(argv[1]) != "serve") return 100;
  const std::string narrow(argv[2]);
  const std::u16string wide(narrow.begin(), narrow.end());
  pal::GUID clsid{};
  if (pal::hrFailed(pal::clsidFromString(wide.c_str(), clsid))) return 101;
  if (runtime.status().isError()) return 102;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 103;

  auto manager = std::make_shared<FakeServicesManager>();
  fill(*manager);
  pal::IUnknown* adapter = nullptr;
  if (CServicesManagerIpcAdapter::createInstance(&adapter, manager).isError()) return 104;
  const int code = serveUntilStdinEnds(clsid, adapter, 105);
  pal::stopObjectCalls();
  return code;
}

}  // namespace ipctest
