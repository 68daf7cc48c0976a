// The launcher UI across processes: the launcher (system process) drives the launcher UI (user
// process) with numbered commands and queries and hears the user's actions and dialog answers as
// events of its registered listener. Containers of these events carry the user's password and
// access code: they cross in BSTRs that are wiped when freed and no part of the binding logs them.
#pragma once

#include <memory>

#include "ipc/customer/CustomerDispatch.h"

// Describes the launcher UI's two interfaces to the IPC templates: thirty events that the UI
// raises, and a served object that takes numbered commands and holds the listener for those
// events. The launcher creates an IUICustomerLauncher proxy, registers its listener and then sends
// commands; the UI process answers by calling the listener's proxy, whose calls arrive at an
// adapter around the launcher's listener. The descriptors tie this together, since slots, adapters
// and proxies follow from their kOps tuples. Including the header is enough to register marshalers
// and factories, which happens during static initialization.
class IUICustomerLauncherListener : public IIdentifiedRemotable {
 public:
  virtual ZTResult verifyMeetingIdEvent(const ZTContainer& value) = 0;
  virtual ZTResult exitEvent() = 0;
  virtual ZTResult actionCancelledEvent(int32_t value) = 0;
  virtual ZTResult verifyLoginEvent(const ZTContainer& value) = 0;
  virtual ZTResult updateConnectionStatusEvent() = 0;
  virtual ZTResult actionJoinEvent() = 0;
  virtual ZTResult showAskUpdateEvent(bool value) = 0;
  virtual ZTResult actionConnectEvent() = 0;
  virtual ZTResult sessionEndedDialogCloseEvent(bool value) = 0;
  virtual ZTResult USSetupEvent() = 0;
  virtual ZTResult USVerifyRegisterEvent(const ZTContainer& value) = 0;
  virtual ZTResult USReplaceNicknameEvent(const ZTContainer& value) = 0;
  virtual ZTResult USBlockAccessEvent(bool value) = 0;
  virtual ZTResult USScheduleAccessEvent() = 0;
  virtual ZTResult USRemoteRepInfoEvent() = 0;
  virtual ZTResult USRemoteRepInfoDoneEvent() = 0;
  virtual ZTResult USRepRequestToInstallEvent(const ZTContainer& value) = 0;
  virtual ZTResult USReplaceRepresentativeEvent(bool value) = 0;
  virtual ZTResult USChangeAccessCodeEvent() = 0;
  virtual ZTResult USVerifyChangeAccessCodeEvent(const ZTContainer& value) = 0;
  virtual ZTResult USVerifyChangeAccessCodeStatusDoneEvent() = 0;
  virtual ZTResult USChangeNicknameEvent() = 0;
  virtual ZTResult USShowUpdateStoredPasswordDialogEvent() = 0;
  virtual ZTResult USUpdateStoredPasswordResponseEvent(const ZTContainer& value) = 0;
  virtual ZTResult USVerifyChangeNicknameEvent(const ZTContainer& value) = 0;
  virtual ZTResult USShowConnectionPromptEvent(int32_t value) = 0;
  virtual ZTResult USRemoveUnattendedSupportEvent() = 0;
  virtual ZTResult logoffEvent() = 0;
  virtual ZTResult qbnUSSetUpEvent(bool value) = 0;
  virtual ZTResult qbnJoinEvent() = 0;
};

// What the UI should show or report arrives through the inherited dispatch methods as an id with
// an optional value, so a new command id leaves the slot layout unchanged.
class IUICustomerLauncher : public ICustomerDispatch {
 public:
  // Register before sending a command whose outcome is reported as an event, because the events
  // have no other road back to the launcher. The listener stays retained by the binding until it
  // is unregistered.
  virtual ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherListener>& listener) = 0;
  // The listener is matched by identity, so an equal but different object does not release the
  // registered one.
  virtual ZTResult unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>& listener) = 0;
};

// A compile-time description with no instances or state: the templates read its constants and
// types, and the proxy class further down supplies the typed methods.
struct UICustomerLauncherListenerIpc {
  using Interface = IUICustomerLauncherListener;
  static constexpr const char16_t* kName = u"IUICustomerLauncherListener";
  static constexpr const char* kComName = "IUICustomerLauncherListenerIpcAdapter";
  // {8F20226D-F9C5-B3A1-42B0-A02B406B4341}
  static constexpr pal::GUID kComIid = {0x8F20226D, 0xF9C5, 0xB3A1, {0x42, 0xB0, 0xA0, 0x2B, 0x40, 0x6B, 0x43, 0x41}};
  static constexpr bool kIdentified = true;
  // Set for the listener and absent from UICustomerLauncherIpc. The listener in turn has no
  // kInterfaceId, because it is handed over as an argument and not created through a factory.
  static constexpr bool kListener = true;
  using I = IUICustomerLauncherListener;
  // The order here fixes the slot numbers, and the proxy bodies repeat them as literals:
  // verifyMeetingIdEvent is 0, USSetupEvent 9, USChangeNicknameEvent 21, qbnJoinEvent 29. A new
  // event therefore needs a method in the interface, an entry here, an override in the proxy and a
  // matching number in its body. An entry put in the middle also shifts the numbers of those after
  // it. The string beside each method pointer is separate text that the compiler does not compare
  // with the method.
  static constexpr auto kOps = std::make_tuple(
      ipcOp<&I::verifyMeetingIdEvent>(u"verifyMeetingIdEvent"), ipcOp<&I::exitEvent>(u"exitEvent"),
      ipcOp<&I::actionCancelledEvent>(u"actionCancelledEvent"), ipcOp<&I::verifyLoginEvent>(u"verifyLoginEvent"),
      ipcOp<&I::updateConnectionStatusEvent>(u"updateConnectionStatusEvent"),
      ipcOp<&I::actionJoinEvent>(u"actionJoinEvent"), ipcOp<&I::showAskUpdateEvent>(u"showAskUpdateEvent"),
      ipcOp<&I::actionConnectEvent>(u"actionConnectEvent"),
      ipcOp<&I::sessionEndedDialogCloseEvent>(u"sessionEndedDialogCloseEvent"),
      ipcOp<&I::USSetupEvent>(u"USSetupEvent"), ipcOp<&I::USVerifyRegisterEvent>(u"USVerifyRegisterEvent"),
      ipcOp<&I::USReplaceNicknameEvent>(u"USReplaceNicknameEvent"),
      ipcOp<&I::USBlockAccessEvent>(u"USBlockAccessEvent"), ipcOp<&I::USScheduleAccessEvent>(u"USScheduleAccessEvent"),
      ipcOp<&I::USRemoteRepInfoEvent>(u"USRemoteRepInfoEvent"),
      ipcOp<&I::USRemoteRepInfoDoneEvent>(u"USRemoteRepInfoDoneEvent"),
      ipcOp<&I::USRepRequestToInstallEvent>(u"USRepRequestToInstallEvent"),
      ipcOp<&I::USReplaceRepresentativeEvent>(u"USReplaceRepresentativeEvent"),
      ipcOp<&I::USChangeAccessCodeEvent>(u"USChangeAccessCodeEvent"),
      ipcOp<&I::USVerifyChangeAccessCodeEvent>(u"USVerifyChangeAccessCodeEvent"),
      ipcOp<&I::USVerifyChangeAccessCodeStatusDoneEvent>(u"USVerifyChangeAccessCodeStatusDoneEvent"),
      ipcOp<&I::USChangeNicknameEvent>(u"USChangeNicknameEvent"),
      ipcOp<&I::USShowUpdateStoredPasswordDialogEvent>(u"USShowUpdateStoredPasswordDialogEvent"),
      ipcOp<&I::USUpdateStoredPasswordResponseEvent>(u"USUpdateStoredPasswordResponseEvent"),
      ipcOp<&I::USVerifyChangeNicknameEvent>(u"USVerifyChangeNicknameEvent"),
      ipcOp<&I::USShowConnectionPromptEvent>(u"USShowConnectionPromptEvent"),
      ipcOp<&I::USRemoveUnattendedSupportEvent>(u"USRemoveUnattendedSupportEvent"),
      ipcOp<&I::logoffEvent>(u"logoffEvent"), ipcOp<&I::qbnUSSetUpEvent>(u"qbnUSSetUpEvent"),
      ipcOp<&I::qbnJoinEvent>(u"qbnJoinEvent"));
};
TVQ_IPC_BINDING_EXTERN(UICustomerLauncherListenerIpc);
// The instantiation that this declaration promises stands in UICustomerLauncherIpc.cpp, which
// keeps the template code out of the other sources that include this header.
extern template class CIpcListenerProxy<UICustomerLauncherListenerIpc>;

using IUICustomerLauncherListenerIpcAdapter = IpcComInterface<UICustomerLauncherListenerIpc>;
using CUICustomerLauncherListenerIpcAdapter = CIpcAdapter<UICustomerLauncherListenerIpc>;

// Stands in for the launcher's listener inside the UI process. Its overrides add no state and no
// checks of their own; each hands its argument to the base class under a slot number.
class CUICustomerLauncherListenerIpcProxy final : public CCustomerListenerProxy<UICustomerLauncherListenerIpc> {
 public:
  // Wraps a raw component-object pointer and returns it through out as the plain interface, so
  // callers do not depend on the proxy class. The ZTResult has to be checked before out is used.
  static ZTResult createInstance(std::shared_ptr<IUICustomerLauncherListener>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CUICustomerLauncherListenerIpcProxy>(out, pointer);
  }
  ZTResult verifyMeetingIdEvent(const ZTContainer& value) override;
  ZTResult exitEvent() override;
  ZTResult actionCancelledEvent(int32_t value) override;
  ZTResult verifyLoginEvent(const ZTContainer& value) override;
  ZTResult updateConnectionStatusEvent() override;
  ZTResult actionJoinEvent() override;
  ZTResult showAskUpdateEvent(bool value) override;
  ZTResult actionConnectEvent() override;
  ZTResult sessionEndedDialogCloseEvent(bool value) override;
  ZTResult USSetupEvent() override;
  ZTResult USVerifyRegisterEvent(const ZTContainer& value) override;
  ZTResult USReplaceNicknameEvent(const ZTContainer& value) override;
  ZTResult USBlockAccessEvent(bool value) override;
  ZTResult USScheduleAccessEvent() override;
  ZTResult USRemoteRepInfoEvent() override;
  ZTResult USRemoteRepInfoDoneEvent() override;
  ZTResult USRepRequestToInstallEvent(const ZTContainer& value) override;
  ZTResult USReplaceRepresentativeEvent(bool value) override;
  ZTResult USChangeAccessCodeEvent() override;
  ZTResult USVerifyChangeAccessCodeEvent(const ZTContainer& value) override;
  ZTResult USVerifyChangeAccessCodeStatusDoneEvent() override;
  ZTResult USChangeNicknameEvent() override;
  ZTResult USShowUpdateStoredPasswordDialogEvent() override;
  ZTResult USUpdateStoredPasswordResponseEvent(const ZTContainer& value) override;
  ZTResult USVerifyChangeNicknameEvent(const ZTContainer& value) override;
  ZTResult USShowConnectionPromptEvent(int32_t value) override;
  ZTResult USRemoveUnattendedSupportEvent() override;
  ZTResult logoffEvent() override;
  ZTResult qbnUSSetUpEvent(bool value) override;
  ZTResult qbnJoinEvent() override;
};

// Links the interface to its descriptor and proxy, so that a listener passed as a shared_ptr
// argument can be turned into an adapter on one side and a proxy on the other. A use that
// instantiates the primary template ahead of this point would make the program ill-formed.
template <>
struct IpcBindingOf<IUICustomerLauncherListener> {
  using Desc = UICustomerLauncherListenerIpc;
  using Proxy = CUICustomerLauncherListenerIpcProxy;
};

struct UICustomerLauncherIpc {
  using Interface = IUICustomerLauncher;
  static constexpr const char16_t* kName = u"IUICustomerLauncher";
  static constexpr const char* kComName = "IUICustomerLauncherIpcAdapter";
  // {F9D8F027-2306-E796-E2BE-00F20298F6D2}
  static constexpr pal::GUID kComIid = {0xF9D8F027, 0x2306, 0xE796, {0xE2, 0xBE, 0x00, 0xF2, 0x02, 0x98, 0xF6, 0xD2}};
  // {1C0AD281-4D63-AC28-631B-89FF6792E994}
  static constexpr pal::GUID kInterfaceId = {
      0x1C0AD281, 0x4D63, 0xAC28, {0x63, 0x1B, 0x89, 0xFF, 0x67, 0x92, 0xE9, 0x94}};
  static constexpr bool kIdentified = true;
  // The order of these two entries is what callOwn<0> and callOwn<1> in the proxy refer to.
  // Swapped here alone, registering would call unregisterListener with the same argument type and
  // no compile error. The keep flags belong to the entries: eRetain holds the listener beyond the
  // call and eRelease gives it up.
  static constexpr auto kOps =
      customerServedOps(ipcOp<&IUICustomerLauncher::registerListener>(u"registerListener", IpcKeep::eRetain),
                        ipcOp<&IUICustomerLauncher::unregisterListener>(u"unregisterListener", IpcKeep::eRelease));
};
TVQ_IPC_BINDING_EXTERN(UICustomerLauncherIpc);
extern template class CCustomerDispatchProxy<UICustomerLauncherIpc>;

using IUICustomerLauncherIpcAdapter = IpcComInterface<UICustomerLauncherIpc>;
using CUICustomerLauncherIpcAdapter = CIpcAdapter<UICustomerLauncherIpc>;

// The dispatch methods are inherited from CCustomerDispatchProxy, which leaves just the two
// listener calls to be written for this interface.
class CUICustomerLauncherIpcProxy final : public CCustomerDispatchProxy<UICustomerLauncherIpc> {
 public:
  static ZTResult createInstance(std::shared_ptr<IUICustomerLauncher>& out, pal::IUnknown* pointer) {
    return ipcCreateProxy<CUICustomerLauncherIpcProxy>(out, pointer);
  }
  ZTResult registerListener(const std::shared_ptr<IUICustomerLauncherListener>& l) override;
  ZTResult unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>& l) override;
};

// The same link for the served interface, with the proxy that createInstance above builds.
template <>
struct IpcBindingOf<IUICustomerLauncher> {
  using Desc = UICustomerLauncherIpc;
  using Proxy = CUICustomerLauncherIpcProxy;
};

TVQ_IPC_FACTORIES_EXTERN(UICustomerLauncherIpc, CUICustomerLauncherIpcProxy);
// An inline variable has one instance in the program however many sources include the header, so
// the marshaler is set up once. Its order relative to static initializers of other sources is not
// fixed, so such initializers should not make calls through this binding.
inline const bool gUICustomerLauncherListenerIpcMarshaler = ipcMarshalerFlag<UICustomerLauncherListenerIpc>();
inline const bool gUICustomerLauncherIpcMarshaler = ipcMarshalerFlag<UICustomerLauncherIpc>();
// Registers how to make the adapter and the proxy for UICustomerLauncherIpc, the descriptor that
// carries a kInterfaceId. The object has to stay a named global, as its initialization is what
// performs the registration.
inline const RpcFactoryRegistration gUICustomerLauncherIpcFactories =
    ipcRegisterFactories<UICustomerLauncherIpc, CUICustomerLauncherIpcProxy>(u"UICustomerLauncher");
