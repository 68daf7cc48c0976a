// The comm side of the two-process multicast binding tests.
//   serve CLSID   serves a services manager holding a stand-in session provider as the class
//                 object CLSID until stdin reaches its end: 0, else 100 and up
#include <memory>

#include "ipc/core/tests/IpcServingChild.h"
#include "ipc/session/mcast/MSessionProviderIpc.h"
#include "ipc/session/tests/mcast/McastSessionFakes.h"

int main(int argc, char** argv) {
  return ipctest::serveServicesManager(argc, argv, [](ipctest::FakeServicesManager& manager) {
    manager.addService(MSessionProviderIpc::kInterfaceId, std::make_shared<mcasttest::FakeSessionProvider>());
  });
}
