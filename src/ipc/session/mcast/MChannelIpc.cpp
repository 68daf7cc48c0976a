// The MChannel binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/mcast/MChannelIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MChannelIpc);
TVQ_IPC_BINDING_INSTANTIATE(MChannelReceivableIpc);

ZTResult CMChannelIpcProxy::getType(int32_t& type) { return call<0>(type); }

ZTResult CMChannelIpcProxy::getUUID(comm::types::ChannelUUId& id) { return call<1>(id); }

ZTResult CMChannelIpcProxy::getAuthor(int32_t& author) { return call<2>(author); }

ZTResult CMChannelIpcProxy::getChNum(int32_t& channelNumber) { return call<3>(channelNumber); }

ZTResult CMChannelIpcProxy::getMode(int32_t& mode) { return call<4>(mode); }

ZTResult CMChannelIpcProxy::getActiveSet(IdSet& set) { return call<5>(set); }

ZTResult CMChannelIpcProxy::getEpoch(int32_t& epoch) { return call<6>(epoch); }
