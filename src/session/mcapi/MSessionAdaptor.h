// MSessionAdaptor: the comm process's implementation of IMSession that every proxy of every
// plug-in process ends up calling. It owns its session and forwards each operation to it; it
// keeps the remotable channel and group objects it hands out, one per channel id and group id:
// a create of a channel id it holds answers 2009, a get of one it does not hold 2008. Destroying
// a channel drops its object, so a later create hands out a new one; a group's object stays.
#pragma once

#include <map>
#include <memory>

#include "runtime/sync/ZTMutex.h"
#include "session/mcapi/IMSession.h"
#include "session/mcapi/MSession.h"
#include "session/mcapi/MSessionObjects.h"

namespace comm::mcapi {

class MSessionAdaptor : public CRemotableObject<IMSession> {
 public:
  explicit MSessionAdaptor(std::unique_ptr<MSession> session);
  // Destroys the session (which leaves first when joined).
  ~MSessionAdaptor() override;

  ZTResult join(int32_t& participantId) override { return session_->joinAndCleanUp(participantId); }
  ZTResult leave() override { return session_->leave(); }
  ZTResult setCommParams(const ZTContainer& commParams) override { return session_->setCommParams(commParams); }
  ZTResult registerListener(const std::shared_ptr<IMSessionListener>& listener) override {
    return session_->registerListener(listener);
  }
  ZTResult unregisterListener(const std::shared_ptr<IMSessionListener>& listener) override {
    return session_->unregisterListener(listener);
  }

  ZTResult createMCastChannelRoot(int32_t channelNumber, int32_t mode, int32_t weight, bool preserve,
                                  const IdSet& accessGroups, std::shared_ptr<IMCastChannelRoot>& root) override;
  ZTResult createMCastChannelLeaf(const types::ChannelUUId& channel, int32_t mode,
                                  std::shared_ptr<IMCastChannelLeaf>& leaf) override;
  ZTResult createMFanInChannelRoot(int32_t channelNumber, int32_t weight, const IdSet& accessGroups,
                                   std::shared_ptr<IMFanInChannelRoot>& root) override;
  ZTResult createMFanInChannelLeaf(const types::ChannelUUId& channel, std::shared_ptr<IMFanInChannelLeaf>& leaf) override;
  ZTResult createMSharedChannelLeaf(int32_t channelNumber, std::shared_ptr<IMSharedChannelLeaf>& leaf) override;
  ZTResult activateSharedChannel(int32_t channelNumber, const IdSet& firstAccessList,
                                 const IdSet& secondAccessList) override;
  ZTResult destroyMChannel(const std::shared_ptr<IMChannel>& channel) override;
  ZTResult isMChannelCreated(const types::ChannelUUId& channel) override;
  ZTResult getMCastChannelRoot(int32_t channelNumber, std::shared_ptr<IMCastChannelRoot>& root) override;
  ZTResult getMCastChannelLeaf(const types::ChannelUUId& channel, std::shared_ptr<IMCastChannelLeaf>& leaf) override;
  ZTResult getMFanInChannelRoot(int32_t channelNumber, std::shared_ptr<IMFanInChannelRoot>& root) override;
  ZTResult getMFanInChannelLeaf(const types::ChannelUUId& channel, std::shared_ptr<IMFanInChannelLeaf>& leaf) override;
  ZTResult getMSharedChannelLeaf(int32_t channelNumber, std::shared_ptr<IMSharedChannelLeaf>& leaf) override;

  ZTResult receive(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) override;
  ZTResult receiveInsec(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) override;
  ZTResult createPacket(const ZTMemBlockPtr& data, int32_t& packetId) override;
  ZTResult createPacketInsec(const ZTMemBlockPtr& data, int32_t& packetId) override {
    return createPacket(data, packetId);
  }
  ZTResult createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) override;
  ZTResult destroyPacket(int32_t packetId) override;
  ZTResult destroyPackets(const IdSet& packetIds) override;
  ZTResult getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override;
  ZTResult getPacketInsec(int32_t author, int32_t packetId, ZTMemBlockPtr& data) override;
  ZTResult getPackets(int32_t author, const std::vector<int32_t>& packetIds, std::vector<ZTMemBlockPtr>& data) override;
  ZTResult getTime(int64_t& time) override { return session_->getTime(time); }

  ZTResult destroyGroup(const std::shared_ptr<IMGroup>& group) override;
  ZTResult getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) override;
  ZTResult getIdentityGroupId(int32_t participantId, int32_t& groupId) override;
  ZTResult notifyValidInteraction(const ZTString& interaction) override;
  ZTResult promoteParticipant(int32_t participantId) override;
  ZTResult getParticipant(MParticipantInfo& participant) override { return session_->getParticipant(participant); }
  ZTResult getParticipantId(int32_t& participantId) override { return session_->getParticipantId(participantId); }
  ZTResult dumpInternalSetSync() override { return ZTError::eNoError; }
  ZTResult inSession() override { return session_->inSession(); }
  ZTResult getId(int64_t& sessionId) override { return session_->getId(sessionId); }

  ZTResult createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlockPtr& encryptionKey, uint32_t integrityPolicy,
                    const ZTMemBlockPtr& integrityKey) override;
  ZTResult getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlockPtr& encryptionKey, uint32_t& integrityPolicy,
                 ZTMemBlockPtr& integrityKey) override;
  ZTResult getSPIs(std::vector<uint8_t>& spis) override;
  ZTResult setDefaultSAs(int32_t epochSpi, int32_t packetSpi) override;
  ZTResult setChannelSAs(int32_t channelNumber, int32_t epochSpi, int32_t packetSpi) override;

  MSession& session() { return *session_; }

 private:
  // The object for a channel the session has just created or reopened (2009 when the table holds
  // one for its id), or the one stored for a channel the session found (2008 when none).
  template <class Object, class Kind, class Face>
  ZTResult handOutCreated(const ZTResult& r, const std::shared_ptr<Kind>& made, std::shared_ptr<Face>& out);
  template <class Kind, class Face>
  ZTResult handOutFound(const ZTResult& r, const std::shared_ptr<Kind>& found, std::shared_ptr<Face>& out);

  std::unique_ptr<MSession> session_;
  std::map<int32_t, std::shared_ptr<IMGroup>> groups_;
  ZTMutex groupsMutex_;
  std::map<types::ChannelUUId, std::shared_ptr<IMChannel>> channels_;
  ZTMutex channelsMutex_;
};

}  // namespace comm::mcapi
