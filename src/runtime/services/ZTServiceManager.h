// ZTServiceManager: the service control manager's calls on one service, over the platform layer's
// manager (pal/PalService.h). ZTServiceInfo: static helpers about the installed service.
//
// The handles are the layer's ServiceHandle records; "closing" forgets them. The status handle
// kept by registerHandlerEx is process-wide, as the one SetServiceStatus takes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pal/service/PalService.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// What queryConfig fills in.
struct ZTServiceConfig {
  pal::ServiceConfig config;
};

struct ZTServiceAction {
  uint32_t type = 0;   // SC_ACTION_*
  uint32_t delay = 0;  // milliseconds
};

struct ZTServiceFailureActions {
  uint32_t resetPeriod = 0;  // seconds
  ZTString rebootMessage;
  ZTString command;
  std::vector<ZTServiceAction> actions;
  bool onNonCrashFailures = false;
};

class ZTServiceManager {
 public:
  // The extended handler the dispatcher calls: control, event type, session id; answers Win32.
  using HandlerEx = uint32_t (*)(uint32_t control, uint32_t eventType, uint32_t sessionId);
  using Handler = void (*)(uint32_t control);

  ZTServiceManager() = default;
  ~ZTServiceManager() { close(); }
  ZTServiceManager(const ZTServiceManager&) = delete;
  ZTServiceManager& operator=(const ZTServiceManager&) = delete;

  ZTResult openManager(int32_t kind);
  ZTResult openService(const char16_t* name, int32_t kind);
  ZTResult queryConfig(ZTServiceConfig& holder);
  ZTResult create(const char16_t* name, const char16_t* commandLine, int32_t startType, const char16_t* description,
                  bool delayedAutoStart);
  // Null texts stay as they are.
  ZTResult changeConfig(const char16_t* displayName, const char16_t* commandLine, int32_t startType,
                        bool delayedAutoStart);
  ZTResult remove();
  ZTResult start();
  ZTResult stopService();
  // Polls every 500 ms for up to 20 s for RUNNING (running) or STOPPED; eUserCanceled on time-out.
  ZTResult waitForState(bool running);
  ZTResult setDescription(const char16_t* text);
  ZTResult setDelayedStart(bool delayed);
  ZTResult setFailureActions(const ZTServiceFailureActions& settings);
  static ZTResult enableShutdownPrivilege();
  static ZTResult registerHandlerEx(const char16_t* name, HandlerEx handler);
  static ZTResult registerHandler(const char16_t* name, Handler handler);
  static ZTResult setStatus(uint32_t state, uint32_t serviceSpecificCode, uint32_t waitHint);
  void close();

  bool hasManager() const { return managerOpen_; }
  bool hasService() const { return service_.isOpen(); }
  const pal::ServiceHandle& serviceHandle() const { return service_; }

  // The access of each handle kind.
  static uint32_t managerAccess(int32_t kind);
  static uint32_t serviceAccess(int32_t kind);

  // The sleep between polls and retries; null restores the real one. Tests pair it with a
  // pal::ManualClock so that no time-out takes real time.
  static void setSleepForTesting(void (*sleep)(uint32_t milliseconds));
  static void sleep(uint32_t milliseconds);

 private:
  bool managerOpen_ = false;
  pal::ServiceHandle service_;
};

class ZTServiceInfo {
 public:
  static int32_t parseRunMode(const char16_t* text);
  static const char16_t* runModeText(int32_t startType);
  static ZTResult getInstalledStartType(const char16_t* name, int32_t& startType);
  static ZTResult setStartType(const char16_t* name, int32_t startType);
  static ZTResult getServiceState(const char16_t* name, bool& autoStart, bool& running, bool& stopped);
  static ZTString buildCommandLine(const char16_t* runMode, const char16_t* executable);
  static bool removeRunEntry(const char16_t* name);
};
