// ZTService: turns an application object into a service process. It reads the run mode, installs,
// removes, starts and stops the service through the service manager, runs the dispatcher,
// reports the status with wait hints and check points, and forwards controls and session changes
// to the application.
//
// Threads: the control handlers run on the dispatcher's control thread while onRunning runs on
// the service-main thread, so the application sees onStop, onShutdown and the session callbacks
// concurrently with onRunning. Reports from both threads may interleave.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// Run modes.
namespace ZTRunMode {
inline constexpr int32_t eLogon = 0;
inline constexpr int32_t eService = 1;
inline constexpr int32_t eInstallAuto = 2;
inline constexpr int32_t eInstallManual = 3;
inline constexpr int32_t eUpdate = 4;
inline constexpr int32_t eRemove = 5;
inline constexpr int32_t eUninstall = 6;
inline constexpr int32_t eForceShutdown = 7;
inline constexpr int32_t eStartSession = 8;
inline constexpr int32_t eNone = 9;
inline constexpr int32_t eOther = 10;
}  // namespace ZTRunMode

class ZTServiceApplication {
 public:
  virtual bool onStart() = 0;
  // The service's work; returns when the service ends.
  virtual bool onRunning() = 0;
  virtual void onStop() = 0;
  virtual void onShutdown() = 0;
  virtual bool onPause() = 0;
  virtual bool onContinue() = 0;
  virtual ZTResult onInstalling() = 0;
  virtual ZTResult onInstalled() = 0;
  virtual void onRemoved() = 0;
  // True when the application has started the installed service itself.
  virtual bool onStartInstalled() = 0;
  virtual void onConsoleConnect(uint32_t sessionId) = 0;
  virtual void onConsoleDisconnect(uint32_t sessionId) = 0;
  virtual void onSessionLogon(uint32_t sessionId) = 0;
  virtual void onSessionLogoff(uint32_t sessionId) = 0;
  virtual void onSessionLock(uint32_t sessionId) = 0;
  virtual void onSessionUnlock(uint32_t sessionId) = 0;
  virtual void onRemoteConnect(uint32_t sessionId) = 0;
  virtual void onRemoteDisconnect(uint32_t sessionId) = 0;
  virtual void onForceShutdown() = 0;
  // Kept for the application's own use.
  virtual void onApplicationDefined() = 0;
  virtual void onParamChange() = 0;
  virtual ~ZTServiceApplication() = default;
};

class ZTService {
 public:
  // One per process: the constructor registers it for the manager's callbacks.
  ZTService(int32_t startWaitHint, int32_t stopWaitHint);
  ~ZTService();
  ZTService(const ZTService&) = delete;
  ZTService& operator=(const ZTService&) = delete;

  ZTResult init(ZTServiceApplication* application, const char16_t* runMode, const char16_t* name,
                const char16_t* description);
  ZTResult main();
  ZTResult install(int32_t startType, bool delayedAutoStart);
  ZTResult remove();
  ZTResult stop();
  ZTResult runDispatcher();
  void serviceMain();
  ZTResult ctrlHandler(uint32_t control);
  // The extended handler: session changes and the answers of the plain controls.
  uint32_t ctrlHandlerEx(uint32_t control, uint32_t eventType, uint32_t sessionId);
  ZTResult reportStatus(uint32_t state, uint32_t waitHint);
  uint32_t getState() const { return currentState_; }

  int32_t runMode() const { return runMode_; }
  bool isService() const { return isService_; }
  const ZTString& executablePath() const { return executablePath_; }

 private:
  ZTResult startInstalled();
  void stopIfRunning();
  void runInProcess();

  int32_t startWaitHint_;
  int32_t stopWaitHint_;
  ZTString name_;
  ZTString executablePath_;
  ZTString description_;
  ZTServiceApplication* application_ = nullptr;
  std::atomic<uint32_t> currentState_{0};
  bool isService_ = false;
  int32_t runMode_ = ZTRunMode::eNone;
  bool initialised_ = false;
};
