// The other process of the two-process binding tests.
//   serve CLSID   serves a services manager as the class object CLSID until stdin reaches its
//                 end, holding a logging service, a gateway-logging service, a relay and a service
//                 under an id whose factories only this process registers, a network service and
//                 the relay to its objects: 0, else 100 and up
#include <memory>

#include "ipc/core/LoggingIpc.h"
#include "ipc/core/ServicesManagerIpc.h"
#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/core/tests/IpcRelay.h"
#include "ipc/core/tests/IpcTwoProcess.h"
#include "ipc/core/tests/NetFakes.h"
#include "runtime/startup/ZTRuntimeInit.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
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
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}
