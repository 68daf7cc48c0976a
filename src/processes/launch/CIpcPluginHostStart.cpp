// The start sequence of CIpcPluginHost: the caller check, the start-here object, the launch and
// the wait for the child's call-back.
#include "pal/objcall/PalObjectCall.h"
#include "pal/process/PalProcess.h"
#include "pal/wait/PalWait.h"
#include "processes/adapters/CPluginIpcAdapters.h"
#include "processes/launch/CIpcPluginHost.h"
#include "processes/launch/CStartHere.h"
#include "processes/manager/IPluginManager.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/processes/ZTWindowsSecurity.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/core/ZTClock.h"

namespace {

constexpr uint32_t kTimedOutExitCode = 0xFFFFFFFFu;
constexpr int32_t kConsoleSessionAttempts = 5;
constexpr int32_t kSessionLaunchAttempts = 3;
constexpr uint32_t kSessionLaunchRetryMs = 500;

struct LaunchFacts {
  bool localSystem = false;
  bool elevated = false;
  bool xpOrLater = false;
};

// Computed once per process.
const LaunchFacts& launchFacts() {
  static const LaunchFacts facts = [] {
    LaunchFacts f;
    f.localSystem = ZTProcess::isLocalSystem().getCode() == ZTStatus::eYes;
    f.elevated = ZTProcess::isAdministrator().getCode() == ZTStatus::eYes;
    f.xpOrLater = ZTPlatform::isWindowsXP(true);
    return f;
  }();
  return facts;
}

// Releases what the sequence holds in every outcome.
struct StartHereHold {
  CStartHere* startHere;
  pal::IUnknown* forward;
  bool registered = false;
  ~StartHereHold() {
    if (forward) forward->Release();
    if (registered) startHere->revokeClassObject();
    startHere->Release();
  }
};

}  // namespace

ZTResult CIpcPluginHost::startPluginProcess() {
  const LaunchFacts& facts = launchFacts();
  if ((facts.localSystem || facts.elevated) && !CStartHere::checkCallerToken()) return ZTError::eNoAccess;
  uint32_t ownSession = 0, consoleSession = 0;
  if (facts.localSystem && facts.xpOrLater && launchMode_ != 0) {
    if (ZTWindowsSecurity::processIdToSessionId(pal::currentProcessId(), &ownSession).isError())
      return ztErrorAt(ZTError::eUnexpected, u"Unable to determine the session id for this process", ZT_HERE);
    if (!ZTWindowsSecurity::getActiveConsoleSessionId(&consoleSession, kConsoleSessionAttempts))
      return ztErrorAt(ZTError::eUnexpected, u"Unable to determine the active console session id", ZT_HERE);
  }
  auto* startHere = new (std::nothrow) CStartHere(manager_);
  if (!startHere) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  startHere->AddRef();
  // This system has no service loader to forward through: the own path is the only one.
  StartHereHold hold{startHere, CStartHere::getForwardStartHere()};
  // Launches on the own path run in parallel: the launch mutex is only passed through.
  manager_->launchMutex().lock();
  manager_->launchMutex().unlock();
  hold.registered = true;
  const ZTResult registered = startHere->registerClassObject();
  if (registered.isError()) ztLogResultAt(ZTLogLevel::eError, registered, ZT_HERE);
  if (!launchPluginProcess(childParameters(startHere->classIdText()), ownSession, consoleSession))
    return ztResultAt(ZTResult(ZTError::eUnexpected, u"Creating \"%s\" process failed.", moduleFileName_.c_str()), ZT_HERE);
  startHere->setLaunchedProcess(static_cast<int32_t>(processId_));
  return connectToChild(startHere);
}

ZTResult CIpcPluginHost::connectToChild(CStartHere* startHere) {
  const int32_t seconds = callbackWaitSeconds();
  ZTResult r = startHere->waitForPluginHost(process_, seconds * 1000);
  if (r.getCode() == ZTError::eTimeout) {
    r.raiseLevel(ZTLogLevel::eError);
    r.appendMessage(u"\"%s\" process did not respond within %d seconds.", moduleFileName_.c_str(), seconds);
    pal::terminateProcess(process_, kTimedOutExitCode);
    closeHandles();
    return r;
  }
  if (r.getCode() == ZTError::eEnd) {
    uint32_t exitCode = 0;
    if (!pal::processExitCode(process_, exitCode)) exitCode = 0;
    r.raiseLevel(ZTLogLevel::eError);
    r.appendMessage(u"\"%s\" process exited with code %u before establishing connection", moduleFileName_.c_str(),
                    exitCode);
    closeHandles();
    return r;
  }
  if (r.isError()) return r;
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Got response from %s plugin.", moduleFileName_.c_str());
  childHost_ = startHere->takePluginHost();
  if (!childHost_) {
    closeHandles();
    return ztErrorAt(ZTError::eUnexpected, u"PluginHost pointer is NULL!", ZT_HERE);
  }
  int32_t reported = 0;
  if (!pal::hrFailed(childHost_->getProcessId(&reported)) && reported != 0 &&
      static_cast<uint32_t>(reported) != processId_) {
    if (process_) pal::closeHandle(process_);
    processId_ = static_cast<uint32_t>(reported);
    process_ = pal::openProcess(reported);
  }
  return ZTError::eNoError;
}

bool CIpcPluginHost::launchPluginProcess(const ZTString& parameters, uint32_t ownSession, uint32_t consoleSession) {
  ZTString path;
  if (!modulePath(path)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - plugin does not exists, path[%s]",
          u"CIpcPluginHost::launchPluginProcess()", path.c_str());
    return false;
  }
  ZTString commandLine;
  commandLine.format(u"\"%s\" \"%s\"", path.c_str(), parameters.c_str());
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Creating process: %s", commandLine.c_str());
  closeHandles();
  const LaunchFacts& facts = launchFacts();
  ZTProcessInformation pi;
  bool started = false;
  if (facts.xpOrLater && facts.localSystem && consoleSession != ownSession && (launchMode_ == 1 || launchMode_ == 2)) {
    for (int32_t attempt = 1; attempt <= kSessionLaunchAttempts && !started; ++attempt) {
      started = ZTProcess::launchProcessInSession(commandLine.c_str(), static_cast<int32_t>(consoleSession), asUser_, &pi);
      if (!started && attempt < kSessionLaunchAttempts) ZTSleep(static_cast<int32_t>(kSessionLaunchRetryMs));
    }
  } else if (asUser_ && facts.localSystem) {
    started = ZTProcess::launchProcessAsUser(commandLine, &pi, nullptr);
  } else {
    started = ZTProcess::createProcess(commandLine, &pi, nullptr);
  }
  if (!started) return false;
  process_ = pi.process;
  processId_ = pi.processId;
  // The child may run as another user: let it (and only it, by its pid) call back.
  pal::admitPeerProcess(static_cast<int32_t>(processId_));
  return true;
}
