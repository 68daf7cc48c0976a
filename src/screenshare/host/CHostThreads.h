// The host plug-in's own threads: the plug-in thread that builds and tears down the input chain,
// the desktop watcher that tells the plug-in which desktop receives input, and the monitor that,
// while the logon desktop is up, finds out whether the logon screen is at the logon or the unlock
// stage.
//
// On X11 the session's display is its one desktop, "Default" (pal/window/PalDesktop.h): the
// watcher reads it as a Windows host reads its input desktop, and the platform facts that have no
// X11 counterpart (LocalSystem, the Windows version, terminal-services sessions, the Winlogon
// registry values) come in a facts record that tests fill in.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTThread.h"

// Desktop kinds as the watcher reports them.
namespace ZTDesktopKind {
inline constexpr int32_t eUnknown = 0;
inline constexpr int32_t eDefault = 1;
inline constexpr int32_t eScreenSaver = 2;
inline constexpr int32_t eWinlogon = 3;
inline constexpr int32_t eOther = 4;
}  // namespace ZTDesktopKind

// Stages of the logon screen.
namespace ZTLogonScenario {
inline constexpr int32_t eNone = 0;
inline constexpr int32_t eUnlock = 1;
inline constexpr int32_t eLogon = 2;
inline constexpr int32_t eWelcome = 3;
}  // namespace ZTLogonScenario

class IPluginThreadOwner {
 public:
  virtual ~IPluginThreadOwner() = default;
  // Builds the input chain on the plug-in thread.
  virtual ZTResult initHostThread() = 0;
  // Tears it down as the plug-in thread ends.
  virtual void term() = 0;
};

class IDesktopWatcherOwner {
 public:
  virtual ~IDesktopWatcherOwner() = default;
  virtual void onDesktopActivated(int32_t kind) = 0;
  virtual ZTResult sendCtrlAltDel() = 0;
};

class ILogonScenarioOwner {
 public:
  virtual ~ILogonScenarioOwner() = default;
  virtual void setLogonScenario(int32_t scenario) = 0;
  // Held while the logon dialogs are looked at; typing credentials takes it too.
  virtual ZTMutex& logonDialogDetectionMutex() = 0;
  virtual bool isLogonDialogShown() = 0;
  virtual bool isWelcomeScreenShown() = 0;
};

// The plug-in's message-pumping thread.
class CPluginThread : public ZTThread {
 public:
  explicit CPluginThread(IPluginThreadOwner* owner);
  ~CPluginThread() override;
  ZTResult run() override;
  // The stop request, then a WM_QUIT to the thread's queue.
  ZTResult stop() override;
  void waitForReady();

 private:
  IPluginThreadOwner* owner_;
  ZTEvent ready_{u"CPluginThread::_readyEvent", 1};
  ZTEvent stopped_{nullptr, 1};
};

// Facts about the platform, taken when the watcher is made.
struct ZTDesktopWatcherFacts {
  bool localSystem = false;
  bool vistaOrLater = true;
  bool xpOrLater = true;
  bool windows64 = false;
  uint32_t sessionId = 0;
  bool remoteSession = false;
  // This session is the active console session (true when that cannot be told).
  std::function<bool()> isConsoleSession;
  // A DWORD under the local-machine key `path`; false when it cannot be read.
  std::function<bool(const ZTString& path, const ZTString& name, uint32_t& value)> readMachineDword;
  // The name of the desktop receiving input; false when it cannot be read.
  std::function<ZTResult(ZTString& name)> inputDesktopName;

  static ZTDesktopWatcherFacts fromSystem();
};

class CDesktopWatcherThread : public ZTThread {
 public:
  CDesktopWatcherThread(IDesktopWatcherOwner* owner, ZTDesktopWatcherFacts facts);
  ~CDesktopWatcherThread() override;
  ZTResult run() override;
  int32_t currentKind();
  // The kind of the desktop receiving input; 4 when this process does not look.
  ZTResult readDesktopKind(int32_t& kind);
  bool multipleSessionsOff();
  bool ctrlAltDelRequired();

 private:
  void onDesktopChanged(int32_t kind);

  IDesktopWatcherOwner* owner_;
  ZTDesktopWatcherFacts facts_;
  int32_t kind_ = ZTDesktopKind::eUnknown;
  ZTMutex mutex_{u"CDesktopWatcherThread::_mutex"};
};

// Facts of the logon-scenario monitor.
struct ZTLogonMonitorFacts {
  bool vistaOrLater = true;
  static ZTLogonMonitorFacts fromSystem();
};

class CWinlogonUsageScenarioMonitor : public ZTThread {
 public:
  CWinlogonUsageScenarioMonitor(ILogonScenarioOwner* owner, ZTLogonMonitorFacts facts);
  ~CWinlogonUsageScenarioMonitor() override;
  ZTResult run() override;
  ZTResult stop() override;
  // The full names of the credential provider's two stage events.
  static ZTString logonEventName();
  static ZTString unlockEventName();

 private:
  void report(int32_t scenario);
  ZTResult watchRound();
  void pollDialogs();

  ILogonScenarioOwner* owner_;
  ZTLogonMonitorFacts facts_;
  // Nothing reported yet: the first round's answer, 0 included, is news.
  int32_t last_ = -1;
  ZTEvent stopped_{nullptr, 1};
};
