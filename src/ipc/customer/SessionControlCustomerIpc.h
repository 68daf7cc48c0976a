// Session control across processes: the launcher's in-session manager drives the session-control
// plug-in with numbered commands and queries and hears its events through a registered listener.
// The plug-in serves ISessionControlCustomer (held strongly by the adapter until dispose); the
// launcher's listener is served by a listener adapter in the launcher's process that only watches
// it, and session control calls it through a listener proxy kept alive from a successful
// registration to the unregistration (or to its death).
#pragma once

#include <memory>

#include "ipc/customer/CustomerDispatch.h"
#include "processes/payload/ZttlHelpers.h"

class ISessionControlCustomerListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult setRejoinSecretEvent(const CMemBlockContainer& secret) = 0;
  virtual ZTResult chatRequestedEvent(int32_t value) = 0;
  virtual ZTResult appleQuitEvent() = 0;
  virtual ZTResult leaveEvent() = 0;
  virtual ZTResult stopUiEvent() = 0;
  virtual ZTResult settingsUpdateEvent(const ZTContainer& settings) = 0;
  virtual ZTResult sessionEndedEvent() = 0;
  virtual ZTResult endpointSecurityEvent(int32_t value) = 0;
  virtual ZTResult rebootEvent(bool value) = 0;
  virtual ZTResult logonVerificationNeededEvent(bool value) = 0;
  virtual ZTResult logonWithCredentialsFailedEvent() = 0;
  virtual ZTResult startSASEvent() = 0;
  // The expert's record (a participant record, a container of its own members).
  virtual ZTResult setupUnattendedEvent(const ZTContainer& expert) = 0;
  virtual ZTResult screenPlaybackBlockedEvent(bool value) = 0;
  virtual ZTResult upgradeToServiceEvent() = 0;
  virtual ZTResult remoteUIEvent(const ZTContainer& request) = 0;
  virtual ZTResult cancelUnattendedSetupRequestEvent() = 0;
  virtual ZTResult cancelPasswordPrivacyUpdateEvent() = 0;
};

class ISessionControlCustomer : public ICustomerDispatch {
 public:
  virtual ZTResult stopListening() = 0;
  virtual ZTResult registerListener(const std::shared_ptr<ISessionControlCustomerListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<ISessionControlCustomerListener>& listener) = 0;
};

struct SessionControlCustomerListenerIpc {
  using Interface = ISessionControlCustomerListener;
  static constexpr const char16_t* kName = u"ISessionControlCustomerListener";
  static constexpr const char* kComName = "ISessionControlCustomerListenerIpcAdapter";
  // {DEF22693-5C73-2A3F-54C1-15807C7C5C9C}
  static constexpr pal::GUID kComIid = {0xDEF22693, 0x5C73, 0x2A3F, {0x54, 0xC1, 0x15, 0x80, 0x7C, 0x7C, 0x5C, 0x9C}};
  static constexpr bool kIdentified = true;
  static constexpr bool kListener = true;
  using I = ISessionControlCustomerListener;
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&I::setRejoinSecretEvent>(u"setRejoinSecretEvent"), ipcOp<&I::chatRequestedEvent>(u"chatRequestedEvent"),
      ipcOp<&I::appleQuitEvent>(u"appleQuitEvent"), ipcOp<&I::leaveEvent>(u"leaveEvent"),
      ipcOp<&I::stopUiEvent>(u"stopUiEvent"), ipcOp<&I::settingsUpdateEvent>(u"settingsUpdateEvent"),
      ipcOp<&I::sessionEndedEvent>(u"sessionEndedEvent"), ipcOp<&I::endpointSecurityEvent>(u"endpointSecurityEvent"),
      ipcOp<&I::rebootEvent>(u"rebootEvent"),
      ipcOp<&I::logonVerificationNeededEvent>(u"logonVerificationNeededEvent"),
      ipcOp<&I::logonWithCredentialsFailedEvent>(u"logonWithCredentialsFailedEvent"),
      ipcOp<&I::startSASEvent>(u"startSASEvent"), ipcOp<&I::setupUnattendedEvent>(u"setupUnattendedEvent"),
      ipcOp<&I::screenPlaybackBlockedEvent>(u"screenPlaybackBlockedEvent"),
      ipcOp<&I::upgradeToServiceEvent>(u"upgradeToServiceEvent"), ipcOp<&I::remoteUIEvent>(u"remoteUIEvent"),
      ipcOp<&I::cancelUnattendedSetupRequestEvent>(u"cancelUnattendedSetupRequestEvent"),
      ipcOp<&I::cancelPasswordPrivacyUpdateEvent>(u"cancelPasswordPrivacyUpdateEvent"));
};
TVQ_IPC_BINDING_EXTERN(SessionControlCustomerListenerIpc);
extern template class CIpcListenerProxy<SessionControlCustomerListenerIpc>;

using ISessionControlCustomerListenerIpcAdapter = IpcComInterface<SessionControlCustomerListenerIpc>;
using CSessionControlCustomerListenerIpcAdapter = CIpcAdapter<SessionControlCustomerListenerIpc>;

class CSessionControlCustomerListenerIpcProxy final : public CCustomerListenerProxy<SessionControlCustomerListenerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<ISessionControlCustomerListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CSessionControlCustomerListenerIpcProxy>(out, pointer);
  }
  ZTResult setRejoinSecretEvent(const CMemBlockContainer& v) override;
  ZTResult chatRequestedEvent(int32_t v) override;
  ZTResult appleQuitEvent() override;
  ZTResult leaveEvent() override;
  ZTResult stopUiEvent() override;
  ZTResult settingsUpdateEvent(const ZTContainer& v) override;
  ZTResult sessionEndedEvent() override;
  ZTResult endpointSecurityEvent(int32_t v) override;
  ZTResult rebootEvent(bool v) override;
  ZTResult logonVerificationNeededEvent(bool v) override;
  ZTResult logonWithCredentialsFailedEvent() override;
  ZTResult startSASEvent() override;
  ZTResult setupUnattendedEvent(const ZTContainer& v) override;
  ZTResult screenPlaybackBlockedEvent(bool v) override;
  ZTResult upgradeToServiceEvent() override;
  ZTResult remoteUIEvent(const ZTContainer& v) override;
  ZTResult cancelUnattendedSetupRequestEvent() override;
  ZTResult cancelPasswordPrivacyUpdateEvent() override;
};

template <>
struct IpcBindingOf<ISessionControlCustomerListener> {
  using Desc = SessionControlCustomerListenerIpc;
  using Proxy = CSessionControlCustomerListenerIpcProxy;
};

struct SessionControlCustomerIpc {
  using Interface = ISessionControlCustomer;
  static constexpr const char16_t* kName = u"ISessionControlCustomer";
  static constexpr const char* kComName = "ISessionControlCustomerIpcAdapter";
  // {DFF7668B-CE30-8B31-A520-1EFA8F7E23BF}
  static constexpr pal::GUID kComIid = {0xDFF7668B, 0xCE30, 0x8B31, {0xA5, 0x20, 0x1E, 0xFA, 0x8F, 0x7E, 0x23, 0xBF}};
  // {59B202D7-C210-8546-F663-69EA113E0E93}
  static constexpr pal::GUID kInterfaceId = {0x59B202D7, 0xC210, 0x8546, {0xF6, 0x63, 0x69, 0xEA, 0x11, 0x3E, 0x0E, 0x93}};
  static constexpr bool kIdentified = true;
  static constexpr auto kOps = customerServedOps(
      ipcOp<&ISessionControlCustomer::stopListening>(u"stopListening"),
      ipcOp<&ISessionControlCustomer::registerListener>(u"registerListener", IpcKeep::eRetain),
      ipcOp<&ISessionControlCustomer::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(SessionControlCustomerIpc);
extern template class CCustomerDispatchProxy<SessionControlCustomerIpc>;

using ISessionControlCustomerIpcAdapter = IpcComInterface<SessionControlCustomerIpc>;
using CSessionControlCustomerIpcAdapter = CIpcAdapter<SessionControlCustomerIpc>;

class CSessionControlCustomerIpcProxy final : public CCustomerDispatchProxy<SessionControlCustomerIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<ISessionControlCustomer>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CSessionControlCustomerIpcProxy>(out, pointer);
  }
  ZTResult stopListening() override;
  ZTResult registerListener(const std::shared_ptr<ISessionControlCustomerListener>& l) override;
  ZTResult unregisterListener(const std::shared_ptr<ISessionControlCustomerListener>& l) override;
};

template <>
struct IpcBindingOf<ISessionControlCustomer> {
  using Desc = SessionControlCustomerIpc;
  using Proxy = CSessionControlCustomerIpcProxy;
};

TVQ_IPC_FACTORIES_EXTERN(SessionControlCustomerIpc, CSessionControlCustomerIpcProxy);
inline const bool gSessionControlCustomerListenerIpcMarshaler = ipcMarshalerFlag<SessionControlCustomerListenerIpc>();
inline const bool gSessionControlCustomerIpcMarshaler = ipcMarshalerFlag<SessionControlCustomerIpc>();
inline const RpcFactoryRegistration gSessionControlCustomerIpcFactories =
    ipcRegisterFactories<SessionControlCustomerIpc, CSessionControlCustomerIpcProxy>(u"SessionControlCustomer");
