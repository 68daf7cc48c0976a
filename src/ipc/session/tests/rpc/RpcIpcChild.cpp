// The comm process's side of the two-process rpc binding tests.
//   serve CLSID   serves a services manager as the class object CLSID, holding a fake RPC manager
//                 (RpcFakes.h) under the RpcManager id, until stdin reaches its end: 0, else 100 and up
#include <memory>

#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/session/tests/rpc/RpcFakes.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(RpcManagerIpc::kInterfaceId, std::make_shared<rpctest::FakeRpcManager>());
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}
