// The host process's side of the real-host binding test.
//   serve CLSID   serves a services manager as the class object CLSID, holding the host plug-in
//                 (CHostPlugin as IHost and as an activity subject, without a display, an input
//                 injector or a thumbnail cache) under their ids, until stdin reaches its end: 0,
//                 else 100 and up
#include <memory>

#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/screenshare/ActivitySubjectExIpc.h"
#include "ipc/screenshare/HostIpc.h"
#include "pal/desktop/PalKeyboardLayout.h"
#include "screenshare/host/CHost.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  auto plugin = std::make_shared<CHostPlugin>(CHostPlugin::Settings{}, nullptr,
                                              std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")));
  manager->addService(HostIpc::kInterfaceId, std::make_shared<CHost>(plugin));
  manager->addService(ActivitySubjectExIpc::kInterfaceId, std::make_shared<CHostActivity>(plugin));
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}
