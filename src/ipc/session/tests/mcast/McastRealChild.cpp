// The comm side of the multicast binding tests against the session API's own sessions.
//   serve CLSID   serves a services manager holding the session API's provider (its sessions
//                 connect to 127.0.0.1 only) as the class object CLSID until stdin reaches its
//                 end: 0, else 100 and up
#include <memory>

#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/tests/mcapi/McapiTestSupport.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(MSessionProviderIpc::kInterfaceId,
                      std::make_shared<comm::mcapi::MSessionProvider>(mcapitest::loopbackOptions()));
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}
