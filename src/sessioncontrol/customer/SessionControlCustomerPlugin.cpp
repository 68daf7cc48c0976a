#include "sessioncontrol/customer/SessionControlCustomerPlugin.h"

#include "pal/wait/PalWait.h"
#include "runtime/core/ZTLog.h"
#include "sessioncontrol/core/CCoreEventFilterSpec.h"
#include "sessioncontrol/core/CoreTask.h"
#include "sessioncontrol/customer/AppSecPolicyCustomer.h"
#include "sessioncontrol/records/CommandPayloads.h"

namespace {

constexpr const char16_t* kCustomerDispatch = u"CSessionControlCustomerPlugin::dispatchCommand()";
constexpr const char16_t* kCustomerSetup = u"CSessionControlCustomerPlugin::setupSession()";

void customerLog(int32_t level, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  ztLogV(level, nullptr, nullptr, format, args);
  va_end(args);
}

ZTResult success() { return ZTError::eNoError; }

const char16_t* yesNo(bool value) { return value ? u"true" : u"false"; }

// The plug-in's delivery thread. A delivered event holds the plug-in, so the plug-in's last
// reference can go on this thread; it cannot wait for itself then: it ends after that task, and
// keeps itself until its routine has ended.
class DeliveryThread final : public ZTWorkerThread {
 public:
  DeliveryThread() : ZTWorkerThread(u"CSessionControlCustomerPlugin::_deliveries", 0) {}
  // Stops the thread; from the thread itself, without waiting, `self` keeping it to the end.
  static void stopAndRelease(const std::shared_ptr<ZTWorkerThread>& self) {
    auto* thread = static_cast<DeliveryThread*>(self.get());
    if (pal::currentThreadId() != thread->threadId()) {
      thread->stopAndWait();
      return;
    }
    thread->self_ = self;
    thread->stop();
  }
  void onExit() override {
    const std::shared_ptr<ZTWorkerThread> last = std::move(self_);  // may delete this
  }

 private:
  std::shared_ptr<ZTWorkerThread> self_;
};

}  // namespace

std::shared_ptr<CSessionControlCustomerPlugin> CSessionControlCustomerPlugin::create(CustomerEnvironment environment) {
  std::shared_ptr<CSessionControlCustomerPlugin> plugin(new CSessionControlCustomerPlugin(std::move(environment)));
  plugin->setSelf(plugin);
  return plugin;
}

CSessionControlCustomerPlugin::CSessionControlCustomerPlugin(CustomerEnvironment environment)
    : CSessionControlPluginBase(environment.base), customer_(std::move(environment)) {
  rejoinSecret_.setSecure(true);
  deliveries_ = std::make_shared<DeliveryThread>();
  const ZTResult started = deliveries_->start();
  if (started.isError()) ztLogResultAt(ZTLogLevel::eError, started, ZT_HERE);
}

CSessionControlCustomerPlugin::~CSessionControlCustomerPlugin() {
  if (activityMonitor_) activityMonitor_->stopMonitoring();
  activityMonitor_.reset();
  fileTransferSubject_.reset();
  DeliveryThread::stopAndRelease(deliveries_);
  shutdownCore();
}

std::shared_ptr<CSessionControlCustomerPlugin> CSessionControlCustomerPlugin::selfShared() {
  return std::static_pointer_cast<CSessionControlCustomerPlugin>(self_.lock());
}

bool CSessionControlCustomerPlugin::restartPending() {
  ZTGuard<ZTMutex> guard(&lock_);
  return restartPending_;
}

int64_t CSessionControlCustomerPlugin::joinTimestamp() {
  ZTGuard<ZTMutex> guard(&lock_);
  return joinTimestamp_;
}

bool CSessionControlCustomerPlugin::isSetUp() {
  ZTGuard<ZTMutex> guard(&lock_);
  return setUp_;
}

int32_t CSessionControlCustomerPlugin::inactivityState() { return inactivityState_; }

// --- listeners -------------------------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::registerListener(const std::shared_ptr<ISessionControlCustomerEvents>& listener) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!listener) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  for (const auto& known : listeners_) {
    if (known == listener) return ztErrorAt(ZTError::eExists, ZT_HERE);
  }
  listeners_.push_back(listener);
  return success();
}

ZTResult CSessionControlCustomerPlugin::unregisterListener(
    const std::shared_ptr<ISessionControlCustomerEvents>& listener) {
  ZTGuard<ZTMutex> guard(&lock_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (*it == listener) {
      listeners_.erase(it);
      return success();
    }
  }
  return ztErrorAt(ZTError::eNotFound, ZT_HERE);
}

void CSessionControlCustomerPlugin::raise(const std::function<ZTResult(ISessionControlCustomerEvents&)>& event) {
  std::vector<std::shared_ptr<ISessionControlCustomerEvents>> listeners;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) {
    const ZTResult r = event(*listener);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }
}

ZTResult CSessionControlCustomerPlugin::stopListening() {
  ZTGuard<ZTMutex> guard(&lock_);
  CSessionControlPluginBase::releaseEventProviders();
  ZTResult result = ZTError::eNoError;
  if (uiListening_ && uiCustomer_) result.appendResult(uiCustomer_->unregisterListener(selfShared()), ZT_HERE);
  if (clipboardListening_ && clipboard_) result.appendResult(clipboard_->unregisterListener(selfShared()), ZT_HERE);
  uiListening_ = false;
  clipboardListening_ = false;
  return result;
}

// --- commands and queries --------------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::invalidCommand(int32_t id) {
  customerLog(ZTLogLevel::eError, u"Invalid command id: %d in %s", id, kCustomerDispatch);
  return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
}

ZTResult CSessionControlCustomerPlugin::command(int32_t id, const ZTContainer* value, const bool* flag,
                                                const int32_t* number) {
  switch (id) {
    case 1: return value || flag || number ? invalidCommand(id) : initCore();
    case 2: return value ? init(*value) : invalidCommand(id);
    case 3: return value ? joinSession(*value) : invalidCommand(id);
    case 4: return leave();
    case 6: return handleUserDesktop();
    case 7:
    case 8: return handleLogonScreen();
    case 9: return handleConsoleConnect();
    case 10: return handleConsoleDisconnect();
    case 11: return rebootResponseCommand()->reply(true, rebootRequester_);
    case 12:
      restartPending_ = false;
      return rebootResponseCommand()->reply(false, rebootRequester_);
    case 13: return pauseScreenSharing();
    case 14: return resumeScreenSharing();
    case 15: return flag ? blockScreenPlaybackCommand()->publish(true, *flag) : invalidCommand(id);
    case 16: return blockScreenPlaybackCommand()->publish(false, false);
    case 17:
      if (!number) return invalidCommand(id);
      if (*number != 0) restartPending_ = false;
      return upgradeCommand()->answerStatus(*number);
    case 18: return value ? setupUnattendedCommand()->answer(*value) : invalidCommand(id);
    case 19: return value ? fireAndForget(9)->send(*value) : invalidCommand(id);
    case 20: return value ? remoteUICommand()->send(*value) : invalidCommand(id);
    case 22: {
      if (!value) return invalidCommand(id);
      const bool unattendedSetup = corepayload::readBool(*value, u"UnattendedSetup", ZT_HERE);
      if (!unattendedSetup) customerUserName_ = SessionControlCustomerCommands::getCustomerUserName(*value);
      ZTContainer data;
      data.setInt32(u"Status", unattendedSetup ? 1 : 0);
      return fireAndForget(10)->send(data);
    }
    default: return invalidCommand(id);
  }
}

ZTResult CSessionControlCustomerPlugin::dispatchCommand(int32_t id, const ZTContainer& value) {
  ZTGuard<ZTMutex> guard(&lock_);
  const ZTResult r = command(id, &value, nullptr, nullptr);
  if (r.getCode() != ZTError::eNoError) customerLog(ZTLogLevel::eWarning, u"%s - cmdId %d returned error %d", kCustomerDispatch, id, r.getCode());
  return r;
}

ZTResult CSessionControlCustomerPlugin::dispatchCommand(int32_t id, bool value) {
  ZTGuard<ZTMutex> guard(&lock_);
  const ZTResult r = command(id, nullptr, &value, nullptr);
  if (r.getCode() != ZTError::eNoError) customerLog(ZTLogLevel::eWarning, u"%s - cmdId %d returned error %d", kCustomerDispatch, id, r.getCode());
  return r;
}

ZTResult CSessionControlCustomerPlugin::dispatchCommand(int32_t id, int32_t value) {
  ZTGuard<ZTMutex> guard(&lock_);
  const ZTResult r = command(id, nullptr, nullptr, &value);
  if (r.getCode() != ZTError::eNoError) customerLog(ZTLogLevel::eWarning, u"%s - cmdId %d returned error %d", kCustomerDispatch, id, r.getCode());
  return r;
}

ZTResult CSessionControlCustomerPlugin::dispatchCommand(int32_t id) {
  ZTGuard<ZTMutex> guard(&lock_);
  const ZTResult r = command(id, nullptr, nullptr, nullptr);
  if (r.getCode() != ZTError::eNoError) customerLog(ZTLogLevel::eWarning, u"%s - cmdId %d returned error %d", kCustomerDispatch, id, r.getCode());
  return r;
}

ZTResult CSessionControlCustomerPlugin::dispatchCommand(int32_t id, int64_t) {
  customerLog(ZTLogLevel::eError, u"Invalid command id: %d in %s", id, kCustomerDispatch);
  return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
}

ZTResult CSessionControlCustomerPlugin::dispatchQuery(int32_t id, int32_t argument, ZTContainer& out) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (id != 21) {
    customerLog(ZTLogLevel::eError, u"Invalid query id: %d in %s", id, u"CSessionControlCustomerPlugin::dispatchQuery()");
    return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  }
  const auto found = experts_.find(argument);
  if (found == experts_.end()) return ztErrorAt(ZTError::eNotFound, ZT_HERE);
  out = found->second;
  return success();
}

ZTResult CSessionControlCustomerPlugin::dispatchQuery(int32_t id, int32_t& out) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (id != 5) {
    customerLog(ZTLogLevel::eError, u"Invalid query id: %d in %s", id, u"CSessionControlCustomerPlugin::dispatchQuery()");
    return ztErrorAt(ZTError::eBadIndex, ZT_HERE);
  }
  return getLocalUser(out);
}

// --- start, join and authentication ----------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::init(const ZTContainer& parameters) {
  startParameters_ = parameters;
  const int32_t attempts = SessionControlCustomerCommands::getRemainingAuthAttempts(parameters);
  auto policy = std::make_shared<CAppSecPolicyCustomer>(core_, attempts);
  if (!policy) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const ZTResult r = appSec_->setPolicy(policy);
  unattendedSession_ = SessionControlCustomerCommands::getUnattendedSession(parameters) ? 1 : 0;
  uiAvailable_ = environment_.isUIAvailable ? environment_.isUIAvailable() : false;
  consoleState_.setBool(u"OnLogonScreen", !uiAvailable_);
  consoleState_.setBool(u"ConsoleConnected", true);
  consoleState_.setInt32(u"ActiveDesktop", 1);
  isService_ = SessionControlCustomerCommands::getIsService(parameters);
  const int32_t reason = SessionControlCustomerCommands::getRestartReason(parameters);
  rejoined_ = reconnectPending_ = reason == 1 || reason == 2;
  upgraded_ = reason == 2;
  rebootCustomerId_ = SessionControlCustomerCommands::getRebootCustomerId(parameters);
  if (rejoined_ && unattendedSession_) rejoinSecret_ = SessionControlCustomerCommands::getRejoinSecret(parameters);
  if (unattendedSession_) customerUserName_ = SessionControlCustomerCommands::getCustomerUserName(parameters);
  customerLog(ZTLogLevel::eDebug,
              u"Initializing customer session:\n\t\tUnattended: %d\n\t\tOn Logon screen: %d\n\t\tRebooted or Upgraded: %d",
              static_cast<int32_t>(unattendedSession_), uiAvailable_ ? 0 : 1, rejoined_ ? 1 : 0);
  return r;
}

ZTResult CSessionControlCustomerPlugin::joinSession(const ZTContainer& parameters) {
  ZTGuard<ZTMutex> guard(&lock_);
  sessionParameters_ = parameters;
  const ZTResult joined = CSessionControlPluginBase::joinSession(parameters);
  if (joined.isError()) {
    customerLog(ZTLogLevel::eWarning, u"%s - CSessionControlPluginBase::joinSession returned error %d",
                u"CSessionControlCustomerPlugin::joinSession()", joined.getCode());
  }
  if (SessionParameters::hasCustomerName(parameters)) customerName_ = SessionParameters::getCustomerName(parameters);
  if (joined.isError()) return joined;
  const ZTResult timed = core_->getSessionManager()->getTime(joinTimestamp_);
  if (timed.isError()) return ztResultAt(timed, ZT_HERE);
  return authenticate();
}

ZTResult CSessionControlCustomerPlugin::authenticate() {
  ZTResult r = ZTError::eNoError;
  if (!unattendedSession_) {
    ZTMemBlock secret = SessionParameters::getSessionSecret(sessionParameters_);
    secret.setSecure(true);
    r = appSec_->authenticate(secret);
  } else {
    ZTMemBlock salt;
    ZTMemBlock verifier;
    salt.setSecure(true);
    verifier.setSecure(true);
    r = customer_.platform.loadSaltAndVerifier ? customer_.platform.loadSaltAndVerifier(salt, verifier)
                                               : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (!r.isError()) {
      r = rejoined_ ? appSec_->authenticateUnattendedAfterRestart(salt, verifier, rejoinSecret_)
                    : appSec_->authenticateUnattended(salt, verifier);
    }
  }
  if (r.isError()) {
    customerLog(ZTLogLevel::eWarning, u"%s failed, unattendedSession = %s, upgradedToServiceOrRebooted = %s",
                u"CSessionControlCustomerPlugin::authenticate()", yesNo(unattendedSession_ != 0), yesNo(rejoined_));
    leave();
    return ztResultAt(r, ZT_HERE);
  }
  return setupSession();
}

// --- set-up ----------------------------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::setupSession() {
  ZTGuard<ZTMutex> guard(&lock_);
  std::shared_ptr<CCoreEventProvider> events;
  ZTResult r = core_->createEventProvider(self_.lock(), events);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  setSettingsEvents(events);
  const CCoreEventFilterSpec expertInfo(ZTString(u"ExpertInfo"));
  for (const char16_t* waiting : {u"ChatStatus", u"ChatTypingStatus", u"FileTransferPeers"}) {
    if (!r.isError()) r = events->addPrerequisite(CCoreEventFilterSpec(ZTString(waiting)), expertInfo);
  }
  for (const char16_t* name : {u"ReconnectInfo", u"ExpertInfo", u"CustomerInfo"}) {
    if (!r.isError()) r = events->addListener(CCoreEventFilterSpec(ZTString(name)));
  }
  if (r.isError()) {
    customerLog(ZTLogLevel::eWarning, u"%s - enable event returned error %d", kCustomerSetup, r.getCode());
    return ztResultAt(r, ZT_HERE);
  }
  r = CSessionControlPluginBase::setupSession();
  if (r.isError()) return r;
  r.appendResult(publishCustomerInfo(), ZT_HERE);
  if (!r.isError()) {
    if (uiAvailable_) {
      customerLog(ZTLogLevel::eDebug, u"%s - starting UI", kCustomerSetup);
      r = startUI();
    }
    if (!r.isError() && !corepayload::readBool(consoleState_, u"OnLogonScreen", ZT_HERE)) {
      customerLog(ZTLogLevel::eDebug, u"%s - starting clipboard plugin", kCustomerSetup);
      r = startClipboardPlugin();
    }
    if (!r.isError() && !rejoined_) {
      if (unattendedSession_) {
        customerLog(ZTLogLevel::eDebug, u"%s - auto screen sharing start b/c unattended session", kCustomerSetup);
        r = startScreenSharingAs(_localUser, _localUser);
      } else if (!experts_.empty()) {
        customerLog(ZTLogLevel::eDebug, u"%s - requesting initial screen sharing", kCustomerSetup);
        r = requestScreenSharingFor(_localUser);
      } else {
        customerLog(ZTLogLevel::eDebug, u"%s - no expert info yet - SS request pending", kCustomerSetup);
        screenSharingRequestPending_ = true;
      }
    }
  }
  r.appendResult(publishConsoleState(), ZT_HERE);
  if (!r.isError()) {
    customerLog(ZTLogLevel::eDebug, u"%s - calling startHost", kCustomerSetup);
    r = startHost();
  }
  if (!r.isError() && unattendedSession_ && !rejoined_) {
    ZTMemBlock secret;
    secret.setSecure(true);
    const ZTResult drawn = customer_.platform.randomBytes ? customer_.platform.randomBytes(secret)
                                                          : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    if (drawn.isError()) return ztResultAt(drawn, ZT_HERE);
    rejoinSecret_ = secret;
    raise([&](ISessionControlCustomerEvents& l) { return l.setRejoinSecretEvent(secret); });
    ZTContainer value;
    value.setMemBlock(u"Value", secret);
    r.appendResult(settings()->setMyValue(u"SessionSecret", value), ZT_HERE);
  }
  setUp_ = true;
  return r;
}

ZTContainer CSessionControlCustomerPlugin::buildCapabilities() {
  ZTContainer capabilities = ProductCapabilities::make(true);
  ProductCapabilities::disable(capabilities, 12, 0);
  const CustomerPlatform& platform = customer_.platform;
  if (platform.vistaOrLater) {
    if (isService_) {
      if ((platform.enableLUA ? platform.enableLUA() : 0) == 0) ProductCapabilities::disable(capabilities, 7, 1);
      if ((platform.softwareSASGeneration ? platform.softwareSASGeneration() : -1) == 0) {
        ProductCapabilities::disable(capabilities, 7, 2);
      }
    } else {
      ProductCapabilities::disable(capabilities, 8, 0);
    }
  }
  if (!isService_) {
    ProductCapabilities::disable(capabilities, 7, 3);
    ProductCapabilities::disable(capabilities, 6, 3);
  } else {
    ProductCapabilities::disable(capabilities, 9, 0);
  }
  return capabilities;
}

ZTResult CSessionControlCustomerPlugin::publishCustomerInfo() {
  CParticipantInfo info;
  info.setRunningAsService(isService_);
  info.setJoinTimestamp(joinTimestamp_);
  info.setName(customerName_);
  info.setCapabilities(buildCapabilities());
  return settings() ? settings()->setMyValue(u"CustomerInfo", info) : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
}

ZTResult CSessionControlCustomerPlugin::publishConsoleState() {
  return settings() ? settings()->setMyValue(u"ConsoleState", consoleState_)
                    : ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
}

ZTResult CSessionControlCustomerPlugin::requestScreenSharingFor(int32_t presenter) {
  ZTContainer record;
  ScreenSharingState::setRequester(record, _localUser);
  ScreenSharingState::setPresenter(record, presenter);
  ScreenSharingState::setState(record, 1);
  return publishScreenSharingState(record);
}

ZTResult CSessionControlCustomerPlugin::startUI() {
  if (!customer_.plugins) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  std::shared_ptr<ICustomerUIPort> ui;
  ZTResult r = customer_.plugins->getUI(ui);
  if (!r.isError()) r = ui->registerListener(selfShared());
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uiCustomer_ = ui;
  uiListening_ = true;
  ZTContainer local;
  UIParticipantInfo::setIsExpert(local, false);
  UIParticipantInfo::setParticipantId(local, _localUser);
  local.setString(u"Name", customerName_);
  local.setBool(u"RunningAsService", isService_);
  ZTContainer session;
  UIParticipantInfo::setLocalParticipant(session, local);
  UIParticipantInfo::setSessionId(session, sessionId_);
  UIParticipantInfo::setAmid(session, SessionParameters::getAMID(sessionParameters_));
  UIParticipantInfo::setUnattended(session, unattendedSession_ != 0);
  customerLog(ZTLogLevel::eDebug, u"%s - calling eSetSessionInfo", u"CSessionControlCustomerPlugin::startUI()");
  r = ui->dispatchCommand(3, session);
  if (!r.isError()) r = ui->dispatchCommand(16, screenSharingState_);
  if (!r.isError() && ScreenSharingState::getPresenter(screenSharingState_) == _localUser && host_) {
    r = applyPerformancePreferences();
  }
  return r;
}

// --- core events, experts and customers ------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::handleCoreEvent(const CCoreEvent& event) {
  // Delivered on the plug-in's own thread: the core's pool threads never wait for the base lock.
  std::weak_ptr<CSessionControlPluginBase> weak = self_;
  return deliveries_->addTask(std::make_shared<CoreFunctionTask>([weak, event] {
    const auto plugin = weak.lock();
    return plugin ? plugin->handleCoreEvent_(event) : ZTResult(ZTError::eNoError);
  }));
}

ZTResult CSessionControlCustomerPlugin::handleCoreEvent_(const CCoreEvent& event) {
  ZTGuard<ZTMutex> guard(&lock_);
  switch (event.getKind()) {
    case CoreEventKind::eAuthenticationSucceeded:
      raise([](ISessionControlCustomerEvents& l) { return l.endpointSecurityEvent(0); });
      return success();
    case CoreEventKind::eAuthenticationFailed:
      raise([](ISessionControlCustomerEvents& l) { return l.endpointSecurityEvent(1); });
      return success();
    case CoreEventKind::eEndpointSecStatus2:
      raise([](ISessionControlCustomerEvents& l) { return l.endpointSecurityEvent(2); });
      return success();
    case CoreEventKind::eSessionStatus2:
    case CoreEventKind::eFatalError:
      if (!unattendedSession_) raise([](ISessionControlCustomerEvents& l) { return l.sessionEndedEvent(); });
      return CSessionControlPluginBase::handleCoreEvent_(event);
    case CoreEventKind::eSettingUpdate: return handleSettingUpdate(event.getUpdate());
    default: return CSessionControlPluginBase::handleCoreEvent_(event);
  }
}

ZTResult CSessionControlCustomerPlugin::addExpert(int32_t participant, const CExpertInfo& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  ZTResult r = CSessionControlPluginBase::addExpert(participant, record);
  experts_[participant] = record;
  if (!r.isError() && screenSharingRequestPending_) {
    screenSharingRequestPending_ = false;
    r = requestScreenSharingFor(_localUser);
  }
  if (uiCustomer_) r.appendResult(uiCustomer_->dispatchCommand(31, record), ZT_HERE);
  return r;
}

ZTResult CSessionControlCustomerPlugin::addCustomer(int32_t participant, const CParticipantInfo& record) {
  ZTGuard<ZTMutex> guard(&lock_);
  // A customer instance that joined later (after a reboot, say) takes the session over.
  if (participant != _localUser && record.getJoinTimestamp() > joinTimestamp_) return leave();
  return success();
}

// --- the UI ----------------------------------------------------------------------------------

ZTResult CSessionControlCustomerPlugin::dispatchUICommand(int32_t code, const ZTContainer& payload) {
  if (!uiCustomer_) return uiAvailable_ ? ztErrorAt(ZTError::eNullPointer, ZT_HERE) : success();
  return uiCustomer_->dispatchCommand(code, payload);
}

ZTResult CSessionControlCustomerPlugin::dispatchUICommand(int32_t code) {
  if (!uiCustomer_) return uiAvailable_ ? ztErrorAt(ZTError::eNullPointer, ZT_HERE) : success();
  return uiCustomer_->dispatchCommand(code);
}

ZTResult CSessionControlCustomerPlugin::dispatchUICommand(int32_t code, int32_t value) {
  if (!uiCustomer_) return uiAvailable_ ? ztErrorAt(ZTError::eNullPointer, ZT_HERE) : success();
  return uiCustomer_->dispatchCommand(code, value);
}

ZTResult CSessionControlCustomerPlugin::initAnnotationEvent(const ZTContainer& info) {
  initAnnotation(info);
  return success();
}

ZTResult CSessionControlCustomerPlugin::closeEvent() {
  ZTGuard<ZTMutex> guard(&lock_);
  uiStopped_ = true;
  return leave();
}

ZTResult CSessionControlCustomerPlugin::appleQuitEvent() {
  raise([](ISessionControlCustomerEvents& l) { return l.appleQuitEvent(); });
  return success();
}
