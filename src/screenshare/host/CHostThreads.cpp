#include "screenshare/host/CHostThreads.h"

#include <array>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalDesktop.h"
#include "pal/window/PalMessageQueue.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTDesktop.h"
#include "runtime/platform/ZTPlatform.h"
#include "runtime/processes/ZTProcess.h"
#include "runtime/processes/ZTWindowsSecurity.h"
#include "runtime/registry/ZTClearEntry.h"
#include "screenshare/channels/ChannelLog.h"

namespace {

constexpr const char16_t* kCategory = channels::kLogCategory;
constexpr int32_t kDesktopPollMs = 250;
constexpr int32_t kScenarioPollMs = 150;
constexpr int32_t kConsoleTries = 5;
constexpr uint32_t kNativeView = 1;
// The product's credential provider; the string form is what StringFromCLSID gives.
constexpr const char16_t* kCredentialProviderClsid = u"{D025C57A-763E-4B14-B580-9B5B161F08BB}";
constexpr const char16_t* kWinlogonKey = u"SOFTWARE/Microsoft/Windows NT/CurrentVersion/Winlogon";
constexpr const char16_t* kPoliciesKey = u"SOFTWARE/Microsoft/Windows/CurrentVersion/policies/system";

ZTResult readInputDesktopName(ZTString& name) {
  const pal::DesktopHandle desktop = pal::openInputDesktop(pal::win32::DESKTOP_READOBJECTS_);
  if (!desktop) return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  std::u16string text;
  const bool read = pal::desktopName(desktop, text);
  ZTResult r = read ? ZTResult(ZTError::eNoError)
                    : ztResultFromWin32(u"GetUserObjectInformation", static_cast<int32_t>(pal::lastError()));
  pal::closeDesktop(desktop);
  // At most 256 bytes of the name are looked at.
  if (text.size() > 128) text.resize(128);
  name = ZTString(text.c_str());
  return r;
}

bool readDwordOfMachine(const ZTString& path, const ZTString& name, uint32_t& value) {
  ZTClearEntry entry(path, pal::RegRoot::LocalMachine, kNativeView);
  if (entry.valueExists(name).getCode() != ZTStatus::eYes) return false;
  return !entry.readDWORD(name, value, 0).isError();
}

}  // namespace

// ---- the plug-in thread ----

CPluginThread::CPluginThread(IPluginThreadOwner* owner)
    : ZTThread(u"CPluginThread", ZTComMode::eApartmentThreaded), owner_(owner) {}

CPluginThread::~CPluginThread() {
  stop();
  if (getState() != ZTThreadState::eCreated) joinElseTerminate2(20000, false, 1000);
}

ZTResult CPluginThread::run() {
  if (!owner_) {
    ready_.set();
    return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  }
  setLogContext(u"CPluginThread");
  pal::Message peeked;
  pal::ensureMessageQueue();
  pal::peekMessage(peeked, {pal::kAnyTarget, pal::win32::WM_USER_, pal::win32::WM_USER_}, pal::win32::PM_NOREMOVE_);
  ZTResult r = owner_->initHostThread();
  ready_.set();
  if (!r.isError()) {
    // The keyboard hook's procedure runs through this pump; WM_QUIT or the stop event ends it.
    ZTSync* objects[1] = {&stopped_};
    while (!isStopping()) {
      ZTResult waited = ZTSync::waitForObjectsPumping(objects, 1, -1, false);
      if (waited.getCode() != ZTError::eTimeout) break;
    }
  }
  owner_->term();
  setLogContext(u"");
  return r;
}

ZTResult CPluginThread::stop() {
  ZTResult r = ZTThread::stop();
  stopped_.set();
  if (threadId() != 0) pal::postThreadMessage(threadId(), pal::win32::WM_QUIT_, 0, 0);
  return r;
}

void CPluginThread::waitForReady() { ready_.wait(-1); }

// ---- the desktop watcher ----

ZTDesktopWatcherFacts ZTDesktopWatcherFacts::fromSystem() {
  ZTDesktopWatcherFacts facts;
  facts.localSystem = ZTProcess::isLocalSystem().getCode() == ZTStatus::eYes;
  facts.vistaOrLater = ZTPlatform::isWindowsVista(true);
  facts.xpOrLater = ZTPlatform::isWindowsXP(true);
  facts.windows64 = ZTPlatform::isWindows64();
  // No terminal-services client protocol exists here: the session is never an RDP one.
  facts.isConsoleSession = [session = std::make_shared<uint32_t>(0), known = std::make_shared<bool>(false)] {
    if (!*known) {
      ZTResult r = ZTWindowsSecurity::processIdToSessionId(pal::currentProcessId(), session.get());
      if (r.isError()) r.logWarning(u"CDesktopWatcherThread ProcessIdToSessionId");
      *known = true;
    }
    uint32_t console = 0;
    if (!ZTWindowsSecurity::getActiveConsoleSessionId(&console, kConsoleTries)) return true;
    return console == *session;
  };
  facts.readMachineDword = readDwordOfMachine;
  facts.inputDesktopName = readInputDesktopName;
  return facts;
}

CDesktopWatcherThread::CDesktopWatcherThread(IDesktopWatcherOwner* owner, ZTDesktopWatcherFacts facts)
    : ZTThread(u"CDesktopWatcherThread", ZTComMode::eMultiThreaded), owner_(owner), facts_(std::move(facts)) {}

CDesktopWatcherThread::~CDesktopWatcherThread() {
  stop();
  if (getState() != ZTThreadState::eCreated) joinElseTerminate2(20000, false, 1000);
}

int32_t CDesktopWatcherThread::currentKind() {
  ZTGuard<ZTMutex> guard(&mutex_);
  return kind_;
}

ZTResult CDesktopWatcherThread::readDesktopKind(int32_t& kind) {
  kind = ZTDesktopKind::eOther;
  const bool console = !facts_.isConsoleSession || facts_.isConsoleSession();
  if (facts_.xpOrLater && !facts_.localSystem && !facts_.remoteSession && !console) return ZTError::eNoError;
  ZTString name;
  ZTResult r = facts_.inputDesktopName ? facts_.inputDesktopName(name) : readInputDesktopName(name);
  if (r.isError()) return r;
  if (name == u"Winlogon")
    kind = ZTDesktopKind::eWinlogon;
  else if (name == u"Default")
    kind = ZTDesktopKind::eDefault;
  else if (name == u"Screen-saver")
    kind = ZTDesktopKind::eScreenSaver;
  return ZTError::eNoError;
}

bool CDesktopWatcherThread::multipleSessionsOff() {
  if (!facts_.xpOrLater || facts_.vistaOrLater) return true;
  uint32_t value = 0;
  if (!facts_.readMachineDword || !facts_.readMachineDword(kWinlogonKey, u"AllowMultipleTSSessions", value))
    return true;
  return value == 0;
}

bool CDesktopWatcherThread::ctrlAltDelRequired() {
  uint32_t value = 0;
  if (!facts_.readMachineDword) return false;
  if (facts_.readMachineDword(kPoliciesKey, u"DisableCAD", value)) return value == 0;
  ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"DisableCAD not read under the policies key");
  if (facts_.readMachineDword(kWinlogonKey, u"DisableCAD", value)) {
    ztLog(ZTLogLevel::eInfo, nullptr, kCategory, value == 0 ? u"CAD is required to logon" : u"CAD is NOT required to logon");
    return value == 0;
  }
  ztLog(ZTLogLevel::eDebug, nullptr, kCategory, u"DisableCAD not read under the Winlogon key");
  return false;
}

ZTResult CDesktopWatcherThread::run() {
  setLogContext(u"CDesktopWatcherThread");
  ZTDesktop::setThreadDesktop(u"Default");
  while (!isStopping()) {
    int32_t kind = ZTDesktopKind::eUnknown;
    if (readDesktopKind(kind).isError()) kind = ZTDesktopKind::eUnknown;
    bool changed = false;
    {
      ZTGuard<ZTMutex> guard(&mutex_);
      if (kind != kind_) {
        kind_ = kind;
        changed = true;
        if (owner_) owner_->onDesktopActivated(kind);
      }
    }
    if (changed) onDesktopChanged(kind);
    waitForStop(kDesktopPollMs);
  }
  setLogContext(u"");
  return ZTError::eNoError;
}

void CDesktopWatcherThread::onDesktopChanged(int32_t kind) {
  // There is no desktop composition to switch off on this platform (kind 1).
  if (kind != ZTDesktopKind::eWinlogon || !owner_) return;
  if (facts_.localSystem && !facts_.vistaOrLater && multipleSessionsOff() && ctrlAltDelRequired()) {
    ZTResult r = owner_->sendCtrlAltDel();
    if (r.isError()) r.logWarning(u"CDesktopWatcherThread::onDesktopChanged() sendCtrlAltDel");
  }
}

// ---- the logon-scenario monitor ----

ZTLogonMonitorFacts ZTLogonMonitorFacts::fromSystem() { return {ZTPlatform::isWindowsVista(true)}; }

CWinlogonUsageScenarioMonitor::CWinlogonUsageScenarioMonitor(ILogonScenarioOwner* owner, ZTLogonMonitorFacts facts)
    : ZTThread(u"CWinlogonUsageScenarioMonitor", ZTComMode::eMultiThreaded), owner_(owner), facts_(facts) {}

CWinlogonUsageScenarioMonitor::~CWinlogonUsageScenarioMonitor() {
  stop();
  if (getState() != ZTThreadState::eCreated) join(-1, false, false);
}

ZTString CWinlogonUsageScenarioMonitor::logonEventName() {
  return ZTString(u"Global\\QEL_CPLogon_") + kCredentialProviderClsid;
}

ZTString CWinlogonUsageScenarioMonitor::unlockEventName() {
  return ZTString(u"Global\\QEL_CPUnlockWrkstn_") + kCredentialProviderClsid;
}

ZTResult CWinlogonUsageScenarioMonitor::stop() {
  ZTResult r = ZTThread::stop();
  stopped_.set();
  return r;
}

void CWinlogonUsageScenarioMonitor::report(int32_t scenario) {
  if (scenario == last_) return;
  last_ = scenario;
  if (owner_) owner_->setLogonScenario(scenario);
}

ZTResult CWinlogonUsageScenarioMonitor::run() {
  setLogContext(u"CWinlogonUsageScenarioMonitor");
  while (!isStopping()) {
    if (facts_.vistaOrLater) {
      ZTResult r = watchRound();
      if (r.isError()) r.logWarning(u"CWinlogonUsageScenarioMonitor watch round");
    } else {
      pollDialogs();
    }
    waitForStop(kScenarioPollMs);
  }
  setLogContext(u"");
  return ZTError::eNoError;
}

ZTResult CWinlogonUsageScenarioMonitor::watchRound() {
  pal::Handle logon{};
  while (ZTEvent::open(logonEventName(), ZTSyncScope::eUnnamed, false, logon).isError()) {
    report(ZTLogonScenario::eNone);
    if (stopped_.wait(kScenarioPollMs).getCode() != ZTError::eTimeout || isStopping()) return ZTError::eNoError;
  }
  pal::Handle unlock{};
  ZTResult r = ZTEvent::open(unlockEventName(), ZTSyncScope::eUnnamed, false, unlock);
  if (r.isError()) {
    pal::closeHandle(logon);
    return ztResultAt(r, ZT_HERE);
  }
  const std::array<pal::Handle, 3> handles{unlock, logon, stopped_.handle()};
  for (bool ending = false; !ending && !isStopping();) {
    switch (pal::waitAny(handles, kScenarioPollMs)) {
      case pal::win32::WAIT_OBJECT_0_: report(ZTLogonScenario::eUnlock); break;
      case pal::win32::WAIT_OBJECT_0_ + 1: report(ZTLogonScenario::eLogon); break;
      case pal::win32::WAIT_OBJECT_0_ + 2: ending = true; break;
      case pal::win32::WAIT_FAILED_: ending = true; break;
      default: break;
    }
  }
  pal::closeHandle(unlock);
  pal::closeHandle(logon);
  return ZTError::eNoError;
}

void CWinlogonUsageScenarioMonitor::pollDialogs() {
  if (!owner_) return;
  ZTGuard<ZTMutex> guard(&owner_->logonDialogDetectionMutex());
  if (owner_->isLogonDialogShown())
    report(ZTLogonScenario::eLogon);
  else if (owner_->isWelcomeScreenShown())
    report(ZTLogonScenario::eWelcome);
  else
    report(ZTLogonScenario::eNone);
}
