// The other process of the two-process binding tests.
//   serve CLSID   serves a services manager as the class object CLSID until stdin reaches its
//                 end, holding a logging service, a gateway-logging service, a relay and a service
//                 under an id whose factories only this process registers, a network service and
//                 the relay to its objects: 0, else 100 and up
#include <cstdio>
#include <memory>
#include <string>

#include "ipc/core/LoggingIpc.h"
#include "ipc/core/ServicesManagerIpc.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/core/tests/IpcRelay.h"
#include "ipc/core/tests/IpcTwoProcess.h"
#include "ipc/core/tests/NetFakes.h"
#include "pal/objcall/PalComApartment.h"
#include "pal/objcall/PalObjectCall.h"
#include "runtime/startup/ZTRuntimeInit.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  if (argc != 3 || std::string(argv[1]) != "serve") return 100;
  const std::string narrow(argv[2]);
  const std::u16string wide(narrow.begin(), narrow.end());
  pal::GUID clsid{};
  if (pal::hrFailed(pal::clsidFromString(wide.c_str(), clsid))) return 101;
  if (runtime.status().isError()) return 102;
  pal::coInitializeEx(true);
  if (pal::hrFailed(pal::startObjectCalls())) return 103;

  RpcFactory::registerServerFactory(ipctest::kChildOnlyId, [](const std::shared_ptr<IRemotable>& object,
                                                               pal::IUnknown** out) {
    return CLoggingIpcAdapter::make(std::dynamic_pointer_cast<ILogging>(object), out);
  });
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(LoggingIpc::kInterfaceId, std::make_shared<ipctest::FakeLogging>());
  manager->addService(RdlLoggingIpc::kInterfaceId, std::make_shared<ipctest::FakeRdlLogging>());
  manager->addService(ipctest::kChildOnlyId, std::make_shared<ipctest::FakeLogging>());
  manager->addService(ipctest::RelayIpc::kInterfaceId, std::make_shared<ipctest::FakeRelay>());
  auto net = std::make_shared<ipctest::FakeINet>();
  manager->addService(INetIpc::kInterfaceId, net);
  manager->addService(ipctest::INetTestRelayIpc::kInterfaceId, std::make_shared<ipctest::FakeINetTestRelay>(net));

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
