// CSessionControlCustomerPlugin, second half: desktop and console changes, requests, reboot and
// upgrade, unattended set-up, inactivity, clipboard, shared settings and leaving.
#include "runtime/core/ZTLog.h"
#include "sessioncontrol/customer/SessionControlCustomerPlugin.h"

namespace {

void behaviourLog(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ztLogV(level, nullptr, nullptr, format, args);
  va_end(args);
}

ZTResult fine() { return ZTError::eNoError; }

// The result of the read is not checked: when nothing is read, the set stays empty and the
// participant counts as not named.
bool contains(const ZTContainer& value, int32_t participant) {
  std::set<int32_t> ids;
  value.getInt32Set(u"Value", ids);
  return ids.count(participant) != 0;
}

}  // namespace

// --- desktop, logon screen and console -------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::handleUserDesktop() {
  // The steps do not depend on each other: a failed UI or clipboard start is collected in r, and
  // the console state still changes. Before set-up the state is only stored, not published.
  ZTResult r = enableUI();
  r.appendResult(startClipboardPlugin(), ZT_HERE);
  consoleState_.setBool(u"OnLogonScreen", false);
  if (setUp_) r.appendResult(publishConsoleState(), ZT_HERE);
  return r;
}

ZTResult CSessionControlCustomerPlugin::enableUI() {
  if (uiAvailable_) return fine();
  ZTResult r = ZTError::eNoError;
  // Before set-up there is no session to show, so only the flag at the end changes. During a
  // session the UI is started here and has to be told again what it missed.
  if (setUp_) {
    r = startUI();
    if (!r.isError() && !experts_.empty()) {
      // The freshly started UI is given the first expert in the map, with the map key as the
      // participant id.
      const auto& [id, expert] = *experts_.begin();
      ZTContainer payload;
      payload.setString(u"Email", expert.getEmail());
      UIParticipantInfo::setFirstName(payload, expert.getFirstName());
      UIParticipantInfo::setLastName(payload, expert.getLastName());
      UIParticipantInfo::setIsExpert(payload, true);
      UIParticipantInfo::setParticipantId(payload, id);
      r = dispatchUICommand(4, payload);
    }
    const int32_t presenter = ScreenSharingState::getPresenter(screenSharingState_);
    // The view comes back only when somebody else presents. While a reconnect is pending it is
    // left alone, because handleReconnectInfo() publishes the restored sharing record itself.
    if (!r.isError() && presenter != 0 && !reconnectPending_ && presenter != _localUser) {
      behaviourLog(ZTLogLevel::eDebug, u"%s - presenter = %d, localUser = %d", u"CSessionControlCustomerPlugin::enableUI()",
                   presenter, _localUser);
      r = startView();
      if (!r.isError()) r = publishScreenSharingState(screenSharingState_);
    }
  }
  uiAvailable_ = true;
  return r;
}

ZTResult CSessionControlCustomerPlugin::stopUI() {
  if (!uiCustomer_) return fine();
  // The closing command and the unregistering both need the port, so it is released only after
  // them. Listeners hear stopUiEvent() once uiCustomer_ is already empty.
  ZTResult r = uiCustomer_->dispatchCommand(30);
  if (uiListening_) r.appendResult(uiCustomer_->unregisterListener(selfShared()), ZT_HERE);
  uiListening_ = false;
  uiCustomer_.reset();
  raise([](ISessionControlCustomerEvents& l) { return l.stopUiEvent(); });
  return r;
}

ZTResult CSessionControlCustomerPlugin::disableUI() {
  if (!uiAvailable_) return fine();
  ZTResult r = ZTError::eNoError;
  if (setUp_) {
    r = stopUI();
    r.appendResult(shutdownUserSessionPlugins(), ZT_HERE);
    // From here handleScreenSharingUpdate() drops records of other presenters, because there is no
    // UI to show them in. The view is released for the same reason.
    uiAvailable_ = false;
    if (view_) r.appendResult(releasePlugin(u"View"), ZT_HERE);
    return r;
  }
  uiAvailable_ = false;
  return r;
}

ZTResult CSessionControlCustomerPlugin::handleLogonScreen() {
  ZTResult r = disableUI();
  // Only the file transfer subject leaves the monitor, which goes on watching the others. The
  // pointer must be cleared as well: addFileTransferSubject() returns early while it is set, so a
  // later transfer could not be watched again.
  if (fileTransferSubject_ && activityMonitor_) activityMonitor_->removeSubject(fileTransferSubject_);
  fileTransferSubject_.reset();
  consoleState_.setBool(u"OnLogonScreen", true);
  if (setUp_) r.appendResult(publishConsoleState(), ZT_HERE);
  return r;
}

ZTResult CSessionControlCustomerPlugin::handleConsoleConnect() {
  const bool connected = corepayload::readBool(consoleState_, u"ConsoleConnected", ZT_HERE);
  behaviourLog(ZTLogLevel::eDebug, u"fus@%s - consoleConnected:%d, service:%d, insession:%d",
               u"CSessionControlCustomerPlugin::handleConsoleConnect()", connected, isService_, setUp_);
  // Only a service follows console changes, and a connect while already connected changes nothing.
  if (connected || !isService_) return fine();
  behaviourLog(ZTLogLevel::eDebug, u"fus@%s - update console state...", u"CSessionControlCustomerPlugin::handleConsoleConnect()");
  consoleState_.setBool(u"ConsoleConnected", true);
  ZTResult r = ZTError::eNoError;
  if (setUp_) {
    // This is the override, so besides starting the Host it builds a new activity monitor in place
    // of the one handleConsoleDisconnect() destroyed.
    r = startHost();
    // If the record still names this participant as presenter, it is published again now that the
    // Host is back.
    if (!r.isError() && ScreenSharingState::getPresenter(screenSharingState_) == _localUser) {
      r = publishScreenSharingState(screenSharingState_);
    }
  }
  behaviourLog(ZTLogLevel::eDebug, u"fus@%s - update shared console state...",
               u"CSessionControlCustomerPlugin::handleConsoleConnect()");
  r.appendResult(publishConsoleState(), ZT_HERE);
  return r;
}

ZTResult CSessionControlCustomerPlugin::handleConsoleDisconnect() {
  const char16_t* here = u"CSessionControlCustomerPlugin::handleConsoleDisconnect()";
  const bool connected = corepayload::readBool(consoleState_, u"ConsoleConnected", ZT_HERE);
  behaviourLog(ZTLogLevel::eDebug, u"fus@%s - consoleConnected:%d, service:%d, insession:%d", here, connected,
               isService_, setUp_);
  if (!connected || !isService_) return fine();
  behaviourLog(ZTLogLevel::eDebug, u"fus@%s - disabling UI...", here);
  ZTResult r = disableUI();
  behaviourLog(ZTLogLevel::eDebug, u"fus@%s - update console state...", here);
  consoleState_.setBool(u"ConsoleConnected", false);
  if (setUp_) {
    // Presenting has to stop while the Host still exists, as it is released further down. Only the
    // state is rewritten in this block; handleConsoleConnect() later looks at the presenter in the
    // same record to decide whether to publish it.
    if (ScreenSharingState::isActive(screenSharingState_) &&
        ScreenSharingState::getPresenter(screenSharingState_) == _localUser && host_) {
      r.appendResult(stopPresenting(), ZT_HERE);
      ScreenSharingState::setState(screenSharingState_, 5);
    }
    // The monitor watches a subject that comes from the Host, so it is stopped and dropped before
    // the Host is released.
    if (activityMonitor_) activityMonitor_->stopMonitoring();
    activityMonitor_.reset();
    fileTransferSubject_.reset();
    r.appendResult(releasePlugin(u"Host"), ZT_HERE);
    behaviourLog(ZTLogLevel::eDebug, u"fus@%s - update shared console state...", here);
    r.appendResult(publishConsoleState(), ZT_HERE);
  }
  return r;
}

// --- requests, reboot and upgrade ------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::handleRequest(int32_t command, int32_t publisher, const ZTContainer& data) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (restartPending_) return ztErrorAt(ZTError::eBadProtocol, ZT_HERE);
  // In an unattended session nobody is there to be asked, so a reboot request is accepted at once.
  // This branch stands before the logon screen test, which means an unattended machine can be
  // rebooted from its logon screen.
  if (unattendedSession_) {
    if (command != 1) {
      behaviourLog(ZTLogLevel::eWarning, u"Unknown request %d in '%s'", command, u"CSessionControlCustomerPlugin::handleRequest()");
      return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
    }
    rebootRequester_ = publisher;
    return rebootRequestResponse(true);
  }
  // On the logon screen the UI is disabled and cannot put the question to the user, so the
  // publisher gets a refusal as status instead of waiting for an answer.
  if (corepayload::readBool(consoleState_, u"OnLogonScreen", ZT_HERE)) {
    behaviourLog(ZTLogLevel::eWarning, u"Receiving invalid request '%d' while on logon screen.", command);
    return sendRequestStatus(command, publisher, RequestCommand::kRefused, data);
  }
  if (command != 1) {
    behaviourLog(ZTLogLevel::eWarning, u"Unknown request %d in '%s'", command, u"CSessionControlCustomerPlugin::handleRequest()");
    return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  }
  // The answer comes later through rebootRequestResponse(), which is told only yes or no. The
  // requester is kept here so that the status can be addressed; a newer request replaces an older
  // one.
  rebootRequester_ = publisher;
  return uiCustomer_ ? uiCustomer_->dispatchCommand(28, corepayload::readBool(data, u"Value", ZT_HERE))
                     : ztErrorAt(ZTError::eNullPointer, ZT_HERE);
}

ZTResult CSessionControlCustomerPlugin::publishReconnectInfo(bool upgrade) {
  ZTContainer info;
  info.setInt32(u"PreviousParticipantId", _localUser);
  int64_t now = 0;
  // The time is session time, not the local clock, because the receiver compares it with the
  // session time of its own join. Without it the record could not be judged, so nothing is
  // published when the read fails.
  const ZTResult timed = core_->getSessionManager()->getTime(now);
  if (timed.isError()) return ztResultAt(timed, ZT_HERE);
  info.setInt64(u"RebootTimestamp", now);
  info.setContainer(u"ScreenSharingState", screenSharingState_);
  info.setBool(u"Upgrade", upgrade);
  return settings() ? settings()->setGlobalValue(u"ReconnectInfo", info) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
}

ZTResult CSessionControlCustomerPlugin::rebootRequestResponse(bool accept) {
  int32_t status = accept ? RequestCommand::kAccepted : RequestCommand::kRefused;
  // Once this is true, handleRequest() answers eBadProtocol, handleScreenSharingUpdate() ignores
  // updates, and leave() does not publish a stopped sharing record, which leaves the record to be
  // taken up after the restart.
  restartPending_ = accept;
  if (accept && publishReconnectInfo(false).isError()) status = RequestCommand::kFailed;
  return sendRequestStatus(1, rebootRequester_, status, ZTContainer());
}

ZTResult CSessionControlCustomerPlugin::onRebootResponseTimeout() {
  ZTContainer payload;
  payload.setInt32(u"Kind", 0);
  return dispatchUICommand(0, payload);
}

ZTResult CSessionControlCustomerPlugin::onUpgradeToService() {
  ZTGuard<ZTMutex> guard(&lock_);
  if (restartPending_ || isService_) return fine();
  // The reconnect record is written before the launcher is told to upgrade, so it is in the
  // session by the time this process may be replaced. The flag set afterwards makes a second call
  // return without doing anything.
  const ZTResult r = publishReconnectInfo(true);
  raise([](ISessionControlCustomerEvents& l) { return l.upgradeToServiceEvent(); });
  restartPending_ = true;
  return r;
}

ZTResult CSessionControlCustomerPlugin::handleReconnectInfo() {
  if (!rejoined_ || corepayload::readInt32(reconnectInfo_, u"PreviousParticipantId", ZT_HERE) == 0) {
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  const int32_t previous = corepayload::readInt32(reconnectInfo_, u"PreviousParticipantId", ZT_HERE);
  // A customer that is not a service takes any record. A service takes one only if it carries the
  // id it had before the reboot, or if both sides speak of an upgrade. With rebootCustomerId_ 7, a
  // record from 9 without the upgrade flag is ignored and reconnectPending_ stays as it was.
  const bool apply = previous == rebootCustomerId_ || (upgraded_ && corepayload::readBool(reconnectInfo_, u"Upgrade", ZT_HERE)) ||
                     !isService_;
  if (!apply) return fine();
  reconnectPending_ = false;
  ZTContainer state = corepayload::readContainer(reconnectInfo_, u"ScreenSharingState", ZT_HERE);
  // The rejoined customer has a new id, so its old one must be replaced. With previous 7 and local
  // id 12, a record of presenter 7 in state 7 is published as presenter 12 in state 5. If someone
  // else was presenting, the presenter is kept and the state becomes 8.
  if (ScreenSharingState::getPresenter(state) == previous) {
    ScreenSharingState::setPresenter(state, _localUser);
    if (ScreenSharingState::getState(state) == 7) ScreenSharingState::setState(state, 5);
  } else {
    ScreenSharingState::setState(state, 8);
  }
  return publishScreenSharingState(state);
}

ZTResult CSessionControlCustomerPlugin::onSetupUnattended(int32_t requester) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!isService_) {
    behaviourLog(ZTLogLevel::eWarning, u"%s - Trying to setup unattended access while not running as a service",
                 u"CSessionControlCustomerPlugin::onSetupUnattended()");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  const auto found = experts_.find(requester);
  if (found == experts_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  const ZTContainer expert = found->second;
  // The call captures the local copy by reference, so raise() has to finish with it before this
  // method returns.
  raise([&](ISessionControlCustomerEvents& l) { return l.setupUnattendedEvent(expert); });
  return fine();
}

ZTResult CSessionControlCustomerPlugin::credentialProviderStatusEvent(int32_t status) {
  // The status is tied to a user name in an unattended session. When either is lacking, or there
  // are no settings, it is dropped and reported as success.
  if (!unattendedSession_ || customerUserName_.empty() || !settings()) return fine();
  ZTContainer state;
  state.setInt32(u"CPStatus", status);
  state.setString(u"WindowsUserName", customerUserName_);
  return settings()->setMyValue(u"CredentialProviderState", state);
}

// --- other received commands -----------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::onCommandTrigger(int32_t commandId) {
  ZTGuard<ZTMutex> guard(&lock_);
  switch (commandId) {
    case 5:
      // Both the Host call and the launcher event need the service, and neither makes sense once a
      // restart is under way. The launcher is told even when no Host runs.
      if (!isService_ || restartPending_) return fine();
      if (host_) host_->sendCtrlAltDel();
      raise([](ISessionControlCustomerEvents& l) { return l.startSASEvent(); });
      return fine();
    case 11: return dispatchUICommand(29);
    case 15: raise([](ISessionControlCustomerEvents& l) { return l.cancelUnattendedSetupRequestEvent(); }); return fine();
    case 16: raise([](ISessionControlCustomerEvents& l) { return l.cancelPasswordPrivacyUpdateEvent(); }); return fine();
    case 20:
      if (activityMonitor_) activityMonitor_->resetActivity();
      return fine();
    default: return fine();
  }
}

ZTResult CSessionControlCustomerPlugin::onCommandFlag(int32_t commandId, bool value) {
  if (commandId == 2) {
    raise([value](ISessionControlCustomerEvents& l) { return l.rebootEvent(value); });
    return fine();
  }
  return CSessionControlPluginBase::onCommandFlag(commandId, value);
}

ZTResult CSessionControlCustomerPlugin::onCommandText(int32_t commandId, const ZTString& value) {
  return commandId == 18 ? onLoginWithSavedCredentials(value) : fine();
}

// The key, the user name, the domain and the password are never logged.
ZTResult CSessionControlCustomerPlugin::onLoginWithSavedCredentials(const ZTString& key) {
  ZTGuard<ZTMutex> guard(&lock_);
  behaviourLog(ZTLogLevel::eDebug, u"%s - key received", u"CSessionControlCustomerPlugin::onLoginWithSavedCredentials()");
  ZTString user(true), domain(true), password(true);
  if (!customer_.platform.savedCredentials) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const ZTResult opened = customer_.platform.savedCredentials(key, user, domain, password);
  if (opened.isError()) return ztResultAt(opened, ZT_HERE);
  // Listeners learn that a verification has begun before the logon is tried, because logonUser()
  // may return with the matter still open.
  raise([](ISessionControlCustomerEvents& l) { return l.logonVerificationNeededEvent(true); });
  // Without a running Host the logon fails as any other logon error does.
  const ZTResult logon = host_ ? host_->logonUser(user, domain, password) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // With eIncomplete the announcement above stays in force: neither the closing event nor a status
  // is sent from here.
  if (logon.getCode() == ZTError::eIncomplete) return fine();
  raise([](ISessionControlCustomerEvents& l) { return l.logonVerificationNeededEvent(false); });
  // The two failures are told apart: eNotFound gives status 4 and the failed event, any other
  // error only status 5. A missing Host yields ePreconditionFailed and so ends in status 5. The
  // command itself still returns success, since the outcome travels through events and the shared
  // state.
  if (logon.getCode() == ZTError::eNotFound) {
    credentialProviderStatusEvent(4);
    raise([](ISessionControlCustomerEvents& l) { return l.logonWithCredentialsFailedEvent(); });
  } else if (logon.isError()) {
    credentialProviderStatusEvent(5);
  }
  return fine();
}

ZTResult CSessionControlCustomerPlugin::onRemoteUIAnswer(const ZTContainer& data) {
  raise([&](ISessionControlCustomerEvents& l) { return l.remoteUIEvent(data); });
  return fine();
}

ZTResult CSessionControlCustomerPlugin::onScreenPlaybackBlocked(bool blocked) {
  raise([blocked](ISessionControlCustomerEvents& l) { return l.screenPlaybackBlockedEvent(blocked); });
  return fine();
}

// --- inactivity ------------------------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::startHost() {
  ZTResult r = CSessionControlPluginBase::startHost();
  // The monitor needs the subject of a running Host, so it is set up only after a successful
  // start. If that fails, startHost() as a whole reports the error.
  if (!r.isError()) r = setupInactivityTimeouts();
  return r;
}

ZTResult CSessionControlCustomerPlugin::setupInactivityTimeouts() {
  const char16_t* here = u"CSessionControlCustomerPlugin::setupInactivityTimeouts()";
  // A new monitor replaces the old one on each start. The file transfer subject belonged to the
  // old one; clearing it lets the next transfer add it to the new monitor.
  fileTransferSubject_.reset();
  if (activityMonitor_) activityMonitor_->stopMonitoring();
  activityMonitor_ = std::make_shared<ZTActivityMonitorEx>(environment_.clock);
  activityMonitor_->addListener(selfShared());
  int32_t minutes = inactivityTimeoutMinutes_;
  // A value from the platform wins over the current one. With 15 in the member and 30 from the
  // platform, 30 is stored and used; when the platform has none, 15 stays.
  if (customer_.platform.inactivityTimeout && customer_.platform.inactivityTimeout(minutes)) {
    inactivityTimeoutMinutes_ = minutes;
  }
  behaviourLog(ZTLogLevel::eInfo, u"%s - setting up inactivity timeout for %d minutes", here, inactivityTimeoutMinutes_);
  activityMonitor_->setTimeoutLength(inactivityTimeoutMinutes_);
  activityMonitor_->setWarningPeriod(120);
  std::shared_ptr<IActivitySubjectEx> subject;
  const ZTResult got = customer_.plugins ? customer_.plugins->getActivitySubject(u"Host", subject)
                                         : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (got.isError()) return ztResultAt(got, ZT_HERE);
  const ZTResult added = activityMonitor_->addSubject(subject, u"SS");
  // A subject that cannot be added is only logged and monitoring starts regardless. A failed start
  // is returned, while a status that could not be sent is again only logged.
  if (added.isError()) ztLogResultAt(ZTLogLevel::eError, added, ZT_HERE);
  const ZTResult started = activityMonitor_->startMonitoring();
  if (started.isError()) return ztResultAt(started, ZT_HERE);
  if (sendInactivityStatus(0, 0).isError()) {
    behaviourLog(ZTLogLevel::eWarning, u"%s - error sending inactivityTimeoutUpdate", here);
  }
  return fine();
}

void CSessionControlCustomerPlugin::handleEvent(const ActivityMonitorEvent& event) {
  const char16_t* here = u"CSessionControlCustomerPlugin::handleEvent()";
  int32_t state = inactivityState_;
  switch (event.code) {
    case ActivityMonitorEvent::eInactive:
      state = 2;
      behaviourLog(ZTLogLevel::eInfo, u"%s - eInactive", here);
      break;
    case ActivityMonitorEvent::eInactivityWarning: {
      int32_t left = 0;
      event.text.toInt32(left);
      state = 1;
      behaviourLog(ZTLogLevel::eInfo, u"%s - eInactivityWarning - time left = %d", here, left);
      break;
    }
    case ActivityMonitorEvent::eCancelWarning:
      state = 0;
      behaviourLog(ZTLogLevel::eInfo, u"%s - eCancelWarning", here);
      break;
    default: return;
  }
  // The atomic swap stores the new state and hands back the old one, so a status goes out only on
  // a change. A warning sends 1 and its cancellation 0; a second warning while the state is
  // already 1 sends nothing.
  if (inactivityState_.exchange(state) == state) return;
  if (sendInactivityStatus(state, 0).isError()) {
    behaviourLog(ZTLogLevel::eWarning, u"%s - error sending inactivityTimeoutUpdate", here);
  }
}

ZTResult CSessionControlCustomerPlugin::inactivityTimeoutLengthUpdate(int32_t minutes) {
  const char16_t* here = u"CSessionControlCustomerPlugin::inactivityTimeoutLengthUpdate()";
  if (!activityMonitor_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (minutes == inactivityTimeoutMinutes_) return fine();
  int32_t stored = 0;
  // A length set on the machine outranks one sent by an expert, so the new value is dropped
  // without an error. The variable only receives the stored value and is not used further.
  if (customer_.platform.inactivityTimeout && customer_.platform.inactivityTimeout(stored)) {
    behaviourLog(ZTLogLevel::eInfo, u"%s: ignoring because we have a value from the registry", here);
    return fine();
  }
  behaviourLog(ZTLogLevel::eDebug, u"%s - setting inactivity timeout to %d", here, minutes);
  ZTResult r = ZTError::eNoError;
  if (minutes == 0) {
    r = activityMonitor_->stopMonitoring();
  } else if (inactivityTimeoutMinutes_ != 0 && minutes >= inactivityTimeoutMinutes_) {
    r = activityMonitor_->setTimeoutLength(minutes);
  } else {
    activityMonitor_->stopMonitoring();
    r = activityMonitor_->setTimeoutLength(minutes);
    if (!r.isError()) r = activityMonitor_->startMonitoring();
  }
  inactivityTimeoutMinutes_ = minutes;
  return r;
}

ZTResult CSessionControlCustomerPlugin::addFileTransferSubject() {
  if (!activityMonitor_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // One file transfer subject is enough for all transfers, so further calls succeed without adding
  // another.
  if (fileTransferSubject_ || !customer_.plugins) return fine();
  std::shared_ptr<IActivitySubjectEx> subject;
  const ZTResult r = customer_.plugins->getActivitySubject(u"FILETRANSFER", subject);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  fileTransferSubject_ = subject;
  return activityMonitor_->addSubject(subject, u"FT");
}

// --- clipboard and chat ----------------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::startClipboardPlugin() {
  if (clipboard_) {
    behaviourLog(ZTLogLevel::eDebug, u"%s clipboard already running", u"CSessionControlCustomerPlugin::startClipboardPlugin()");
    return fine();
  }
  if (!customer_.plugins) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<IClipboardPort> clipboard;
  ZTResult r = customer_.plugins->getClipboard(clipboard);
  if (!r.isError()) r = clipboard->initialize(true);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // The member is set only after initialize() succeeded, so after a failed start the next call
  // tries again rather than reporting a running clipboard. A failed registration is returned but
  // keeps the clipboard.
  clipboard_ = clipboard;
  r.appendResult(clipboard_->registerListener(selfShared()), ZT_HERE);
  clipboardListening_ = true;
  return r;
}

ZTResult CSessionControlCustomerPlugin::stopClipboardPlugin() {
  ZTResult r = ZTError::eNoError;
  if (clipboardListening_ && clipboard_) r.appendResult(clipboard_->unregisterListener(selfShared()), ZT_HERE);
  clipboardListening_ = false;
  clipboard_.reset();
  return r;
}

ZTResult CSessionControlCustomerPlugin::newClipboardDataAvailableEvent(const ZTContainer& data) {
  behaviourLog(ZTLogLevel::eDebug, u"%s - ClipboardData", u"CSessionControlCustomerPlugin::newClipboardDataAvailableEvent()");
  const int32_t state = ScreenSharingState::getState(screenSharingState());
  // Local clipboard data is shared only in states 5 and 7. In other states it is dropped without
  // an error.
  if ((state != 5 && state != 7) || !settings()) return fine();
  return settings()->setMyValue(u"ClipboardData", data);
}

ZTResult CSessionControlCustomerPlugin::chatRequested() {
  ZTGuard<ZTMutex> guard(&lock_);
  const ZTResult r = setupChat();
  if (r.isError()) return r;
  if (experts_.empty()) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  // The chat is requested for the first expert in the map, whichever others are present.
  const int32_t first = experts_.begin()->first;
  raise([first](ISessionControlCustomerEvents& l) { return l.chatRequestedEvent(first); });
  return fine();
}

// --- shared settings -------------------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::handleCustomerSetting(const CCoreSettingUpdate& update) {
  const ZTString name = update.getName();
  const int32_t participant = update.getParticipant();
  const ZTContainer value = update.getValue();
  const bool other = participant != _localUser;
  const bool onLogonScreen = corepayload::readBool(consoleState_, u"OnLogonScreen", ZT_HERE);
  if (name == ZTString(u"FileTransferPeers")) {
    // This test comes before the one for the addressee, so on the logon screen an update that does
    // not name this customer is answered with eBadProtocol too.
    if (onLogonScreen) {
      behaviourLog(ZTLogLevel::eError, u"Expert should not be able to send file transfer requests while we are on the logon screen, File Transfer is now disabled.");
      return ztErrorAt(ZTError::eBadProtocol, ZT_HERE);
    }
    // The value lists the participants meant. With local id 12, an update by 5 holding {5, 12}
    // connects to 5; one holding {5, 8} is ignored, as is the customer's own.
    if (!other || !contains(value, _localUser)) return fine();
    const ZTResult r = connectFileTransfer(participant);
    if (r.isError()) return r;
    return addFileTransferSubject();
  }
  if (name == ZTString(u"RDServers")) {
    if (onLogonScreen) {
      behaviourLog(ZTLogLevel::eError, u"Expert should not be able to send remote diagnostics requests while we are on the logon screen, Remote Diagnostics is now disabled.");
      return ztErrorAt(ZTError::eBadProtocol, ZT_HERE);
    }
    return other && contains(value, _localUser) ? connectDiagnostics(participant, 1) : fine();
  }
  if (name == ZTString(u"ConsoleState")) return other ? setPresenterConsoleState(participant, value) : fine();
  if (name == ZTString(u"ClipboardData")) return other && clipboard_ ? clipboard_->setClipboardData(value) : fine();
  if (name == ZTString(u"ReconnectInfo")) {
    const int64_t stamp = corepayload::readInt64(value, u"RebootTimestamp", ZT_HERE);
    // A record counts only if it was written before this customer joined; a later one tells of
    // somebody else's restart. With a join at 160, a stamp of 100 is used and one of 200 ignored,
    // as is a stamp of 0.
    if (!other || stamp == 0 || stamp >= joinTimestamp_) return fine();
    reconnectInfo_ = value;
    return handleReconnectInfo();
  }
  if (name == ZTString(u"Preferences")) {
    // The launcher gets the whole set of preferences first. The time-out is optional in it, and
    // its absence is no error.
    raise([&](ISessionControlCustomerEvents& l) { return l.settingsUpdateEvent(value); });
    int32_t minutes = 0;
    if (!value.getInt32(u"InactivityTimeoutInMinutes", minutes).isError()) return inactivityTimeoutLengthUpdate(minutes);
    return fine();
  }
  // The customer publishes this setting itself in credentialProviderStatusEvent(). It is listed so
  // that its updates do not end as unknown settings below.
  if (name == ZTString(u"CredentialProviderState")) return fine();
  behaviourLog(ZTLogLevel::eWarning, u"%s - Unknown setting update: %s", u"CSessionControlCustomerPlugin::handleSettingUpdate()",
               name.c_str());
  return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
}

ZTResult CSessionControlCustomerPlugin::handleSettingUpdate(const CCoreSettingUpdate& update) {
  ZTGuard<ZTMutex> guard(&lock_);
  const ZTResult r = CSessionControlPluginBase::handleSettingUpdate(update);
  // The base class goes first, and eBadIndex is the answer that passes the update on. Any other
  // result, errors included, is final, so a setting the base handles does not reach the customer's
  // part.
  return r.getCode() == ZTError::eBadIndex ? handleCustomerSetting(update) : r;
}

ZTResult CSessionControlCustomerPlugin::handleScreenSharingUpdate(const ZTContainer& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (restartPending_ || reconnectPending_) return fine();
  // Without a UI another participant's screen cannot be shown, but a record naming this customer
  // as presenter is still processed, as presenting does not need the UI.
  if (!uiAvailable_ && ScreenSharingState::getPresenter(record) != _localUser) return fine();
  return CSessionControlPluginBase::handleScreenSharingUpdate(record);
}

// --- leaving ---------------------------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::shutdownUserSessionPlugins() {
  ZTResult r = CSessionControlPluginBase::shutdownUserSessionPlugins();
  // disableUI() comes through here too, so the clipboard also stops on the logon screen;
  // handleUserDesktop() starts it again.
  r.appendResult(stopClipboardPlugin(), ZT_HERE);
  return r;
}

ZTResult CSessionControlCustomerPlugin::leave() {
  ZTGuard<ZTMutex> guard(&lock_);
  behaviourLog(ZTLogLevel::eDebug, u"CSessionControlCustomerPlugin::leave()");
  if (host_) host_->eraseAnnotations(-1);
  // Leaving takes two passes while the UI runs: the first only sends it command 1 and returns. The
  // steps below run on a later call, once the UI is stopped or gone.
  if (uiCustomer_ && !uiStopped_) return dispatchUICommand(1);
  ZTResult r = stopListening();
  r.appendResult(CSessionControlPluginBase::leave(), ZT_HERE);
  // A customer that was presenting publishes its record with state 8, changed in a copy so that
  // the member keeps its state. With a restart pending this is skipped, because the reconnect
  // record is meant to resume the sharing.
  if (!restartPending_ && ScreenSharingState::isActive(screenSharingState_) &&
      ScreenSharingState::getPresenter(screenSharingState_) == _localUser) {
    ZTContainer stopped = screenSharingState_;
    ScreenSharingState::setState(stopped, 8);
    r.appendResult(publishScreenSharingState(stopped), ZT_HERE);
  }
  raise([](ISessionControlCustomerEvents& l) { return l.leaveEvent(); });
  return r;
}
