#include "combined/app/SessionControlCustomerHost.h"

#include <map>
#include <mutex>

#include "chat/IChat.h"
#include "crypto/primitives/ZTRng.h"
#include "e2esec/ScalableSrpAke.h"
#include "ipc/customer/ClipboardIpc.h"
#include "ipc/customer/DiagnosticsIpc.h"
#include "ipc/customer/FileTransferIpc.h"
#include "ipc/customer/SessionControlCustomerIpc.h"
#include "ipc/customer/UICustomerIpc.h"
#include "ipc/screenshare/ActivitySubjectExIpc.h"
#include "ipc/screenshare/HostIpc.h"
#include "ipc/screenshare/ViewIpc.h"
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "pal/desktop/PalDisplay.h"
#include "processes/plugins/PluginProvider.h"
#include "runtime/core/ZTMemWriter.h"
#include "runtime/registry/ZTClearEntry.h"
#include "sessioncontrol/customer/SessionControlCustomerPlugin.h"
#include "sessioncontrol/plugin/AuthenticationManager.h"

namespace {

constexpr const char16_t* kPolicyKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// A plug-in's interface: the indexed instance for a session index of 1 or more.
template <class T>
ZTResult findInterface(const char16_t* name, int32_t index, const pal::GUID& id, std::shared_ptr<T>& out) {
  std::shared_ptr<IPlugin> plugin;
  ZTResult r = PluginProvider::getPlugin(name, index >= 1 ? index : -1, plugin);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = pluginQueryInterface(plugin, id, out);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return out ? r : ztErrorAt(ZTError::eNotFound, ZT_HERE);
}

class ChatPort : public IChatPort {
 public:
  explicit ChatPort(std::shared_ptr<IChat> chat) : chat_(std::move(chat)) {}
  ZTResult initialize(const SessionPtr& session) override { return chat_->initialize(session); }
  ZTResult openChannel(int32_t channel, const std::set<int32_t>& readers, const std::set<int32_t>& writers,
                       int32_t size) override {
    return chat_->openChannel(channel, readers, writers, size);
  }
  ZTResult closeChannel(int32_t channel) override { return chat_->closeChannel(channel); }
  ZTResult isOpen(int32_t channel, bool& open) override { return chat_->isOpen(channel, open); }

 private:
  std::shared_ptr<IChat> chat_;
};

class FileTransferPort : public IFileTransferPort {
 public:
  explicit FileTransferPort(std::shared_ptr<IFileTransferControl> c) : control_(std::move(c)) {}
  ZTResult initialize(const SessionPtr& session) override { return control_->initialize(session); }
  ZTResult connectTo(int32_t participant) override { return control_->connectTo(participant); }
  ZTResult participantLeft(int32_t participant) override { return control_->participantLeft(participant); }

 private:
  std::shared_ptr<IFileTransferControl> control_;
};

class DiagnosticsPort : public IDiagnosticsPort {
 public:
  explicit DiagnosticsPort(std::shared_ptr<IDiagnosticsControl> c) : control_(std::move(c)) {}
  ZTResult initialize(const SessionPtr& session) override { return control_->initialize(session); }
  ZTResult connect(int32_t participant, int64_t sessionId, int32_t parameter) override {
    return control_->connect(participant, sessionId, parameter);
  }

 private:
  std::shared_ptr<IDiagnosticsControl> control_;
};

// The Host's events that session control hears, handed on while its listener lives.
class HostListenerBridge : public CRemotableObject<IHostListener> {
 public:
  explicit HostListenerBridge(std::weak_ptr<IHostPortListener> to) : to_(std::move(to)) {}
  ZTResult credentialProviderStatusEvent(int32_t status) override {
    const auto listener = to_.lock();
    return listener ? listener->credentialProviderStatusEvent(status) : ZTResult(ZTError::eNoError);
  }

 private:
  std::weak_ptr<IHostPortListener> to_;
};

class HostPort : public IHostPort {
 public:
  explicit HostPort(std::shared_ptr<IHost> host) : host_(std::move(host)) {}
  ZTResult setChannelOffset(int32_t offset, int32_t sender) override { return host_->setChannelOffset(offset, sender); }
  ZTResult setLocalAnnotationTool(int32_t tool) override { return host_->setLocalAnnotationTool(tool); }
  ZTResult eraseAnnotations(int32_t participant) override { return host_->eraseAnnotations(participant); }
  ZTResult setSession(const SessionPtr& session, int32_t local) override { return host_->setSession(session, local); }
  ZTResult startScreenCapture() override { return host_->startScreenCapture(); }
  ZTResult stopScreenCapture() override { return host_->stopScreenCapture(); }
  ZTResult pauseScreenCapture() override { return host_->pauseScreenCapture(); }
  ZTResult resumeScreenCapture() override { return host_->resumeScreenCapture(); }
  ZTResult setCompressionMode(int32_t mode) override { return host_->setCompressionMode(mode); }
  ZTResult setCaptureLocalCursor(bool flag) override { return host_->setCaptureLocalCursor(flag); }
  ZTResult setCaptureTransparency(bool flag) override { return host_->setCaptureTransparency(flag); }
  ZTResult addInputter(int32_t participant) override { return host_->addInputter(participant); }
  ZTResult removeInputter(int32_t participant) override { return host_->removeInputter(participant); }
  ZTResult addAnnotator(int32_t participant, int32_t colour, const ZTString& text) override {
    return host_->addAnnotator(participant, colour, text);
  }
  ZTResult removeAnnotator(int32_t participant) override { return host_->removeAnnotator(participant); }
  // Each listener is registered through a bridge of its own, kept until it is unregistered; 2021
  // for none, 2009 for one already registered, 2008 for one never registered.
  ZTResult registerListener(const std::shared_ptr<IHostPortListener>& listener) override {
    if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::lock_guard<std::mutex> hold(lock_);
    if (bridges_.count(listener.get()) != 0) return ztErrorAt(ZTError::eExists, ZT_HERE);
    auto bridge = std::make_shared<HostListenerBridge>(listener);
    const ZTResult r = host_->registerListener(bridge);
    if (!r.isError()) bridges_.emplace(listener.get(), std::move(bridge));
    return r;
  }
  ZTResult unregisterListener(const std::shared_ptr<IHostPortListener>& listener) override {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = bridges_.find(listener.get());
    if (it == bridges_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    const std::shared_ptr<HostListenerBridge> bridge = it->second;
    bridges_.erase(it);
    return host_->unregisterListener(bridge);
  }
  ZTResult setMouseDistanceThreshold(int32_t pixels) override { return host_->setMouseDistanceThreshold(pixels); }
  ZTResult sendCtrlAltDel() override { return host_->sendCtrlAltDel(); }
  ZTResult logonUser(const ZTString& user, const ZTString& domain, const ZTString& password) override {
    return host_->logonUser(user, domain, password);
  }

 private:
  std::shared_ptr<IHost> host_;
  std::mutex lock_;
  std::map<const IHostPortListener*, std::shared_ptr<HostListenerBridge>> bridges_;
};

class ViewPort : public IViewPort {
 public:
  explicit ViewPort(std::shared_ptr<IView> view) : view_(std::move(view)) {}
  ZTResult setChannelOffset(int32_t offset) override { return view_->setChannelOffset(offset); }
  ZTResult setLocalAnnotationMode(int32_t mode) override { return view_->setLocalAnnotationMode(mode); }
  ZTResult setSession(const SessionPtr& session, int32_t local) override { return view_->setSession(session, local); }
  ZTResult stopScreenPlayback() override { return view_->stopScreenPlayback(); }
  ZTResult pauseScreenPlayback() override { return view_->pauseScreenPlayback(); }
  ZTResult resumeScreenPlayback() override { return view_->resumeScreenPlayback(); }
  ZTResult stopSendingInput() override { return view_->stopSendingInput(); }
  ZTResult pauseSendingInput() override { return view_->pauseSendingInput(); }
  ZTResult resumeSendingInput() override { return view_->resumeSendingInput(); }
  ZTResult setCanAnnotate(bool flag) override { return view_->setCanAnnotate(flag); }
  ZTResult setUseFocusRect(bool use, bool show) override { return view_->setUseFocusRect(use, show); }

 private:
  std::shared_ptr<IView> view_;
};

class PlatformFeaturePlugins : public IFeaturePlugins {
 public:
  // The ids come from the bindings' registrations, which log when this process lacks the proxy.
  ZTResult getHost(int32_t index, std::shared_ptr<IHostPort>& out) override {
    std::shared_ptr<IHost> host;
    const ZTResult r = findInterface(u"Host", index, gHostIpcFactories.clientInterfaceId(), host);
    if (!r.isError()) out = std::make_shared<HostPort>(host);
    return r;
  }
  ZTResult getView(int32_t index, std::shared_ptr<IViewPort>& out) override {
    std::shared_ptr<IView> view;
    const ZTResult r = findInterface(kViewPluginName, index, gViewIpcFactories.clientInterfaceId(), view);
    if (!r.isError()) out = std::make_shared<ViewPort>(view);
    return r;
  }
  ZTResult getChat(int32_t index, std::shared_ptr<IChatPort>& out) override {
    std::shared_ptr<IChat> chat;
    const ZTResult r = findInterface(kChatPluginName, index, kChatInterfaceId, chat);
    if (!r.isError()) out = std::make_shared<ChatPort>(chat);
    return r;
  }
  ZTResult getFileTransfer(int32_t index, std::shared_ptr<IFileTransferPort>& out) override {
    std::shared_ptr<IFileTransferControl> control;
    const ZTResult r = findInterface(u"FILETRANSFER", index, FileTransferControlIpc::kInterfaceId, control);
    if (!r.isError()) out = std::make_shared<FileTransferPort>(control);
    return r;
  }
  ZTResult getDiagnostics(int32_t index, std::shared_ptr<IDiagnosticsPort>& out) override {
    std::shared_ptr<IDiagnosticsControl> control;
    const ZTResult r = findInterface(u"DIAGNOSTICS", index, DiagnosticsControlIpc::kInterfaceId, control);
    if (!r.isError()) out = std::make_shared<DiagnosticsPort>(control);
    return r;
  }
};

// The customer UI's events, handed to the plug-in while it lives.
class UIListenerBridge : public CRemotableObject<IUICustomerListener> {
 public:
  explicit UIListenerBridge(std::weak_ptr<ICustomerUIListener> to) : to_(std::move(to)) {}
  ZTResult screenSharingRequestResponseEvent(bool v) override { return on([v](auto& l) { return l.screenSharingRequestResponseEvent(v); }); }
  ZTResult rebootRequestResponseEvent(bool v) override { return on([v](auto& l) { return l.rebootRequestResponseEvent(v); }); }
  ZTResult initAnnotationEvent(const ZTContainer& v) override { return on([&v](auto& l) { return l.initAnnotationEvent(v); }); }
  ZTResult closeEvent() override { return on([](auto& l) { return l.closeEvent(); }); }
  ZTResult stopScreenSharingEvent() override { return on([](auto& l) { return l.stopScreenSharingEvent(); }); }
  ZTResult pauseScreenSharingEvent() override { return on([](auto& l) { return l.pauseScreenSharingEvent(); }); }
  ZTResult resumeScreenSharingEvent() override { return on([](auto& l) { return l.resumeScreenSharingEvent(); }); }
  ZTResult startAnnotatingEvent(int32_t) override { return on([](auto& l) { return l.startAnnotatingEvent(); }); }
  ZTResult stopAnnotatingEvent() override { return on([](auto& l) { return l.stopAnnotatingEvent(); }); }
  ZTResult clearAnnotationsEvent() override { return on([](auto& l) { return l.clearAnnotationsEvent(); }); }
  ZTResult requestChatEvent() override { return on([](auto& l) { return l.requestChatEvent(); }); }
  ZTResult typeStatusChangedEvent(int32_t v) override { return on([v](auto& l) { return l.typeStatusChangedEvent(v); }); }
  ZTResult requestFileTransferEvent(int32_t v) override { return on([v](auto& l) { return l.requestFileTransferEvent(v); }); }
  ZTResult appleQuitEvent() override { return on([](auto& l) { return l.appleQuitEvent(); }); }

 private:
  template <class F>
  ZTResult on(F call) {
    const auto listener = to_.lock();
    return listener ? call(*listener) : ZTResult(ZTError::eNoError);
  }
  std::weak_ptr<ICustomerUIListener> to_;
};

class UIPort : public ICustomerUIPort {
 public:
  explicit UIPort(std::shared_ptr<IUICustomer> ui) : ui_(std::move(ui)) {}
  ZTResult dispatchCommand(int32_t code, const ZTContainer& payload) override { return ui_->dispatchCommand(code, payload); }
  ZTResult dispatchCommand(int32_t code) override { return ui_->dispatchCommand(code); }
  ZTResult dispatchCommand(int32_t code, int32_t value) override { return ui_->dispatchCommand(code, value); }
  ZTResult dispatchCommand(int32_t code, bool value) override { return ui_->dispatchCommand(code, value); }
  ZTResult registerListener(const std::shared_ptr<ICustomerUIListener>& listener) override {
    auto bridge = std::make_shared<UIListenerBridge>(listener);
    const ZTResult r = ui_->registerListener(bridge);
    if (!r.isError()) bridge_ = bridge;
    return r;
  }
  ZTResult unregisterListener(const std::shared_ptr<ICustomerUIListener>&) override {
    if (!bridge_) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    const ZTResult r = ui_->unregisterListener(bridge_);
    bridge_.reset();
    return r;
  }

 private:
  std::shared_ptr<IUICustomer> ui_;
  std::shared_ptr<UIListenerBridge> bridge_;
};

class ClipboardListenerBridge : public CRemotableObject<IClipboardListener> {
 public:
  explicit ClipboardListenerBridge(std::weak_ptr<IClipboardPortListener> to) : to_(std::move(to)) {}
  ZTResult newClipboardDataAvailableEvent(const ZTContainer& data) override {
    const auto listener = to_.lock();
    return listener ? listener->newClipboardDataAvailableEvent(data) : ZTResult(ZTError::eNoError);
  }

 private:
  std::weak_ptr<IClipboardPortListener> to_;
};

class ClipboardPort : public IClipboardPort {
 public:
  explicit ClipboardPort(std::shared_ptr<IClipboard> clipboard) : clipboard_(std::move(clipboard)) {}
  ZTResult initialize(bool enable) override { return clipboard_->initialize(enable); }
  ZTResult setClipboardData(const ZTContainer& data) override { return clipboard_->setClipboardData(data); }
  ZTResult registerListener(const std::shared_ptr<IClipboardPortListener>& listener) override {
    auto bridge = std::make_shared<ClipboardListenerBridge>(listener);
    const ZTResult r = clipboard_->registerListener(bridge);
    if (!r.isError()) bridge_ = bridge;
    return r;
  }
  ZTResult unregisterListener(const std::shared_ptr<IClipboardPortListener>&) override {
    if (!bridge_) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
    const ZTResult r = clipboard_->unregisterListener(bridge_);
    bridge_.reset();
    return r;
  }

 private:
  std::shared_ptr<IClipboard> clipboard_;
  std::shared_ptr<ClipboardListenerBridge> bridge_;
};

class PlatformCustomerPlugins : public ICustomerPlugins {
 public:
  ZTResult getUI(std::shared_ptr<ICustomerUIPort>& out) override {
    std::shared_ptr<IUICustomer> ui;
    const ZTResult r = findInterface(u"UICUSTOMER", -1, UICustomerIpc::kInterfaceId, ui);
    if (!r.isError()) out = std::make_shared<UIPort>(ui);
    return r;
  }
  ZTResult getClipboard(std::shared_ptr<IClipboardPort>& out) override {
    std::shared_ptr<IClipboard> clipboard;
    const ZTResult r = findInterface(u"CLIPBOARD", -1, ClipboardIpc::kInterfaceId, clipboard);
    if (!r.isError()) out = std::make_shared<ClipboardPort>(clipboard);
    return r;
  }
  // The instance without index: the activity subjects session control polls are the Host's and
  // FILETRANSFER's.
  ZTResult getActivitySubject(const ZTString& plugin, std::shared_ptr<IActivitySubjectEx>& out) override {
    return findInterface(plugin.c_str(), -1, gActivitySubjectExIpcFactories.clientInterfaceId(), out);
  }
};

}  // namespace

std::shared_ptr<IFeaturePlugins> makeFeaturePluginPorts() { return std::make_shared<PlatformFeaturePlugins>(); }
std::shared_ptr<ICustomerPlugins> makeCustomerPluginPorts() { return std::make_shared<PlatformCustomerPlugins>(); }

namespace {

int32_t readPolicy(const char16_t* name, int32_t missing) {
  ZTClearEntry policies(kPolicyKey, pal::RegRoot::LocalMachine, 0);
  uint32_t value = 0;
  if (policies.readDWORD(name, value, static_cast<uint32_t>(missing)).isError()) return missing;
  return static_cast<int32_t>(value);
}

}  // namespace

CustomerPlatform makeCustomerPlatform() {
  CustomerPlatform platform;
  platform.enableLUA = [] { return readPolicy(u"EnableLUA", 0); };
  platform.softwareSASGeneration = [] { return readPolicy(u"SoftwareSASGeneration", -1); };
  // The launcher's read leaves the value alone when there is none; a stored one is 3 or more.
  platform.inactivityTimeout = [](int32_t& minutes) {
    uint32_t stored = 0;
    Preferences::getInactivityTimeout(stored);
    if (stored == 0) return false;
    minutes = static_cast<int32_t>(stored);
    return true;
  };
  platform.savedCredentials = [](const ZTString& key, ZTString& user, ZTString& domain, ZTString& password) {
    return PasswordPrivacyManager::loadCredentials(key, domain, user, password);
  };
  platform.loadSaltAndVerifier = [](ZTMemBlock& salt, ZTMemBlock& verifier) {
    return AuthenticationManager::loadSaltAndVerifier(salt, verifier);
  };
  platform.randomBytes = [](ZTMemBlock& bytes) {
    std::shared_ptr<ZTRng> rng;
    ZTResult r = ZTRng::create(rng);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
    bytes.setSecure(true);
    ZTMemWriter writer(&bytes);
    return rng->getBytes(16, writer);
  };
  return platform;
}

namespace {

CustomerEnvironment platformEnvironment() {
  CustomerEnvironment environment;
  environment.base.plugins = makeFeaturePluginPorts();
  // A customer UI can run when a user's X display is reachable.
  environment.base.isUIAvailable = [] { return pal::desktop::openX11Display(nullptr) != nullptr; };
  environment.plugins = makeCustomerPluginPorts();
  environment.platform = makeCustomerPlatform();
  return environment;
}

// The launcher's listener, told the plug-in's events.
class EventsBridge : public ISessionControlCustomerEvents {
 public:
  explicit EventsBridge(std::shared_ptr<ISessionControlCustomerListener> to) : to_(std::move(to)) {}
  ZTResult setRejoinSecretEvent(const ZTMemBlock& secret) override {
    CMemBlockContainer value;
    value.setValue(secret);
    return to_->setRejoinSecretEvent(value);
  }
  ZTResult chatRequestedEvent(int32_t p) override { return to_->chatRequestedEvent(p); }
  ZTResult appleQuitEvent() override { return to_->appleQuitEvent(); }
  ZTResult leaveEvent() override { return to_->leaveEvent(); }
  ZTResult stopUiEvent() override { return to_->stopUiEvent(); }
  ZTResult settingsUpdateEvent(const ZTContainer& s) override { return to_->settingsUpdateEvent(s); }
  ZTResult sessionEndedEvent() override { return to_->sessionEndedEvent(); }
  ZTResult endpointSecurityEvent(int32_t v) override { return to_->endpointSecurityEvent(v); }
  ZTResult rebootEvent(bool v) override { return to_->rebootEvent(v); }
  ZTResult logonVerificationNeededEvent(bool v) override { return to_->logonVerificationNeededEvent(v); }
  ZTResult logonWithCredentialsFailedEvent() override { return to_->logonWithCredentialsFailedEvent(); }
  ZTResult startSASEvent() override { return to_->startSASEvent(); }
  ZTResult setupUnattendedEvent(const ZTContainer& e) override { return to_->setupUnattendedEvent(e); }
  ZTResult screenPlaybackBlockedEvent(bool v) override { return to_->screenPlaybackBlockedEvent(v); }
  ZTResult upgradeToServiceEvent() override { return to_->upgradeToServiceEvent(); }
  ZTResult remoteUIEvent(const ZTContainer& d) override { return to_->remoteUIEvent(d); }
  ZTResult cancelUnattendedSetupRequestEvent() override { return to_->cancelUnattendedSetupRequestEvent(); }
  ZTResult cancelPasswordPrivacyUpdateEvent() override { return to_->cancelPasswordPrivacyUpdateEvent(); }
  const std::shared_ptr<ISessionControlCustomerListener>& target() const { return to_; }

 private:
  std::shared_ptr<ISessionControlCustomerListener> to_;
};

// ISessionControlCustomer over the plug-in.
class Served : public CRemotableObject<ISessionControlCustomer> {
 public:
  explicit Served(std::shared_ptr<CSessionControlCustomerPlugin> plugin) : plugin_(std::move(plugin)) {}
  ZTResult dispatchCommand(const int32_t& id) override { return plugin_->dispatchCommand(id); }
  ZTResult dispatchCommand(const int32_t& id, int32_t v) override { return plugin_->dispatchCommand(id, v); }
  ZTResult dispatchCommand(const int32_t& id, int64_t v) override { return plugin_->dispatchCommand(id, v); }
  ZTResult dispatchCommand(const int32_t& id, bool v) override { return plugin_->dispatchCommand(id, v); }
  ZTResult dispatchCommand(const int32_t& id, const ZTString&) override { return unused(id); }
  ZTResult dispatchCommand(const int32_t& id, const std::set<int32_t>&) override { return unused(id); }
  ZTResult dispatchCommand(const int32_t& id, const ZTContainer& v) override { return plugin_->dispatchCommand(id, v); }
  ZTResult dispatchQuery(const int32_t& id, int32_t& v) override { return plugin_->dispatchQuery(id, v); }
  ZTResult dispatchQuery(const int32_t& id, int64_t&) override { return unused(id); }
  ZTResult dispatchQuery(const int32_t& id, bool&) override { return unused(id); }
  ZTResult dispatchQuery(const int32_t& id, ZTString&) override { return unused(id); }
  ZTResult dispatchQuery(const int32_t& id, std::set<int32_t>&) override { return unused(id); }
  ZTResult dispatchQuery(const int32_t& id, ZTContainer&) override { return unused(id); }
  ZTResult dispatchQuery(const int32_t& id, int32_t in, ZTContainer& out) override { return plugin_->dispatchQuery(id, in, out); }
  ZTResult dispatchQuery(const int32_t& id, int64_t, ZTContainer&) override { return unused(id); }
  ZTResult dispatchQuery(const int32_t& id, bool, ZTContainer&) override { return unused(id); }
  ZTResult dispatchQuery(const int32_t& id, const ZTString&, ZTContainer&) override { return unused(id); }
  ZTResult dispatchQuery(const int32_t& id, const std::set<int32_t>&, ZTContainer&) override { return unused(id); }
  ZTResult dispatchQuery(const int32_t& id, const ZTContainer&, ZTContainer&) override { return unused(id); }
  ZTResult stopListening() override { return plugin_->stopListening(); }
  ZTResult registerListener(const std::shared_ptr<ISessionControlCustomerListener>& listener) override {
    if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& bridge : bridges_) {
      if (bridge->target() == listener) return ztErrorAt(ZTError::eExists, ZT_HERE);
    }
    auto bridge = std::make_shared<EventsBridge>(listener);
    const ZTResult r = plugin_->registerListener(bridge);
    if (!r.isError()) bridges_.push_back(bridge);
    return r;
  }
  ZTResult unregisterListener(const std::shared_ptr<ISessionControlCustomerListener>& listener) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = bridges_.begin(); it != bridges_.end(); ++it) {
      if ((*it)->target() == listener) {
        const ZTResult r = plugin_->unregisterListener(*it);
        bridges_.erase(it);
        return r;
      }
    }
    return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  }

 private:
  ZTResult unused(int32_t id) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Invalid command id: %d in %s", id,
          u"CSessionControlCustomerPlugin::dispatchCommand()");
    return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  }
  std::shared_ptr<CSessionControlCustomerPlugin> plugin_;
  std::mutex lock_;
  std::vector<std::shared_ptr<EventsBridge>> bridges_;
};

class SessionControlCustomerPlugIn : public CRemotableObject<IPlugin> {
 public:
  SessionControlCustomerPlugIn()
      : plugin_(CSessionControlCustomerPlugin::create(platformEnvironment())), served_(std::make_shared<Served>(plugin_)) {}
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override {
    out.reset();
    (void)gSessionControlCustomerIpcFactories.serverInterfaceId();
    if (interfaceId != SessionControlCustomerIpc::kInterfaceId) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    out = served_;
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<CSessionControlCustomerPlugin> plugin_;
  std::shared_ptr<Served> served_;
};

}  // namespace

std::shared_ptr<IPluginFactory> makeSessionControlCustomerPluginFactory() {
  e2esec::installScalableSrpAke();
  return std::make_shared<CPluginFactory<SessionControlCustomerPlugIn>>(
      kSessionControlCustomerPluginName,
      PluginFactoryFlags::eTracked | PluginFactoryFlags::eHoldsApplicationReference);
}
