#include "session/mcapi/MSessionAdaptor.h"

namespace comm::mcapi {

namespace {

// Operations of the session that this build does not carry yet.
ZTResult notBuilt() { return ZTError::eNotImplemented; }

ZTResult asNoError(const ZTResult& r) { return r.getCode() <= ZTError::eNoError ? ZTResult(ZTError::eNoError) : r; }

}  // namespace

MSessionAdaptor::MSessionAdaptor(std::unique_ptr<MSession> session)
    : session_(std::move(session)),
      groupsMutex_(u"MSessionAdaptor::_groupsMutex"),
      channelsMutex_(u"MSessionAdaptor::_channelsMutex") {}

MSessionAdaptor::~MSessionAdaptor() { session_.reset(); }

ZTResult MSessionAdaptor::createMCastChannelRoot(int32_t, int32_t, int32_t, bool, const IdSet&,
                                                 std::shared_ptr<IMCastChannelRoot>& root) {
  root.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::createMCastChannelLeaf(const types::ChannelUUId&, int32_t,
                                                 std::shared_ptr<IMCastChannelLeaf>& leaf) {
  leaf.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::createMFanInChannelRoot(int32_t, int32_t, const IdSet&, std::shared_ptr<IMFanInChannelRoot>& root) {
  root.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::createMFanInChannelLeaf(const types::ChannelUUId&, std::shared_ptr<IMFanInChannelLeaf>& leaf) {
  leaf.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::createMSharedChannelLeaf(int32_t, std::shared_ptr<IMSharedChannelLeaf>& leaf) {
  leaf.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::activateSharedChannel(int32_t, const IdSet&, const IdSet&) { return notBuilt(); }
ZTResult MSessionAdaptor::destroyMChannel(const std::shared_ptr<IMChannel>& channel) {
  if (!channel) return ZTError::eVerifyFailed;
  return notBuilt();
}
ZTResult MSessionAdaptor::isMChannelCreated(const types::ChannelUUId&) { return ZTStatus::eNo; }
ZTResult MSessionAdaptor::getMCastChannelRoot(int32_t, std::shared_ptr<IMCastChannelRoot>& root) {
  root.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::getMCastChannelLeaf(const types::ChannelUUId&, std::shared_ptr<IMCastChannelLeaf>& leaf) {
  leaf.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::getMFanInChannelRoot(int32_t, std::shared_ptr<IMFanInChannelRoot>& root) {
  root.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::getMFanInChannelLeaf(const types::ChannelUUId&, std::shared_ptr<IMFanInChannelLeaf>& leaf) {
  leaf.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::getMSharedChannelLeaf(int32_t, std::shared_ptr<IMSharedChannelLeaf>& leaf) {
  leaf.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::receive(const ChannelIdSet&, float, std::shared_ptr<MReceiveEvent>& event) {
  event.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::receiveInsec(const ChannelIdSet&, float, std::shared_ptr<MReceiveEvent>& event) {
  event.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::createPacket(const ZTMemBlockPtr&, int32_t&) { return notBuilt(); }
ZTResult MSessionAdaptor::createPackets(const std::vector<ZTMemBlockPtr>&, std::vector<int32_t>&) { return notBuilt(); }
ZTResult MSessionAdaptor::destroyPacket(int32_t) { return notBuilt(); }
ZTResult MSessionAdaptor::destroyPackets(const IdSet&) { return notBuilt(); }
ZTResult MSessionAdaptor::getPacket(int32_t, int32_t, ZTMemBlockPtr&) { return notBuilt(); }
ZTResult MSessionAdaptor::getPacketInsec(int32_t, int32_t, ZTMemBlockPtr&) { return notBuilt(); }
ZTResult MSessionAdaptor::getPackets(int32_t, const IdSet&, std::vector<ZTMemBlockPtr>&) { return notBuilt(); }
ZTResult MSessionAdaptor::destroyGroup(const std::shared_ptr<IMGroup>& group) {
  if (!group) return ZTError::eVerifyFailed;
  return notBuilt();
}
ZTResult MSessionAdaptor::getGroup(int32_t, std::shared_ptr<IMGroup>& group) {
  group.reset();
  return notBuilt();
}
ZTResult MSessionAdaptor::getIdentityGroupId(int32_t participantId, int32_t& groupId) {
  if (!session_->isJoined()) return ZTError::ePreconditionFailed;
  groupId = participantId;
  return ZTError::eNoError;
}
ZTResult MSessionAdaptor::notifyValidInteraction(const ZTString&) { return notBuilt(); }
ZTResult MSessionAdaptor::promoteParticipant(int32_t) {
  if (!session_->isJoined()) return ZTError::ePreconditionFailed;
  return ZTError::eNoError;
}

ZTResult MSessionAdaptor::createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlockPtr& encryptionKey,
                                   uint32_t integrityPolicy, const ZTMemBlockPtr& integrityKey) {
  auto e2e = session_->securityAdaptor() ? session_->securityAdaptor()->e2eSec() : nullptr;
  if (!e2e) return ZTError::ePreconditionFailed;
  const ZTMemBlock none;
  return asNoError(e2e->createSA(spi, encryptionPolicy, encryptionKey ? *encryptionKey : none, integrityPolicy,
                                 integrityKey ? *integrityKey : none));
}

ZTResult MSessionAdaptor::getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlockPtr& encryptionKey,
                                uint32_t& integrityPolicy, ZTMemBlockPtr& integrityKey) {
  auto e2e = session_->securityAdaptor() ? session_->securityAdaptor()->e2eSec() : nullptr;
  if (!e2e) return ZTError::ePreconditionFailed;
  auto encryption = std::make_shared<ZTMemBlock>();
  auto integrity = std::make_shared<ZTMemBlock>();
  const ZTResult r = e2e->getSA(spi, encryptionPolicy, *encryption, integrityPolicy, *integrity);
  if (r.isError()) return r;
  encryptionKey = encryption;
  integrityKey = integrity;
  return ZTError::eNoError;
}

ZTResult MSessionAdaptor::getSPIs(std::vector<uint8_t>& spis) {
  auto e2e = session_->securityAdaptor() ? session_->securityAdaptor()->e2eSec() : nullptr;
  if (!e2e) return ZTError::ePreconditionFailed;
  return asNoError(e2e->getSPIs(spis));
}

ZTResult MSessionAdaptor::setDefaultSAs(int32_t epochSpi, int32_t packetSpi) {
  auto e2e = session_->securityAdaptor() ? session_->securityAdaptor()->e2eSec() : nullptr;
  if (!e2e) return ZTError::ePreconditionFailed;
  return asNoError(e2e->setDefaultSAs(epochSpi, packetSpi));
}

ZTResult MSessionAdaptor::setChannelSAs(int32_t channelNumber, int32_t epochSpi, int32_t packetSpi) {
  auto e2e = session_->securityAdaptor() ? session_->securityAdaptor()->e2eSec() : nullptr;
  if (!e2e) return ZTError::ePreconditionFailed;
  return asNoError(e2e->setChannelSAs(channelNumber, epochSpi, packetSpi));
}

}  // namespace comm::mcapi
