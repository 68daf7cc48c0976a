#include "runtime/services/ZTService.h"

#include <atomic>

#include "pal/base/PalLastError.h"
#include "pal/service/PalService.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/services/ZTServiceManager.h"

namespace {

using namespace pal::svc;

constexpr int32_t kInstallAttempts = 20;
constexpr uint32_t kInstallRetryMs = 100;

// The process's service object, for the manager's callbacks.
std::atomic<ZTService*> g_service{nullptr};

uint32_t handlerEx(uint32_t control, uint32_t eventType, uint32_t sessionId) {
  ZTService* service = g_service.load();
  return service != nullptr ? service->ctrlHandlerEx(control, eventType, sessionId) : 0;
}

void handler(uint32_t control) {
  if (ZTService* service = g_service.load()) service->ctrlHandler(control);
}

void logDebug(const char16_t* text) { ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s", text); }
void logWarning(const char16_t* text) { ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s", text); }

}  // namespace

ZTService::ZTService(int32_t startWaitHint, int32_t stopWaitHint)
    : startWaitHint_(startWaitHint), stopWaitHint_(stopWaitHint) {
  g_service = this;
}

ZTService::~ZTService() {
  ZTService* self = this;
  g_service.compare_exchange_strong(self, nullptr);
}

ZTResult ZTService::init(ZTServiceApplication* application, const char16_t* runMode, const char16_t* name,
                         const char16_t* description) {
  if (initialised_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  application_ = application;
  name_ = name != nullptr ? name : u"";
  // The whole path: a shortened one would install a command line that names another file.
  ZTResult r = ZTProcess::getExecutablePath(executablePath_);
  if (r.isError()) return ztResultAt(ztResultFromWin32(u"ZTService::init()", static_cast<int32_t>(pal::lastError())), ZT_HERE);
  if (description != nullptr) description_ = description;
  runMode_ = ZTServiceInfo::parseRunMode(runMode);
  isService_ = runMode_ == ZTRunMode::eService;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"_bService = %s", isService_ ? u"true" : u"false");
  initialised_ = true;
  return ZTError::eNoError;
}

ZTResult ZTService::main() {
  if (!initialised_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ZTResult r;
  switch (runMode_) {
    case ZTRunMode::eLogon:
      // The logon event of systems before XP has no counterpart here: sessions are reported
      // to the running service as session changes.
      logDebug(u"Main - Running at logon");
      return ZTError::eNoError;
    case ZTRunMode::eService: return runDispatcher();
    case ZTRunMode::eInstallAuto: return install(2, false);
    case ZTRunMode::eInstallManual: return install(3, false);
    case ZTRunMode::eUpdate:
    case ZTRunMode::eRemove:
    case ZTRunMode::eUninstall:
      if (application_ != nullptr) application_->onForceShutdown();
      stopIfRunning();
      return remove();
    case ZTRunMode::eForceShutdown:
      if (application_ != nullptr) application_->onForceShutdown();
      return ZTError::eNoError;
    case ZTRunMode::eNone:
      r = startInstalled();
      if (!r.isError()) return r;
      runInProcess();
      return r;
    default:
      runInProcess();
      return ZTError::eNoError;
  }
}

void ZTService::runInProcess() {
  if (application_ != nullptr && application_->onStart()) application_->onRunning();
}

ZTResult ZTService::startInstalled() {
  int32_t startType = -1;
  ZTResult r = ZTServiceInfo::getInstalledStartType(name_.c_str(), startType);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (startType == -1) {
    logWarning(u"Service not installed - started without a run option.");
    return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Starting %s", name_.c_str());
  if (application_ != nullptr && application_->onStartInstalled()) return ZTError::eNoError;
  ZTServiceManager manager;
  r = manager.openService(name_.c_str(), 0);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTServiceConfig holder;
  r = manager.queryConfig(holder);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Starting service: %s", holder.config.binaryPathName.c_str());
  r = manager.start();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTService::install(int32_t startType, bool delayedAutoStart) {
  if (!initialised_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Installing %s as %s", name_.c_str(),
        ZTServiceInfo::runModeText(startType));
  ZTResult r = application_ != nullptr ? application_->onInstalling() : ZTResult(ZTError::eNoError);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  // An old instance being deleted answers eBadStatus for a while.
  for (int32_t attempt = 0; attempt < kInstallAttempts; ++attempt) {
    r = ZTServiceInfo::setStartType(name_.c_str(), startType);
    if (!r.isError() || r.getCode() == ZTError::eNotFound) break;
    if (r.getCode() != ZTError::eBadStatus) return ztResultAt(r, ZT_HERE);
    ZTServiceManager::sleep(kInstallRetryMs);
  }
  ZTServiceManager manager;
  r = manager.create(name_.c_str(), ZTServiceInfo::buildCommandLine(u"service", executablePath_.c_str()).c_str(),
                     startType, description_.c_str(), delayedAutoStart);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = application_ != nullptr ? application_->onInstalled() : ZTResult(ZTError::eNoError);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTService::stop() {
  if (!initialised_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ZTServiceManager manager;
  ZTResult r = manager.openService(name_.c_str(), 1);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = manager.stopService();
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

void ZTService::stopIfRunning() {
  // Stopped first, so that the removal is complete rather than left pending.
  bool autoStart = false, running = false, stopped = true;
  if (ZTServiceInfo::getServiceState(name_.c_str(), autoStart, running, stopped).isError() || stopped) return;
  ZTResult r = stop();
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

ZTResult ZTService::remove() {
  if (!initialised_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ZTServiceManager manager;
  ZTResult r = manager.openService(name_.c_str(), 5);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = manager.remove();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (application_ != nullptr) application_->onRemoved();
  ZTServiceInfo::removeRunEntry(name_.c_str());
  return ZTError::eNoError;
}

ZTResult ZTService::runDispatcher() {
  if (!initialised_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  // Before XP a logon event and a console handler stood in for session changes; the system
  // here is later, so only the dispatcher runs.
  if (!pal::serviceManager()->runDispatcher(name_.c_str(), [this] { serviceMain(); })) {
    const uint32_t e = pal::lastError();
    if (e == pal::win32::ERROR_INVALID_DATA_)
      logWarning(u"StartServiceCtrlDispatcher failed - Invalid data");
    else if (e == pal::win32::ERROR_SERVICE_ALREADY_RUNNING_)
      logWarning(u"StartServiceCtrlDispatcher failed - Already running");
    else
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"StartServiceCtrlDispatcher failed with error code[%d]",
            static_cast<int32_t>(e));
  }
  return ZTError::eNoError;
}

void ZTService::serviceMain() {
  if (!initialised_) {
    logWarning(u"serviceMain - service is not Initialized");
    return;
  }
  ZTResult r = ZTPlatform::isWindowsXP(true) ? ZTServiceManager::registerHandlerEx(name_.c_str(), handlerEx)
                                             : ZTServiceManager::registerHandler(name_.c_str(), handler);
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return;
  }
  r = reportStatus(SERVICE_START_PENDING_, static_cast<uint32_t>(startWaitHint_));
  if (r.isError()) {
    ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    return;
  }
  if (application_ == nullptr || application_->onStart()) {
    r = reportStatus(SERVICE_RUNNING_, 0);
    if (!r.isError()) {
      if (application_ != nullptr && !application_->onRunning()) logWarning(u"onRunning() - failed");
    } else {
      logWarning(u"reportStatus - SERVICE_RUNNING - failed");
    }
    r = reportStatus(SERVICE_STOPPED_, 0);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  } else {
    logWarning(u"onStart() - failed");
    r = reportStatus(SERVICE_STOPPED_, 1000);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  }
}

ZTResult ZTService::reportStatus(uint32_t state, uint32_t waitHint) {
  if (!initialised_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  currentState_ = state;
  ZTResult r = ZTServiceManager::setStatus(state, 0, waitHint);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTService::ctrlHandler(uint32_t control) {
  if (!initialised_) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  ZTResult r;
  switch (control) {
    case SERVICE_CONTROL_STOP_:
      logDebug(u"ZTService::ctrlHandler(SERVICE_CONTROL_STOP)");
      r = reportStatus(SERVICE_STOP_PENDING_, static_cast<uint32_t>(stopWaitHint_));
      if (application_ != nullptr) application_->onStop();
      break;
    case SERVICE_CONTROL_PAUSE_:
      logDebug(u"ZTService::ctrlHandler(SERVICE_CONTROL_PAUSE)");
      r = reportStatus(SERVICE_PAUSE_PENDING_, 1000);
      if (r.isError()) break;
      r = reportStatus(application_ == nullptr || application_->onPause() ? SERVICE_PAUSED_ : SERVICE_RUNNING_, 1000);
      break;
    case SERVICE_CONTROL_CONTINUE_:
      logDebug(u"ZTService::ctrlHandler(SERVICE_CONTROL_CONTINUE)");
      r = reportStatus(SERVICE_CONTINUE_PENDING_, 1000);
      if (r.isError()) break;
      r = reportStatus(application_ == nullptr || application_->onContinue() ? SERVICE_RUNNING_ : SERVICE_PAUSED_, 0);
      break;
    case SERVICE_CONTROL_INTERROGATE_:
      logDebug(u"ZTService::ctrlHandler(SERVICE_CONTROL_INTERROGATE)");
      r = reportStatus(currentState_, 0);
      break;
    case SERVICE_CONTROL_SHUTDOWN_:
      logDebug(u"ZTService::ctrlHandler(SERVICE_CONTROL_SHUTDOWN)");
      r = reportStatus(SERVICE_STOP_PENDING_, static_cast<uint32_t>(stopWaitHint_));
      if (application_ != nullptr) application_->onShutdown();
      break;
    case SERVICE_CONTROL_PARAMCHANGE_:
      if (application_ != nullptr) application_->onParamChange();
      break;
    default: break;
  }
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

uint32_t ZTService::ctrlHandlerEx(uint32_t control, uint32_t eventType, uint32_t sessionId) {
  if (control >= 7 && control <= 13) return pal::win32::ERROR_CALL_NOT_IMPLEMENTED_;
  if (control != SERVICE_CONTROL_SESSIONCHANGE_) {
    ctrlHandler(control);
    return 0;
  }
  struct Event {
    uint32_t type;
    const char16_t* line;
    void (ZTServiceApplication::*call)(uint32_t);
  };
  static const Event kEvents[] = {
      {WTS_CONSOLE_CONNECT_, u"WTS_CONSOLE_CONNECT message received. Session id = %d", &ZTServiceApplication::onConsoleConnect},
      {WTS_CONSOLE_DISCONNECT_, u"WTS_CONSOLE_DISCONNECT message received. Session id = %d",
       &ZTServiceApplication::onConsoleDisconnect},
      {WTS_REMOTE_CONNECT_, u"WTS_REMOTE_CONNECT message received. Session id = %d", &ZTServiceApplication::onRemoteConnect},
      {WTS_REMOTE_DISCONNECT_, u"WTS_REMOTE_DISCONNECT message received. Session id = %d",
       &ZTServiceApplication::onRemoteDisconnect},
      {WTS_SESSION_LOGON_, u"WTS_SESSION_LOGON message received. Session id = %d", &ZTServiceApplication::onSessionLogon},
      {WTS_SESSION_LOGOFF_, u"WTS_SESSION_LOGOFF message received. Session id = %d", &ZTServiceApplication::onSessionLogoff},
      {WTS_SESSION_LOCK_, u"WTS_SESSION_LOCK message received. Session id = %d", &ZTServiceApplication::onSessionLock},
      {WTS_SESSION_UNLOCK_, u"WTS_SESSION_UNLOCK message received. Session id = %d", &ZTServiceApplication::onSessionUnlock},
  };
  for (const Event& e : kEvents) {
    if (e.type != eventType) continue;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, e.line, static_cast<int32_t>(sessionId));
    if (application_ != nullptr) (application_->*e.call)(sessionId);
  }
  reportStatus(currentState_, 0);
  return 0;
}
