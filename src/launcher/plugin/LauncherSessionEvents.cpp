// The course of a session as the launcher follows it: the join and its failure, cancelled and
// ended actions, the session's own events (its end, its settings, the endpoint authentication),
// the soft lockout, the removal of unattended support, and whether the customer is at the
// computer.
#include "launcher/action/CAction.h"
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/plugin/CServiceListener.h"
#include "launcher/storage/Preferences.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTWorkerThread.h"

namespace {
constexpr const char16_t* kJoinedOp = u"CLauncherCustomerPluginBase::sessionJoinedEvent()";
const char16_t* sessionYesNo(bool value) { return value ? u"true" : u"false"; }
}  // namespace

ZTResult CLauncherCustomerPlugin::sendUICommand_(int32_t id, bool value) {
  std::lock_guard<std::mutex> lock(uiMutex_);
  return ui_ ? ui_->dispatchCommand(id, value) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
}

void CLauncherCustomerPlugin::sendUICommand0_(int32_t id) {
  std::lock_guard<std::mutex> lock(uiMutex_);
  if (ui_) ui_->dispatchCommand(id);
}

void CLauncherCustomerPlugin::lockWorkstation_() { sendUICommand0_(37); }

void CLauncherCustomerPlugin::sessionJoinedEvent(const ZTContainer& joinReply) {
  if (unattendedSetUp_) {
    const ZTResult r = sendUnattendedStatus();
    if (r.isError()) r.logWarning(u"%s - sending the unattended status failed", kJoinedOp);
  }
  if (worker_ && (!platform_ || platform_->isUIAvailable()))
    worker_->addTask(std::make_shared<ZTMethodTask<CLauncherCustomerPlugin, int32_t>>(
        0, this, &CLauncherCustomerPlugin::workerThreadStartUIPlugin_, 0));
  int64_t meetingId = -1;
  joinReply.getInt64(u"MeetingID", meetingId);
  meetingId_ = meetingId;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - joined meeting %lld", kJoinedOp, static_cast<long long>(meetingId));
  ZTString name;
  if (!joinReply.getString(u"CustomerName", name).isError() && !name.empty()) {
    const ZTResult r = Preferences::setCustomerName(name);
    if (r.isError()) r.logWarning(u"%s - writing CustomerName failed", kJoinedOp);
  }
  ZTContainer params;
  joinReply.getContainer(u"ActionParams", params);
  int32_t restart = 0;
  params.getInt32(u"RestartReason", restart);
  // A session rejoined after a reboot keeps the console user recorded at its first start.
  if (restart != 1) tellService_([](CServiceListener& s) { return s.captureInitialUser(); });
  if (!unattendedSession_) return;
  // A request that does not say the customer is there is taken as one nobody watches.
  bool present = false;
  int32_t answer = 0;
  params.getBool(u"IsUserPresent", present);
  params.getInt32(u"USSessionOK", answer);
  if (!present || answer == 2) lockWorkstation_();
  if (restart == 1) lockAtSessionEnd_ = true;
}

void CLauncherCustomerPlugin::sessionJoinErrorEvent(const ZTContainer& reply) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::sessionJoinErrorEvent()";
  if (unattendedSetUp_) {
    const bool inSession = actionManager_ && actionManager_->inSession();
    const bool joining = actionManager_ && actionManager_->joining();
    if (inSession || joining)
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - isInSession = %d isJoiningSession = %d", kOp, inSession, joining);
    const ZTResult r = sendUnattendedStatus();
    if (r.isError()) r.logWarning(u"%s - sending the unattended status failed", kOp);
  }
  // A rejoin after a restart that fails shows the customer that the session is over.
  int32_t reason = 0;
  if (!reply.getInt32(u"RestartReason", reason).isError() && reason != 0) sessionEndedEvent();
  std::lock_guard<std::recursive_mutex> lock(dataMutex_);
  unattendedSession_ = false;
}

void CLauncherCustomerPlugin::actionCancelledEvent(int32_t kind) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::actionCancelledEventCommon_()";
  if (kind == CAction::eUnattendedRequest) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - setting _bUnattendedSession to false", kOp);
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    unattendedSession_ = false;
  } else if (kind == CAction::eJoin && !unattendedSetUp_ && !Preferences::hasUnattendedSetup()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s exiting the customer launcher", kOp);
    exitWhenNoSession_();
  }
}

// The launcher UI hears of the end of an action when its thread ends (brokerActionThreadDying).
void CLauncherCustomerPlugin::actionEndedEvent(int32_t) {}

void CLauncherCustomerPlugin::unattendedRemovedEvent(const ZTContainer&) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::unattendedRemovedEvent()";
  if (platform_) platform_->stopUnattendedThread();
  unbindPresence_();
  sendUIBool_(50, false);
  if (!setServiceAutoStart_(false))
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Unable to set service to start manually.", kOp);
  if (accessPolicy_) accessPolicy_->clearLockout();
  unattendedSetUp_ = false;
  accessBlocked_ = false;
  tellService_([](CServiceListener& s) { return s.setUnattendedSupport(false); });
  setUnattendedStatus(10, false, false);
}

void CLauncherCustomerPlugin::sessionPluginStartedEvent(int32_t) {
  if (timers_) {
    timers_->holdTimer(0, true);
    timers_->holdTimer(2, true);
  }
  // The session learns whether unattended support is set up once session control has its
  // session (the start commands follow this event on the session's thread).
  if (worker_)
    worker_->addTask(std::make_shared<ZTMethodTask<CLauncherCustomerPlugin, int32_t>>(
        0, this, &CLauncherCustomerPlugin::sendSessionStatus_, 50));
}

void CLauncherCustomerPlugin::sendSessionStatus_(int32_t delayMs) {
  ZTSleep(delayMs);
  int64_t expertKey = -1;
  if (Preferences::getExpertKey(expertKey).isError()) expertKey = -1;
  if (actionManager_) actionManager_->unattendedRequestStatus(unattendedSetUp_ ? 3 : 10, expertKey);
}

// The customer's session window comes up once the session is joined, if a UI can still be shown.
void CLauncherCustomerPlugin::workerThreadStartUIPlugin_(int32_t) {
  if (platform_ && !platform_->isUIAvailable()) return;
  const ZTResult r = startUIPlugin_();
  if (r.isError()) {
    r.logWarning(u"%s - starting the customer UI failed", u"CLauncherCustomerPluginBase::workerThreadStartUIPlugin()");
    return;
  }
  if (actionManager_) actionManager_->uiStartedNotice(true);
}

ZTResult CLauncherCustomerPlugin::startUIPlugin_() {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::startUIPlugin()";
  std::lock_guard<std::mutex> lock(uiCustomerMutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - starting UI Customer plug-in", kOp);
  if (uiCustomer_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s plugin already running", kOp);
    return ZTError::eNoError;
  }
  std::shared_ptr<IPlugin> plugin;
  ZTResult r = services_.getPlugin ? services_.getPlugin(u"UICUSTOMER", plugin) : ZTResult(ZTError::eNotFound);
  if (!r.isError() && !plugin) r = ZTResult(ZTError::eNotFound);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IUICustomer> ui;
  r = pluginQueryInterface(plugin, UICustomerIpc::kInterfaceId, ui);
  if (!r.isError() && !ui) r = ZTResult(ZTError::eInvalidType);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uiCustomer_ = ui;
  r = ui->dispatchCommand(27);
  if (!r.isError() && chatRequested_) r = ui->dispatchCommand(10, chatArgument_);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

void CLauncherCustomerPlugin::stopUIPlugin_() {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::stopUIPlugin()";
  std::lock_guard<std::mutex> lock(uiCustomerMutex_);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", kOp);
  if (!uiCustomer_) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - plugin object handle is already NULL.", kOp);
  uiCustomer_.reset();
}

bool CLauncherCustomerPlugin::customerUIHeld() {
  std::lock_guard<std::mutex> lock(uiCustomerMutex_);
  return uiCustomer_ != nullptr;
}

void CLauncherCustomerPlugin::activateChat(int32_t argument) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - %d", u"CLauncherCustomerPluginBase::activateChat()", argument);
  std::lock_guard<std::mutex> lock(uiCustomerMutex_);
  chatRequested_ = true;
  chatArgument_ = argument;
  if (uiCustomer_) uiCustomer_->dispatchCommand(10, argument);
}

void CLauncherCustomerPlugin::stopUiEvent() { stopUIPlugin_(); }

// The broker learns that the machine is free again.
void CLauncherCustomerPlugin::sessionPluginStoppedEvent(int32_t) {
  stopUIPlugin_();
  if (!unattendedSetUp_ || !actionManager_) return;
  const ZTResult r = sendUnattendedStatus();
  if (r.isError()) r.logWarning(u"%s - sending the unattended status failed", u"CLauncherCustomerPluginBase::sessionPluginStoppedEvent()");
}

void CLauncherCustomerPlugin::sessionLeaveEvent(int32_t index) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - sessionIndex=%d", u"CLauncherCustomerPluginBase::sessionLeaveEvent()", index);
  handleSessionEnd_();
}

void CLauncherCustomerPlugin::sessionErrorEvent(int32_t index, const ZTString&, const ZTResult& result) {
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - session %d ended with an error (%d)",
        u"CLauncherCustomerPluginBase::sessionErrorEvent()", index, result.getCode());
  handleSessionEnd_();
  stopUIPlugin_();
}

// What the end of a session leaves behind; the launcher itself goes once the session's thread
// has ended and nothing keeps it (exitIfDone_).
void CLauncherCustomerPlugin::handleSessionEnd_() {
  // The service learns what the session said of the product (a reboot keeps the product).
  if (!platform_ || !platform_->rebootInProgress()) {
    const int32_t mode = uninstallAtEnd_;
    tellService_([mode](CServiceListener& s) { return s.setUninstallMode(mode); });
  }
  bool lock = false;
  {
    std::lock_guard<std::recursive_mutex> data(dataMutex_);
    if (unattendedSession_) lock = lockAtSessionEnd_.exchange(false) && lockOnDisconnect_;
    if (unattendedSetUp_) unattendedSession_ = false;
  }
  if (lock) lockWorkstation_();
  // The setup ends with the session.
  dropSetup_();
}

void CLauncherCustomerPlugin::sessionEndedEvent() {
  if (unattendedSession_) return;
  sessionEndedDialog_ = true;
  if (sendUICommand_(44, true).isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - error while showing session ended dialog",
          u"CLauncherCustomerPluginBase::sessionEndedEvent()");
    sessionEndedDialog_ = false;
  }
}

void CLauncherCustomerPlugin::settingsUpdateEvent(const ZTContainer& settings) {
  bool value = false;
  if (!settings.getBool(u"UninstallCustomer", value).isError()) uninstallAtEnd_ = value ? 1 : 2;
  if (!settings.getBool(u"LockOnDisconnect", value).isError()) lockOnDisconnect_ = value;
}

void CLauncherCustomerPlugin::endpointSecurityEvent(int32_t kind) {
  if (!accessPolicy_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unable to perform soft lockout",
          u"CLauncherCustomerPluginBase::endpointSecurityEvent()");
    return;
  }
  if (kind == 0) {
    accessPolicy_->reportGood();
    lockAtSessionEnd_ = true;
  } else if (kind == 1) {
    accessPolicy_->reportBad();
  }
}

void CLauncherCustomerPlugin::softLockoutEvent(bool locked, int32_t) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::setIsSoftLockout()";
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s bLockedOut = %s", kOp, sessionYesNo(locked));
  sendUIBool_(69, locked);
  // The policy tells of its lockout under its own lock, which the status report takes again.
  if (worker_)
    worker_->addTask(std::make_shared<ZTMethodTask<CLauncherCustomerPlugin, int32_t>>(
        0, this, &CLauncherCustomerPlugin::reportStatusOnWorker_, 0));
}

void CLauncherCustomerPlugin::reportStatusOnWorker_(int32_t) {
  const ZTResult r = sendUnattendedStatus();
  if (r.isError()) r.logWarning(u"%s - sending the unattended status failed", u"CLauncherCustomerPluginBase::setIsSoftLockout()");
}

// Up to 120,000 ms since the last input the user is active, up to 900,000 ms idle, above that
// away; a launcher UI that cannot tell leaves the value at "away".
bool CLauncherCustomerPlugin::userPresent() {
  int64_t idleMs = 900001;
  std::shared_ptr<IUICustomerLauncher> ui;
  {
    std::lock_guard<std::mutex> lock(uiMutex_);
    ui = ui_;
  }
  if (!ui || ui->dispatchQuery(38, idleMs).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s Unable to determine whether local user is present",
          u"CLauncherCustomerPlugin::getLastInputInfo()");
    idleMs = 900001;
  }
  return idleMs <= 900000;
}
