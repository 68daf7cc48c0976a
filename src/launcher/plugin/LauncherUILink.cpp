// The launcher's link with the launcher UI plug-in: starting, initialising and stopping it, and
// the UI's events.
#include "launcher/action/CAction.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/platform/CLauncherPlatform.h"
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/core/ZTLog.h"

namespace {
// Starts, initialises and stops the launcher UI plug-in and turns the UI's events into launcher
// actions or answers to the running setup. CLauncherUILink is the listener registered with the UI;
// it forwards events to the launcher until it is detached. uiMutex_ guards the held UI interface
// and the flags that say whether it was initialised or closed for good. A start fetches the
// plug-in and registers the link, initialisation then sends the launcher's state, and a stop
// unregisters, releases the UI and drops the setup. Since uiMutex_ is not recursive, whatever
// takes it itself has to run after it is released.
constexpr const char16_t* kUILauncherName = u"UICUSTOMERLAUNCHER";

// The UI answers the install question with its dialog's result (6 allows, any other refuses); the
// setup reads a yes or no.
ZTContainer setupApproval(const ZTContainer& answer) {
  int32_t result = 0;
  // An answer whose Authorized cannot be read as a number is passed on unchanged.
  if (answer.getInt32(u"Authorized", result).isError()) return answer;
  ZTContainer approval = answer;
  // The number makes room for a yes or no under the same name: 6 becomes true, while 7 or 0
  // becomes false. The other members of the answer stay.
  approval.removeMember(u"Authorized");
  approval.setBool(u"Authorized", result == 6);
  return approval;
}
}  // namespace

// The launcher as the launcher UI's listener; it outlives its launcher only as an empty shell.
class CLauncherUILink final : public CRemotableObject<IUICustomerLauncherListener> {
 public:
  explicit CLauncherUILink(CLauncherCustomerPlugin* launcher) : launcher_(launcher) {}
  // From here on with() finds no launcher, so events that still arrive are answered with eNoError
  // and do nothing. The UI may hold the link longer than the launcher exists.
  void detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    launcher_ = nullptr;
  }

  // Events the launcher does not act on are answered with success, here and in the overrides below
  // that return eNoError directly.
  ZTResult verifyMeetingIdEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult exitEvent() override { return with([](CLauncherCustomerPlugin& l) { l.uiExitEvent(); }); }
  ZTResult actionCancelledEvent(int32_t id) override {
    return with([id](CLauncherCustomerPlugin& l) { l.uiActionCancelledEvent(id); });
  }
  ZTResult verifyLoginEvent(const ZTContainer& login) override {
    return setup([&login](CUnattendedSetupStateMachine& m) { return m.verifyLogin(login); });
  }
  ZTResult updateConnectionStatusEvent() override {
    return with([](CLauncherCustomerPlugin& l) { l.uiUpdateConnectionStatusEvent(); });
  }
  ZTResult actionJoinEvent() override { return with([](CLauncherCustomerPlugin& l) { l.uiActionJoinEvent(); }); }
  ZTResult showAskUpdateEvent(bool) override { return ZTError::eNoError; }
  ZTResult actionConnectEvent() override { return with([](CLauncherCustomerPlugin& l) { l.uiActionConnectEvent(); }); }
  ZTResult sessionEndedDialogCloseEvent(bool) override {
    return with([](CLauncherCustomerPlugin& l) { l.uiSessionEndedDialogCloseEvent(); });
  }
  // A setup started from the UI brings no parameters of its own, hence the empty container.
  ZTResult USSetupEvent() override { return with([](CLauncherCustomerPlugin& l) { l.setupUnattendedEvent(ZTContainer()); }); }
  ZTResult USVerifyRegisterEvent(const ZTContainer& answer) override {
    return setup([&answer](CUnattendedSetupStateMachine& m) { return m.verifyRegisterResponse(answer); });
  }
  ZTResult USReplaceNicknameEvent(const ZTContainer& answer) override {
    return setup([&answer](CUnattendedSetupStateMachine& m) { return m.replaceNicknameResponse(answer); });
  }
  ZTResult USBlockAccessEvent(bool blocked) override {
    return with([blocked](CLauncherCustomerPlugin& l) { l.uiBlockAccessEvent(blocked); });
  }
  ZTResult USScheduleAccessEvent() override { return ZTError::eNoError; }
  ZTResult USRemoteRepInfoEvent() override { return with([](CLauncherCustomerPlugin& l) { l.uiRemoteRepInfoEvent(); }); }
  ZTResult USRemoteRepInfoDoneEvent() override { return ZTError::eNoError; }
  ZTResult USRepRequestToInstallEvent(const ZTContainer& answer) override {
    // Only an answer to the install question goes to the setup.
    if (answer.isMember(u"Authorized") != ZTStatus::eYes) return ZTError::eNoError;
    const ZTContainer approval = setupApproval(answer);
    return setup([&approval](CUnattendedSetupStateMachine& m) { return m.customerApprovalResponse(approval); });
  }
  ZTResult USReplaceRepresentativeEvent(bool approved) override {
    return setup([approved](CUnattendedSetupStateMachine& m) { return m.replaceExpertResponse(approved); });
  }
  ZTResult USChangeAccessCodeEvent() override { return with([](CLauncherCustomerPlugin& l) { l.uiChangeAccessCodeEvent(); }); }
  ZTResult USVerifyChangeAccessCodeEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USVerifyChangeAccessCodeStatusDoneEvent() override { return ZTError::eNoError; }
  // Kind 13 goes out with the HAT, as does the removal of unattended support; the access code
  // change goes without it.
  ZTResult USChangeNicknameEvent() override { return with([](CLauncherCustomerPlugin& l) { l.uiActionOfKind(13, true); }); }
  ZTResult USShowUpdateStoredPasswordDialogEvent() override {
    return with([](CLauncherCustomerPlugin& l) { l.uiShowUpdateStoredPasswordDialogEvent(); });
  }
  ZTResult USUpdateStoredPasswordResponseEvent(const ZTContainer& answer) override {
    return setup([&answer](CUnattendedSetupStateMachine& m) { return m.storedPasswordResponse(answer); });
  }
  ZTResult USVerifyChangeNicknameEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult USShowConnectionPromptEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult USRemoveUnattendedSupportEvent() override {
    return with([](CLauncherCustomerPlugin& l) { l.uiActionOfKind(CAction::eRemoveUnattended, true); });
  }
  ZTResult logoffEvent() override { return ZTError::eNoError; }
  ZTResult qbnUSSetUpEvent(bool) override { return ZTError::eNoError; }
  ZTResult qbnJoinEvent() override { return ZTError::eNoError; }

 private:
  template <class F>
  ZTResult with(F&& f) {
    // The pointer is copied under the lock and the call made outside it, so an event that leads
    // back to detach() on the same thread does not block on this mutex. The UI gets eNoError
    // whether or not a launcher was there.
    CLauncherCustomerPlugin* launcher = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      launcher = launcher_;
    }
    if (launcher) f(*launcher);
    return ZTError::eNoError;
  }
  // The setup's answer stays with the setup: the UI hears of it through the setup's own reports.
  ZTResult setup(const std::function<ZTResult(CUnattendedSetupStateMachine&)>& step) {
    // The step is held by reference, and the steps themselves refer to the event's arguments. That
    // works because with() and uiSetupAnswer run them before returning; a step put on a queue
    // would need its own copies.
    return with([&step](CLauncherCustomerPlugin& l) { l.uiSetupAnswer(step); });
  }
  std::mutex mutex_;
  // Not owned; null once detached, and read or cleared under mutex_.
  CLauncherCustomerPlugin* launcher_;
};

// A start before the launcher is ready returns success with the UI running but not yet
// initialised. A UI that was already running is initialised again, because this call does not ask
// for onlyOnce.
ZTResult CLauncherCustomerPlugin::launchUICustomerLauncher() {
  const ZTResult r = startUICustomerLauncherPlugin();
  if (r.isError()) {
    r.logWarning(u"%s error starting ui customer launcher plugin", u"CLauncherCustomerPluginBase::startUICustomerLauncher()");
    return r;
  }
  // Before the launcher is ready the UI is initialised by the ready step.
  return isReady() ? initializeUICustomerLauncher() : ZTResult(ZTError::eNoError);
}

// Holds the UI lock from the first check to the last command, so two callers cannot both start a
// UI. A UI already held counts as success. The closed flag is checked under the same lock that
// detachUI_ sets it under.
ZTResult CLauncherCustomerPlugin::startUICustomerLauncherPlugin() {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::startUICustomerLauncherPlugin()";
  std::lock_guard<std::mutex> lock(uiMutex_);
  if (ui_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s plugin already running", kOp);
    return ZTError::eNoError;
  }
  if (uiClosed_) {
    // The stop has released the UI already: nothing would release one started now.
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - the launcher is stopping: no launcher UI", kOp);
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - starting UI Customer Launcher plug-in", kOp);
  std::shared_ptr<IPlugin> plugin;
  ZTResult r = services_.getPlugin ? services_.getPlugin(kUILauncherName, plugin) : ZTResult(ZTError::eNotFound);
  // A success that brings no object is turned into an error, here and after the interface query,
  // so ui_ is never set to null by a start.
  if (!r.isError() && !plugin) r = ZTResult(ZTError::eNotFound);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  std::shared_ptr<IUICustomerLauncher> ui;
  r = pluginQueryInterface(plugin, UICustomerLauncherIpc::kInterfaceId, ui);
  if (!r.isError() && !ui) r = ZTResult(ZTError::eInvalidType);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ui_ = ui;
  // A newly started UI knows nothing of the launcher's state, so the next initialisation must run
  // even with onlyOnce.
  uiInitialised_ = false;
  if (actionManager_) actionManager_->setUIClient(ui);
  // The link is made once and registered again with each later UI, since a stop unregisters it but
  // keeps it.
  if (!uiLink_) uiLink_ = std::make_shared<CLauncherUILink>(this);
  r = ui->registerListener(uiLink_);
  if (!r.isError()) r = ui->dispatchCommand(28);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

// The UI is optional: when it cannot be shown or fails to start, the launcher goes on without it,
// and the service's start mode is still set. That mode follows the stored setup: automatic with
// one, manual without.
void CLauncherCustomerPlugin::startUICustomerLauncherAndSetAutoStart_() {
  if (!platform_ || platform_->isUIAvailable()) {
    const ZTResult r = launchUICustomerLauncher();
    if (r.isError()) {
      r.logWarning(u"%s - unexpectedly unable to start ui customer launcher - running in non-ui mode",
                   u"CLauncherCustomerPlugin::startUICustomerLauncherAndSetAutoStart()");
      // Set only after a failed launch, not when the platform says that no UI can be shown.
      setTimer_(12, 10000);
    }
  }
  if (!setServiceAutoStart_(Preferences::hasUnattendedSetup()))
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Unable to set service run mode.");
}

// Checks again whether a UI can be shown, since that may have changed since the first try. A
// failure is only logged; no new timer is set here.
void CLauncherCustomerPlugin::retryUILaunch_() {
  if (platform_ && !platform_->isUIAvailable()) return;
  const ZTResult r = launchUICustomerLauncher();
  if (r.isError())
    r.logWarning(u"%s - unable to launch ui customer launcher - running in ui-less mode",
                 u"CLauncherCustomerPlugin::handleNotifyRetryUILaunch()");
}

// With onlyOnce the state is sent only if the current UI has not had it yet; without it the state
// is sent every time. No held UI counts as success in both cases.
ZTResult CLauncherCustomerPlugin::initializeUICustomerLauncher(bool onlyOnce) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::initializeUICustomerLauncher()";
  if (!onlyOnce) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", kOp);
  bool credentialsInvalid = false;
  {
    std::lock_guard<std::mutex> lock(uiMutex_);
    if (!ui_ || (onlyOnce && uiInitialised_)) return ZTError::eNoError;
    // Logged only past the check, so repeated onlyOnce calls that have nothing to do stay quiet.
    if (onlyOnce) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", kOp);
    uiInitialised_ = true;
    initializeUILocked_(credentialsInvalid);
  }
  // The message goes through the UI lock itself.
  if (credentialsInvalid) showCredentialsInvalidMessage_();
  return ZTError::eNoError;
}

// Under the UI lock, with the UI held.
void CLauncherCustomerPlugin::initializeUILocked_(bool& credentialsInvalid) {
  // Kept equal to the status sent in the next line, so the launcher's record matches what this UI
  // was last told.
  lastConnectionStatus_ = 6;
  ui_->dispatchCommand(32, int32_t{6});
  ui_->dispatchCommand(34, isRunningAsService());
  ui_->dispatchCommand(50, unattendedSetUp_);
  if (unattendedSetUp_) {
    bool access = true, kdrn = false;
    if (Preferences::getAccess(access).isError())
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - reading Access failed", u"CLauncherCustomerPluginBase::initializeUICustomerLauncher()");
    ui_->dispatchCommand(54, access);
    Preferences::getIsKdrn(kdrn);
    ui_->dispatchCommand(51, kdrn);
    ui_->dispatchCommand(72, PasswordPrivacyManager::hasPasswordPrivacy().getCode() == ZTStatus::eYes);
    // Only read here; the caller shows the message once the lock is free.
    Preferences::getPasswordPrivacyInvalid(credentialsInvalid);
  }
  ZTString dns;
  Preferences::getSavedRdlDns(dns);
  ZTContainer init;
  init.setString(u"RDLDNS", dns);
  ui_->dispatchCommand(68, init);
}

// With release false only the listener is unregistered: the UI interface, the action manager's
// client and the setup all stay. With release true they all go. When no UI is held, nothing
// happens in either case, and a running setup is left alone.
ZTResult CLauncherCustomerPlugin::stopUICustomerLauncherPlugin(bool release) {
  {
    std::lock_guard<std::mutex> lock(uiMutex_);
    if (!ui_) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - plugin object handle is already NULL.",
            u"CLauncherCustomerPluginBase::stopUICustomerLauncherPlugin()");
      return ZTError::eNoError;
    }
    const ZTResult r = ui_->unregisterListener(uiLink_);
    // A failed unregistering does not stop the release.
    if (r.isError()) r.logWarning(u"%s - unregistering failed", u"CLauncherCustomerPluginBase::stopUICustomerLauncherPlugin()");
    if (!release) return ZTError::eNoError;
    ui_.reset();
    if (actionManager_) actionManager_->setUIClient(nullptr);
  }
  // The setup's machine goes with the UI it prompts on (it keeps that UI's interface). Not under
  // the UI lock: a setup takes its own lock before the UI's when it sends, so the machine is let
  // go of once the UI lock is.
  dropSetup_();
  return ZTError::eNoError;
}

// The flag is set in the same locked section that looks for a held UI. A start that got the lock
// earlier is therefore seen and stopped here, and one that gets it later is refused.
void CLauncherCustomerPlugin::detachUI_() {
  bool held = false;
  {
    std::lock_guard<std::mutex> lock(uiMutex_);
    uiClosed_ = true;
    held = ui_ != nullptr;
  }
  // Called after the block because the stop takes the UI lock itself.
  if (held) stopUICustomerLauncherPlugin(true);
  if (uiLink_) uiLink_->detach();
}

// The order is flows, UI, session: the flows end while the UI is still held, and the session is
// left after the UI has gone.
void CLauncherCustomerPlugin::uiExitEvent() {
  sessionEndedDialog_ = false;
  // The user asked to leave: any flow ends, and with no session left the launcher stops.
  if (actionManager_) actionManager_->abortFlows(1);
  stopUICustomerLauncherPlugin(true);
  // The user's exit outranks stored unattended support; a running session ends first, and where
  // unattended support is set up the launcher goes with it.
  const bool leaving = leaveSession_();
  // A session being left without unattended support does not set exitNow_ here; exitIfDone_ then
  // decides. In the other cases the exit is marked before that call.
  if (!leaving || unattendedSetUp_) exitNow_ = true;
  exitIfDone_();
}

// The id is that of the UI command whose prompt was cancelled. It decides how the setup ends, as
// cancelled for 30, 42 and 52 or as declined for 57 and 59, and the sessions get a different
// status for each.
void CLauncherCustomerPlugin::uiActionCancelledEvent(int32_t id) {
  switch (id) {
    case 42:
      // The update thread is stopped before the setup is ended.
      stopUpdateThread_(10000);
      endSetup_(eSetupCancelled);
      break;
    case 30: case 52:
      endSetup_(eSetupCancelled);
      break;
    case 57: case 59:
      endSetup_(eSetupDeclined);
      break;
    case 62:
      answerStoredPasswordPrompt_();
      break;
    case 27:
      // The key prompt's cancel reaches its flow directly.
      break;
    default:
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Received cancel event for unknown command id %d",
            u"CLauncherCustomerPluginBase::actionCancelledEvent()", id);
      break;
  }
}

// Takes down the session ended dialog, which sessionEndedEvent shows with the same command 44,
// before the new join starts.
void CLauncherCustomerPlugin::uiActionJoinEvent() {
  sendUIBool_(44, false);
  sessionEndedDialog_ = false;
  auto action = std::make_shared<CAction>();
  action->setAction(CAction::eJoin);
  action->setTrigger(CAction::eTray);
  action->setDownload(CAction::eDownloadNone);
  performAction(action);
}

// With no unattended support, neither in memory nor stored, nothing else needs the UI after the
// dialog: it is stopped and the launcher may exit. Otherwise both stay, ready for the next
// session.
void CLauncherCustomerPlugin::uiSessionEndedDialogCloseEvent() {
  sessionEndedDialog_ = false;
  if (!unattendedSetUp_ && !Preferences::hasUnattendedSetup()) {
    stopUICustomerLauncherPlugin(true);
    exitIfDone_();
  }
}

void CLauncherCustomerPlugin::uiBlockAccessEvent(bool blocked) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Unattended Support block was %s now %s", accessBlocked_ ? u"true" : u"false",
        blocked ? u"true" : u"false");
  accessBlocked_ = blocked;
  sendUIBool_(54, blocked);
  // The stored value is the reverse of the block: blocked true writes Access false. A failed write
  // is logged, and the status is still sent.
  if (Preferences::setAccess(!blocked).isError())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - writing Access failed", u"CLauncherCustomerPluginBase::USBlockAccessEvent()");
  // The broker learns of the block at once: no expert is offered a computer that refuses.
  const ZTResult status = sendUnattendedStatus();
  if (status.isError())
    status.logWarning(u"%s - sending the unattended status failed", u"CLauncherCustomerPluginBase::USBlockAccessEvent()");
}

void CLauncherCustomerPlugin::uiRemoteRepInfoEvent() {
  int64_t key = -1;
  ZTString secret(true);
  Preferences::getMachineKey(key);
  Preferences::getMachineSecret(secret);
  runTask_(BrokerMethods::getExpertInfo(key, secret, this));
}

// An answer that arrives when no setup runs is dropped. The step's result is not passed back to
// the UI.
void CLauncherCustomerPlugin::uiSetupAnswer(const std::function<ZTResult(CUnattendedSetupStateMachine&)>& step) {
  // Called outside the setup lock: the step may end the setup, which takes it.
  const std::shared_ptr<CUnattendedSetupStateMachine> machine = currentSetup_();
  if (machine) step(*machine);
}

void CLauncherCustomerPlugin::uiChangeAccessCodeEvent() {
  // The old setup goes before the new action starts, so the two do not overlap.
  dropSetup_();
  uiActionOfKind(12, false);
}

// The common form of actions started from the UI: tray as trigger and no download. withHat adds
// the value that the last host authentication brought.
void CLauncherCustomerPlugin::uiActionOfKind(int32_t kind, bool withHat) {
  auto action = std::make_shared<CAction>();
  action->setAction(kind);
  action->setTrigger(CAction::eTray);
  action->setDownload(CAction::eDownloadNone);
  if (withHat) action->params().setString(u"HAT", hat_);
  performAction(action);
}
