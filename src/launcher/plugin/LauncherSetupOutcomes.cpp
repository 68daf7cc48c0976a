// What the launcher does with the outcomes of a host authentication and of an unattended setup,
// the machine's unattended status to the running sessions, and the events a setup in a session
// exchanges with them.
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/plugin/CServiceListener.h"
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/unattended/CUnattendedSetupInSession.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTWorkerThread.h"

namespace {

// Turns the outcome of a host authentication or an unattended setup into stored preferences, UI
// state, service start mode and a presence binding. unattendedSetupEvent sorts the record by its
// setup state: a finished setup is stored first and then takes the same path as a plain host
// authentication, while a failure goes out as a status. That shared path calls
// setUnattendedStatus, which marks support as set up and tells the service and the action manager.
// Events for a running setup reach its machine through currentSetup_, which reads it under
// setupMutex_. dataMutex_ covers the writes of hat_ and of the presence domain left for the
// worker.
constexpr const char16_t* kOutcomeOp = u"CLauncherCustomerPluginBase::unattendedSetupEvent()";
constexpr const char16_t* kSetUpOp = u"CLauncherCustomerPluginBase::handleUnattendedSupportSetUpEvent_()";

// Logs a failed write and goes on, so one value that cannot be stored does not keep the later ones
// from being tried. A success logs nothing.
void logStoreFailure(const ZTResult& r, const char16_t* op, const char16_t* what) {
  if (r.isError()) r.logError(u"%s - storing %s failed", op, what);
}

// A record's text member, empty when it has none (the host authentication carries no user name).
ZTString optionalText(const ZTContainer& record, const char16_t* key) {
  // The text is cleared after a failed read, so callers test with empty() and treat a missing
  // member and an empty one alike.
  ZTString text;
  if (record.getString(key, text).isError()) text.clear();
  return text;
}

// The new credentials: the user name, the local key share and the wrapped credentials; the stored
// ones are valid again.
void storeCredentials(const ZTString& user, const ZTString& key1, const ZTString& wrapped, const char16_t* op) {
  // Both a finished setup and a credentials update come here, after checking that all three texts
  // are non-empty.
  logStoreFailure(Preferences::setUserName(user), op, u"UserName");
  logStoreFailure(PasswordPrivacyManager::storePasswordPrivacy(key1, wrapped), op, u"the password privacy credentials");
  logStoreFailure(Preferences::setPasswordPrivacyInvalid(false), op, u"PPInvalid");
}

}  // namespace

// Hands out a shared pointer copied under the setup lock. The caller's copy keeps the machine
// alive if the setup is dropped meanwhile, and as the lock is free again on return, the caller may
// run steps that take it.
std::shared_ptr<CUnattendedSetupStateMachine> CLauncherCustomerPlugin::currentSetup_() {
  std::lock_guard<std::mutex> lock(setupMutex_);
  return setupMachine_;
}

void CLauncherCustomerPlugin::unattendedSetupEvent(const ZTContainer& record) {
  // Indexed by state - eSetupDeclined, so the texts must stay in the order of the states from
  // eSetupDeclined to eSetupNotEntitled. eSetupDeclined itself gives index 0, the denial by the
  // customer; a state added inside that range needs its text here too.
  static const char16_t* const kFailures[] = {
      u"Setup Denied by Customer.", u"Setup Cancelled.", u"Setup Failed.", u"Setup Failed [Account Inactive].",
      u"Setup Failed [Account Limit Exceeded].", u"Setup Failed [Unattended Support not in plan]."};
  UnattendedSetupInfo info;
  // Only the container part is assigned, so the typed getters can read the members of the plain
  // record.
  static_cast<ZTContainer&>(info) = record;
  const int32_t state = info.getSetupState();
  switch (state) {
    case eSetupHostAuthenticated:
      resetRetryMultiplier();
      handleUnattendedHostAuthenticated_(info);
      return;
    case eSetupHostAuthTimedOut:
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Host Authentication Timed Out.", kOutcomeOp);
      // A timeout touches neither the stored setup nor the status sent to the sessions; it only
      // sets timer 8, with the delay that backOffDelay derives from 60000.
      setTimer_(8, backOffDelay(60000));
      return;
    case eSetupDone:
      unattendedSupportSetUp_(info);
      return;
    default:
      break;
  }
  // This check keeps the table lookup below in bounds. A state outside the range is logged and
  // dropped, with no status sent.
  if (state < eSetupDeclined || state > eSetupNotEntitled) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s unknown setup state %d", kOutcomeOp, state);
    return;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - %s", kOutcomeOp, kFailures[state - eSetupDeclined]);
  unattendedSetupFailed_(info);
}

// A failed setup leaves the service starting by hand unless support was set up before it, and
// the sessions hear the outcome.
void CLauncherCustomerPlugin::unattendedSetupFailed_(const UnattendedSetupInfo& record) {
  if (!unattendedSetUp_ && !setServiceAutoStart_(false))
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Unable to set service to start manually.",
          u"CLauncherCustomerPluginBase::handleUnattendedSetupFailedEvent_()");
  // The setup state is passed on as the status number, in the full record. Where support was
  // already set up, a status other than 3 also makes setUnattendedStatus authenticate the host
  // again.
  setUnattendedStatus(record.getSetupState(), true, false);
}

// Stores what a finished setup brought, then goes on as after a host authentication. The order
// matters: handleUnattendedHostAuthenticated_ reads IsKdrn, the invalid mark and the presence of
// password privacy credentials back from storage, so calling it earlier would show the UI the
// values from before the setup. A failed write is logged and the rest still runs.
void CLauncherCustomerPlugin::unattendedSupportSetUp_(const UnattendedSetupInfo& record) {
  ZTString text;
  record.getAccessCode(text);
  // An access code in the record comes first; the salt and verifier are looked at only when there
  // is none.
  if (!text.empty()) {
    if (services_.storeAccessCode) logStoreFailure(services_.storeAccessCode(text), kSetUpOp, u"the access code");
  } else {
    ZTMemBlock salt, verifier;
    record.getSalt(salt);
    record.getVerifier(verifier);
    // An empty pair would wipe the stored verifier and with it every later authentication.
    if (salt.size() == 0 || verifier.size() == 0)
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - the setup brought no access code: the stored one stays", kSetUpOp);
    else if (services_.storeSaltAndVerifier)
      logStoreFailure(services_.storeSaltAndVerifier(salt, verifier), kSetUpOp, u"the salt and verifier");
  }
  logStoreFailure(Preferences::setMachineKey(record.getMachineKey()), kSetUpOp, u"MachineKey");
  record.getMachineSecret(text);
  logStoreFailure(Preferences::setMachineSecret(text), kSetUpOp, u"MachineSecret");
  logStoreFailure(Preferences::setExpertKey(record.getExpertKey()), kSetUpOp, u"ExpertKey");
  record.getExpertEmail(text);
  logStoreFailure(Preferences::setExpertEmail(text), kSetUpOp, u"ExpertEmail");
  record.getExpertName(text);
  logStoreFailure(Preferences::setExpertName(text), kSetUpOp, u"ExpertName");
  logStoreFailure(Preferences::setIsKdrn(record.getKDRN()), kSetUpOp, u"IsKdrn");
  const ZTString key1 = optionalText(record, u"Key1");
  // Key1 decides whether the record carries password privacy credentials at all. With it, the
  // wrapped credentials and the user name must be there too, or none of the three is stored.
  // Without it, the stored ones stay as they are.
  if (!key1.empty()) {
    const ZTString wrapped = optionalText(record, u"EncryptedCredentials"), user = optionalText(record, u"UserName");
    if (wrapped.empty() || user.empty())
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s: password privacy credentials are not complete", kSetUpOp);
    else
      storeCredentials(user, key1, wrapped, kSetUpOp);
  }
  // The old presence binding is dropped before the call below binds with this record's domain. A
  // record without ReplaceExpert keeps the binding.
  if (record.isMember(u"ReplaceExpert") == ZTStatus::eYes && record.getReplaceExpert()) unbindPresence_();
  handleUnattendedHostAuthenticated_(record);
}

// Runs both after a plain host authentication and at the end of a finished setup. Failures to
// store access, to set the service's start mode or to bind are logged and do not stop the other
// steps.
void CLauncherCustomerPlugin::handleUnattendedHostAuthenticated_(const UnattendedSetupInfo& record) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::handleUnattendedHostAuthenticatedEvent_()";
  ZTString hat, domain;
  record.getHAT(hat);
  record.getPresenceDomain(domain);
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    // uiActionOfKind later hands this value on as the HAT parameter of actions the UI starts.
    hat_ = hat;
  }
  // The flow carries the stored Access value under this name, and it goes back as it came.
  const bool access = record.getUnattendedBlocked();
  const ZTResult stored = Preferences::setAccess(access);
  if (stored.isError()) stored.logError(u"%s - writing Access failed", kOp);
  bool invalid = false, kdrn = false;
  Preferences::getPasswordPrivacyInvalid(invalid);
  Preferences::getIsKdrn(kdrn);
  sendUIBool_(50, true);
  sendUIBool_(51, kdrn);
  sendUIBool_(54, access);
  sendUIBool_(72, PasswordPrivacyManager::hasPasswordPrivacy().getCode() == ZTStatus::eYes);
  if (invalid) {
    // The customer is told at once, and timer 10 is set to repeat; credentialsUpdateDoneEvent
    // kills it.
    showCredentialsInvalidMessage_();
    armCredentialsTimer_(true);
  }
  const bool initial = record.getInitialSetup();
  if (initial) sendUI_(41, 0);
  // An initial setup sends the full status record; otherwise only the status and the expert key go
  // out. A record without a user name counts as one that provided no credentials.
  setUnattendedStatus(3, initial, !optionalText(record, u"UserName").empty());
  if (!setServiceAutoStart_(true))
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - Unable to set service to start automatically.", kOp);
  if (platform_) platform_->startUnattendedThread(initial);
  // A setup's outcome comes in the report of its broker task, on the broker's one worker, which
  // would run the binding's own task only after the binding stopped waiting for it.
  if (BrokerTask::reporting() && worker_) {
    {
      std::lock_guard<std::recursive_mutex> lock(dataMutex_);
      // The task carries a single int32_t, so the domain travels through this member. If a second
      // outcome arrives before the task runs, it replaces the domain, and both tasks then bind
      // with the newer one.
      pendingPresenceDomain_ = domain;
    }
    worker_->addTask(std::make_shared<ZTMethodTask<CLauncherCustomerPlugin, int32_t>>(
        0, this, &CLauncherCustomerPlugin::bindPresenceOnWorker_, initial ? 1 : 0));
    return;
  }
  // Outside a broker task's report, or without a worker, the binding runs right here on the
  // calling thread.
  const ZTResult bound = bindToPresenceService(domain, initial);
  if (bound.isError()) bound.logError(u"%s - binding to the presence service failed", kOp);
}

void CLauncherCustomerPlugin::bindPresenceOnWorker_(int32_t initial) {
  ZTString domain;
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    // Copied out so that the data lock is not held during the binding.
    domain = pendingPresenceDomain_;
  }
  const ZTResult bound = bindToPresenceService(domain, initial != 0);
  if (bound.isError())
    bound.logError(u"%s - binding to the presence service failed", u"CLauncherCustomerPluginBase::handleUnattendedHostAuthenticatedEvent_()");
}

// Status 3 means support is set up: the flag is raised and the service told. What goes to the
// action manager depends on notifyUi: false sends the bare status with the expert key, true sends
// a record that can also hold the customer's user name and the account URL. Without an action
// manager the flag and the service notice still take effect.
void CLauncherCustomerPlugin::setUnattendedStatus(int32_t status, bool notifyUi, bool withUserName) {
  if (status == 3) {
    unattendedSetUp_ = true;
    tellService_([](CServiceListener& s) { return s.setUnattendedSupport(true); });
  } else if (unattendedSetUp_) {
    // Reached by a status other than 3 while support is set up, such as a failed second setup.
    // unattendedRemovedEvent clears the flag before it reports 10, so a removal does not
    // authenticate the host again.
    doAuthenticateHost();
  }
  if (!actionManager_) return;
  if (!notifyUi) {
    // An expert key that cannot be read is reported as -1.
    int64_t expertKey = -1;
    if (Preferences::getExpertKey(expertKey).isError()) expertKey = -1;
    actionManager_->unattendedRequestStatus(status, expertKey);
    return;
  }
  UnattendedCredentialsStatus record;
  record.setStatus(status);
  record.setCredentialsProvided(withUserName);
  if (withUserName) {
    ZTString user(true);
    Preferences::getUserName(user);
    record.setCustomerUserName(user);
  }
  // The URL comes from the current setup; when there is none, the record goes out without it.
  if (std::shared_ptr<CUnattendedSetupStateMachine> machine = currentSetup_()) record.setAccountUrl(machine->accountUrl());
  actionManager_->statusRecordNotice(record);
}

// Without the platform's hooks there is no service whose start mode to set.
bool CLauncherCustomerPlugin::setServiceAutoStart_(bool automatic) {
  return !platform_ || platform_->setServiceAutoStart(automatic);
}

// The stored credentials no longer log the customer on: the customer whose they are is told.
void CLauncherCustomerPlugin::showCredentialsInvalidMessage_() {
  ZTString stored;
  // Without a stored user name there is nobody the message could be meant for.
  if (Preferences::getUserName(stored).isError() || stored.empty()) return;
  const ZTString console = services_.unattendedSetup.consoleUser ? services_.unattendedSetup.consoleUser() : ZTString();
  // The names are compared without regard to case, so a stored "Anna" matches a console user
  // "ANNA". Another user at the console sees no message.
  if (stored.compareNoCase(console.c_str()).getCode() == ZTStatus::eEqualTo) sendUI_(41, 1);
}

// Both callers share timer 10: a host authentication that finds the invalid mark sets it to
// repeat, while credentialsInvalidEvent sets it to fire once.
void CLauncherCustomerPlugin::armCredentialsTimer_(bool repeating) {
  setTimer_(10, Preferences::getTimerInterval(u"updateCustomerKey", 1), repeating);
}

// The mark stored here outlives this run: a later host authentication or UI initialisation reads
// it and shows the message again, until storeCredentials clears it.
void CLauncherCustomerPlugin::credentialsInvalidEvent() {
  showCredentialsInvalidMessage_();
  armCredentialsTimer_(false);
  const ZTResult r = Preferences::setPasswordPrivacyInvalid(true);
  if (r.isError()) r.logError(u"%s - writing PPInvalid failed", u"CLauncherCustomerPluginBase::credentialsInvalidEvent()");
}

void CLauncherCustomerPlugin::credentialsUpdateDoneEvent(const ZTContainer& record) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::credentialsUpdateDoneEvent()";
  // Killed before the record is looked at, so an update that brings no new key stops the timer as
  // well.
  if (timers_) timers_->killTimer(10);
  // The same three values as after a setup, two of them under other names: CredentialsKey1 for
  // Key1 and CustomerUserName for UserName.
  const ZTString key1 = optionalText(record, u"CredentialsKey1");
  if (key1.empty()) return;
  const ZTString wrapped = optionalText(record, u"EncryptedCredentials"), user = optionalText(record, u"CustomerUserName");
  if (wrapped.empty() || user.empty()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s: password privacy credentials are not complete", kOp);
    return;
  }
  storeCredentials(user, key1, wrapped, kOp);
  if (!actionManager_) return;
  UnattendedCredentialsStatus status;
  // Status 0 goes to the action manager directly. Through setUnattendedStatus it would count as a
  // status other than 3 and authenticate the host again.
  status.setStatus(0);
  status.setCustomerUserName(user);
  actionManager_->statusRecordNotice(status);
}

void CLauncherCustomerPlugin::setupInProgressEvent(bool on, bool flag) {
  if (actionManager_) actionManager_->setupInProgressNotice(on, flag);
}

// The expert's prompt goes through the running session; a setup whose prompt no session takes
// ends as failed rather than waiting for an answer that cannot come.
ZTResult CLauncherCustomerPlugin::sendRemoteUIEvent(const ZTContainer& record) {
  const ZTResult r = actionManager_ ? actionManager_->remoteUINotice(record) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (!r.isError()) return r;
  r.logWarning(u"%s - no session took the expert's prompt", u"CLauncherCustomerPluginBase::sendRemoteUIEvent()");
  // The made-up outcome holds just the failed state. The caller still gets the error of the prompt
  // itself.
  UnattendedSetupInfo failed;
  failed.setSetupState(eSetupFailed);
  unattendedSetupDoneEvent(failed, true);
  return r;
}

void CLauncherCustomerPlugin::screenPlaybackBlockedEvent(bool value) {
  // The cast gives null both when no setup runs and when the running one is not a setup in a
  // session; the event is then dropped.
  auto machine = std::dynamic_pointer_cast<CUnattendedSetupInSession>(currentSetup_());
  if (machine) machine->continueInSession_(value);
}

void CLauncherCustomerPlugin::expertUIEvent(const ZTContainer& request) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::expertUIEvent()";
  bool command = false;
  request.getBool(u"IsCmd", command);
  if (command) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - problems...", kOp);
  auto machine = std::dynamic_pointer_cast<CUnattendedSetupInSession>(currentSetup_());
  if (!machine) return;
  int32_t id = 0;
  // A request without EventId is passed on as event 0.
  request.getInt32(u"EventId", id);
  ZTContainer info;
  request.getContainer(u"Info", info);
  const ZTResult r = machine->expertEvent(id, info);
  if (r.isError()) r.logWarning(u"%s - event %d failed", kOp, id);
}

// Any kind of setup machine takes this, unlike the two events above, which need one that runs in a
// session.
void CLauncherCustomerPlugin::cancelPasswordPrivacyUpdateEvent() {
  if (std::shared_ptr<CUnattendedSetupStateMachine> machine = currentSetup_()) machine->cancelStoredPasswordUpdate();
}


// The service hears of the launcher's state only when it started this process (its listener is
// registered then).
void CLauncherCustomerPlugin::tellService_(const std::function<ZTResult(CServiceListener&)>& notice) {
  // The notice runs on the calling thread before this returns. Its failure is only logged, so the
  // callers' own state changes stand even when the service did not hear of them.
  if (!serviceListener_ || !serviceListener_->isRegistered()) return;
  const ZTResult r = notice(*serviceListener_);
  if (r.isError()) r.logWarning(u"%s - the service was not told", u"CLauncherCustomerPlugin");
}
