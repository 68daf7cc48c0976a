// The plug-in process's side of the two-process customer binding tests.
//   serve CLSID   serves a services manager as the class object CLSID, holding a fake session
//                 control and a fake launcher UI, a fake customer UI, a fake clipboard,
//                 a fake monitoring, fake file-transfer and diagnostics plug-ins
//                 (CustomerFakes.h, CustomerFeatureFakes.h) under their service ids,
//                 until stdin reaches its end: 0, else 100 and up
#include <memory>

#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/customer/tests/CustomerFakes.h"
#include "ipc/customer/tests/CustomerFeatureFakes.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(SessionControlCustomerIpc::kInterfaceId, std::make_shared<custtest::FakeSessionControl>());
  manager->addService(UICustomerLauncherIpc::kInterfaceId, std::make_shared<custtest::FakeLauncherUI>());
  manager->addService(UICustomerIpc::kInterfaceId, std::make_shared<custtest::FakeCustomerUI>());
  manager->addService(ClipboardIpc::kInterfaceId, std::make_shared<custtest::FakeClipboard>());
  manager->addService(MonitoringIpc::kInterfaceId, std::make_shared<custtest::FakeMonitoring>());
  manager->addService(FileTransferControlIpc::kInterfaceId, std::make_shared<custtest::FakeFileTransferControl>());
  manager->addService(FileTransferIpc::kInterfaceId, std::make_shared<custtest::FakeFileTransfer>());
  manager->addService(DiagnosticsControlIpc::kInterfaceId, std::make_shared<custtest::FakeDiagnosticsControl>());
  manager->addService(DiagnosticsServerIpc::kInterfaceId, std::make_shared<custtest::FakeDiagnosticsServer>());
  manager->addService(DiagnosticsClientIpc::kInterfaceId, std::make_shared<custtest::FakeDiagnosticsClient>());
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}
