#include "runtime/services/ZTServiceManager.h"

#include <atomic>

#include "pal/base/PalLastError.h"
#include "pal/text/PalText.h"
#include "runtime/registry/ZTClearEntry.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/sync/ZTTimeout.h"
#include "runtime/processes/ZTWindowsSecurity.h"

namespace {

using namespace pal::svc;

constexpr int32_t kWaitForStateMs = 20000;
constexpr uint32_t kPollMs = 500;
constexpr int32_t SE_SERVICE = 2;
constexpr uint32_t kEveryoneServiceAccess = 0x2019D;

std::atomic<void (*)(uint32_t)> g_sleep{nullptr};
// Process-wide, as the handle SetServiceStatus takes; the check-point counter is never reset.
std::atomic<bool> g_statusHandle{false};
std::atomic<uint32_t> g_checkPoint{1};

ZTResult lastWin32(const char16_t* method) {
  return ztResultFromWin32(method, static_cast<int32_t>(pal::lastError()));
}

std::shared_ptr<pal::ServiceManager> scm() { return pal::serviceManager(); }

}  // namespace

// ---- ZTServiceManager ----

uint32_t ZTServiceManager::managerAccess(int32_t kind) {
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 5: return SC_MANAGER_CONNECT_;
    case 4: return SC_MANAGER_ALL_ACCESS_;
    default: return 0;
  }
}

uint32_t ZTServiceManager::serviceAccess(int32_t kind) {
  switch (kind) {
    case 0: return SERVICE_START_ | SERVICE_QUERY_STATUS_ | SERVICE_QUERY_CONFIG_;
    case 1: return SERVICE_STOP_ | SERVICE_QUERY_STATUS_ | SERVICE_QUERY_CONFIG_;
    case 2: return SERVICE_QUERY_STATUS_ | SERVICE_QUERY_CONFIG_;
    case 3: return SERVICE_QUERY_STATUS_ | SERVICE_CHANGE_CONFIG_ | SERVICE_QUERY_CONFIG_;
    case 4: return SERVICE_ALL_ACCESS_;
    case 5: return DELETE_;
    default: return 0;
  }
}

void ZTServiceManager::setSleepForTesting(void (*sleep)(uint32_t milliseconds)) { g_sleep = sleep; }

void ZTServiceManager::sleep(uint32_t milliseconds) {
  if (auto* s = g_sleep.load()) {
    s(milliseconds);
    return;
  }
  ZTSleep(static_cast<int32_t>(milliseconds));
}

ZTResult ZTServiceManager::openManager(int32_t kind) {
  if (!scm()->openManager(managerAccess(kind)))
    return ztResultAt(lastWin32(u"ZTServiceManager::openManager()"), ZT_HERE);
  managerOpen_ = true;
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::openService(const char16_t* name, int32_t kind) {
  if (name == nullptr) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTResult r = openManager(kind);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  if (!scm()->openService(name, serviceAccess(kind), service_)) return ztResultAt(lastWin32(u"OpenService"), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::queryConfig(ZTServiceConfig& holder) {
  if (!service_.isOpen()) return ztErrorAt(ZTError::eBadHandle, ZT_HERE);
  if (!scm()->queryConfig(service_, holder.config)) return ztResultAt(lastWin32(u"QueryServiceConfig"), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::create(const char16_t* name, const char16_t* commandLine, int32_t startType,
                                  const char16_t* description, bool delayedAutoStart) {
  if (name == nullptr || commandLine == nullptr) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTResult r = openManager(4);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  pal::ServiceConfig config;
  config.serviceType = ZTPlatform::isWindowsVista(true) ? SERVICE_WIN32_OWN_PROCESS_
                                                         : SERVICE_WIN32_OWN_PROCESS_ | SERVICE_INTERACTIVE_PROCESS_;
  config.startType = static_cast<uint32_t>(startType);
  config.errorControl = SERVICE_ERROR_NORMAL_;
  config.binaryPathName = commandLine;
  config.dependencies = {u"RpcSs"};
  config.serviceStartName = u"LocalSystem";
  config.displayName = name;
  if (!scm()->createService(name, config, SERVICE_ALL_ACCESS_, service_))
    return ztResultAt(lastWin32(u"CreateService"), ZT_HERE);
  r = ZTWindowsSecurity::grantEveryoneAccess(pal::Handle(), SE_SERVICE, kEveryoneServiceAccess);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eError, r, ZT_HERE);
  // Without a description there is nothing to set; failing here would leave a created service
  // behind an installation reported as failed.
  if (description != nullptr && *description != u'\0') {
    r = setDescription(description);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (startType == static_cast<int32_t>(SERVICE_AUTO_START_) && delayedAutoStart) {
    r = setDelayedStart(true);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::changeConfig(const char16_t* displayName, const char16_t* commandLine, int32_t startType,
                                        bool delayedAutoStart) {
  if (!service_.isOpen()) return ztErrorAt(ZTError::eBadHandle, ZT_HERE);
  pal::ServiceConfigChange change;
  change.startType = static_cast<uint32_t>(startType);
  change.binaryPathName = commandLine;
  change.displayName = displayName;
  if (!scm()->changeConfig(service_, change)) return ztResultAt(lastWin32(u"ChangeServiceConfig"), ZT_HERE);
  if (startType == static_cast<int32_t>(SERVICE_AUTO_START_)) {
    ZTResult r = setDelayedStart(delayedAutoStart);
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::remove() {
  if (!scm()->deleteService(service_)) return ztResultAt(lastWin32(u"DeleteService"), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::start() {
  if (!service_.isOpen()) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!scm()->startService(service_) && pal::lastError() != pal::win32::ERROR_SERVICE_ALREADY_RUNNING_)
    return ztResultAt(lastWin32(u"StartService"), ZT_HERE);
  ZTResult r = waitForState(true);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTServiceManager::stopService() {
  if (!service_.isOpen()) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  pal::ServiceStatus status;
  if (!scm()->controlService(service_, SERVICE_CONTROL_STOP_, status) &&
      pal::lastError() != ERROR_SERVICE_NOT_ACTIVE_)
    return ztResultAt(lastWin32(u"ControlService"), ZT_HERE);
  ZTResult r = waitForState(false);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTServiceManager::waitForState(bool running) {
  const ZTTimeout timeout(kWaitForStateMs);
  for (;;) {
    if (timeout.isExpired()) return ztErrorAt(ZTError::eUserCanceled, ZT_HERE);
    pal::ServiceStatus status;
    if (!scm()->queryStatus(service_, status)) return ztResultAt(lastWin32(u"QueryServiceStatus"), ZT_HERE);
    if (status.currentState == (running ? SERVICE_RUNNING_ : SERVICE_STOPPED_)) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Service %s wait complete", running ? u"startup" : u"shutdown");
      return ZTError::eNoError;
    }
    sleep(kPollMs);
  }
}

ZTResult ZTServiceManager::setDescription(const char16_t* text) {
  if (!ZTPlatform::isWindows2000(true)) return ZTError::eNoError;
  if (text == nullptr || *text == u'\0') return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  // The database takes each change in one transaction, so there is no lock to take around it.
  if (!scm()->setDescription(service_, text))
    return ztResultAt(lastWin32(u"ZTServiceManager::setDescription()"), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::setDelayedStart(bool delayed) {
  if (!ZTPlatform::isWindowsVista(true)) return ZTError::eNoError;
  if (!scm()->setDelayedAutoStart(service_, delayed))
    return ztResultAt(lastWin32(u"ZTServiceManager::setDelayedStart()"), ZT_HERE);
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::setFailureActions(const ZTServiceFailureActions& settings) {
  pal::ServiceFailureActions actions;
  actions.resetPeriod = settings.resetPeriod;
  actions.rebootMessage = settings.rebootMessage.c_str();
  actions.command = settings.command.c_str();
  bool reboot = false;
  for (const auto& a : settings.actions) {
    actions.actions.push_back({a.type, a.delay});
    reboot = reboot || a.type == SC_ACTION_REBOOT_;
  }
  if (reboot) {
    ZTResult r = enableShutdownPrivilege();
    if (r.isError()) return ztResultAt(r, ZT_HERE);
  }
  if (!scm()->setFailureActions(service_, actions) ||
      (ZTPlatform::isWindowsVista(true) && !scm()->setFailureActionsFlag(service_, settings.onNonCrashFailures)))
    return ztResultAt(lastWin32(u"ChangeServiceConfig2"), ZT_HERE);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"The service failure actions were successfully set!");
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::enableShutdownPrivilege() {
  pal::Token token;
  int32_t fromProcess = 0;
  ZTResult r = ZTWindowsSecurity::openEffectiveToken(&token, &fromProcess);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = ZTWindowsSecurity::enablePrivilege(u"SeShutdownPrivilege", token, nullptr);
  return r.isError() ? ztResultAt(r, ZT_HERE) : ZTResult(ZTError::eNoError);
}

ZTResult ZTServiceManager::registerHandlerEx(const char16_t* name, HandlerEx handler) {
  if (name == nullptr || handler == nullptr) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!scm()->registerControlHandler(name, [handler](uint32_t control, uint32_t eventType, uint32_t sessionId) {
        return handler(control, eventType, sessionId);
      }))
    return ztResultAt(lastWin32(u"RegisterServiceCtrlHandler"), ZT_HERE);
  g_statusHandle = true;
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::registerHandler(const char16_t* name, Handler handler) {
  if (name == nullptr || handler == nullptr) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (!scm()->registerControlHandler(name, [handler](uint32_t control, uint32_t, uint32_t) {
        handler(control);
        return uint32_t{0};
      }))
    return ztResultAt(lastWin32(u"RegisterServiceCtrlHandler"), ZT_HERE);
  g_statusHandle = true;
  return ZTError::eNoError;
}

ZTResult ZTServiceManager::setStatus(uint32_t state, uint32_t serviceSpecificCode, uint32_t waitHint) {
  if (!g_statusHandle) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  pal::ServiceStatus status;
  status.serviceType = SERVICE_WIN32_OWN_PROCESS_;
  status.currentState = state;
  if (state != SERVICE_START_PENDING_ && state != SERVICE_STOP_PENDING_) {
    status.controlsAccepted = SERVICE_ACCEPT_STOP_ | SERVICE_ACCEPT_SHUTDOWN_;
    if (ZTPlatform::isWindowsXP(true)) status.controlsAccepted |= SERVICE_ACCEPT_SESSIONCHANGE_;
  }
  status.win32ExitCode = serviceSpecificCode != 0 ? ERROR_SERVICE_SPECIFIC_ERROR_ : 0;
  status.serviceSpecificExitCode = serviceSpecificCode;
  status.checkPoint = state == SERVICE_STOPPED_ || state == SERVICE_RUNNING_ || state == SERVICE_PAUSED_
                          ? 0
                          : g_checkPoint.fetch_add(1);
  status.waitHint = waitHint;
  if (!scm()->setStatus(status)) return ztResultAt(lastWin32(u"SetServiceStatus"), ZT_HERE);
  return ZTError::eNoError;
}

void ZTServiceManager::close() {
  managerOpen_ = false;
  service_ = {};
}

// ---- ZTServiceInfo ----

int32_t ZTServiceInfo::parseRunMode(const char16_t* text) {
  if (text == nullptr || *text == u'\0') return 9;
  static const char16_t* const kTexts[] = {u"logon",  u"service",   u"install_auto", u"install_manual",
                                           u"update", u"remove",    u"uninstall",    u"force_shutdown",
                                           u"start_session"};
  const std::u16string_view given(text);
  for (int32_t mode = 0; mode < 9; ++mode) {
    const std::u16string_view wanted(kTexts[mode]);
    if (wanted.size() != given.size()) continue;
    bool same = true;
    for (size_t i = 0; i < wanted.size() && same; ++i) same = pal::toUpperUnit(wanted[i]) == pal::toUpperUnit(given[i]);
    if (same) return mode;
  }
  return 10;
}

const char16_t* ZTServiceInfo::runModeText(int32_t startType) {
  switch (startType) {
    case 2: return u"run as auto startup service";
    case 3: return u"run as manual start up service";
    case -1: return u"Unknown/unsupport mode installed";
    default: return u"invalid run mode";
  }
}

ZTResult ZTServiceInfo::getInstalledStartType(const char16_t* name, int32_t& startType) {
  if (name == nullptr) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  ZTServiceManager manager;
  ZTResult r = manager.openService(name, 2);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTServiceConfig holder;
  r = manager.queryConfig(holder);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  const uint32_t type = holder.config.startType;
  startType = type == SERVICE_AUTO_START_ ? 2 : type == SERVICE_DEMAND_START_ ? 3 : -1;
  return ZTError::eNoError;
}

ZTResult ZTServiceInfo::setStartType(const char16_t* name, int32_t startType) {
  ZTServiceManager manager;
  ZTResult r = manager.openService(name, 4);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  r = manager.changeConfig(nullptr, nullptr, startType, false);
  return r.isError() ? ztResultAt(r, ZT_HERE) : r;
}

ZTResult ZTServiceInfo::getServiceState(const char16_t* name, bool& autoStart, bool& running, bool& stopped) {
  if (name == nullptr) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  const auto manager = scm();
  if (!manager->openManager(SC_MANAGER_CONNECT_ | SC_MANAGER_ENUMERATE_SERVICE_ | SC_MANAGER_QUERY_LOCK_STATUS_))
    return ztResultAt(lastWin32(u"OpenSCManager()"), ZT_HERE);
  pal::ServiceHandle service;
  if (!manager->openService(name, SERVICE_QUERY_CONFIG_ | SERVICE_QUERY_STATUS_ | SERVICE_INTERROGATE_, service))
    return ztResultAt(lastWin32(u"OpenService()"), ZT_HERE);
  pal::ServiceConfig config;
  if (!manager->queryConfig(service, config)) return ztResultAt(lastWin32(u"QueryServiceConfig()"), ZT_HERE);
  autoStart = config.startType == SERVICE_AUTO_START_;
  pal::ServiceStatus status;
  if (!manager->queryStatus(service, status)) return ztResultAt(lastWin32(u"QueryServiceStatusEx()"), ZT_HERE);
  switch (status.currentState) {
    case SERVICE_STOPPED_:
      running = false;
      stopped = true;
      break;
    case SERVICE_START_PENDING_:
    case SERVICE_RUNNING_:
    case SERVICE_CONTINUE_PENDING_:
    case SERVICE_PAUSE_PENDING_:
    case SERVICE_PAUSED_:
      running = true;
      stopped = false;
      break;
    case SERVICE_STOP_PENDING_:
      running = false;
      stopped = false;
      break;
    default: return ztErrorAt(ZTError::eUnexpected, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTString ZTServiceInfo::buildCommandLine(const char16_t* runMode, const char16_t* executable) {
  // Through the Windows-rules builder: a quote or trailing backslash in the path or the mode
  // cannot end the argument early and add one.
  std::vector<std::u16string> arguments{executable != nullptr ? executable : u""};
  if (runMode != nullptr) arguments.push_back(std::u16string(u"Start=") + runMode);
  std::u16string line = pal::buildCommandLine(arguments);
  // The program is always quoted, as the service manager expects for paths with blanks.
  if (line.empty() || line[0] != u'"') {
    const size_t end = arguments[0].size();
    line = u"\"" + line.substr(0, end) + u"\"" + line.substr(end);
  }
  // So is the run option, quoted or not.
  if (runMode != nullptr) {
    const std::u16string quoted = pal::quoteArgument(arguments[1]);
    if (quoted.empty() || quoted[0] != u'"') {
      // Unquoted means no blank or quote in it; trailing backslashes double before the quote.
      std::u16string inner = quoted;
      for (size_t i = quoted.size(); i > 0 && quoted[i - 1] == u'\\'; --i) inner += u'\\';
      line = line.substr(0, line.size() - quoted.size()) + u"\"" + inner + u"\"";
    }
  }
  return ZTString(line.c_str());
}

bool ZTServiceInfo::removeRunEntry(const char16_t* name) {
  ZTClearEntry entry(u"Software/Microsoft/Windows/CurrentVersion/Run", pal::RegRoot::LocalMachine, 0);
  ZTString value(u"*");
  value += name != nullptr ? name : u"";
  return !entry.deleteValue(value).isError();
}
