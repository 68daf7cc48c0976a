// The unattended-support setup the launcher runs and its outcome, the self-update it starts when
// the broker wants another build, and the expert's reboot.
#include "launcher/action/CAction.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/plugin/CLauncherCustomerPlugin.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/unattended/CUnattendedSetupInSession.h"
#include "launcher/unattended/UnattendedSetupVariants.h"
#include "runtime/core/ZTLog.h"

namespace {
constexpr const char16_t* kSetupOp = u"CLauncherCustomerPluginBase::doSetupUnattended()";
}  // namespace

UnattendedSetupServices CLauncherCustomerPlugin::setupServices_() {
  UnattendedSetupServices services = services_.unattendedSetup;
  services.queueTask = [this](const std::shared_ptr<BrokerTask>& task) {
    return broker_ ? broker_->addTask(task) : ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  };
  services.findUI = [this] {
    std::lock_guard<std::mutex> lock(uiMutex_);
    return ui_;
  };
  services.startedByService = [this] { return isRunningAsService(); };
  return services;
}

void CLauncherCustomerPlugin::dropSetup_() {
  std::shared_ptr<CUnattendedSetupStateMachine> dropped;
  std::lock_guard<std::mutex> lock(setupMutex_);
  dropped.swap(setupMachine_);
  setupRunning_ = false;
}

void CLauncherCustomerPlugin::uiShowUpdateStoredPasswordDialogEvent() {
  ZTString expertName;
  if (Preferences::getExpertName(expertName).isError()) expertName.clear();
  // The launcher keeps its authenticator; the machine goes before it does.
  const std::shared_ptr<IUserAuthenticator> authenticator(std::shared_ptr<void>(), authenticator_.get());
  std::shared_ptr<CUnattendedSetupStateMachine> machine;
  if (inSession_())
    machine = std::make_shared<CUnattendedSetupInSession>(ZTContainer(), this, authenticator, setupServices_());
  else
    machine = std::make_shared<CUnattendedSetupOutOfSession>(this, authenticator, setupServices_());
  std::shared_ptr<CUnattendedSetupStateMachine> replaced;
  {
    std::lock_guard<std::mutex> lock(setupMutex_);
    replaced.swap(setupMachine_);
    setupMachine_ = machine;
  }
  const ZTResult r = machine->startStoredPasswordUpdate_(expertName);
  if (r.isError()) r.logWarning(u"%s - the stored-password update did not start",
                                u"CLauncherCustomerPluginBase::USShowUpdateStoredPasswordDialogEvent()");
}

void CLauncherCustomerPlugin::setupUnattendedEvent(const ZTContainer& expert) {
  const ZTResult r = doSetupUnattended(expert, 4);
  if (r.isError()) r.logWarning(u"%s - the setup did not start", kSetupOp);
}

bool CLauncherCustomerPlugin::setupRunning() {
  std::lock_guard<std::mutex> lock(setupMutex_);
  return setupMachine_ && setupRunning_;
}

ZTResult CLauncherCustomerPlugin::doSetupUnattended(const ZTContainer& expert, int32_t kind) {
  const bool asService = isRunningAsService();
  if (!asService)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - failed attempt to setup unattended support on non-service computer",
          kSetupOp);
  UnattendedSetupServices services = setupServices_();
  // The launcher keeps its authenticator; the machine goes before it does.
  const std::shared_ptr<IUserAuthenticator> authenticator(std::shared_ptr<void>(), authenticator_.get());
  std::shared_ptr<CUnattendedSetupStateMachine> machine, replaced;
  {
    std::lock_guard<std::mutex> lock(setupMutex_);
    const bool running = setupMachine_ && setupRunning_;
    if (running) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - we are already in the unattended setup flow", kSetupOp);
    setupKind_ = kind;
    ZTResult refusal;
    if (inSession_() && !running) {
      if (kind == UnattendedSetupChoice::kSilentMode) {
        ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s trying to do silent setup while in session, bad bad", kSetupOp);
        sendUI_(40, 16);
        return ztErrorAt(ZTError::eBusy, ZT_HERE);
      }
      machine = std::make_shared<CUnattendedSetupInSession>(expert, this, authenticator, std::move(services));
    } else {
      machine = UnattendedSetupChoice::make(kind, setupToken_, running, asService, this, authenticator, std::move(services),
                                            refusal);
    }
    if (!machine) return refusal.isError() ? refusal : ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    if (unattendedSetUp_) machine->setOldHat(hat_);
    replaced.swap(setupMachine_);
    setupMachine_ = machine;
    setupRunning_ = true;
  }
  const ZTResult started = machine->doSetupUnattendedSupport();
  if (started.isError()) started.logWarning(u"%s - starting the setup failed", kSetupOp);
  return started;
}

void CLauncherCustomerPlugin::cancelUnattendedSetupRequestEvent() {
  std::shared_ptr<CUnattendedSetupStateMachine> machine;
  {
    std::lock_guard<std::mutex> lock(setupMutex_);
    machine = setupMachine_;
  }
  if (machine) machine->cancel();
}

void CLauncherCustomerPlugin::endSetup_(int32_t state) {
  {
    std::lock_guard<std::mutex> lock(setupMutex_);
    if (!setupMachine_) return;
  }
  UnattendedSetupInfo record;
  record.setSetupState(state);
  unattendedSetupDoneEvent(record, true);
}

void CLauncherCustomerPlugin::answerStoredPasswordPrompt_() {
  std::shared_ptr<CUnattendedSetupStateMachine> machine;
  {
    std::lock_guard<std::mutex> lock(setupMutex_);
    machine = setupMachine_;
  }
  if (machine) machine->storedPasswordResponse(ZTContainer());
  // The sessions learn that the customer gave no new password.
  if (!actionManager_) return;
  UnattendedCredentialsStatus status;
  status.setStatus(2);
  actionManager_->statusRecordNotice(status);
}

void CLauncherCustomerPlugin::unattendedSetupDoneEvent(const UnattendedSetupInfo& result, bool clearSetupFlag) {
  const int32_t state = result.getSetupState();
  int32_t kind = 1;
  {
    std::lock_guard<std::mutex> lock(setupMutex_);
    kind = setupKind_;
  }
  const bool silentFailure = kind == UnattendedSetupChoice::kSilentMode && state >= eSetupFailed && state <= eSetupNotEntitled;
  if ((state == eSetupCancelled || silentFailure) && !inSession_() && !unattendedSetUp_ && !Preferences::hasUnattendedSetup()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s exiting the customer launcher",
          u"CLauncherCustomerPluginBase::unattendedSetupDoneEvent()");
    exitWhenNoSession_();
  }
  unattendedSetupEvent(result);
  std::lock_guard<std::mutex> lock(setupMutex_);
  if (clearSetupFlag) setupRunning_ = false;
  setupKind_ = 1;
}

void CLauncherCustomerPlugin::exitWhenNoSession_() {
  exitNow_ = true;
  exitIfDone_();
}

ZTResult CLauncherCustomerPlugin::launchUpdateThread_(const ZTContainer& reply, const std::shared_ptr<CAction>& action) {
  std::unique_ptr<CLaunchUpdateCustomerThread> ended;
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    if (updateThread_) {
      sendUI_(32, 7);
      if (!updateThread_->isStopping()) {
        ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - upgrade request already being handled.",
              u"CLauncherCustomerPluginBase::launchUpdateThread()");
        return ZTError::eNoError;
      }
      ended.swap(updateThread_);
    }
  }
  if (ended) {
    const ZTResult joined = ended->join(10000, false, false);
    if (joined.isError()) joined.logWarning(u"%s - joining the last update failed", u"CLauncherCustomerPluginBase::launchUpdateThread()");
    ended.reset();
  }
  std::unique_ptr<CLaunchUpdateCustomerThread> thread = services_.makeUpdateThread ? services_.makeUpdateThread() : nullptr;
  if (!thread) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  thread->setPendingAction(action);
  std::shared_ptr<IUICustomerLauncher> ui;
  {
    std::lock_guard<std::mutex> lock(uiMutex_);
    ui = ui_;
  }
  std::lock_guard<std::recursive_mutex> lock(dataMutex_);
  const ZTResult r = thread->start(ui, reply, this);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  updateThread_ = std::move(thread);
  return ZTError::eNoError;
}

void CLauncherCustomerPlugin::stopUpdateThread_(int32_t ms) {
  std::unique_ptr<CLaunchUpdateCustomerThread> thread;
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    thread.swap(updateThread_);
  }
  if (thread) thread->stopAndJoin(ms);
}

// The new build takes over once it has started: this launcher ends as soon as no session is left.
void CLauncherCustomerPlugin::launchUpdateThreadExited(const ZTResult& result) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - the update ended (%d)", u"CLauncherCustomerPluginBase::launchUpdateThreadExited()",
        result.getCode());
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    unattendedSession_ = false;
  }
  if (!result.isError()) exitWhenNoSession_();
}

void CLauncherCustomerPlugin::downloadFailedEvent(bool cancelled) {
  if (!cancelled) sendUI_(40, 7);
  setReady();
}

void CLauncherCustomerPlugin::rebootEvent(const ZTContainer& record) {
  if (!platform_) return;
  const ZTResult r = platform_->rebootEvent(record);
  if (r.isError()) r.logWarning(u"%s - the reboot was not made", u"CLauncherCustomerPlugin::rebootEvent()");
}
