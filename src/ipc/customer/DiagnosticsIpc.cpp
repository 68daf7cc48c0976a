// The diagnostics bindings compiled once: their adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/customer/DiagnosticsIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(DiagnosticsListenerIpc);
template class CIpcListenerProxy<DiagnosticsListenerIpc>;
TVQ_IPC_BINDING_INSTANTIATE(DiagnosticsControlIpc);
TVQ_IPC_BINDING_INSTANTIATE(DiagnosticsServerIpc);
TVQ_IPC_BINDING_INSTANTIATE(DiagnosticsClientIpc);
TVQ_IPC_FACTORIES_INSTANTIATE(DiagnosticsControlIpc, CDiagnosticsControlIpcProxy);
TVQ_IPC_FACTORIES_INSTANTIATE(DiagnosticsServerIpc, CDiagnosticsServerIpcProxy);

RpcFactoryRegistration ipcRegisterDiagnosticsClientServer() {
  const bool server = RpcFactory::registerServerFactory(
      DiagnosticsClientIpc::kInterfaceId,
      [](const std::shared_ptr<IRemotable>& object, pal::IUnknown** out) -> ZTResult {
        const auto typed = std::dynamic_pointer_cast<IDiagnosticsClient>(object);
        if (!typed) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
        return CDiagnosticsClientIpcAdapter::make(typed, out);
      });
  return RpcFactoryRegistration{u"DiagnosticsClient", DiagnosticsClientIpc::kInterfaceId, false, server};
}

ZTResult CDiagnosticsListenerIpcProxy::diagnosticsStartedEvent() { return call<0>(); }
ZTResult CDiagnosticsListenerIpcProxy::diagnosticsStoppedEvent() { return call<1>(); }
ZTResult CDiagnosticsListenerIpcProxy::diagnosticsReceivedCommandsEvent(int32_t count) { return call<2>(count); }
ZTResult CDiagnosticsListenerIpcProxy::diagnosticsRequestedEvent(const ZTContainer& c) { return call<3>(c); }
ZTResult CDiagnosticsListenerIpcProxy::diagnosticsShowEvent(const ZTContainer& c) { return call<4>(c); }
ZTResult CDiagnosticsListenerIpcProxy::diagnosticsPostedEvent(const ZTContainer& c) { return call<5>(c); }
ZTResult CDiagnosticsListenerIpcProxy::diagnosticsRemovedEvent(const ZTContainer& c) { return call<6>(c); }
ZTResult CDiagnosticsListenerIpcProxy::diagnosticsAvailableEvent(const ZTContainer& c) { return call<7>(c); }
ZTResult CDiagnosticsListenerIpcProxy::diagnosticsFailedEvent(int32_t error) { return call<8>(error); }
ZTResult CDiagnosticsListenerIpcProxy::diagnosticsTooBigEvent(const ZTContainer& c) { return call<9>(c); }
ZTResult CDiagnosticsControlIpcProxy::initialize(const std::shared_ptr<comm::mcapi::IMSession>& s) {
  return call<0>(s);
}
ZTResult CDiagnosticsControlIpcProxy::connect(int32_t participantId, int64_t sessionId, int32_t channelRole) {
  return call<1>(participantId, sessionId, channelRole);
}
ZTResult CDiagnosticsControlIpcProxy::refreshCustomerId(int32_t participantId) { return call<2>(participantId); }
ZTResult CDiagnosticsServerIpcProxy::processExpertRequest(int64_t requestTimeStamp, const ZTString& action) {
  return call<0>(requestTimeStamp, action);
}
ZTResult CDiagnosticsServerIpcProxy::registerListener(const std::shared_ptr<IDiagnosticsListener>& l) {
  return call<1>(l);
}
ZTResult CDiagnosticsServerIpcProxy::unregisterListener(const std::shared_ptr<IDiagnosticsListener>& l) {
  return call<2>(l);
}
