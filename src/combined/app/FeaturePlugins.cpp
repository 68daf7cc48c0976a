#include "combined/app/FeaturePlugins.h"

#include <map>
#include <mutex>

#include "chat/CChatPlugin.h"
#include "combined/app/CFileTransferPlugin.h"
#include "combined/app/DiagnosticsPlugin.h"
#include "combined/app/PluginSides.h"
#include "clipboard/CClipboardPlugin.h"
#include "customerui/launcher/CUICustomerLauncherPlugin.h"
#include "customerui/session/CUICustomerPlugin.h"
#include "diagnostics/inventory/LinuxInventorySource.h"
#include "diagnostics/monitoring/CMonitoringPlugin.h"
#include "ipc/customer/ClipboardIpc.h"
#include "ipc/customer/MonitoringIpc.h"
#include "ipc/screenshare/ViewIpc.h"
#include "screenshare/viewer/CViewPlugin.h"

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

// The viewer reads the screen-sharing channel the host publishes on and keeps thumbnails of its
// own.
class ViewPlugin : public CViewPlugin {
 public:
  static constexpr int32_t kScreenChannel = 15;
  ViewPlugin() {
    setScreenChannelNumber(kScreenChannel);
    setThumbnailCache(std::make_shared<ZTScreenThumbnailCache>());
  }
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override {
    // Logs when the binding's server factory was not registered.
    (void)gViewIpcFactories.serverInterfaceId();
    return CViewPlugin::queryInterface(interfaceId, out);
  }
};

// Hands the monitoring core's events to a listener of the binding.
class MonitoringListenerEvents : public IMonitoringPluginListener {
 public:
  explicit MonitoringListenerEvents(std::shared_ptr<IMonitoringListener> listener) : listener_(std::move(listener)) {}
  ZTResult dataCollectionCompleteEvent(ZTContainer empty) override { return listener_->dataCollectionCompleteEvent(empty); }
  ZTResult dataCollectionFailedEvent(ZTContainer result) override { return listener_->dataCollectionFailedEvent(result); }

 private:
  std::shared_ptr<IMonitoringListener> listener_;
};

// The monitoring plug-in over this machine's inventory: its one served side forwards to the core;
// the references it hands out keep the whole plug-in alive.
class MonitoringPlugin : public CRemotableObject<IPlugin>, public std::enable_shared_from_this<MonitoringPlugin> {
 public:
  MonitoringPlugin()
      : core_(std::make_unique<CMonitoringPlugin>(std::make_shared<LinuxInventorySource>(), pluginApplicationExecutor())),
        side_(*this) {}
  ~MonitoringPlugin() override { core_.reset(); }

  // The monitoring side for its id; 2026 for any other.
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override {
    out.reset();
    // Logs when the binding's server factory was not registered.
    (void)gMonitoringIpcFactories.serverInterfaceId();
    if (interfaceId != MonitoringIpc::kInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    out = std::shared_ptr<IMonitoring>(shared_from_this(), &side_);
    return ZTError::eNoError;
  }

 private:
  class Side : public CRemotableObject<IMonitoring> {
   public:
    explicit Side(MonitoringPlugin& owner) : owner_(owner) {}
    ZTResult collectData(const ZTContainer& params) override {
      return sideForwarded(owner_.core_->collectData(params), ZT_HERE);
    }
    ZTResult registerListener(const std::shared_ptr<IMonitoringListener>& l) override { return owner_.add(l); }
    ZTResult unregisterListener(const std::shared_ptr<IMonitoringListener>& l) override { return owner_.remove(l); }

   private:
    MonitoringPlugin& owner_;
  };

  // The core holds its listeners weakly: the adapter of each registered listener is kept here.
  // An empty listener gives 2021, one already registered 2009.
  ZTResult add(const std::shared_ptr<IMonitoringListener>& listener) {
    if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::lock_guard<std::mutex> lock(listenersMutex_);
    if (listeners_.count(listener) != 0) return ztErrorAt(ZTError::eExists, ZT_HERE);
    auto events = std::make_shared<MonitoringListenerEvents>(listener);
    const ZTResult r = core_->registerListener(events);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    listeners_.emplace(listener, std::move(events));
    return r;
  }
  ZTResult remove(const std::shared_ptr<IMonitoringListener>& listener) {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    const auto it = listeners_.find(listener);
    if (it == listeners_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    const std::shared_ptr<IMonitoringPluginListener> events = it->second;
    listeners_.erase(it);
    return sideForwarded(core_->unregisterListener(events), ZT_HERE);
  }

  std::mutex listenersMutex_;
  std::map<std::shared_ptr<IMonitoringListener>, std::shared_ptr<MonitoringListenerEvents>> listeners_;
  // Gone first: its worker is joined while the adapters still stand.
  std::unique_ptr<CMonitoringPlugin> core_;
  Side side_;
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

std::shared_ptr<IPluginFactory> makeUICustomerLauncherPluginFactory() {
  return std::make_shared<CPluginFactory<CUICustomerLauncherPlugin>>(
      kUICustomerLauncherPluginName, PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference);
}

std::shared_ptr<IPluginFactory> makeViewPluginFactory() {
  return std::make_shared<CPluginFactory<ViewPlugin>>(
      kViewPluginName, PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference);
}

std::shared_ptr<IPluginFactory> makeMonitoringPluginFactory() {
  return std::make_shared<CPluginFactory<MonitoringPlugin>>(
      kMonitoringPluginName, PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference);
}
