#include "launcher/plugin/CLauncherCustomerPlugin.h"

#include "crypto/primitives/ZTRng.h"
#include "ipc/session/rpc/RpcManagerIpc.h"
#include "launcher/access/CAccessPolicy.h"
#include "launcher/action/CAction.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/matchmaking/MMFlowData.h"
#include "launcher/plugin/CServiceListener.h"
#include "launcher/presence/CPresenceManager.h"
#include "launcher/presence/ProbeManager.h"
#include "launcher/storage/Preferences.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/PluginProvider.h"
#include "processes/plugins/ProcessCommandLine.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTWorkerThread.h"
#include "sessioncontrol/plugin/AuthenticationManager.h"

namespace {

constexpr const char16_t* kStartOp = u"CLauncherCustomerPluginBase::start()";
constexpr const char16_t* kStopOp = u"CLauncherCustomerPluginBase::stop()";

bool pluginSameNoCase(const ZTString& a, const char16_t* b) { return a.compareNoCase(b).getCode() == ZTStatus::eEqualTo; }

// The options and action arguments the launcher reads from its command line.
constexpr const char16_t* kLauncherKeys[] = {
    u"Action", u"Trigger", u"Download", u"MeetingID", u"MeetingId", u"MachineKey", u"Upgrade",
    u"UnattendedSetupToken", u"UniqueId", u"TestId", u"Defaults", u"Activate", u"LoaderPath", u"RDLAddress",
    u"RDLPort", u"RDLDNS", u"WebsiteUrl", u"BAT", u"ExpertKey", u"PerformAVC", u"MaxCPUPercent", u"RestartReason"};

// The plug-in platform hands the launcher the comm process's parameters in query-string form, or
// a full command line of them: the parameters' text.
ZTString parameterText(const ZTString& line) {
  const int32_t equals = line.find(u"="), space = line.find(u" ");
  const bool bare = !line.empty() && line.charAt(0) != u'"' && equals >= 0 && (space < 0 || equals < space);
  return bare ? line : commandLineParameterText(line);
}

// The action parser reads "/Key value" arguments; a line that has such arguments already is kept
// as it is.
ZTString actionCommandLine(const ZTString& line) {
  const ZTString parameters = parameterText(line);
  if (parameters.empty() || parameters.charAt(0) == u'/' || parameters.charAt(0) == u'-') return line;
  const ZTQueryString query(parameters, true);
  CAction rebuilt;
  for (const char16_t* key : kLauncherKeys) {
    ZTString value;
    if (!query.getValue(key, value).isError() && !value.empty()) rebuilt.setArgument(key, value);
  }
  ZTString out(u"launcher");
  out.append(rebuilt.toCommandLine());
  return out;
}

// The "StartID" of the plug-in application's command line: the comm process's own, which names
// the service's start-here object when the service started it.
ZTString serviceStartId(const ZTString& line) {
  ZTString value;
  if (ZTQueryString(parameterText(line), true).getValue(u"StartID", value).isError()) value.clear();
  return value;
}

}  // namespace

LauncherServices LauncherServices::defaults() {
  LauncherServices s;
  s.commandLine = [] {
    ZTString line;
    if (CPluginApplication* app = CPluginApplication::instance()) app->getCommandLineString(line);
    return line;
  };
  s.getRdlLogging = [](std::shared_ptr<IRdlLogging>& out) {
    return ServicesManagerProvider::getService(RdlLoggingIpc::kInterfaceId, out);
  };
  s.getPlugin = [](const ZTString& name, std::shared_ptr<IPlugin>& out) {
    return PluginProvider::getPlugin(name, -1, out);
  };
  s.makeTimers = [](INotificationListener* listener) -> std::shared_ptr<ILauncherTimers> {
    auto thread = std::make_shared<NotificationThread>(listener);
    if (thread->start().isError()) return nullptr;
    return thread;
  };
  s.random = [](uint32_t& value) {
    std::shared_ptr<ZTRng> rng;
    ZTResult r = ZTRng::create(rng);
    if (!r.isError()) r = rng->getUInt32(value);
    return r;
  };
  s.setLogFilter = [](bool debug, bool stat, bool statDb) {
    if (CPluginApplication* app = CPluginApplication::instance()) app->setLogFilter(debug, stat, statDb);
  };
  s.inSession = InSessionServices::defaults();
  s.installRpcManager = [] {
    CConnectionManager::setRpcManagerProvider([](std::shared_ptr<IRpcManager>& out) {
      return ServicesManagerProvider::getService(RpcManagerIpc::kInterfaceId, out);
    });
  };
  s.showConnectionFailedPage = [] { CConnectionManager::showConnectionFailedPage(); };
  s.getPresenceManager = [](BrokerInterface* pool) { return CPresenceManager::getPresenceManager(pool); };
  s.storeAccessCode = [](const ZTString& accessCode) { return AuthenticationManager::setPassword(accessCode); };
  s.removeAccessCode = [] { return AuthenticationManager::removeSaltAndVerifier(); };
  s.storeSaltAndVerifier = [](const ZTMemBlock& salt, const ZTMemBlock& verifier) {
    return AuthenticationManager::storeSaltAndVerifier(salt, verifier);
  };
  s.unattendedSetup = UnattendedSetupServices::defaults();
  s.makeUpdateThread = [] { return std::make_unique<CLaunchUpdateCustomerThread>(); };
  s.platform = PlatformServices::defaults();
  s.isRunningAsService = [] {
    const CPluginApplication* app = CPluginApplication::instance();
    return app && app->isRunningAsService() && ZTProcess::isLocalSystem().getCode() == ZTStatus::eYes;
  };
  return s;
}

CLauncherCustomerPlugin::CLauncherCustomerPlugin(LauncherServices services)
    : services_(std::move(services)), probes_(std::make_unique<ProbeManager>()) {
  // Without its platform hooks the launcher makes no reboot.
  if (!services_.platform.reboot || !services_.platform.isLocalSystem) return;
  PlatformServices platform = services_.platform;
  platform.unattendedSession = [this] { return unattendedSession_; };
  platform.meetingId = [this] { return meetingId_; };
  platform.saveRejoinRecord = [this](int32_t customerId, bool) { return saveRejoinRecord(customerId); };
  platform.deleteRejoinRecord = [] { deleteRejoinRecord(); };
  platform.rebootNotice = [this](bool underWay) {
    if (actionManager_) actionManager_->rebootNotice(underWay);
  };
  platform.rebootReconnectPending = [this](const ZTString& meetingId) {
    if (serviceListener_ && serviceListener_->isRegistered()) serviceListener_->rebootReconnectEvent(meetingId);
  };
  platform_ = std::make_unique<CLauncherPlatform>(std::move(platform));
}


ZTResult CLauncherCustomerPlugin::start(const ZTContainer&) {
  ZTString userId;
  Preferences::ensureUserId(userId);
  std::shared_ptr<IRdlLogging> logging;
  ZTResult r = services_.getRdlLogging ? services_.getRdlLogging(logging) : ZTResult(ZTError::eNotFound);
  if (!r.isError() && !logging) r = ZTResult(ZTError::eNullPointer);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const ZTResult user = logging->setUserData(userId, u"anonymous");
  if (user.isError()) user.logWarning(u"%s - setting the user data failed", kStartOp);
  ZTResult running(ZTError::eNoError);
  if (platform_) platform_->openUnattendedThread();
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    presenceClosed_ = false;
  }
  // A new access code the expert-information flow receives becomes session control's.
  setAccessCodeStore(services_.storeAccessCode);
  // The service's notices reach the launcher from here on.
  const ZTString line = services_.commandLine ? services_.commandLine() : ZTString();
  serviceListener_ = std::make_unique<CServiceListener>(this, serviceStartId(line));

  std::shared_ptr<CAction> action;
  if (!buildCommandLineAction_(action).isError()) readSecondOptionGroup_(*action);

  actionManager_ = std::make_unique<CBrokerActionManager>();
  actionManager_->setBrokerActionListener(this);
  actionManager_->setInSessionListener(this);
  actionManager_->setThreadDyingListener([this](int32_t index) { brokerActionThreadDying(index); });
  CBrokerActionManager* manager = actionManager_.get();
  InSessionServices sessionServices = services_.inSession;
  actionManager_->setInSessionFactory([manager, sessionServices](const ZTContainer& params, int32_t index) {
    return std::static_pointer_cast<IInSessionManager>(
        std::make_shared<CInSessionManagerCustomer>(params, index, manager, sessionServices));
  });
  {
    std::lock_guard<std::mutex> lock(uiMutex_);
    uiClosed_ = false;
    actionManager_->setUIClient(ui_);
  }

  evNotifierReady_.reset();
  timers_ = services_.makeTimers ? services_.makeTimers(this) : nullptr;
  if (!timers_) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - notificationThread memory allocation failure", kStartOp);
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - waiting for notification thread to be ready.", kStartOp);
  evNotifierReady_.wait(-1);

  worker_ = std::make_unique<ZTWorkerThread>(u"CustomerLauncherWorkerThread", ZTComMode::eMultiThreaded);
  if (worker_->start().isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - workerThread memory allocation failure", kStartOp);
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }

  const bool firstRun = Preferences::isUserIdMissing();
  Preferences::setRole(0);
  if (firstRun) Preferences::initRunAtLogon((defaults_ & 8) != 0);
  // The launcher UI comes up before the connection starts: a proxy on the way asks the customer
  // for its credentials through the UI's prompt.
  startUICustomerLauncherAndSetAutoStart_();
  accessPolicy_ = std::make_unique<CAccessPolicy>();
  accessPolicy_->setListener(this);

  r = getOptionsFromCommandLine_();
  if (r.isError()) r.logWarning(u"%s - reading the command line failed", kStartOp);
  if (services_.installRpcManager) services_.installRpcManager();
  r = initConnection(0);
  if (r.isError()) r.logWarning(u"%s - starting the connection failed", kStartOp);
  started_ = true;
  setStatus(PluginStatus::ePS_Started);
  return running;
}

ZTResult CLauncherCustomerPlugin::buildCommandLineAction_(std::shared_ptr<CAction>& out) {
  const ZTString line = services_.commandLine ? services_.commandLine() : ZTString();
  out = std::make_shared<CAction>(actionCommandLine(line));
  return out->parseResult();
}

void CLauncherCustomerPlugin::readSecondOptionGroup_(const CAction& action) {
  ZTString value;
  auto got = [&](const char16_t* key) {
    if (action.getArgument(key, value).isError()) return false;
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Got argument %s=%s", key, value.c_str());
    return true;
  };
  if (got(u"UniqueId")) Preferences::setUniqueId(value);
  if (got(u"TestId")) Preferences::setTestId(value);
  if (!action.getArgument(u"Defaults", value).isError()) {
    int32_t number = 0;
    value.toInt32(number);
    defaults_ = static_cast<uint32_t>(number);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Got argument %s=%#X", u"Defaults", defaults_);
  }
  if (got(u"Activate")) activate_ = pluginSameNoCase(value, u"True");
}

ZTResult CLauncherCustomerPlugin::getOptionsFromCommandLine_() {
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - ENTER", u"CLauncherCustomerPluginBase::getOptionsFromCommandLine()");
  std::shared_ptr<CAction> action;
  const ZTResult r = buildCommandLineAction_(action);
  if (r.isError()) return r;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - action initialized",
        u"CLauncherCustomerPluginBase::getOptionsFromCommandLine()");
  if (action->getTrigger() == CAction::eRunAtLogon) triggerWasRunAtLogon_ = true;
  return parseOptions_(action);
}

ZTResult CLauncherCustomerPlugin::parseOptions_(const std::shared_ptr<CAction>& action) {
  if (!action) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTString value, address, port, dns;
  auto got = [&](const char16_t* key) {
    if (action->getArgument(key, value).isError()) return false;
    // The ticket is a secret: its value stays out of the log.
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Got argument %s=%s", key,
          pluginSameNoCase(ZTString(key), u"BAT") ? u"*" : value.c_str());
    return true;
  };
  int64_t number = 0;
  if (got(u"LoaderPath")) Preferences::setLoaderPath(value);
  if (got(u"RDLAddress")) address = value;
  if (got(u"RDLPort")) port = value;
  if (got(u"RDLDNS")) dns = value;
  if (got(u"WebsiteUrl")) Preferences::setWebsiteUrl(value);
  if (got(u"BAT")) UserAuthenticator::setBAT(value);
  if (got(u"UnattendedSetupToken") && !value.toInt64(number).isError()) setupToken_ = number;
  if (got(u"ExpertKey") && !value.toInt64(number).isError()) expertKey_ = number;
  if (got(u"PerformAVC")) Preferences::setPerformAvc(pluginSameNoCase(value, u"True"));
  if (got(u"MaxCPUPercent")) {
    int32_t percent = 0;
    value.toInt32(percent);
    Preferences::setMaxCpuPercent(static_cast<uint32_t>(percent));
  }
  restartReason_ = 0;
  if (got(u"RestartReason")) {
    if (value.compare(u"RebootReconnect").getCode() == ZTStatus::eEqualTo) restartReason_ = 1;
    else if (value.compare(u"UpgradeToService").getCode() == ZTStatus::eEqualTo) restartReason_ = 2;
  }
  if (got(u"Trigger")) triggerWasUpgrade_ = value.compare(u"Upgrade").getCode() == ZTStatus::eEqualTo;
  const ZTResult merged = updateRdlInfo(address, port, dns);
  if (merged.isError()) merged.logWarning(u"%s - error updating Broker information:", u"CLauncherCustomerPluginBase::parseOptions()");
  upgrade_ = action->isUpgrade();
  if (action->hasAction()) performAction(action);
  return ZTError::eNoError;
}

ZTResult CLauncherCustomerPlugin::setReady() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"CLauncherCustomerPluginBase::setReady()");
  initializeUICustomerLauncher();
  if (restartReason_ == 1) {
    const ZTResult r = loadRejoinRecord();
    if (r.isError()) r.logError(u"%s - loading the rejoin record failed", u"CLauncherCustomerPluginBase::setReady()");
  }
  std::shared_ptr<CAction> pending;
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    ready_ = true;
    pending.swap(pendingAction_);
  }
  // A UI started while this step ran, after its initialisation above, and that saw the launcher
  // not ready yet: it is initialised here.
  initializeUICustomerLauncher(true);
  if (pending) performAction(pending);
  doAuthenticateHost();
  return ZTError::eNoError;
}

ZTResult CLauncherCustomerPlugin::performAction(const std::shared_ptr<CAction>& action) {
  if (!action) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    if (!ready_) {
      if (action->getAction() == 23) {
        initConnection(0);
        return ZTError::eNoError;
      }
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Delay action: %d", action->getAction());
      pendingAction_ = action;
      return ZTError::eNoError;
    }
  }
  const int32_t kind = action->getAction();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Perform action: %d", kind);
  switch (kind) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 11: case 12: case 13: case 14: case 15: case 16:
    case 21: case 25: case 27: {
      const ZTResult r = performActionSession(action);
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s - performActionSession answered %d",
            u"CLauncherCustomerPluginBase::performAction()", r.getCode());
      break;
    }
    case 22:
      if (authenticator_) authenticator_->clearBAT();
      break;
    default:
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Unknown action %d", u"CLauncherCustomerPluginBase::performAction()",
            kind);
      break;
  }
  return ZTError::eNoError;
}

// The session record: what the session-control plug-in takes as its start parameters (its
// command 2 is handed the action's parameters whole), under the names it reads them by. The
// launcher keeps no count of authentication attempts, so it passes 1.
void CLauncherCustomerPlugin::addSessionRecord_(ZTContainer& params) {
  params.setBool(u"UnattendedSession", unattendedSession_);
  if (unattendedSession_) {
    params.setMemBlock(u"RejoinSecret", rejoinSecret_);
    ZTString user;
    if (!Preferences::getUserName(user).isError()) params.setString(u"CustomerUserName", user);
  }
  params.setInt32(u"RebootCustomerId", customerId_);
  params.setInt32(u"RestartReason", restartReason_);
  params.setBool(u"IsService", isRunningAsService());
  params.setInt32(u"RemainingAuthAttempts", 1);
  params.setBool(u"SoftLockout", !accessPolicy_->isNotLockedOut());
}

ZTResult CLauncherCustomerPlugin::performActionSession(const std::shared_ptr<CAction>& action) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::performActionSession()";
  if (!action || !actionManager_ || !accessPolicy_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  const int32_t kind = action->getAction();
  if ((kind == CAction::eJoin || kind == CAction::eUnattendedRequest) && actionManager_->sessionCount() >= 1) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s returning eTooMany", kOp);
    // A refused unattended request leaves no unattended session behind it: the flag would
    // refuse every later request as "already in an unattended session".
    if (kind == CAction::eUnattendedRequest) unattendedSession_ = false;
    return ZTResult(ZTError::eTooMany);
  }
  ZTContainer params = action->params();
  params.setInt32(u"RestartReason", restartReason_);
  {
    std::lock_guard<std::mutex> lock(uiMutex_);
    params.setBool(u"UIRunning", ui_ != nullptr);
  }
  const ZTString bat = UserAuthenticator::hasBAT() ? UserAuthenticator::getBAT() : ZTString();
  addSessionRecord_(params);
  action->params() = params;
  if (!actionManager_->performAction(action, bat, params)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - brokerActionManager unable to perform action", kOp);
    if (kind == CAction::eUnattendedRequest) unattendedSession_ = false;
  }
  if (kind == CAction::eJoin || kind == CAction::eUnattendedRequest) {
    restartReason_ = 0;
    sendUIBool_(46, true);
    sendUIBool_(44, false);
    sessionEndedDialog_ = false;
  } else if (kind == CAction::eSetupUnattended) {
    sendUIBool_(45, true);
  }
  return ZTError::eNoError;
}

bool CLauncherCustomerPlugin::serviceListenerRegistered() const {
  return serviceListener_ && serviceListener_->isRegistered();
}

void CLauncherCustomerPlugin::setUIClient(const std::shared_ptr<IUICustomerLauncher>& ui) {
  std::lock_guard<std::mutex> lock(uiMutex_);
  ui_ = ui;
  if (actionManager_) actionManager_->setUIClient(ui);
}

void CLauncherCustomerPlugin::sendUI_(int32_t id, int32_t value) {
  std::lock_guard<std::mutex> lock(uiMutex_);
  if (ui_) ui_->dispatchCommand(id, value);
}
void CLauncherCustomerPlugin::sendUIBool_(int32_t id, bool value) {
  std::lock_guard<std::mutex> lock(uiMutex_);
  if (ui_) ui_->dispatchCommand(id, value);
}
void CLauncherCustomerPlugin::sendUIContainer_(int32_t id, const ZTContainer& value) {
  std::lock_guard<std::mutex> lock(uiMutex_);
  if (ui_) ui_->dispatchCommand(id, value);
}

bool CLauncherCustomerPlugin::inSession_() { return actionManager_ && actionManager_->sessionCount() > 0; }

void CLauncherCustomerPlugin::runTask_(const std::shared_ptr<BrokerTask>& task) {
  if (!broker_) return;
  const ZTResult r = broker_->addTask(task);
  if (r.isError()) r.logWarning(u"%s - queueing %s failed", u"CLauncherCustomerPluginBase", task->method().c_str());
}

void CLauncherCustomerPlugin::setTimer_(int32_t id, int64_t ms, bool repeating) {
  if (timers_) timers_->setTimer(id, ms, repeating);
}

int64_t CLauncherCustomerPlugin::backOffDelay(int64_t fallback) {
  uint32_t r = 0;
  if (!services_.random || services_.random(r).isError()) return fallback;
  const int64_t delay = (static_cast<int64_t>(r % 60000u) + 60000) * retryMultiplier_;
  if (retryMultiplier_ < 4) retryMultiplier_ *= 2;
  return delay;
}

ZTResult CLauncherCustomerPlugin::initConnection(int32_t mode) {
  return connection_.connect(this, mode, Preferences::hasUnattendedSetup() ? 0 : 1);
}

ZTResult CLauncherCustomerPlugin::canStop(bool& can) {
  can = true;
  return ZTError::eNoError;
}

ZTResult CLauncherCustomerPlugin::stop(const ZTContainer&) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", kStopOp);
  exitStarted_ = true;
  teardown_();
  setStatus(PluginStatus::ePS_Stopped);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Launcher Plugin ended", kStopOp);
  return ZTError::eNoError;
}

void CLauncherCustomerPlugin::teardown_() {
  // The comm process's stop and the launcher's own may meet here.
  std::lock_guard<std::mutex> lock(teardownMutex_);
  stopUpdateThread_(5000);
  detachUI_();
  stopPresence_();
  serviceListener_.reset();
  // The machine may sleep again once the launcher has gone, also when a host's authentication
  // still reports while the stop goes on.
  if (platform_) platform_->closeUnattendedThread();
  if (accessPolicy_) accessPolicy_->setListener(nullptr);
  setAccessCodeStore(nullptr);
  if (timers_) {
    for (int32_t id = 0; id < NotificationThread::kTimerCount; ++id) timers_->killTimer(id);
  }
  // The timers' thread may be the caller (a stop it made itself runs on the worker instead).
  timers_.reset();
  probes_->stop();
  releaseMonitoring_();
  actionManager_.reset();
  if (worker_) {
    worker_->stopAndWait();
    worker_.reset();
  }
  connection_.disconnect();
  // The setup goes once no broker worker can still be inside it, and before the authenticator it
  // borrows.
  broker_.reset();
  dropSetup_();
  authenticator_.reset();
  started_ = false;
}

namespace {
constexpr int32_t kWorkExit = 1;
constexpr int32_t kWorkPendingRequest = 2;
constexpr int32_t kWorkSessionLogon = 3;
}  // namespace

void CLauncherCustomerPlugin::brokerActionThreadDying(int32_t index) {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - sessionIndex=%d", u"CLauncherCustomerPluginBase::brokerActionThreadDying()",
        index);
  if (index == CBrokerActionManager::kSetupIndex) sendUIBool_(45, false);
  else sendUIBool_(46, false);
  // With no session left the held timers run again (one that fired meanwhile fires now).
  if (index != CBrokerActionManager::kSetupIndex && timers_ && actionManager_ && actionManager_->sessionCount() == 0) {
    timers_->holdTimer(0, false);
    timers_->holdTimer(2, false);
  }
  if (index != CBrokerActionManager::kSetupIndex && startPendingUnattendedRequest_()) return;
  exitIfDone_();
}

// A request kept while the join dialog closed runs once the join's thread has ended.
bool CLauncherCustomerPlugin::startPendingUnattendedRequest_() {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::brokerActionThreadDying()";
  std::shared_ptr<CAction> pending;
  {
    std::lock_guard<std::recursive_mutex> lock(presenceMutex_);
    if (!unattendedSetUp_ || !pendingUnattendedRequest_) return false;
    pending.swap(pendingUnattendedRequest_);
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - trying to handle pending US request", kOp);
  if (!actionManager_ || actionManager_->sessionCount() > 0 || !worker_) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - tried to start pending unattended session, but was unable to", kOp);
    return false;
  }
  worker_->addTask(std::make_shared<ZTMethodTask<CLauncherCustomerPlugin, std::shared_ptr<CAction>>>(
      kWorkPendingRequest, this, &CLauncherCustomerPlugin::performPendingRequest_, pending));
  return true;
}

void CLauncherCustomerPlugin::performPendingRequest_(std::shared_ptr<CAction> action) {
  {
    std::lock_guard<std::recursive_mutex> lock(dataMutex_);
    unattendedSession_ = true;
  }
  performAction(action);
}

// The stop the launcher makes itself, on a thread of its own: the worker it was asked on is
// among what the stop ends.
class CLauncherShutdownThread final : public ZTThread {
 public:
  explicit CLauncherShutdownThread(CLauncherCustomerPlugin* launcher)
      : ZTThread(u"Launcher customer plugin shutdown thread", ZTComMode::eMultiThreaded), launcher_(launcher) {}
  ~CLauncherShutdownThread() override { join(-1, false, false); }
  ZTResult run() override {
    launcher_->stopItself();
    return ZTError::eNoError;
  }

 private:
  CLauncherCustomerPlugin* launcher_;
};


void CLauncherCustomerPlugin::exitIfDone_() {
  if (exitStarted_ || !worker_) return;
  if (!exitNow_) {
    {
      std::lock_guard<std::mutex> lock(uiMutex_);
      if (ui_) return;
    }
    if (Preferences::hasUnattendedSetup() || unattendedSetUp_) return;
  }
  worker_->addTask(std::make_shared<ZTMethodTask<CLauncherCustomerPlugin, int32_t>>(
      kWorkExit, this, &CLauncherCustomerPlugin::doWork_, kWorkExit));
}

void CLauncherCustomerPlugin::sessionLogon(int32_t) {
  if (worker_)
    worker_->addTask(std::make_shared<ZTMethodTask<CLauncherCustomerPlugin, int32_t>>(
        kWorkSessionLogon, this, &CLauncherCustomerPlugin::doWork_, kWorkSessionLogon));
}

void CLauncherCustomerPlugin::doWork_(int32_t item) {
  if (item == kWorkSessionLogon) {
    wrongUser_.onSessionLogon(unattendedSession_);
    return;
  }
  if (item != kWorkExit) return;
  // The slot's thread has gone by now (it asked for this on its way out); no session, no launcher
  // UI and no unattended support keep the launcher, so it stops and the comm process lets it go.
  if (!actionManager_ || actionManager_->sessionCount() > 0 || exitStarted_.exchange(true)) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - nothing left to do: stopping", u"CLauncherCustomerPluginBase::exitCustomer()");
  std::lock_guard<std::mutex> lock(exitMutex_);
  shutdownThread_ = std::make_unique<CLauncherShutdownThread>(this);
  shutdownThread_->start();
}

CLauncherCustomerPlugin::~CLauncherCustomerPlugin() {
  std::unique_ptr<CLauncherShutdownThread> shutdown;
  {
    std::lock_guard<std::mutex> lock(exitMutex_);
    shutdown.swap(shutdownThread_);
  }
  shutdown.reset();
  teardown_();
}

// The service stops, and it waits for the comm process, which ends with the launcher: the
// launcher goes once no session is left (its flows are aborted), whatever else would keep it.
void CLauncherCustomerPlugin::serviceStop() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - the service stops", u"CLauncherCustomerPlugin::serviceStop()");
  sendUIBool_(44, false);
  sessionEndedDialog_ = false;
  exitNow_ = true;
  if (actionManager_) actionManager_->abortFlows(0);
  leaveSession_();
  exitIfDone_();
}

// A running session ends first: its session control is asked to leave, and the launcher goes
// once the session's plug-in has stopped.
bool CLauncherCustomerPlugin::leaveSession_() {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::exitSessionControl()";
  if (!actionManager_ || !actionManager_->inSession()) return false;
  const ZTResult r = actionManager_->endSession();
  if (r.isError()) {
    r.logWarning(u"%s - issue telling SC to shut us down", kOp);
    return false;
  }
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - waiting for session control to tell us to show down", kOp);
  return true;
}

void CLauncherCustomerPlugin::stopItself() {
  teardown_();
  setStatus(PluginStatus::ePS_Stopped);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Launcher Plugin ended", kStopOp);
  evStoppedItself_.set();
}

void CLauncherCustomerPlugin::setRejoinSecretEvent(const ZTContainer& secret) {
  ZTMemBlock block;
  if (secret.getMemBlock(kZttlValueMember, block).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Incorrect Parameter.", u"CLauncherCustomerPluginBase::setRejoinSecretEvent()");
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(dataMutex_);
  rejoinSecret_ = block;
}
