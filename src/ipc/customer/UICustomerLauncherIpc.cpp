// The launcher-UI bindings compiled once: their adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/customer/UICustomerLauncherIpc.h"

// Compiles the launcher UI templates in one place and gives the proxies their method bodies. The
// explicit instantiations answer the extern declarations of the header; removing one leaves the
// sources that include the header with unresolved symbols. Each listener event passes its
// argument, if it has one, to call with a fixed slot number, and the two registration methods use
// callOwn. The numbers are written by hand and have to follow the order of kOps in the header.
TVQ_IPC_BINDING_INSTANTIATE(UICustomerLauncherListenerIpc);
template class CIpcListenerProxy<UICustomerLauncherListenerIpc>;
TVQ_IPC_BINDING_INSTANTIATE(UICustomerLauncherIpc);
template class CCustomerDispatchProxy<UICustomerLauncherIpc>;
TVQ_IPC_FACTORIES_INSTANTIATE(UICustomerLauncherIpc, CUICustomerLauncherIpcProxy);

// The template argument is the zero-based place of the method in
// UICustomerLauncherListenerIpc::kOps, here 0, up to 29 for qbnJoinEvent. Two events with the same
// signature can trade numbers and still compile, for example exitEvent and actionJoinEvent, so a
// mistake shows up as the wrong event in the launcher and not as a build error.
ZTResult CUICustomerLauncherListenerIpcProxy::verifyMeetingIdEvent(const ZTContainer& value) { return call<0>(value); }
ZTResult CUICustomerLauncherListenerIpcProxy::exitEvent() { return call<1>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::actionCancelledEvent(int32_t value) { return call<2>(value); }
ZTResult CUICustomerLauncherListenerIpcProxy::verifyLoginEvent(const ZTContainer& value) { return call<3>(value); }
ZTResult CUICustomerLauncherListenerIpcProxy::updateConnectionStatusEvent() { return call<4>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::actionJoinEvent() { return call<5>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::showAskUpdateEvent(bool value) { return call<6>(value); }
ZTResult CUICustomerLauncherListenerIpcProxy::actionConnectEvent() { return call<7>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::sessionEndedDialogCloseEvent(bool value) { return call<8>(value); }
ZTResult CUICustomerLauncherListenerIpcProxy::USSetupEvent() { return call<9>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::USVerifyRegisterEvent(const ZTContainer& value) {
  return call<10>(value);
}
ZTResult CUICustomerLauncherListenerIpcProxy::USReplaceNicknameEvent(const ZTContainer& value) {
  return call<11>(value);
}
ZTResult CUICustomerLauncherListenerIpcProxy::USBlockAccessEvent(bool value) { return call<12>(value); }
ZTResult CUICustomerLauncherListenerIpcProxy::USScheduleAccessEvent() { return call<13>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::USRemoteRepInfoEvent() { return call<14>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::USRemoteRepInfoDoneEvent() { return call<15>(); }
// Place 16 in kOps, between USRemoteRepInfoDoneEvent at 15 and USReplaceRepresentativeEvent at 17.
ZTResult CUICustomerLauncherListenerIpcProxy::USRepRequestToInstallEvent(const ZTContainer& value) {
  return call<16>(value);
}
ZTResult CUICustomerLauncherListenerIpcProxy::USReplaceRepresentativeEvent(bool value) { return call<17>(value); }
ZTResult CUICustomerLauncherListenerIpcProxy::USChangeAccessCodeEvent() { return call<18>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::USVerifyChangeAccessCodeEvent(const ZTContainer& value) {
  return call<19>(value);
}
ZTResult CUICustomerLauncherListenerIpcProxy::USVerifyChangeAccessCodeStatusDoneEvent() { return call<20>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::USChangeNicknameEvent() { return call<21>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::USShowUpdateStoredPasswordDialogEvent() { return call<22>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::USUpdateStoredPasswordResponseEvent(const ZTContainer& value) {
  return call<23>(value);
}
ZTResult CUICustomerLauncherListenerIpcProxy::USVerifyChangeNicknameEvent(const ZTContainer& value) {
  return call<24>(value);
}
ZTResult CUICustomerLauncherListenerIpcProxy::USShowConnectionPromptEvent(int32_t value) { return call<25>(value); }
ZTResult CUICustomerLauncherListenerIpcProxy::USRemoveUnattendedSupportEvent() { return call<26>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::logoffEvent() { return call<27>(); }
ZTResult CUICustomerLauncherListenerIpcProxy::qbnUSSetUpEvent(bool value) { return call<28>(value); }
ZTResult CUICustomerLauncherListenerIpcProxy::qbnJoinEvent() { return call<29>(); }
// callOwn counts from the first operation this binding hands to customerServedOps, so 0 is
// registerListener and 1 is unregisterListener however many shared dispatch operations there are.
// Plain call<0> would count over the whole list instead.
ZTResult CUICustomerLauncherIpcProxy::registerListener(const std::shared_ptr<IUICustomerLauncherListener>& l) {
  return callOwn<0>(l);
}
ZTResult CUICustomerLauncherIpcProxy::unregisterListener(const std::shared_ptr<IUICustomerLauncherListener>& l) {
  return callOwn<1>(l);
}
