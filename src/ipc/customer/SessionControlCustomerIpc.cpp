// The session-control bindings compiled once: their adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/customer/SessionControlCustomerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(SessionControlCustomerListenerIpc);
template class CIpcListenerProxy<SessionControlCustomerListenerIpc>;
TVQ_IPC_BINDING_INSTANTIATE(SessionControlCustomerIpc);
template class CCustomerDispatchProxy<SessionControlCustomerIpc>;
TVQ_IPC_FACTORIES_INSTANTIATE(SessionControlCustomerIpc, CSessionControlCustomerIpcProxy);

ZTResult CSessionControlCustomerListenerIpcProxy::setRejoinSecretEvent(const CMemBlockContainer& v) {
  return call<0>(v);
}
ZTResult CSessionControlCustomerListenerIpcProxy::chatRequestedEvent(int32_t v) { return call<1>(v); }
ZTResult CSessionControlCustomerListenerIpcProxy::appleQuitEvent() { return call<2>(); }
ZTResult CSessionControlCustomerListenerIpcProxy::leaveEvent() { return call<3>(); }
ZTResult CSessionControlCustomerListenerIpcProxy::stopUiEvent() { return call<4>(); }
ZTResult CSessionControlCustomerListenerIpcProxy::settingsUpdateEvent(const ZTContainer& v) { return call<5>(v); }
ZTResult CSessionControlCustomerListenerIpcProxy::sessionEndedEvent() { return call<6>(); }
ZTResult CSessionControlCustomerListenerIpcProxy::endpointSecurityEvent(int32_t v) { return call<7>(v); }
ZTResult CSessionControlCustomerListenerIpcProxy::rebootEvent(bool v) { return call<8>(v); }
ZTResult CSessionControlCustomerListenerIpcProxy::logonVerificationNeededEvent(bool v) { return call<9>(v); }
ZTResult CSessionControlCustomerListenerIpcProxy::logonWithCredentialsFailedEvent() { return call<10>(); }
ZTResult CSessionControlCustomerListenerIpcProxy::startSASEvent() { return call<11>(); }
ZTResult CSessionControlCustomerListenerIpcProxy::setupUnattendedEvent(const ZTContainer& v) { return call<12>(v); }
ZTResult CSessionControlCustomerListenerIpcProxy::screenPlaybackBlockedEvent(bool v) { return call<13>(v); }
ZTResult CSessionControlCustomerListenerIpcProxy::upgradeToServiceEvent() { return call<14>(); }
ZTResult CSessionControlCustomerListenerIpcProxy::remoteUIEvent(const ZTContainer& v) { return call<15>(v); }
ZTResult CSessionControlCustomerListenerIpcProxy::cancelUnattendedSetupRequestEvent() { return call<16>(); }
ZTResult CSessionControlCustomerListenerIpcProxy::cancelPasswordPrivacyUpdateEvent() { return call<17>(); }
ZTResult CSessionControlCustomerIpcProxy::stopListening() { return callOwn<0>(); }
ZTResult CSessionControlCustomerIpcProxy::registerListener(const std::shared_ptr<ISessionControlCustomerListener>& l) {
  return callOwn<1>(l);
}
ZTResult CSessionControlCustomerIpcProxy::unregisterListener(
    const std::shared_ptr<ISessionControlCustomerListener>& l) {
  return callOwn<2>(l);
}
