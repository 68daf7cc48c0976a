// A plug-in process of the cross-process sharing test:
//   serve CLSID host DISPLAY   the host plug-in capturing the X display DISPLAY, served as IHost
//   serve CLSID view DISPLAY   the viewer plug-in on the host's screen channel with its display stack
//                              on the X display DISPLAY, served as IView
// each in a services manager registered as the class object CLSID, until stdin reaches its end:
// 0, else 100 and up (110: the display could not be opened, 111: an unknown role).
#include <memory>
#include <string>

#include "capture/image/ZTPlatformUtils.h"
#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "ipc/screenshare/HostIpc.h"
#include "ipc/screenshare/ViewIpc.h"
#include "pal/desktop/PalDisplay.h"
#include "pal/desktop/PalKeyboardLayout.h"
#include "pal/tests/gui/PalGuiX11ChildSupport.h"
#include "runtime/threads/ZTDynamicThreadPool.h"
#include "screenshare/host/CHost.h"
#include "screenshare/viewer/CViewPlugin.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  if (argc != 5) return 100;
  const std::string role = argv[3];
  const char* display = argv[4];
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  std::shared_ptr<CHostPlugin> host;
  std::shared_ptr<CViewPlugin> view;
  if (role == "host") {
    const std::shared_ptr<pal::desktop::Display> x = pal::desktop::openX11Display(display);
    if (!x) return 110;
    ZTPlatformUtils::setDisplay(x);
    CHostPlugin::Settings settings;
    settings.registryPath = u"Software/tvq-tests/sharing";
    host = std::make_shared<CHostPlugin>(settings, nullptr,
                                         std::make_shared<ZTKeyboard>(pal::desktop::KeyboardLayout::fromNames("us")));
    manager->addService(HostIpc::kInterfaceId, std::make_shared<CHost>(host));
  } else if (role == "view") {
    if (!pal::x11test::selectX11(display)) return 110;
    view = std::make_shared<CViewPlugin>(std::make_shared<ZTDynamicThreadPool>(u"SharingView", 1, 2, 30));
    view->setScreenChannelNumber(15);
    view->setThumbnailCache(std::make_shared<ZTScreenThumbnailCache>());
    manager->addService(ViewIpc::kInterfaceId, std::static_pointer_cast<IView>(view));
  } else {
    return 111;
  }
  const int code = ipctest::serveServicesManager(runtime, 3, argv, manager);
  if (host) host->stopScreenCapture();
  if (view) view->stopScreenPlayback();
  ZTPlatformUtils::setDisplay(nullptr);
  return code;
}
