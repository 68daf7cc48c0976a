// The system process's side of the chat test across processes: the chat plug-in as that process
// makes it, opened by this process on channel 22 of an in-memory session as session control
// opens it, served as IPlugin through a services manager.
//   serve CLSID   serves until stdin reaches its end: 0, else 100 and up
#include <memory>

#include "chat/IChat.h"
#include "combined/mains/ProcessMains.h"
#include "ipc/core/tests/IpcChildServe.h"
#include "ipc/core/tests/IpcFakes.h"
#include "processes/plugins/CPluginApplication.h"
#include "screenshare/tests/channels/FakeChannelSession.h"

int main(int argc, char** argv) {
  ZTRuntimeInit runtime;
  CPluginApplication application(u"tvq_system_customer Index=0");
  registerSystemFeaturePlugins(application);
  if (application.start().isError()) return 110;
  // Keeps the application up while the plug-in is served.
  if (application.addRef().isError()) return 111;
  std::shared_ptr<IPlugin> plugin;
  if (application.host().getPlugin(kChatPluginName, plugin).isError() || !plugin) return 112;
  std::shared_ptr<IChat> chat;
  if (pluginQueryInterface(plugin, kChatInterfaceId, chat).isError() || !chat) return 113;
  // Never freed: the channel library's shared spaces and the session hold each other.
  auto& net = *new channeltest::FakeNet;
  auto session = std::make_shared<channeltest::FakeSession>(net, 1);
  if (chat->initialize(session).isError()) return 114;
  if (chat->openChannel(22, {2}, {2}, 20480).isError()) return 115;
  auto manager = std::make_shared<ipctest::FakeServicesManager>();
  manager->addService(kPluginInterfaceId, plugin);
  return ipctest::serveServicesManager(runtime, argc, argv, manager);
}
