/*
 * Answers a plug-in's session calls by running each one on the owned MSession and wrapping what
 * comes back. A channel create or get first asks the session for its channel, then goes through
 * one of two shared helpers that file or look up the matching object in channels_ by channel id.
 * Groups follow the same pattern in groups_, inside getGroup itself. Each table has its own mutex,
 * and no method takes both, so there is no order between them to keep. Packet and receive calls
 * pass straight through, while the SA calls go to the session's E2ESec and fail when there is
 * none.
 */
#include "session/mcapi/MSessionAdaptor.h"

#include <new>

namespace comm::mcapi {

namespace {

// Codes up to eNoError count as success and are folded into plain eNoError, so callers of the SA
// methods see a single success value; larger codes pass through unchanged.
ZTResult asNoError(const ZTResult& r) { return r.getCode() <= ZTError::eNoError ? ZTResult(ZTError::eNoError) : r; }

}  // namespace

MSessionAdaptor::MSessionAdaptor(std::unique_ptr<MSession> session)
    : session_(std::move(session)),
      groupsMutex_(u"MSessionAdaptor::_groupsMutex"),
      channelsMutex_(u"MSessionAdaptor::_channelsMutex") {}

// Members are destroyed in reverse order of declaration, which would take channels_ and groups_
// away before session_. The explicit reset ends the session while both tables and their objects
// still exist.
MSessionAdaptor::~MSessionAdaptor() { session_.reset(); }

// Files a new Object under the created channel's id. Callers name only Object; Kind and Face are
// deduced from the arguments. `made` is read only after r has passed the error check, and `out`
// stays empty on every failure.
template <class Object, class Kind, class Face>
ZTResult MSessionAdaptor::handOutCreated(const ZTResult& r, const std::shared_ptr<Kind>& made,
                                         std::shared_ptr<Face>& out) {
  out.reset();
  if (r.isError()) return r;
  {
    // The block ends the lock before the session call below, so the session is not entered with
    // channelsMutex_ held.
    ZTGuard<ZTMutex> lock(&channelsMutex_);
    // operator[] adds an empty slot for a new id. It is either filled or erased again before the
    // lock is released.
    auto& entry = channels_[made->id()];
    if (entry) return ZTError::eExists;
    auto object = std::shared_ptr<Object>(new (std::nothrow) Object(made));
    if (object) {
      entry = object;
      out = std::move(object);
      // Returns r instead of a fixed eNoError, so a success status of the session reaches the
      // caller.
      return r;
    }
    channels_.erase(made->id());
  }
  // The session already has the channel but no object could be made for it, so the create is
  // undone to keep the session and the table in step.
  session_->destroyMChannel(made.get());
  return ZTError::eNoMemory;
}

// Makes nothing new: the session must know the channel and the table must hold its object. The
// result is eNotFound both for a missing entry and for an object that does not implement Face,
// since the cast then gives null.
template <class Kind, class Face>
ZTResult MSessionAdaptor::handOutFound(const ZTResult& r, const std::shared_ptr<Kind>& found,
                                       std::shared_ptr<Face>& out) {
  out.reset();
  if (r.isError()) return r;
  ZTGuard<ZTMutex> lock(&channelsMutex_);
  auto at = channels_.find(found->id());
  if (at != channels_.end()) out = std::dynamic_pointer_cast<Face>(at->second);
  return out ? r : ZTResult(ZTError::eNotFound);
}

ZTResult MSessionAdaptor::createMCastChannelRoot(int32_t number, int32_t mode, int32_t weight, bool preserve,
                                                 const IdSet& groups, std::shared_ptr<IMCastChannelRoot>& root) {
  std::shared_ptr<MCastChannelRoot> made;
  const ZTResult r = session_->createMCastChannelRoot(number, mode, weight, preserve, groups, made);
  return handOutCreated<MCastChannelRootObject>(r, made, root);
}
ZTResult MSessionAdaptor::createMCastChannelLeaf(const types::ChannelUUId& id, int32_t mode,
                                                 std::shared_ptr<IMCastChannelLeaf>& leaf) {
  std::shared_ptr<MCastChannelLeaf> made;
  // `made` is bound by reference, so the helper sees the channel the session call stored in it,
  // whatever order the arguments are evaluated in.
  return handOutCreated<MCastChannelLeafObject>(session_->createMCastChannelLeaf(id, mode, made), made, leaf);
}
ZTResult MSessionAdaptor::createMFanInChannelRoot(int32_t number, int32_t weight, const IdSet& groups,
                                                  std::shared_ptr<IMFanInChannelRoot>& root) {
  std::shared_ptr<MFanInChannelRoot> made;
  const ZTResult r = session_->createMFanInChannelRoot(number, weight, groups, made);
  return handOutCreated<MFanInChannelRootObject>(r, made, root);
}
ZTResult MSessionAdaptor::createMFanInChannelLeaf(const types::ChannelUUId& id,
                                                  std::shared_ptr<IMFanInChannelLeaf>& leaf) {
  std::shared_ptr<MFanInChannelLeaf> made;
  return handOutCreated<MFanInChannelLeafObject>(session_->createMFanInChannelLeaf(id, made), made, leaf);
}
ZTResult MSessionAdaptor::createMSharedChannelLeaf(int32_t number, std::shared_ptr<IMSharedChannelLeaf>& leaf) {
  std::shared_ptr<MSharedChannelLeaf> made;
  return handOutCreated<MSharedChannelLeafObject>(session_->createMSharedChannelLeaf(number, made), made, leaf);
}
// Hands out no object, so channels_ is not touched.
ZTResult MSessionAdaptor::activateSharedChannel(int32_t number, const IdSet& first, const IdSet& second) {
  return session_->activateSharedChannel(number, first, second);
}

namespace {

// `channel` is borrowed from the wrapper object and valid only while that lives; a null one means
// the object was not recognised.
struct ChannelBehind {
  const IMChannel* channel = nullptr;
  types::ChannelUUId id;
};

// The session's channel behind an object of the given kind; none for another object.
template <class Object>
ChannelBehind channelOf(IMChannel& object) {
  auto* made = dynamic_cast<Object*>(&object);
  if (!made) return {};
  return {&made->channel(), made->channel().id()};
}

// The reported kind only selects which cast to try. The cast then checks the real class, so an
// object that reports a kind without being this process's wrapper for it gives an empty result.
ChannelBehind channelBehind(IMChannel& object) {
  int32_t kind = -1;
  if (object.getType(kind).isError()) return {};
  switch (kind) {
    case ChannelKind::eMCastRoot:
      return channelOf<MCastChannelRootObject>(object);
    case ChannelKind::eMCastLeaf:
      return channelOf<MCastChannelLeafObject>(object);
    case ChannelKind::eFanInRoot:
      return channelOf<MFanInChannelRootObject>(object);
    case ChannelKind::eFanInLeaf:
      return channelOf<MFanInChannelLeafObject>(object);
    case ChannelKind::eSharedLeaf:
      return channelOf<MSharedChannelLeafObject>(object);
    default:
      return {};
  }
}

}  // namespace

// A null object answers eVerifyFailed, an unrecognised one eNullPointer; neither changes the table
// or the session.
ZTResult MSessionAdaptor::destroyMChannel(const std::shared_ptr<IMChannel>& object) {
  if (!object) return ZTError::eVerifyFailed;
  const ChannelBehind behind = channelBehind(*object);
  if (!behind.channel) return ZTError::eNullPointer;
  {
    ZTGuard<ZTMutex> lock(&channelsMutex_);
    // This drops only the table's reference. The caller's shared_ptr keeps the wrapper alive, and
    // with it the borrowed pointer used below.
    channels_.erase(behind.id);
  }
  return session_->destroyMChannel(behind.channel);
}
ZTResult MSessionAdaptor::isMChannelCreated(const types::ChannelUUId& id) { return session_->isMChannelCreated(id); }
ZTResult MSessionAdaptor::getMCastChannelRoot(int32_t number, std::shared_ptr<IMCastChannelRoot>& root) {
  std::shared_ptr<MCastChannelRoot> found;
  // A root is always the participant's own, so the number is enough: for participant 7, number 3
  // becomes the key {7, 3}. Leaf getters need the full id, as the root may belong to someone else.
  return handOutFound(session_->getMChannel(session_->ownChannel(number), found), found, root);
}
ZTResult MSessionAdaptor::getMCastChannelLeaf(const types::ChannelUUId& id, std::shared_ptr<IMCastChannelLeaf>& leaf) {
  std::shared_ptr<MCastChannelLeaf> found;
  return handOutFound(session_->getMChannel(id, found), found, leaf);
}
ZTResult MSessionAdaptor::getMFanInChannelRoot(int32_t number, std::shared_ptr<IMFanInChannelRoot>& root) {
  std::shared_ptr<MFanInChannelRoot> found;
  return handOutFound(session_->getMChannel(session_->ownChannel(number), found), found, root);
}
ZTResult MSessionAdaptor::getMFanInChannelLeaf(const types::ChannelUUId& id, std::shared_ptr<IMFanInChannelLeaf>& leaf) {
  std::shared_ptr<MFanInChannelLeaf> found;
  return handOutFound(session_->getMChannel(id, found), found, leaf);
}
ZTResult MSessionAdaptor::getMSharedChannelLeaf(int32_t number, std::shared_ptr<IMSharedChannelLeaf>& leaf) {
  std::shared_ptr<MSharedChannelLeaf> found;
  // Shared channels are keyed under the fixed kAuthor instead of a participant id.
  return handOutFound(session_->getMChannel({MSharedChannelLeaf::kAuthor, number}, found), found, leaf);
}
ZTResult MSessionAdaptor::receive(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) {
  // `true` has the session take packets out of their protection; receiveInsec differs only in
  // passing false.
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
// The group's object stays in the table: a later getGroup of the id hands out the same object.
ZTResult MSessionAdaptor::destroyGroup(const std::shared_ptr<IMGroup>& group) {
  if (!group) return ZTError::eVerifyFailed;
  int32_t groupId = 0;
  // The id comes from the object through the interface, and only an id that getGroup has filed is
  // accepted.
  const ZTResult r = group->getId(groupId);
  if (r.isError()) return r;
  {
    ZTGuard<ZTMutex> lock(&groupsMutex_);
    if (groups_.find(groupId) == groups_.end()) return ZTError::eNotFound;
  }
  return session_->destroyGroup();
}
ZTResult MSessionAdaptor::getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) {
  group.reset();
  std::shared_ptr<MGroup> found;
  // The session is asked even when the object is already filed, so its joined check applies to
  // every call and a filed group is not handed out after the session has ended.
  const ZTResult r = session_->getGroup(groupId, found);
  if (r.isError()) return r;
  ZTGuard<ZTMutex> lock(&groupsMutex_);
  auto& entry = groups_[groupId];
  // Only the first call for an id makes an object: a second getGroup(5) finds the slot filled and
  // returns the same one.
  if (!entry) entry.reset(new (std::nothrow) MGroupObject(found));
  if (!entry) {
    // An empty slot must not stay behind, because destroyGroup tests only whether the id is
    // present.
    groups_.erase(groupId);
    session_->destroyGroup();
    return ZTError::eNoMemory;
  }
  group = entry;
  return r;
}
ZTResult MSessionAdaptor::getIdentityGroupId(int32_t participantId, int32_t& groupId) {
  if (!session_->isJoined()) return ZTError::ePreconditionFailed;
  // A participant's identity group has the participant's own id, so 12 gives 12. Nothing is looked
  // up, and whether such a participant exists is not checked.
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
  // createSA takes the keys by reference, so a null key pointer is passed on as an empty block.
  const ZTMemBlock none;
  return asNoError(e2e->createSA(spi, encryptionPolicy, encryptionKey ? *encryptionKey : none, integrityPolicy,
                                 integrityKey ? *integrityKey : none));
}

ZTResult MSessionAdaptor::getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlockPtr& encryptionKey,
                                uint32_t& integrityPolicy, ZTMemBlockPtr& integrityKey) {
  auto e2e = session_->securityAdaptor() ? session_->securityAdaptor()->e2eSec() : nullptr;
  if (!e2e) return ZTError::ePreconditionFailed;
  // The keys are read into fresh blocks and given to the caller only on success; after a failure
  // the caller's key pointers are unchanged. The policies are written directly and have no such
  // guarantee.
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
  // The channel number is not looked up in channels_, so this method does not require the channel
  // to have been created.
  return asNoError(e2e->setChannelSAs(channelNumber, epochSpi, packetSpi));
}

}  // namespace comm::mcapi
