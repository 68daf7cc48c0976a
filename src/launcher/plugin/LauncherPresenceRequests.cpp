// Presence: the binding after a host authentication, the unattended status, and the server's
// requests that reach the launcher through it.
#include "launcher/access/CAccessPolicy.h"
#include "launcher/action/CAction.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/plugin/CServiceListener.h"
#include "launcher/presence/CPresenceManager.h"
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "runtime/core/ZTLog.h"

namespace {
constexpr const char16_t* kRequestOp = u"CLauncherCustomerPluginBase::rpcEvent()";
bool presenceNameIs(const ZTString& a, const char16_t* b) { return a.compare(b).getCode() == ZTStatus::eEqualTo; }
}  // namespace

// The launcher's presence listener: the server's requests reach the launcher until it lets go.
class CLauncherPresenceListener final : public IPresenceListener {
 public:
  explicit CLauncherPresenceListener(CLauncherCustomerPlugin* launcher) : launcher_(launcher) {}
  // Waits for a request being handed over.
  void detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    launcher_ = nullptr;
  }
  void rpcEvent(const ZTContainer& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (launcher_) launcher_->rpcEvent(request);
  }

 private:
  std::mutex mutex_;
  CLauncherCustomerPlugin* launcher_;
};

ZTResult CLauncherCustomerPlugin::bindToPresenceService(const ZTString& domain, bool initial) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::bindToPresenceService()";
  std::shared_ptr<CPresenceManager> presence;
  std::shared_ptr<CLauncherPresenceListener> listener;
  ZTString hat;
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    if (presenceClosed_) {
      // The stop has unbound already: nothing would undo a binding made now.
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - the launcher is stopping: no presence binding", kOp);
      return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    }
    if (!presence_ && broker_ && services_.getPresenceManager) presence_ = services_.getPresenceManager(broker_.get());
    if (!presenceListener_) presenceListener_ = std::make_shared<CLauncherPresenceListener>(this);
    presence = presence_;
    listener = presenceListener_;
    hat = hat_;
  }
  if (!presence) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!presence->isBound()) {
    const ZTResult r = presence->bind(hat, domain);
    if (r.getCode() == ZTError::eTimeout) {
      setTimer_(8, backOffDelay(60000));
      return r;
    }
    if (r.isError()) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - issue connecting to the presence service: %d", kOp, r.getCode());
      return r;
    }
    const ZTResult listening = presence->registerListener(listener);
    if (listening.isError()) listening.logWarning(u"%s - registering the presence listener failed", kOp);
    // A stop since the bind has undone it, and its unregistering may have come before this.
    bool closed = false;
    {
      std::lock_guard<std::recursive_mutex> lock(dataMutex_);
      closed = presenceClosed_;
    }
    if (closed && !listening.isError()) presence->unregisterListener(listener);
  }
  if (!initial) {
    if (triggerWasUpgrade_ && expertKey_ != -1) {
      runTask_(BrokerMethods::getUnattendedSessionRequest(hat, expertKey_, this));
      triggerWasUpgrade_ = false;
    }
    const ZTResult status = sendUnattendedStatus();
    if (status.isError()) status.logWarning(u"%s - sending the unattended status failed", kOp);
  }
  return ZTError::eNoError;
}

ZTResult CLauncherCustomerPlugin::sendUnattendedStatus() {
  const bool busy = actionManager_ && (actionManager_->inSession() || actionManager_->joining());
  bool allowed = true;
  Preferences::getAccess(allowed);
  const bool lockedOut = accessPolicy_ && !accessPolicy_->isNotLockedOut();
  ZTString hat;
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    hat = hat_;
  }
  // "Access" says whether access is allowed: the broker is told whether it is blocked.
  const ZTResult r = BrokerInterface::setStatus(hat, busy, !allowed, lockedOut);
  const ZTResultCode code = r.getCode();
  if (code == 7700 || code == 7701 || code == 7709) setTimer_(8, 30000);
  else if (code == ZTError::eTimeout) setTimer_(9, backOffDelay(120000));
  return r;
}

bool CLauncherCustomerPlugin::presenceBound() {
  std::shared_ptr<CPresenceManager> presence;
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    presence = presence_;
  }
  return presence && presence->isBound();
}

// At the stop: a bound manager unbinds with the short wait, and the launcher stops listening; the
// broker pool goes after this, so the manager lets go of it.
void CLauncherCustomerPlugin::stopPresence_() {
  std::shared_ptr<CPresenceManager> presence;
  std::shared_ptr<CLauncherPresenceListener> listener;
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    presenceClosed_ = true;
    presence.swap(presence_);
    listener.swap(presenceListener_);
  }
  if (listener) listener->detach();
  if (!presence) return;
  // One step in the manager: a bind already past the closed check is undone or refused.
  const ZTResult r = presence->unbindAndDetachPool();
  if (r.isError()) r.logWarning(u"%s - unbinding from the presence service failed", u"CLauncherCustomerPluginBase::stop()");
  if (listener) presence->unregisterListener(listener);
}

void CLauncherCustomerPlugin::rpcEvent(const ZTContainer& record) {
  ZTString name;
  ZTContainer params;
  record.getString(u"Name", name);
  record.getContainer(u"Parameters", params);
  if (presenceNameIs(name, u"removeUnattendedSupport")) {
    removeUnattendedSupport_();
    return;
  }
  if (presenceNameIs(name, u"requestDiagnostics")) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - received %s callback from presence manager", kRequestOp, name.c_str());
    if (requestDiagnostics(params).isError())
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - diagnostics could not be collected", kRequestOp);
    return;
  }
  if (!presenceNameIs(name, u"requestUnattendedSupport")) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - unknown %s callback received from presence manager", kRequestOp,
          name.c_str());
    return;
  }
  // The management product's requests: the launcher UI shows the setup as one. Its public access
  // code is not installed (anyone who knows it could then connect).
  bool useAccessCode = true;
  if (!params.getBool(u"UseAccessCode", useAccessCode).isError() && !useAccessCode && Preferences::markKdrn())
    sendUIBool_(51, true);
  ZTString email;
  int64_t key = -1;
  if (params.getString(u"ExpertEmail", email).isError() || params.getInt64(u"ExpertKey", key).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - missing parameters from requestUnattendedSupport", kRequestOp);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(presenceMutex_);
  if (unattendedSession_) {
    const bool closing = actionManager_ && actionManager_->anyClosing();
    if (key == lastRequestExpertKey_ && !closing) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
            u"%s - not handling unattended session request because we're already in an unattended session w/ same expert",
            kRequestOp);
      return;
    }
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr,
          key == lastRequestExpertKey_
              ? u"%s - not handling unattended session request because we're still shutting down an unattended session w/ same expert"
              : u"%s - not handling unattended session request because we're already getting into an unattended session w/ someone else",
          kRequestOp);
    runTask_(BrokerMethods::acceptConnection(hat_, 2, key, false, this));
    return;
  }
  params.setBool(u"AlreadyAcceptedRequest", false);
  doHandleUnattendedRequest(params);
  lastRequestExpertKey_ = key;
}

ZTResult CLauncherCustomerPlugin::doHandleUnattendedRequest(const ZTContainer& request) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::doHandleUnattendedRequest()";
  if (!broker_ || !actionManager_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::lock_guard<std::recursive_mutex> lock(presenceMutex_);
  // A join still in its flow is not a session yet: the request may wait for it (below).
  const bool inSession = actionManager_->inSession() || unattendedSession_;
  const bool closing = actionManager_->anyClosing();
  int64_t key = -1;
  if (request.getInt64(u"ExpertKey", key).isError()) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - no ExpertKey", kOp);
  const bool lockedOut = accessPolicy_ && !accessPolicy_->isNotLockedOut();
  int32_t reason = 0;
  if (accessBlocked_ || closing || inSession || lockedOut) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - rejecting unattended session request blocked (%s), inSession(%s) lockedOut(%s)",
          kOp, accessBlocked_ ? u"true" : u"false", inSession ? u"true" : u"false", lockedOut ? u"true" : u"false");
    reason = lockedOut ? 4 : accessBlocked_ ? 3 : 2;
  } else {
    auto action = std::make_shared<CAction>();
    action->setAction(CAction::eUnattendedRequest);
    action->setTrigger(CAction::eTray);
    action->setDownload(CAction::eDownloadNone);
    action->params() = request;
    action->params().setBool(u"IsUserPresent", userPresent());
    action->params().setString(u"HAT", hat_);
    if (actionManager_->sessionCount() == 0) {
      sendUIBool_(44, false);
      sessionEndedDialog_ = false;
      unattendedSession_ = true;
      performAction(action);
      return ZTError::eNoError;
    }
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - unable to join unattended session because join flow already in progress", kOp);
    if (joinDialogOpen_()) {
      pendingUnattendedRequest_ = action;
      sendUICommand0_(49);
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - queuing up unattended session request while join session closes", kOp);
      return ZTError::eNoError;
    }
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - rejecting unattended session - maxSessions (%s)", kOp, u"1");
    reason = 2;
  }
  runTask_(BrokerMethods::acceptConnection(hat_, reason, key, false, this));
  const ZTResult status = sendUnattendedStatus();
  if (status.isError()) status.logWarning(u"%s - sending the unattended status failed", kOp);
  return ZTError::eNoError;
}

bool CLauncherCustomerPlugin::joinDialogOpen_() {
  std::lock_guard<std::mutex> lock(uiMutex_);
  bool open = false;
  return ui_ && !ui_->dispatchQuery(48, open).isError() && open;
}

// The server removed unattended support: what it stored goes, and a launcher without a session
// goes too.
void CLauncherCustomerPlugin::removeUnattendedSupport_() {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::rpcEvent()";
  std::lock_guard<std::recursive_mutex> lock(presenceMutex_);
  const bool inSession = inSession_();
  auto check = [](const ZTResult& r, const char16_t* what) {
    if (r.isError()) r.logError(u"%s - clearing %s failed", kOp, what);
  };
  if (services_.removeAccessCode) check(services_.removeAccessCode(), u"the access code");
  check(PasswordPrivacyManager::clearPasswordPrivacy(), u"the password privacy credentials");
  check(Preferences::clearUnattendedSettings(), u"the unattended settings");
  unattendedRemovedEvent(ZTContainer());
  if (inSession) return;
  // The product goes with the service's stop.
  tellService_([](CServiceListener& s) { return s.setUninstallRequested(1); });
  exitWhenNoSession_();
}

// A replaced expert: the binding of the old one ends, so that the next host authentication binds
// with what the new setup produced.
void CLauncherCustomerPlugin::unbindPresence_() {
  std::shared_ptr<CPresenceManager> presence;
  std::shared_ptr<CLauncherPresenceListener> listener;
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    presence = presence_;
    listener = presenceListener_;
  }
  if (!presence || !presence->isBound()) return;
  const ZTResult r = presence->unbind();
  if (r.isError()) {
    r.logError(u"%s - unbinding from the presence service failed", u"CLauncherCustomerPluginBase::handleUnattendedSupportSetUpEvent_()");
    return;
  }
  if (listener) presence->unregisterListener(listener);
}

// The monitoring plug-in's answers: the report went out, or it could not be collected.
class CLauncherMonitoringListener final : public CRemotableObject<IMonitoringListener> {
 public:
  ZTResult dataCollectionCompleteEvent(const ZTContainer&) override {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"CLauncherCustomerPluginBase::dataCollectionCompleteEvent()");
    return ZTError::eNoError;
  }
  ZTResult dataCollectionFailedEvent(const ZTContainer&) override {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s", u"CLauncherCustomerPluginBase::dataCollectionFailedEvent()");
    return ZTError::eNoError;
  }
};

ZTResult CLauncherCustomerPlugin::requestDiagnostics(const ZTContainer& request) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::requestDiagnostics()";
  // The monitoring control record, under the names the monitoring plug-in reads.
  ZTContainer params;
  ZTString text;
  if (!request.getString(u"DiagnosticPostUrl", text).isError()) params.setString(u"PostUrl", text);
  if (!request.getString(u"ApiToken", text).isError()) params.setString(u"ApiToken", text);
  if (!Preferences::getSharedUuid(text).isError()) params.setString(u"UUID", text);
  std::vector<ZTString> categories;
  if (!request.getStringArray(u"DiagnosticCategories", categories).isError()) params.setStringArray(u"Categories", categories);
  std::lock_guard<std::recursive_mutex> lock(presenceMutex_);
  if (!monitoring_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - getting Monitoring plugin...", kOp);
    std::shared_ptr<IPlugin> plugin;
    ZTResult r = services_.getPlugin ? services_.getPlugin(u"MONITORING", plugin) : ZTResult(ZTError::eNotFound);
    if (!r.isError() && !plugin) r = ZTResult(ZTError::eNotFound);
    if (r.isError()) {
      r.logError(u"%s - Failed to get Monitoring plugin.", kOp);
      return r;
    }
    std::shared_ptr<IMonitoring> monitoring;
    r = pluginQueryInterface(plugin, MonitoringIpc::kInterfaceId, monitoring);
    if (!r.isError() && !monitoring) r = ZTResult(ZTError::eInvalidType);
    if (r.isError()) {
      r.logError(u"%s - Failed to get IMonitoring interface.", kOp);
      return r;
    }
    auto listener = std::make_shared<CLauncherMonitoringListener>();
    r = monitoring->registerListener(listener);
    if (r.isError()) {
      r.logWarning(u"%s - Failed to get register as IMonitoringListener.", kOp);
      return r;
    }
    monitoring_ = monitoring;
    monitoringListener_ = listener;
  }
  return monitoring_->collectData(params);
}

// At the stop the launcher stops listening to the monitoring plug-in.
void CLauncherCustomerPlugin::releaseMonitoring_() {
  std::shared_ptr<IMonitoring> monitoring;
  std::shared_ptr<IMonitoringListener> listener;
  {
    std::lock_guard<std::recursive_mutex> lock(presenceMutex_);
    monitoring.swap(monitoring_);
    listener.swap(monitoringListener_);
  }
  if (!monitoring) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - unregistering from Monitoring plugin", u"CLauncherCustomerPluginBase::stop()");
  const ZTResult r = monitoring->unregisterListener(listener);
  if (r.isError()) r.logWarning(u"%s - unregistering failed", u"CLauncherCustomerPluginBase::stop()");
}
