// CStartHereLoader: the service's object-call server. Other processes reach the service through
// it: the comm process's launches (start-here forwarding), the process factory of a user session,
// the launcher's listener and connection point, a preinstalled-service start from a shortcut, the
// host plug-in and the credential provider. It keeps the registry state the service holds between
// runs, the listener container and the "NotificationThread" on which queued relays run in order.
//
// Callers. The object-call layer already admits only root, our own uid and admitted processes;
// on top of that the loader checks each call whose effect belongs to the product:
//   - forwarding (getPluginManager, setPluginHost, setImplementation), setPFImplementation,
//     setUnattendedSupport, getServiceProcessId and setCPData answer only root or a product
//     process (an executable of the program folder) and E_ACCESSDENIED otherwise;
//   - getCPData and startSAS answer only an elevated administrator (root);
//   - startSession is open, but only the keys a session start takes are kept, each value
//     URL-encoded, so that its text cannot add keys to the comm process's command line.
// Calls from inside this process are the process's own and pass.
//
// Lifetime: AddRef and Release answer 1; the object lives as long as its owner, which disconnects
// it from its peers (disconnectPeers) before it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "pal/objcall/PalObjectCall.h"
#include "processes/service/C_ListenersContainer.h"
#include "processes/service/ServiceIpcInterfaces.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"
#include "runtime/platform/ZTQueryString.h"
#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTWorkerThread.h"

class CCleanupThread;

// What the loader needs of the service that embeds it.
class IStartHereLoaderOwner {
 public:
  virtual void setUninstallMode(int32_t value) = 0;
  virtual void setUninstallRequested(int32_t value) = 0;
  virtual void captureInitialUser() = 0;
  virtual void notifyUnattendedSupportChanged(bool enabled) = 0;
  // A value of the service's own command line; empty when absent.
  virtual ZTString commandLineValue(const char16_t* key) = 0;

 protected:
  ~IStartHereLoaderOwner() = default;
};

class CStartHereLoader final : public IStartHereIpcAdapter,
                               public IStartHereForwardIpcAdapter,
                               public IProcessFactoryBridgeIpcAdapter,
                               public IServiceConnectionPointIpcAdapter,
                               public IPreinstalledServiceIpcAdapter,
                               public ISecureAuthenticationSequenceIpcAdapter,
                               public ICredentialProviderData {
 public:
  static constexpr int32_t kCleanupMs = 30000;
  // The keys a session start passes on to the comm process.
  static bool isSessionStartKey(const ZTString& key);

  CStartHereLoader();
  ~CStartHereLoader();
  CStartHereLoader(const CStartHereLoader&) = delete;
  CStartHereLoader& operator=(const CStartHereLoader&) = delete;

  void setOwner(IStartHereLoaderOwner* owner) { owner_ = owner; }

  // IUnknown (one for all seven interfaces).
  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override;
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }

  // Start-here forwarding.
  pal::HRESULT getPluginManager(pal::IUnknown** manager) override;
  pal::HRESULT setPluginHost(pal::IUnknown* host) override;
  pal::HRESULT setImplementation(pal::IUnknown* implementation) override;
  // Process-factory bridge.
  pal::HRESULT setPFImplementation(pal::IUnknown* factory, int32_t sessionId) override;
  pal::HRESULT getPFImplementation(pal::IUnknown** factory, int32_t sessionId) override;
  // Connection point.
  pal::HRESULT registerListener(pal::IUnknown* listener, int32_t* cookie) override;
  pal::HRESULT unregisterListener(int32_t cookie) override;
  pal::HRESULT rebootReconnectEvent(pal::BSTR meetingId) override;
  pal::HRESULT setUninstallMode(int32_t value) override;
  pal::HRESULT setUninstallRequested(int32_t value) override;
  pal::HRESULT captureInitialUser() override;
  pal::HRESULT setUnattendedSupport(int32_t value) override;
  pal::HRESULT isAutoLogoffDueAtSessionEnd(int32_t* flag) override;
  pal::HRESULT getServiceProcessId(int32_t* processId) override;
  // Preinstalled service.
  pal::HRESULT startSession(pal::BSTR commandLine, int32_t* resultCode, pal::BSTR* message) override;
  pal::HRESULT cancelSession() override;
  // Secure attention and credential data.
  pal::HRESULT startSAS() override;
  pal::HRESULT setCPData(int32_t kind, pal::BSTR userName, pal::BSTR domain, pal::BSTR password) override;
  pal::HRESULT getCPData(int32_t* kind, pal::BSTR* userName, pal::BSTR* domain, pal::BSTR* password) override;
  void clearCPData();
  // Whether credential data is deposited (for tests; the data itself is never shown).
  bool hasCPData();

  // ---- the service's side ----
  ZTResult registerClassObject(bool freshId);
  void revokeClassObject();
  // Forgets the references peers hold, so that their late calls and releases answer
  // RPC_E_DISCONNECTED_ instead of reaching the loader once it is gone.
  void disconnectPeers();
  bool isClassObjectRegistered() const { return classObjectRegistered_; }
  ZTString classIdText() const;
  void releaseExternalPointers();
  // 2021 when a marshaller of the loader's set is missing.
  ZTResult setupInterfaceMarshallers();
  void revokeInterfaceMarshallers() {}
  // Stops "NotificationThread" (5 s) and clears the listeners.
  void stopNotifications();

  // Relays.
  void notifyConsoleConnect(int32_t sessionId);
  void notifyConsoleDisconnect(int32_t sessionId);
  void notifySessionLogon(int32_t sessionId);
  void notifySessionLogoff(int32_t sessionId);
  void notifySessionLock(int32_t sessionId);
  void notifySessionUnlock(int32_t sessionId);
  void notifyWindowsShutDown();
  void notifyServiceStop();

  ZTEvent& sessionInfoAvailable() { return evSessionInfoAvailable_; }
  ZTEvent& firstServiceListenerRegistered() { return evFirstServiceListenerRegistered_; }
  bool isSessionCancelled();
  bool isManagedByClient();
  // The kept start request, each value already URL-encoded.
  ZTQueryString sessionInfo();
  // Asks the held factory of a session whether a user is logged on; false when none is held.
  bool factoryLoggedOnUser(int32_t sessionId, bool anySession, bool& loggedOn, ZTString& user);

  // Registry state.
  ZTResult readRebootReconnect(uint32_t& value);
  ZTResult writeRebootReconnect(uint32_t value);
  ZTResult readString(const char16_t* name, ZTString& value);
  ZTResult writeString(const char16_t* name, const ZTString& value);
  ZTResult deleteUninstallService();
  static ZTResult readUnattendedSupport(uint32_t& value);
  static ZTResult writeUnattendedSupport(uint32_t value);
  static const char16_t* registryKey();

  // Tests: who the current caller is (false: an in-process call) and whether a pid is a product
  // process; empty functions restore the object-call layer's caller and the program-folder check.
  void setCallerSourceForTesting(std::function<bool(pal::CallerIdentity&)> source) { callerSource_ = std::move(source); }
  void setProductProcessCheckForTesting(std::function<bool(int32_t)> check) { productCheck_ = std::move(check); }
  // Tests: the clean-up wait in place of 30 s.
  void setCleanupMsForTesting(int32_t ms) { cleanupMs_ = ms; }
  // Tests: called with each pause between two factory lookups in place of the sleep alone.
  void setFactoryLookupPauseForTesting(std::function<void(int32_t)> pause) { lookupPause_ = std::move(pause); }

 private:
  friend class CCleanupThread;
  // S_OK for an in-process call, root or a product process; E_ACCESSDENIED otherwise.
  pal::HRESULT checkProductCaller(const char16_t* operation);
  // eYes, eNo, or an error when no caller is known.
  ZTResult isCallerAdministrator();
  bool caller(pal::CallerIdentity& identity);
  bool isProductProcess(int32_t pid);
  void sendSecureAttentionSequence();

  IStartHereLoaderOwner* owner_ = nullptr;
  std::function<bool(pal::CallerIdentity&)> callerSource_;
  std::function<bool(int32_t)> productCheck_;
  std::function<void(int32_t)> lookupPause_;

  ZTQueryString sessionInfo_;
  ZTMutex sessionMutex_;
  ZTEvent evSessionInfoAvailable_;
  ZTEvent evFirstServiceListenerRegistered_;
  bool cancelSession_ = false;
  ZTCriticalSection forwardingLock_;
  IStartHereIpcAdapter* implementation_ = nullptr;
  uint32_t registrationCookie_ = 0;
  ZTEvent evLock_;
  ZTMutex mutexPF_;
  IProcessFactoryIpcAdapter* pfImplementation_ = nullptr;
  int32_t pfSessionId_ = -1;
  bool sessionLogonNotified_ = false;
  C_ListenersContainer listeners_;
  bool classObjectRegistered_ = false;
  std::unique_ptr<ZTWorkerThread> notificationThread_;
  pal::GUID classId_ = CLSID_StartHere;
  bool managedByClient_ = false;

  int32_t cpDataKind_ = 0;
  ZTString cpUserName_{true};
  ZTString cpDomain_{true};
  ZTString cpPassword_{true};
  ZTMutex credentialsMutex_;
  std::unique_ptr<CCleanupThread> cleanupThread_;
  int32_t cleanupMs_ = kCleanupMs;
};
