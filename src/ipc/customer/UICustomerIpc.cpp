// The customer-UI bindings compiled once: their adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/customer/UICustomerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(UICustomerListenerIpc);
template class CIpcListenerProxy<UICustomerListenerIpc>;
TVQ_IPC_BINDING_INSTANTIATE(UICustomerIpc);
template class CCustomerDispatchProxy<UICustomerIpc>;
TVQ_IPC_FACTORIES_INSTANTIATE(UICustomerIpc, CUICustomerIpcProxy);

ZTResult CUICustomerListenerIpcProxy::screenSharingRequestResponseEvent(bool value) { return call<0>(value); }
ZTResult CUICustomerListenerIpcProxy::rebootRequestResponseEvent(bool value) { return call<1>(value); }
ZTResult CUICustomerListenerIpcProxy::initAnnotationEvent(const ZTContainer& value) { return call<2>(value); }
ZTResult CUICustomerListenerIpcProxy::closeEvent() { return call<3>(); }
ZTResult CUICustomerListenerIpcProxy::stopScreenSharingEvent() { return call<4>(); }
ZTResult CUICustomerListenerIpcProxy::pauseScreenSharingEvent() { return call<5>(); }
ZTResult CUICustomerListenerIpcProxy::resumeScreenSharingEvent() { return call<6>(); }
ZTResult CUICustomerListenerIpcProxy::startAnnotatingEvent(int32_t value) { return call<7>(value); }
ZTResult CUICustomerListenerIpcProxy::stopAnnotatingEvent() { return call<8>(); }
ZTResult CUICustomerListenerIpcProxy::clearAnnotationsEvent() { return call<9>(); }
ZTResult CUICustomerListenerIpcProxy::requestChatEvent() { return call<10>(); }
ZTResult CUICustomerListenerIpcProxy::typeStatusChangedEvent(int32_t value) { return call<11>(value); }
ZTResult CUICustomerListenerIpcProxy::requestFileTransferEvent(int32_t value) { return call<12>(value); }
ZTResult CUICustomerListenerIpcProxy::appleQuitEvent() { return call<13>(); }
ZTResult CUICustomerIpcProxy::registerListener(const std::shared_ptr<IUICustomerListener>& l) { return callOwn<0>(l); }
ZTResult CUICustomerIpcProxy::unregisterListener(const std::shared_ptr<IUICustomerListener>& l) {
  return callOwn<1>(l);
}
