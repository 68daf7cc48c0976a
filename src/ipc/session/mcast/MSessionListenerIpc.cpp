// The MSessionListener binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/mcast/MSessionListenerIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MSessionListenerIpc);

ZTResult CMSessionListenerIpcProxy::participantStatusEvent(const std::vector<int32_t>& participantIds,
                                                           const std::vector<int32_t>& phases,
                                                           const std::vector<int32_t>& actives,
                                                           const std::vector<int64_t>& times) {
  return call<0>(participantIds, phases, actives, times);
}

ZTResult CMSessionListenerIpcProxy::channelStatusEvent(const std::vector<int32_t>& authors,
                                                       const std::vector<int32_t>& channelNumbers,
                                                       const std::vector<int32_t>& modes) {
  return call<1>(authors, channelNumbers, modes);
}

ZTResult CMSessionListenerIpcProxy::sessionStatusEvent(int32_t status, int64_t time) { return call<2>(status, time); }

ZTResult CMSessionListenerIpcProxy::sessionEvent(int32_t code, int32_t value, int64_t time) {
  return call<3>(code, value, time);
}

ZTResult CMSessionListenerIpcProxy::lowMemoryEvent(int32_t value1, int32_t value2) { return call<4>(value1, value2); }

ZTResult CMSessionListenerIpcProxy::fatalErrorEvent(const ZTResult& error) { return call<5>(error); }

ZTResult CMSessionListenerIpcProxy::connectionStatusEvent(int32_t status) { return call<6>(status); }

ZTResult CMSessionListenerIpcProxy::endpointSecEvent(int32_t code, int32_t participantId) {
  return call<7>(code, participantId);
}

ZTResult CMSessionListenerIpcProxy::genericMessageEvent(const ZTString& name, const ZTContainer& parameters) {
  return call<8>(name, parameters);
}
