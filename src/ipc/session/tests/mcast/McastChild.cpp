// The comm side of the two-process multicast binding tests.
//   serve CLSID   serves a services manager holding a stand-in session provider as the class
//                 object CLSID until stdin reaches its end: 0, else 100 and up
#include <memory>

#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"
#include "ipc/session/tests/mcast/McastSessionFakes.h"
#include "runtime/startup/ZTRuntimeInit.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(MSessionProviderIpc::kInterfaceId, std::make_shared<mcasttest::FakeSessionProvider>());
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}
