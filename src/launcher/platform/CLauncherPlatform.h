// The launcher plug-in's hooks into this system: the log set-up from the command line, the
// service's start mode, the expert's reboot (with the safe-mode boot configuration, the restore
// entries and the guard that undoes a half-made request), the restart entry of a launcher that is
// not the service's, whether a UI can be shown, and the user sessions through logind (reboot,
// locking, ending a session).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// What the hooks ask of the plug-in, the process and the platform; tests replace any of it.
struct PlatformServices {
  std::function<bool()> isLocalSystem;
  std::function<bool()> startedByService;
  std::function<bool(const char16_t* key, ZTString& value)> commandLineValue;
  std::function<ZTString()> executableFolder;  // with its trailing separator
  std::function<void(bool debug, bool stat, bool statDb)> setLogOptions;
  std::function<ZTResult(int32_t startType)> setServiceStartType;
  // The plug-in's session state and its rejoin record.
  std::function<bool()> unattendedSession;
  std::function<int64_t()> meetingId;
  std::function<ZTResult(int32_t customerId, bool unattended)> saveRejoinRecord;
  std::function<void()> deleteRejoinRecord;
  // The reboot notice to the session slots; empty without a broker action manager.
  std::function<void(bool underWay)> rebootNotice;
  // The boot configuration (Boot::setup and Boot::restore).
  std::function<ZTResult(bool safeMode)> bootSetup;
  std::function<ZTResult()> bootRestore;
  // The reboot itself, and the notice to the service that a reboot-reconnect is pending.
  std::function<bool()> reboot;
  std::function<void(const ZTString& meetingId)> rebootReconnectPending;
  // The console session and its user; false when there is none.
  std::function<bool(uint32_t& sessionId)> consoleSession;
  std::function<bool(uint32_t sessionId)> sessionHasUser;
  // Keeps the machine awake until the answer is released (pal::releaseInhibitor); -1 on failure.
  // Empty: the machine cannot be kept awake.
  std::function<int()> keepAwake;
  static PlatformServices defaults();
};

class CKeepAwakeThread;

class CLauncherPlatform {
 public:
  static constexpr int32_t kStartAutomatic = 2;
  static constexpr int32_t kStartManually = 3;

  // How long a stop waits for the keep-awake thread.
  static constexpr int32_t kUnattendedThreadJoinMs = 5000;

  explicit CLauncherPlatform(PlatformServices services = PlatformServices::defaults());
  ~CLauncherPlatform();
  CLauncherPlatform(const CLauncherPlatform&) = delete;
  CLauncherPlatform& operator=(const CLauncherPlatform&) = delete;

  bool isRunningAsService() const;
  // The log file path from "LogPath" and "LogName" (else the product name and ".log"), and the
  // log options from "Debug", "Stat" and "StatDb".
  ZTResult initializeLogging(ZTString& logFile);
  bool setServiceAutoStart(bool automatic);
  // The expert's reboot request ("ParticipantId", "SafeMode"); nothing half-made stays behind.
  ZTResult rebootEvent(const ZTContainer& rebootInfo);
  bool rebootInProgress() const { return rebootInProgress_; }
  ZTResult doRebootMachine();
  bool isUIAvailable();
  // The keep-awake thread, from the host's authentication to the end of unattended support or the
  // launcher's stop: started when none runs; stopped and joined (a join that times out is logged).
  void startUnattendedThread(bool initialSetup);
  void stopUnattendedThread();
  // The launcher's stop stops the thread and closes it: a host's authentication that still
  // reports starts none until the launcher's next start opens it again.
  void closeUnattendedThread();
  void openUnattendedThread();

  // The entries that run the restore after the reboot (also in safe mode): HKLM RunOnce, and the
  // product key for the service, which starts it at its own start.
  static ZTString restoreEntryName();
  static ZTResult writeRestoreBootEntries(const ZTString& executableFolder);
  static ZTResult removeRestoreBootEntries();
  // The restart entry of a launcher that is not the service's: HKCU RunOnce, its options in a
  // file beside the loader.
  ZTResult writeRebootRestartEntry();

  // The user sessions through logind.
  static ZTResult lockSession();
  static ZTResult terminateSession(uint32_t sessionId);

  // Records `build` as the active one; when another build was active before, the shortcuts that
  // exist are pointed at `launcher` (the default arguments) and the log-on entry is written again.
  static ZTResult setAsActiveBuild(int32_t build, const ZTString& launcher);
  // A child process of the system process ended: any other than the host takes the whole process
  // down (exit code 2020); the host's end is expected.
  static ZTResult childTerminated(const ZTString& processName);

 private:
  PlatformServices services_;
  bool rebootInProgress_ = false;
  std::mutex unattendedThreadMutex_;
  std::unique_ptr<CKeepAwakeThread> unattendedThread_;
  bool unattendedThreadClosed_ = false;
};

// The secure attention sequence: Linux has no key sequence that only the system can answer, so
// the service has nothing to send; the provider answers 2018.
namespace SecureAttention {
ZTResult startSAS();
}
