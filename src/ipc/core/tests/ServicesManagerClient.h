// The services manager that another process serves as class object CLSID, as a client object here:
// what a child process of the two- and three-process tests reaches the comm side through.
#pragma once

#include <memory>
#include <string>

#include "ipc/core/ServicesManagerIpc.h"
#include "pal/objcall/PalObjectCall.h"

namespace ipctest {

// Null when CLSID is not text for a class id, is not served or answers no services manager.
inline std::shared_ptr<IServicesManager> servicesManagerServedAs(const char* clsidText) {
  const std::string narrow(clsidText);
  const std::u16string wide(narrow.begin(), narrow.end());
  pal::GUID clsid{};
  if (pal::hrFailed(pal::clsidFromString(wide.c_str(), clsid))) return nullptr;
  void* object = nullptr;
  if (pal::hrFailed(pal::coGetClassObject(clsid, IServicesManagerIpcAdapter::kIid, &object))) return nullptr;
  std::shared_ptr<IRemotable> made;
  const ZTResult r =
      RpcFactory::createClientObject(ServicesManagerIpc::kInterfaceId, made, static_cast<pal::IUnknown*>(object));
  static_cast<pal::IUnknown*>(object)->Release();
  return r.isError() ? nullptr : std::dynamic_pointer_cast<IServicesManager>(made);
}

}  // namespace ipctest
