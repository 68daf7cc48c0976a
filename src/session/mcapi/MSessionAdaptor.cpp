#include "session/mcapi/MSessionAdaptor.h"

namespace comm::mcapi {

namespace {

ZTResult asNoError(const ZTResult& r) { return r.getCode() <= ZTError::eNoError ? ZTResult(ZTError::eNoError) : r; }

}  // namespace

MSessionAdaptor::MSessionAdaptor(std::unique_ptr<MSession> session)
    : session_(std::move(session)),
      groupsMutex_(u"MSessionAdaptor::_groupsMutex"),
      channelsMutex_(u"MSessionAdaptor::_channelsMutex") {}

MSessionAdaptor::~MSessionAdaptor() { session_.reset(); }

// A channel of the session handed out through its remotable interface.
template <class Kind, class Face>
ZTResult handOut(const ZTResult& r, const std::shared_ptr<Kind>& made, std::shared_ptr<Face>& out) {
  if (r.isError()) {
    out.reset();
    return r;
  }
  out = made;
  return r;
}

ZTResult MSessionAdaptor::createMCastChannelRoot(int32_t number, int32_t mode, int32_t weight, bool preserve,
                                                 const IdSet& groups, std::shared_ptr<IMCastChannelRoot>& root) {
  std::shared_ptr<MCastChannelRoot> made;
  return handOut(session_->createMCastChannelRoot(number, mode, weight, preserve, groups, made), made, root);
}
ZTResult MSessionAdaptor::createMCastChannelLeaf(const types::ChannelUUId& id, int32_t mode,
                                                 std::shared_ptr<IMCastChannelLeaf>& leaf) {
  std::shared_ptr<MCastChannelLeaf> made;
  return handOut(session_->createMCastChannelLeaf(id, mode, made), made, leaf);
}
ZTResult MSessionAdaptor::createMFanInChannelRoot(int32_t number, int32_t weight, const IdSet& groups,
                                                  std::shared_ptr<IMFanInChannelRoot>& root) {
  std::shared_ptr<MFanInChannelRoot> made;
  return handOut(session_->createMFanInChannelRoot(number, weight, groups, made), made, root);
}
ZTResult MSessionAdaptor::createMFanInChannelLeaf(const types::ChannelUUId& id,
                                                  std::shared_ptr<IMFanInChannelLeaf>& leaf) {
  std::shared_ptr<MFanInChannelLeaf> made;
  return handOut(session_->createMFanInChannelLeaf(id, made), made, leaf);
}
ZTResult MSessionAdaptor::createMSharedChannelLeaf(int32_t number, std::shared_ptr<IMSharedChannelLeaf>& leaf) {
  std::shared_ptr<MSharedChannelLeaf> made;
  return handOut(session_->createMSharedChannelLeaf(number, made), made, leaf);
}
ZTResult MSessionAdaptor::activateSharedChannel(int32_t number, const IdSet& first, const IdSet& second) {
  return session_->activateSharedChannel(number, first, second);
}
ZTResult MSessionAdaptor::destroyMChannel(const std::shared_ptr<IMChannel>& channel) {
  return session_->destroyMChannel(channel.get());
}
ZTResult MSessionAdaptor::isMChannelCreated(const types::ChannelUUId& id) { return session_->isMChannelCreated(id); }
ZTResult MSessionAdaptor::getMCastChannelRoot(int32_t number, std::shared_ptr<IMCastChannelRoot>& root) {
  std::shared_ptr<MCastChannelRoot> found;
  return handOut(session_->getMChannel(session_->ownChannel(number), found), found, root);
}
ZTResult MSessionAdaptor::getMCastChannelLeaf(const types::ChannelUUId& id, std::shared_ptr<IMCastChannelLeaf>& leaf) {
  std::shared_ptr<MCastChannelLeaf> found;
  return handOut(session_->getMChannel(id, found), found, leaf);
}
ZTResult MSessionAdaptor::getMFanInChannelRoot(int32_t number, std::shared_ptr<IMFanInChannelRoot>& root) {
  std::shared_ptr<MFanInChannelRoot> found;
  return handOut(session_->getMChannel(session_->ownChannel(number), found), found, root);
}
ZTResult MSessionAdaptor::getMFanInChannelLeaf(const types::ChannelUUId& id, std::shared_ptr<IMFanInChannelLeaf>& leaf) {
  std::shared_ptr<MFanInChannelLeaf> found;
  return handOut(session_->getMChannel(id, found), found, leaf);
}
ZTResult MSessionAdaptor::getMSharedChannelLeaf(int32_t number, std::shared_ptr<IMSharedChannelLeaf>& leaf) {
  std::shared_ptr<MSharedChannelLeaf> found;
  return handOut(session_->getMChannel({MSharedChannelLeaf::kAuthor, number}, found), found, leaf);
}
ZTResult MSessionAdaptor::receive(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) {
  return session_->receive(channels, timeoutMs, true, event);
}
ZTResult MSessionAdaptor::receiveInsec(const ChannelIdSet& channels, float timeoutMs,
                                       std::shared_ptr<MReceiveEvent>& event) {
  return session_->receive(channels, timeoutMs, false, event);
}
ZTResult MSessionAdaptor::createPacket(const ZTMemBlockPtr& data, int32_t& packetId) {
  return session_->createPacket(data, packetId);
}
ZTResult MSessionAdaptor::createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) {
  return session_->createPackets(data, packetIds);
}
ZTResult MSessionAdaptor::destroyPacket(int32_t packetId) { return session_->destroyPackets(IdSet{packetId}); }
ZTResult MSessionAdaptor::destroyPackets(const IdSet& packetIds) { return session_->destroyPackets(packetIds); }
ZTResult MSessionAdaptor::getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) {
  return session_->getPacket(author, packetId, true, data);
}
ZTResult MSessionAdaptor::getPacketInsec(int32_t author, int32_t packetId, ZTMemBlockPtr& data) {
  return session_->getPacket(author, packetId, false, data);
}
ZTResult MSessionAdaptor::getPackets(int32_t author, const std::vector<int32_t>& packetIds, std::vector<ZTMemBlockPtr>& data) {
  return session_->getPackets(author, packetIds, data);
}
ZTResult MSessionAdaptor::destroyGroup(const std::shared_ptr<IMGroup>& group) {
  if (!group) return ZTError::eVerifyFailed;
  return session_->destroyGroup();
}
ZTResult MSessionAdaptor::getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) {
  std::shared_ptr<MGroup> found;
  return handOut(session_->getGroup(groupId, found), found, group);
}
ZTResult MSessionAdaptor::getIdentityGroupId(int32_t participantId, int32_t& groupId) {
  if (!session_->isJoined()) return ZTError::ePreconditionFailed;
  groupId = participantId;
  return ZTError::eNoError;
}
ZTResult MSessionAdaptor::notifyValidInteraction(const ZTString& interaction) {
  return session_->notifyValidInteraction(interaction);
}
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
