#include "combined/app/FeaturePlugins.h"

#include "chat/CChatPlugin.h"
#include "combined/app/CFileTransferPlugin.h"
#include "combined/app/DiagnosticsPlugin.h"
#include "clipboard/CClipboardPlugin.h"
#include "customerui/session/CUICustomerPlugin.h"
#include "ipc/customer/ClipboardIpc.h"

namespace {

// The clipboard plug-in over the inter-process clipboard interface and its listener.
class ClipboardPlugin : public CClipboardPlugin<IClipboard, IClipboardListener> {
 public:
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override {
    // Logs when the binding's server factory was not registered.
    (void)gClipboardIpcFactories.serverInterfaceId();
    return CClipboardPlugin::queryInterface(interfaceId, out);
  }
};

}  // namespace

std::shared_ptr<IPluginFactory> makeClipboardPluginFactory() {
  return std::make_shared<CPluginFactory<ClipboardPlugin>>(
      kClipboardPluginName, PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference);
}

std::shared_ptr<IPluginFactory> makeChatPluginFactory() {
  return std::make_shared<CPluginFactory<CChatPlugin>>(
      kChatPluginName, PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference);
}

std::shared_ptr<IPluginFactory> makeFileTransferPluginFactory() {
  return std::make_shared<CPluginFactory<CFileTransferPlugin>>(
      kFileTransferPluginName, PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference);
}

std::shared_ptr<IPluginFactory> makeDiagnosticsPluginFactory() {
  return std::make_shared<CPluginFactory<DiagnosticsPlugin>>(
      kDiagnosticsPluginName, PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference);
}

std::shared_ptr<IPluginFactory> makeUICustomerPluginFactory() {
  return std::make_shared<CPluginFactory<CUICustomerPlugin>>(
      kUICustomerPluginName, PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference);
}
