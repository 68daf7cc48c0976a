// IMSession: a multicast session as the plug-ins use it. The session lives in the comm process;
// every plug-in that uses it holds a proxy. Operations in their slot order. Every operation
// answers a ZTResult; yes/no answers are 1001 and 1000. Before join (and, where checked, after
// the session ended) operations answer 2021; once the session has left, those that need the
// session's guard answer 2019.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pal/base/PalTypes.h"
#include "processes/rpc/IRemotable.h"
#include "runtime/containers/ZTContainer.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/core/ZTString.h"
#include "session/mcapi/IMChannel.h"
#include "session/mcapi/IMGroup.h"
#include "session/mcapi/IMSessionListener.h"
#include "session/mcapi/MParticipantInfo.h"
#include "session/mcapi/MReceiveEvent.h"
#include "session/base/SessionIds.h"
#include "session/base/SortedVectorSet.h"

namespace comm::mcapi {

using ChannelIdSet = session::SortedVectorSet<types::ChannelUUId>;

// {91742FF7-1197-4A2E-A312-995C54EB2F7D}
inline constexpr pal::GUID kMSessionInterfaceId = {0x91742FF7, 0x1197, 0x4A2E, {0xA3, 0x12, 0x99, 0x5C, 0x54, 0xEB, 0x2F, 0x7D}};

class IMSession : public IIdentifiedRemotable {
 public:
  // Joins through the servers of the comm parameters' "mcsList"; waits up to 300 s. On success
  // `participantId` is the id the session was given.
  virtual ZTResult join(int32_t& participantId) = 0;
  // Ends the membership; a join waiting on another thread ends with 2014. 2024 when no server
  // confirmed the leave within 20 s (the session has ended here all the same).
  virtual ZTResult leave() = 0;
  // 2021 once joined.
  virtual ZTResult setCommParams(const ZTContainer& commParams) = 0;
  virtual ZTResult registerListener(const std::shared_ptr<IMSessionListener>& listener) = 0;
  virtual ZTResult unregisterListener(const std::shared_ptr<IMSessionListener>& listener) = 0;

  virtual ZTResult createMCastChannelRoot(int32_t channelNumber, int32_t mode, int32_t weight, bool preserve,
                                          const IdSet& accessGroups, std::shared_ptr<IMCastChannelRoot>& root) = 0;
  virtual ZTResult createMCastChannelLeaf(const types::ChannelUUId& channel, int32_t mode,
                                          std::shared_ptr<IMCastChannelLeaf>& leaf) = 0;
  virtual ZTResult createMFanInChannelRoot(int32_t channelNumber, int32_t weight, const IdSet& accessGroups,
                                           std::shared_ptr<IMFanInChannelRoot>& root) = 0;
  virtual ZTResult createMFanInChannelLeaf(const types::ChannelUUId& channel,
                                           std::shared_ptr<IMFanInChannelLeaf>& leaf) = 0;
  virtual ZTResult createMSharedChannelLeaf(int32_t channelNumber, std::shared_ptr<IMSharedChannelLeaf>& leaf) = 0;
  // Activates the shared channel (2000000000, channelNumber) with its two access lists.
  virtual ZTResult activateSharedChannel(int32_t channelNumber, const IdSet& firstAccessList,
                                         const IdSet& secondAccessList) = 0;
  virtual ZTResult destroyMChannel(const std::shared_ptr<IMChannel>& channel) = 0;
  virtual ZTResult isMChannelCreated(const types::ChannelUUId& channel) = 0;
  virtual ZTResult getMCastChannelRoot(int32_t channelNumber, std::shared_ptr<IMCastChannelRoot>& root) = 0;
  virtual ZTResult getMCastChannelLeaf(const types::ChannelUUId& channel, std::shared_ptr<IMCastChannelLeaf>& leaf) = 0;
  virtual ZTResult getMFanInChannelRoot(int32_t channelNumber, std::shared_ptr<IMFanInChannelRoot>& root) = 0;
  virtual ZTResult getMFanInChannelLeaf(const types::ChannelUUId& channel,
                                        std::shared_ptr<IMFanInChannelLeaf>& leaf) = 0;
  virtual ZTResult getMSharedChannelLeaf(int32_t channelNumber, std::shared_ptr<IMSharedChannelLeaf>& leaf) = 0;

  // Waits up to `timeoutMs` (negative: without limit) for one event on the channels; 2024 when
  // none came. Packets come out of their protection (receive) or as they arrived (receiveInsec).
  virtual ZTResult receive(const ChannelIdSet& channels, float timeoutMs, std::shared_ptr<MReceiveEvent>& event) = 0;
  virtual ZTResult receiveInsec(const ChannelIdSet& channels, float timeoutMs,
                                std::shared_ptr<MReceiveEvent>& event) = 0;

  virtual ZTResult createPacket(const ZTMemBlockPtr& data, int32_t& packetId) = 0;
  virtual ZTResult createPacketInsec(const ZTMemBlockPtr& data, int32_t& packetId) = 0;
  virtual ZTResult createPackets(const std::vector<ZTMemBlockPtr>& data, std::vector<int32_t>& packetIds) = 0;
  virtual ZTResult destroyPacket(int32_t packetId) = 0;
  virtual ZTResult destroyPackets(const IdSet& packetIds) = 0;
  // 6007 when the session holds no such packet.
  virtual ZTResult getPacket(int32_t author, int32_t packetId, ZTMemBlockPtr& data) = 0;
  virtual ZTResult getPacketInsec(int32_t author, int32_t packetId, ZTMemBlockPtr& data) = 0;
  // One packet per asked id, in the order asked (repeats included).
  virtual ZTResult getPackets(int32_t author, const std::vector<int32_t>& packetIds,
                              std::vector<ZTMemBlockPtr>& data) = 0;
  // Session time in ms; successive answers strictly increase.
  virtual ZTResult getTime(int64_t& time) = 0;

  virtual ZTResult destroyGroup(const std::shared_ptr<IMGroup>& group) = 0;
  virtual ZTResult getGroup(int32_t groupId, std::shared_ptr<IMGroup>& group) = 0;
  virtual ZTResult getIdentityGroupId(int32_t participantId, int32_t& groupId) = 0;
  virtual ZTResult notifyValidInteraction(const ZTString& interaction) = 0;
  virtual ZTResult promoteParticipant(int32_t participantId) = 0;
  virtual ZTResult getParticipant(MParticipantInfo& participant) = 0;
  virtual ZTResult getParticipantId(int32_t& participantId) = 0;
  virtual ZTResult dumpInternalSetSync() = 0;
  virtual ZTResult inSession() = 0;
  virtual ZTResult getId(int64_t& sessionId) = 0;

  // Security associations, named by the low byte of `spi`. Policy 4096: no encryption key;
  // 12288: no integrity key (getSA leaves that block empty).
  virtual ZTResult createSA(int32_t spi, uint32_t encryptionPolicy, const ZTMemBlockPtr& encryptionKey,
                            uint32_t integrityPolicy, const ZTMemBlockPtr& integrityKey) = 0;
  virtual ZTResult getSA(int32_t spi, uint32_t& encryptionPolicy, ZTMemBlockPtr& encryptionKey,
                         uint32_t& integrityPolicy, ZTMemBlockPtr& integrityKey) = 0;
  virtual ZTResult getSPIs(std::vector<uint8_t>& spis) = 0;
  virtual ZTResult setDefaultSAs(int32_t epochSpi, int32_t packetSpi) = 0;
  virtual ZTResult setChannelSAs(int32_t channelNumber, int32_t epochSpi, int32_t packetSpi) = 0;
};

}  // namespace comm::mcapi
