// The MGroup binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/mcast/MGroupIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MGroupIpc);

ZTResult CMGroupIpcProxy::registerListener(const std::shared_ptr<comm::mcapi::IMGroupListener>& listener) {
  return call<0>(listener);
}

ZTResult CMGroupIpcProxy::unregisterListener(const std::shared_ptr<comm::mcapi::IMGroupListener>& listener) {
  return call<1>(listener);
}

ZTResult CMGroupIpcProxy::getId(int32_t& groupId) { return call<2>(groupId); }

ZTResult CMGroupIpcProxy::isMonotonic() { return call<3>(); }

ZTResult CMGroupIpcProxy::setMembers(const IdSet& members, int32_t versionValue, int32_t& version) {
  return call<4>(members, versionValue, version);
}

ZTResult CMGroupIpcProxy::addMember(int32_t participantId) { return call<5>(participantId); }

ZTResult CMGroupIpcProxy::getMembers(IdSet& members, int32_t& version) { return call<6>(members, version); }

ZTResult CMGroupIpcProxy::isMember(int32_t participantId) { return call<7>(participantId); }
