// CStartHere: where a launched plug-in process meets its parent. The parent registers it under a
// GUID made for this one launch and passes the GUID as StartID; the child fetches the plug-in
// manager's adapter (getPluginManager) and hands over its plug-in host (setPluginHost) while the
// launching thread waits in waitForPluginHost.
//
// Only the launched child may call back: an incoming call whose caller (as the object-call layer
// identifies it from the connection's credentials) is not the process the parent started is
// refused with E_ACCESSDENIED, and the host can be handed over once (a second setPluginHost is
// refused). Calls from inside this process are the process's own and pass.
//
// checkCallerToken guards every launch made on behalf of another process: while this process runs
// as LocalSystem or elevated, only an elevated administrator caller may make it launch.
#pragma once

#include <cstdint>

#include "pal/objcall/PalObjectCall.h"
#include "processes/adapters/C_IUnknownImpl.h"
#include "processes/adapters/PluginIpcInterfaces.h"
#include "runtime/sync/ZTEvent.h"

class IPluginManager;

class CStartHere final : public C_IUnknownImpl<CStartHere, IStartHereIpcAdapter> {
 public:
  // How long a call-back that arrives before the launcher knows the child's pid waits for it.
  static constexpr int32_t kLaunchWaitMs = 5000;

  explicit CStartHere(IPluginManager* owner);

  pal::HRESULT getPluginManager(pal::IUnknown** manager) override;
  pal::HRESULT setPluginHost(pal::IUnknown* host) override;

  // A fresh class id, then the registration (2021 when the marshallers are not ready).
  ZTResult registerClassObject();
  ZTResult revokeClassObject();
  // The process handle first, the hand-over event second: 2000 handed over, 2014 "Plugin process
  // quit", 2024 time-out.
  ZTResult waitForPluginHost(pal::Handle process, int32_t timeoutMs);
  // The process allowed to call back (0 until the launcher knows it).
  void setLaunchedProcess(int32_t processId);
  // Whether a host (null included) was handed over.
  bool isHandedOver();
  // The handed-over host with one more reference for the caller, or null.
  IPluginHostIpcAdapter* takePluginHost();
  const ZTString& classIdText() const { return classIdText_; }
  const pal::GUID& classId() const { return classId_; }

  // The forward object of the service's start-here loader named by this process's own StartID,
  // with one reference; null when there is none.
  static pal::IUnknown* getForwardStartHere();
  static bool checkCallerToken();
  // The decision of checkCallerToken for a known caller (tests give one).
  static bool callerMayLaunch(const pal::CallerIdentity& caller);

 protected:
  ~CStartHere() override;

 private:
  // S_OK for the launched child or an in-process call.
  pal::HRESULT checkCaller(const char16_t* operation);

  IPluginManager* owner_;
  IPluginHostIpcAdapter* pluginHost_ = nullptr;
  bool handedOver_ = false;
  ZTEvent evLock_;
  ZTEvent evLaunched_;
  ZTMutex mutex_;
  int32_t launchedPid_ = 0;
  pal::GUID classId_{};
  ZTString classIdText_;
  uint32_t cookie_ = 0;
};
