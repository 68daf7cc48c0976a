// CService: the service process's one object. It is the application of the runtime's service
// wrapper and owns the start-here loader. The "Start" value of the command line (any case)
// selects the run mode: install or remove the service, run as the service, run the same work as an
// ordinary process, ask the installed service to start a session, or nothing.
//
// While it runs it launches the comm process with a query-string command line and watches it on
// the "Watcher" thread: a comm process that ends without a clean exit (its clean-exit event
// "COMM_AGENT_EXIT_OK_<service pid>" set together with exit code 0), while no client manages the
// service and no reboot-reconnect is pending, is relaunched after 200 ms, without MeetingID and
// Action; any other end ends the service's run.
//
// As an ordinary process the end of the session and the "logon" mode's notice come through the
// hidden window of the shutdown monitor (WindowsShutDownMonitorThread.h) instead of controls.
//
// Threads: onStart and onRunning run on the service thread, the controls and session changes on
// the control thread, the watch on "Watcher", the shutdown monitor's calls on its own thread, the
// loader's calls on call threads. The command line is touched by the start thread and the watcher
// only, which never overlap.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "processes/service/CStartHereLoader.h"
#include "processes/service/IWindowsShutDownListener.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/services/ZTService.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTWorkerThread.h"

class ZTLogFileWriter;
class WindowsShutDownMonitorThread;
class ZTServiceManager;
namespace pal {
class SessionWatch;
}

class CService final : public ZTServiceApplication, public IStartHereLoaderOwner, public IWindowsShutDownListener {
 public:
  static constexpr const char16_t* kServiceName = u"Tessaly Ondrel Customer";
  static constexpr int32_t kWaitHintMs = 20000;
  static constexpr int32_t kSessionInfoWaitMs = 10000;
  static constexpr int32_t kFirstListenerWaitMs = 30000;
  static constexpr int32_t kCommStopWaitMs = 30000;
  static constexpr int32_t kRelaunchPauseMs = 200;
  // A comm process that ends this soon after its launch failed at once (its plug-in process
  // could not run): each such end in a row doubles the pause, and the last of them ends the run.
  static constexpr uint32_t kQuickEndMs = 5000;
  static constexpr int32_t kQuickEndLimit = 5;
  static constexpr int32_t kLogFileNumbers = 99;
  static constexpr int32_t kLogonRetryMs = 100;
  static constexpr int32_t kLogonGiveUpMs = 5000;

  // `commandLine` is the full command line, program first.
  CService(const ZTString& resourceDll, const ZTString& commandLine);
  ~CService() override;
  CService(const CService&) = delete;
  CService& operator=(const CService&) = delete;

  // Decides the run mode and does its work. The process's exit code: 0, or for a failed install
  // the failure's result code, so that the installer that ran it can fail with it.
  int32_t run();
  // The mode of a "Start" value: 0 to 8 as named, 9 missing or empty, 10 any other word.
  static int32_t runModeOf(const ZTString& start);

  // ZTServiceApplication.
  bool onStart() override;
  bool onRunning() override;
  void onStop() override;
  void onShutdown() override;
  bool onPause() override { return true; }
  bool onContinue() override { return true; }
  ZTResult onInstalling() override;
  ZTResult onInstalled() override;
  void onRemoved() override;
  bool onStartInstalled() override { return false; }
  void onConsoleConnect(uint32_t sessionId) override;
  void onConsoleDisconnect(uint32_t sessionId) override;
  void onSessionLogon(uint32_t sessionId) override;
  void onSessionLogoff(uint32_t sessionId) override;
  void onSessionLock(uint32_t sessionId) override;
  void onSessionUnlock(uint32_t sessionId) override;
  void onRemoteConnect(uint32_t sessionId) override;
  void onRemoteDisconnect(uint32_t sessionId) override;
  void onForceShutdown() override;
  void onApplicationDefined() override {}
  void onParamChange() override {}
  void killLeftBehindProcesses();
  bool notifyServiceStop();
  // Sessions coming and going (the process's session source, PalSessionWatch.h) reach the
  // session handlers while the work runs: logind does not send them to a service here.
  void startSessionWatch();
  void stopSessionWatch();
  void onSessionChange(uint32_t eventType, uint32_t sessionId);
  // The hidden window that hears the end of the session and the "logon" mode's notice while the
  // work runs as an ordinary process (the service gets both as controls).
  void startShutdownMonitor();
  // The "logon" mode: posts the logon notice to the window of a running service process, every
  // 100 ms until it is taken or `giveUpMs` have passed; true when it was taken.
  static bool sendLogonMessage(int32_t giveUpMs = kLogonGiveUpMs);

  // IWindowsShutDownListener. As an ordinary process, the end of the session waits for the run's
  // teardown.
  void onLoggingOff() override;
  void onShuttingDown() override;
  void onLogon() override;

  // IStartHereLoaderOwner.
  void setUninstallMode(int32_t value) override { uninstallMode_ = value; }
  void setUninstallRequested(int32_t value) override { uninstallRequested_ = value; }
  void captureInitialUser() override;
  void notifyUnattendedSupportChanged(bool enabled) override;
  ZTString commandLineValue(const char16_t* key) override;

  static bool isRebootReconnectPending();
  static bool isUnattendedSupportEnabled();
  // Chooses the log file (numbers 00 to 98, the first free; 98 when all exist) and installs it.
  void setupServiceLog();
  // 2000 when the installed service took the request, 2001 when not, 2021 without marshallers.
  ZTResult startPreinstalledService();

  // Launch and watch.
  bool prepareCommandLine();
  bool launchCommAgent();
  void startWatch();
  void watchCommAgent();
  bool isCleanExit(pal::Handle process);

  // Install and removal.
  void deleteProgramFiles();
  void startUninstaller();
  // Desktop entries on the logged-on user's desktop and in the start menu; their paths go into
  // "shortcuts.txt" in the program folder, from which removeShortcuts deletes them.
  void createShortcuts();
  void removeShortcuts();
  // The credential provider belongs to the Windows logon screen: both only log.
  void registerCredentialProvider();
  void unregisterCredentialProvider();

  // The folder of the installed programs: the running executable's, or the test's.
  ZTString programFolderPath() const;
  void setProgramFolderForTesting(const ZTString& folder) { programFolderForTesting_ = folder; }
  CStartHereLoader& loader() { return startHere_; }
  const ZTString& logFile() const { return logFile_; }
  uint32_t commPid() const { return commPid_.load(); }
  ZTEvent& stopEvent() { return evStop_; }
  // A copy of the command line as it stands.
  ZTQueryString commandLine();

 private:
  void setRestartReason();
  void stopWatcher(int32_t joinMs);
  // The pause before relaunching a comm process that ended with `exitCode`; -1: not relaunched.
  int32_t relaunchPause(uint32_t exitCode);
  // Leaves the apartment onStart entered on a thread other than the constructor's.
  void leaveStartApartment();
  ZTResult replaceOwnRegistration(ZTServiceManager& manager);
  void writeWinlogonNotify();
  void writeRunAsUserClass();
  void removeRunAsUserClass();
  // The last resort for a program file that can be neither deleted nor marked for the next start:
  // moved into the temporary folder and deleted there.
  void moveAsideAndDelete(const ZTString& path, const char16_t* name);

  bool commandLinePrepared_ = false;
  std::unique_ptr<ZTWorkerThread> watcher_;
  std::atomic<uint32_t> commPid_{0};
  // The last launched comm process until its watch takes it over (the watch closes it).
  pal::Handle commProcess_;
  ZTService service_;
  ZTString startOption_;
  int32_t launchCount_ = 0;
  uint32_t launchTick_ = 0;
  int32_t quickEnds_ = 0;
  ZTEvent runningDone_;
  std::unique_ptr<WindowsShutDownMonitorThread> shutdownMonitor_;
  std::atomic<bool> shutdownNotified_{false};
  bool rebootReconnectRestart_ = false;
  CStartHereLoader startHere_;
  ZTEvent commExitOkEvent_;
  bool runningAsService_ = false;
  ZTEvent evStop_;
  ZTEvent watchStop_;
  ZTQueryString commandLine_;
  ZTMutex commandLineMutex_;
  ZTString commPath_;
  ZTString initialUser_;
  ZTMutex initialUserMutex_;
  ZTString resourceDll_;
  bool triggerShortcut_ = false;
  bool triggerUpgrade_ = false;
  bool logonMode_ = false;
  std::shared_ptr<ZTLogFileWriter> logSink_;
  ZTString logFile_;
  std::atomic<int32_t> uninstallMode_{0};
  std::atomic<int32_t> uninstallRequested_{0};
  bool comInitialised_ = false;
  // The constructing thread's apartment, and whether onStart entered one on another thread.
  uint32_t comApartment_ = 0;
  bool startComInitialised_ = false;
  // The upgrade stopped the running service, which onInstalled starts again.
  bool restartAfterInstall_ = false;
  std::unique_ptr<pal::SessionWatch> sessionWatch_;
  ZTString programFolderForTesting_;
};
