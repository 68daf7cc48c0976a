#include "combined/app/DiagnosticsPlugin.h"

#include <atomic>

#include "combined/app/PluginSides.h"
#include "diagnostics/inventory/LinuxInventorySource.h"
#include "runtime/threads/ZTTask.h"

// Hands the core's events to a listener of the binding, one to one. The core holds it weakly, so
// the stopped event that the core raises as it goes may find it gone: the plug-in then raises it
// through here once more, and the flag lets only the first through.
class DiagnosticsListenerEvents : public IDiagnosticsPluginListener {
 public:
  explicit DiagnosticsListenerEvents(std::shared_ptr<IDiagnosticsListener> listener) : listener_(std::move(listener)) {}
  ZTResult diagnosticsStartedEvent() override { return listener_->diagnosticsStartedEvent(); }
  ZTResult diagnosticsStoppedEvent() override {
    if (stopped_.exchange(true)) return ZTError::eNoError;
    return listener_->diagnosticsStoppedEvent();
  }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t count) override {
    return listener_->diagnosticsReceivedCommandsEvent(count);
  }
  ZTResult diagnosticsRequestedEvent(ZTContainer c) override { return listener_->diagnosticsRequestedEvent(c); }
  ZTResult diagnosticsShowEvent(ZTContainer c) override { return listener_->diagnosticsShowEvent(c); }
  ZTResult diagnosticsPostedEvent(ZTContainer c) override { return listener_->diagnosticsPostedEvent(c); }
  ZTResult diagnosticsRemovedEvent(ZTContainer c) override { return listener_->diagnosticsRemovedEvent(c); }
  ZTResult diagnosticsAvailableEvent(ZTContainer c) override { return listener_->diagnosticsAvailableEvent(c); }
  ZTResult diagnosticsFailedEvent(int32_t expertId) override { return listener_->diagnosticsFailedEvent(expertId); }
  ZTResult diagnosticsTooBigEvent(ZTContainer c) override { return listener_->diagnosticsTooBigEvent(c); }

 private:
  std::shared_ptr<IDiagnosticsListener> listener_;
  std::atomic<bool> stopped_{false};
};

namespace {

// Keeps the listener's adapter until its stopped event has been told.
class StoppedTask : public ZTTask {
 public:
  explicit StoppedTask(std::shared_ptr<DiagnosticsListenerEvents> events)
      : ZTTask(u"DiagnosticsStopped", 0), events_(std::move(events)) {}
  ZTResult run(ZTThread*) override {
    events_->diagnosticsStoppedEvent();
    return ZTError::eNoError;
  }

 private:
  std::shared_ptr<DiagnosticsListenerEvents> events_;
};

}  // namespace

DiagnosticsPlugin::DiagnosticsPlugin()
    : executor_(pluginApplicationExecutor()),
      core_(std::make_unique<CDiagnosticsPlugin>(std::make_shared<LinuxInventorySource>(), executor_)),
      control_(*this),
      server_(*this),
      client_(*this) {}

DiagnosticsPlugin::~DiagnosticsPlugin() {
  decltype(listeners_) listeners;
  {
    std::lock_guard<std::mutex> lock(listenersMutex_);
    listeners.swap(listeners_);
  }
  core_.reset();
  for (auto& [listener, events] : listeners) {
    if (executor_ && !executor_->addTask(std::make_shared<StoppedTask>(events)).isError()) continue;
    events->diagnosticsStoppedEvent();
  }
}

ZTResult DiagnosticsPlugin::queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) {
  out.reset();
  // Each id check logs when the binding's server factory was not registered.
  if (interfaceId == DiagnosticsControlIpc::kInterfaceId) {
    (void)gDiagnosticsControlIpcFactories.serverInterfaceId();
    out = std::shared_ptr<IDiagnosticsControl>(shared_from_this(), &control_);
    return ZTError::eNoError;
  }
  if (interfaceId == DiagnosticsServerIpc::kInterfaceId) {
    (void)gDiagnosticsServerIpcFactories.serverInterfaceId();
    out = std::shared_ptr<IDiagnosticsServer>(shared_from_this(), &server_);
    return ZTError::eNoError;
  }
  if (interfaceId == DiagnosticsClientIpc::kInterfaceId) {
    (void)gDiagnosticsClientIpcFactories.serverInterfaceId();
    out = std::shared_ptr<IDiagnosticsClient>(shared_from_this(), &client_);
    return ZTError::eNoError;
  }
  return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
}

ZTResult DiagnosticsPlugin::add(const std::shared_ptr<IDiagnosticsListener>& listener) {
  if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::mutex> lock(listenersMutex_);
  if (listeners_.count(listener) != 0) return ztErrorAt(ZTError::eExists, ZT_HERE);
  auto events = std::make_shared<DiagnosticsListenerEvents>(listener);
  const ZTResult r = core_->registerListener(events);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  listeners_.emplace(listener, std::move(events));
  return r;
}

ZTResult DiagnosticsPlugin::remove(const std::shared_ptr<IDiagnosticsListener>& listener) {
  std::lock_guard<std::mutex> lock(listenersMutex_);
  const auto it = listeners_.find(listener);
  if (it == listeners_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  const std::shared_ptr<IDiagnosticsPluginListener> events = it->second;
  listeners_.erase(it);
  return sideForwarded(core_->unregisterListener(events), ZT_HERE);
}

ZTResult DiagnosticsPlugin::Control::initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) {
  return sideForwarded(owner_.core_->initialize(session), ZT_HERE);
}
ZTResult DiagnosticsPlugin::Control::connect(int32_t participantId, int64_t sessionId, int32_t channelRole) {
  return sideForwarded(owner_.core_->connect(participantId, sessionId, channelRole), ZT_HERE);
}
ZTResult DiagnosticsPlugin::Control::refreshCustomerId(int32_t participantId) {
  return sideForwarded(owner_.core_->refreshCustomerId(participantId), ZT_HERE);
}

ZTResult DiagnosticsPlugin::Server::processExpertRequest(int64_t requestTimeStamp, const ZTString& action) {
  return sideForwarded(owner_.core_->processExpertRequest(requestTimeStamp, action), ZT_HERE);
}

ZTResult DiagnosticsPlugin::Client::collectDiagnostics(const ZTContainer& commands) {
  return sideForwarded(owner_.core_->collectDiagnostics(commands), ZT_HERE);
}
