// The launcher's service listener: the component object through which the service tells the
// launcher of console connects and disconnects, logons, its own stop, pending logoffs, the
// system's shutdown and support-session requests. Its reference count lives in an embedded
// C_IUnknownImpl that deletes nothing at zero: the owner deletes the listener.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "launcher/plugin/IServiceListenerTarget.h"
#include "processes/service/ServiceIpcInterfaces.h"
#include "runtime/core/ZTResult.h"
#include "runtime/core/ZTString.h"

// The reference count of one component object, bound to its outer interface and identifier.
class C_IUnknownImpl final : public pal::IUnknown {
 public:
  C_IUnknownImpl(const ZTString& name, bool deleteOnFinalRelease);
  // `destroy` frees the outer object at the final release when delete-on-final-release is set.
  void bind(pal::IUnknown* outer, const pal::GUID& iid, std::function<void()> destroy = nullptr);

  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override;
  uint32_t AddRef() override;
  // The new count; a release at 0 or below is logged and still counts down (0 gives -1).
  uint32_t Release() override;
  int32_t count();

 private:
  pal::IUnknown* outer_ = nullptr;
  std::function<void()> destroy_;
  pal::GUID iid_{};
  ZTString name_;
  int32_t count_ = 0;
  bool deleteOnFinalRelease_;
  std::mutex mutex_;  // "C_IUnknownImpl"
};

class CServiceListener final : public IServiceListenerIpcAdapter {
 public:
  // Registers at once with the service's start-here object, the class object of `startId` (the
  // "StartID" of the plug-in application's command line: the comm process's, which the service
  // started). Without one there is no service and nothing is registered.
  CServiceListener(IServiceListenerTarget* target, const ZTString& startId);
  // Not registered.
  explicit CServiceListener(IServiceListenerTarget* target);
  // Unregisters when registered.
  ~CServiceListener();
  CServiceListener(const CServiceListener&) = delete;
  CServiceListener& operator=(const CServiceListener&) = delete;

  void registerListener(const ZTString& startId);
  bool isRegistered() const { return registered_; }

  // The launcher's notices to the service; 2021 while not registered.
  ZTResult setUnattendedSupport(bool on);
  // A reboot that reconnects to this meeting is under way: the service restarts the launcher
  // for it instead of relaunching the comm process.
  ZTResult rebootReconnectEvent(const ZTString& meetingId);
  // Uninstall the product when the service stops (1).
  ZTResult setUninstallRequested(int32_t value);
  // What the session's end does with the product: 0 not told, 1 uninstall, 2 keep.
  ZTResult setUninstallMode(int32_t value);
  // Record the console user at the start of a session.
  ZTResult captureInitialUser();
  C_IUnknownImpl& unknownImpl() { return unknown_; }

  pal::HRESULT QueryInterface(const pal::GUID& iid, void** object) override { return unknown_.QueryInterface(iid, object); }
  uint32_t AddRef() override { return unknown_.AddRef(); }
  uint32_t Release() override { return unknown_.Release(); }
  pal::HRESULT consoleConnect(int32_t sessionId) override;
  pal::HRESULT consoleDisconnect(int32_t sessionId) override;
  pal::HRESULT remoteConnect(int32_t sessionId) override;
  pal::HRESULT remoteDisconnect(int32_t sessionId) override;
  pal::HRESULT reservedNotice7(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT reservedNotice8(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT sessionLogon(int32_t sessionId) override;
  pal::HRESULT sessionLogoff(int32_t) override { return pal::hr::S_OK_; }
  pal::HRESULT windowsShutDown() override;
  pal::HRESULT serviceStop() override;
  pal::HRESULT logoffPending() override;
  pal::HRESULT startSupportSession(pal::BSTR commandLine) override;

 private:
  C_IUnknownImpl unknown_;
  IServiceListenerTarget* target_;
  int32_t cookie_ = 0;
  bool registered_ = false;
  IServiceConnectionPointIpcAdapter* startHere_ = nullptr;
};
