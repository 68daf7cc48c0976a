// The MFanInChannel binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/mcast/MFanInChannelIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MFanInChannelRootIpc);
TVQ_IPC_BINDING_INSTANTIATE(MFanInChannelLeafIpc);
TVQ_IPC_BINDING_INSTANTIATE(MSharedChannelLeafIpc);

ZTResult CMFanInChannelRootIpcProxy::activate() { return call<0>(); }

ZTResult CMFanInChannelRootIpcProxy::deactivate() { return call<1>(); }

ZTResult CMFanInChannelRootIpcProxy::isActivated() { return call<2>(); }

ZTResult CMFanInChannelRootIpcProxy::setWeight(int32_t weight) { return call<3>(weight); }

ZTResult CMFanInChannelRootIpcProxy::getWeight(int32_t& weight) { return call<4>(weight); }

ZTResult CMFanInChannelLeafIpcProxy::subscribe() { return call<0>(); }

ZTResult CMFanInChannelLeafIpcProxy::unsubscribe() { return call<1>(); }

ZTResult CMFanInChannelLeafIpcProxy::isSubscribed() { return call<2>(); }

ZTResult CMFanInChannelLeafIpcProxy::send(const ZTMemBlockPtr& data, int32_t& epoch) { return call<3>(data, epoch); }

ZTResult CMFanInChannelLeafIpcProxy::sendInsec(const ZTMemBlockPtr& data, int32_t& epoch) {
  return call<4>(data, epoch);
}

ZTResult CMSharedChannelLeafIpcProxy::subscribe() { return call<0>(); }

ZTResult CMSharedChannelLeafIpcProxy::unsubscribe() { return call<1>(); }

ZTResult CMSharedChannelLeafIpcProxy::isSubscribed() { return call<2>(); }

ZTResult CMSharedChannelLeafIpcProxy::send(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) {
  return call<3>(data, slot, epoch);
}

ZTResult CMSharedChannelLeafIpcProxy::sendInsec(const ZTMemBlockPtr& data, int32_t slot, int32_t& epoch) {
  return call<4>(data, slot, epoch);
}
