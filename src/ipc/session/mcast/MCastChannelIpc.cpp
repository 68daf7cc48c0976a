// The MCastChannel binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/mcast/MCastChannelIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MCastChannelRootIpc);
TVQ_IPC_BINDING_INSTANTIATE(MCastChannelLeafIpc);

ZTResult CMCastChannelRootIpcProxy::setPreserve(bool preserve) { return call<0>(preserve); }

ZTResult CMCastChannelRootIpcProxy::getPreserve(bool& preserve) { return call<1>(preserve); }

ZTResult CMCastChannelRootIpcProxy::activate() { return call<2>(); }

ZTResult CMCastChannelRootIpcProxy::deactivate() { return call<3>(); }

ZTResult CMCastChannelRootIpcProxy::isActivated() { return call<4>(); }

ZTResult CMCastChannelRootIpcProxy::setWeight(int32_t weight) { return call<5>(weight); }

ZTResult CMCastChannelRootIpcProxy::getWeight(int32_t& weight) { return call<6>(weight); }

ZTResult CMCastChannelRootIpcProxy::send(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) {
  return call<7>(removedIds, addedIds, epoch);
}

ZTResult CMCastChannelRootIpcProxy::sendInsec(const IdSet& removedIds, const IdSet& addedIds, int32_t& epoch) {
  return call<8>(removedIds, addedIds, epoch);
}

ZTResult CMCastChannelRootIpcProxy::send(const IdSet& newActiveSet, int32_t& epoch) {
  return call<9>(newActiveSet, epoch);
}

ZTResult CMCastChannelRootIpcProxy::sendInsec(const IdSet& newActiveSet, int32_t& epoch) {
  return call<10>(newActiveSet, epoch);
}

ZTResult CMCastChannelLeafIpcProxy::subscribe() { return call<0>(); }

ZTResult CMCastChannelLeafIpcProxy::unsubscribe() { return call<1>(); }

ZTResult CMCastChannelLeafIpcProxy::isSubscribed() { return call<2>(); }

ZTResult CMCastChannelLeafIpcProxy::pull(int32_t value) { return call<3>(value); }

ZTResult CMCastChannelLeafIpcProxy::releaseEpoch(int32_t epoch) { return call<4>(epoch); }
