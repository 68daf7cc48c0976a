// The plug-in process's side of the two-process screen-sharing and chat binding tests.
//   serve CLSID   serves a services manager as the class object CLSID, holding a recording
//                 host, an activity subject idle for 42 s, a recording viewer and a fake chat
//                 with channel 22 open (ScreenshareFakes.h) under their ids, until stdin
//                 reaches its end: 0, else 100 and up
#include <memory>

#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/screenshare/ActivitySubjectExIpc.h"
#include "ipc/screenshare/ChatIpc.h"
#include "ipc/screenshare/HostIpc.h"
#include "ipc/screenshare/ViewIpc.h"
#include "ipc/screenshare/tests/ScreenshareFakes.h"
#include "ipc/screenshare/tests/ScreenshareViewFakes.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(HostIpc::kInterfaceId, std::make_shared<sstest::RecordingHost>());
  manager->addService(ActivitySubjectExIpc::kInterfaceId, std::make_shared<sstest::IdleSubject>());
  auto chat = std::make_shared<sstest::FakeChat>();
  if (chat->openChannel(22, {2}, {2}, 20480).isError()) return 110;
  manager->addService(ChatIpc::kInterfaceId, chat);
  manager->addService(ViewIpc::kInterfaceId, std::make_shared<sstest::RecordingView>());
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}
