// The serving half of the two-process tests' child programs: the object calls started, a
// services manager served as the class object of the CLSID on the command line ("serve CLSID"),
// held until stdin reaches its end. Exit codes: 0 done, 100 and up for set-up failures.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "ipc/core/ServicesManagerIpc.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/startup/ZTRuntimeInit.h"

namespace ipctest {

// The class object: each client that asks for the services manager gets an adapter of its own.
// A client's proxy disposes of its adapter when it goes; one adapter shared by all would leave
// the clients still there with a disposed manager (12501).
class ServicesManagerClassObject final : public pal::IUnknown {
 public:
  explicit ServicesManagerClassObject(std::shared_ptr<IServicesManager> manager) : manager_(std::move(manager)) {}
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override {
    if (!object) return pal::hr::E_POINTER_;
    *object = nullptr;
    if (iid == pal::IID_IUnknown_) {
      AddRef();
      *object = static_cast<pal::IUnknown*>(this);
      return pal::hr::S_OK_;
    }
    if (iid != IServicesManagerIpcAdapter::kIid) return pal::hr::E_NOINTERFACE_;
    pal::IUnknown* adapter = nullptr;
    if (CServicesManagerIpcAdapter::createInstance(&adapter, manager_).isError()) return pal::hr::E_OUTOFMEMORY_;
    const pal::HRESULT h = adapter->QueryInterface(iid, object);
    adapter->Release();
    return h;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ~ServicesManagerClassObject() = default;
  std::shared_ptr<IServicesManager> manager_;
  std::atomic<uint32_t> references_{1};
};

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
  if (!manager) return 104;
  auto* classObject = new ServicesManagerClassObject(manager);
  uint32_t cookie = 0;
  const pal::HRESULT registered = pal::coRegisterClassObject(clsid, classObject, &cookie);
  classObject->Release();
  if (pal::hrFailed(registered)) return 105;
  while (std::fgetc(stdin) != EOF) {
  }
  pal::coRevokeClassObject(cookie);
  pal::stopObjectCalls();
  return 0;
}

}  // namespace ipctest
