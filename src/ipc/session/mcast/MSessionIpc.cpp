// The MSession binding compiled once: its adapters, marshalling and proxy calls (TVQ_IPC_BINDING_EXTERN).
#include "ipc/session/mcast/MSessionIpc.h"

TVQ_IPC_BINDING_INSTANTIATE(MSessionIpc);

ZTResult CMSessionIpcProxy::join(int32_t& participantId) { return call<0>(participantId); }

ZTResult CMSessionIpcProxy::leave() { return call<1>(); }

ZTResult CMSessionIpcProxy::setCommParams(const ZTContainer& commParams) { return call<2>(commParams); }

ZTResult CMSessionIpcProxy::registerListener(const Ptr<comm::mcapi::IMSessionListener>& listener) {
  return call<3>(listener);
}

ZTResult CMSessionIpcProxy::unregisterListener(const Ptr<comm::mcapi::IMSessionListener>& listener) {
  return call<4>(listener);
}

ZTResult CMSessionIpcProxy::createMCastChannelRoot(int32_t channelNumber, int32_t mode, int32_t weight, bool preserve,
                                                   const IdSet& accessGroups,
                                                   Ptr<comm::mcapi::IMCastChannelRoot>& root) {
  return call<5>(channelNumber, mode, weight, preserve, accessGroups, root);
}

ZTResult CMSessionIpcProxy::createMCastChannelLeaf(const ChannelUUId& channel, int32_t mode,
                                                   Ptr<comm::mcapi::IMCastChannelLeaf>& leaf) {
  return call<6>(channel, mode, leaf);
}

ZTResult CMSessionIpcProxy::createMFanInChannelRoot(int32_t channelNumber, int32_t weight, const IdSet& accessGroups,
                                                    Ptr<comm::mcapi::IMFanInChannelRoot>& root) {
  return call<7>(channelNumber, weight, accessGroups, root);
}

ZTResult CMSessionIpcProxy::createMFanInChannelLeaf(const ChannelUUId& channel,
                                                    Ptr<comm::mcapi::IMFanInChannelLeaf>& leaf) {
  return call<8>(channel, leaf);
}

ZTResult CMSessionIpcProxy::createMSharedChannelLeaf(int32_t channelNumber,
                                                     Ptr<comm::mcapi::IMSharedChannelLeaf>& leaf) {
  return call<9>(channelNumber, leaf);
}

ZTResult CMSessionIpcProxy::activateSharedChannel(int32_t channelNumber, const IdSet& first, const IdSet& second) {
  return call<10>(channelNumber, first, second);
}

ZTResult CMSessionIpcProxy::destroyMChannel(const Ptr<comm::mcapi::IMChannel>& channel) { return call<11>(channel); }

ZTResult CMSessionIpcProxy::isMChannelCreated(const ChannelUUId& channel) { return call<12>(channel); }

ZTResult CMSessionIpcProxy::getMCastChannelRoot(int32_t channelNumber, Ptr<comm::mcapi::IMCastChannelRoot>& root) {
  return call<13>(channelNumber, root);
}

ZTResult CMSessionIpcProxy::getMCastChannelLeaf(const ChannelUUId& channel, Ptr<comm::mcapi::IMCastChannelLeaf>& leaf) {
  return call<14>(channel, leaf);
}

ZTResult CMSessionIpcProxy::getMFanInChannelRoot(int32_t channelNumber, Ptr<comm::mcapi::IMFanInChannelRoot>& root) {
  return call<15>(channelNumber, root);
}

ZTResult CMSessionIpcProxy::getMFanInChannelLeaf(const ChannelUUId& channel,
                                                 Ptr<comm::mcapi::IMFanInChannelLeaf>& leaf) {
  return call<16>(channel, leaf);
}

ZTResult CMSessionIpcProxy::getMSharedChannelLeaf(int32_t channelNumber, Ptr<comm::mcapi::IMSharedChannelLeaf>& leaf) {
  return call<17>(channelNumber, leaf);
}

ZTResult CMSessionIpcProxy::receive(const ChannelIdSet& channels, float timeoutMs,
                                    Ptr<comm::mcapi::MReceiveEvent>& event) {
  return call<18>(channels, timeoutMs, event);
}

ZTResult CMSessionIpcProxy::receiveInsec(const ChannelIdSet& channels, float timeoutMs,
                                         Ptr<comm::mcapi::MReceiveEvent>& event) {
  return call<19>(channels, timeoutMs, event);
}

ZTResult CMSessionIpcProxy::createPacket(const ZTMemBlockPtr& data, int32_t& packetId) {
  return call<20>(data, packetId);
}

ZTResult CMSessionIpcProxy::createPacketInsec(const ZTMemBlockPtr& data, int32_t& packetId) {
  return call<21>(data, packetId);
}

ZTResult CMSessionIpcProxy::createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) {
  return call<22>(data, packetIds);
}

ZTResult CMSessionIpcProxy::destroyPacket(int32_t packetId) { return call<23>(packetId); }

ZTResult CMSessionIpcProxy::destroyPackets(const IdSet& packetIds) { return call<24>(packetIds); }

ZTResult CMSessionIpcProxy::getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) {
  return call<25>(author, packetId, data);
}

ZTResult CMSessionIpcProxy::getPacketInsec(int32_t author, int32_t packetId, ZTMemBlockPtr& data) {
  return call<26>(author, packetId, data);
}

ZTResult CMSessionIpcProxy::getPackets(int32_t author, const std::vector<int32_t>& packetIds,
                                       std::vector<ZTMemBlockPtr>& data) {
  return call<27>(author, packetIds, data);
}

ZTResult CMSessionIpcProxy::getTime(int64_t& time) { return call<28>(time); }

ZTResult CMSessionIpcProxy::destroyGroup(const Ptr<comm::mcapi::IMGroup>& group) { return call<29>(group); }

ZTResult CMSessionIpcProxy::getGroup(int32_t groupId, Ptr<comm::mcapi::IMGroup>& group) {
  return call<30>(groupId, group);
}

ZTResult CMSessionIpcProxy::getIdentityGroupId(int32_t participantId, int32_t& groupId) {
  return call<31>(participantId, groupId);
}

ZTResult CMSessionIpcProxy::notifyValidInteraction(const ZTString& interaction) { return call<32>(interaction); }

ZTResult CMSessionIpcProxy::promoteParticipant(int32_t participantId) { return call<33>(participantId); }

ZTResult CMSessionIpcProxy::getParticipant(comm::mcapi::MParticipantInfo& participant) { return call<34>(participant); }

ZTResult CMSessionIpcProxy::getParticipantId(int32_t& participantId) { return call<35>(participantId); }

ZTResult CMSessionIpcProxy::dumpInternalSetSync() { return call<36>(); }

ZTResult CMSessionIpcProxy::inSession() { return call<37>(); }

ZTResult CMSessionIpcProxy::getId(int64_t& sessionId) { return call<38>(sessionId); }

ZTResult CMSessionIpcProxy::createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlockPtr& encryptionKey,
                                     uint32_t integrityPolicy, const ZTMemBlockPtr& integrityKey) {
  return call<39>(spi, encryptionPolicy, encryptionKey, integrityPolicy, integrityKey);
}

ZTResult CMSessionIpcProxy::getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlockPtr& encryptionKey,
                                  uint32_t& integrityPolicy, ZTMemBlockPtr& integrityKey) {
  return call<40>(spi, encryptionPolicy, encryptionKey, integrityPolicy, integrityKey);
}

ZTResult CMSessionIpcProxy::getSPIs(std::vector<uint8_t>& spis) { return call<41>(spis); }

ZTResult CMSessionIpcProxy::setDefaultSAs(int32_t epochSpi, int32_t packetSpi) { return call<42>(epochSpi, packetSpi); }

ZTResult CMSessionIpcProxy::setChannelSAs(int32_t channelNumber, int32_t epochSpi, int32_t packetSpi) {
  return call<43>(channelNumber, epochSpi, packetSpi);
}
