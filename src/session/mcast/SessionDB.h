// SessionDB: the endpoint session's lookups over its neighbours: which neighbour serves a
// participant, which participant a routing peer belongs to, and of what entity type a
// neighbour is. It reads the neighbour manager and keeps nothing of its own.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"
#include "session/mcast/NeighborMgr.h"

namespace comm::session::mcast {

class ISessionDB {
 public:
  virtual ~ISessionDB() = default;
  // 2008 when the participant has no neighbour.
  virtual ZTResult findNeighbor(int32_t participantId, IMCNeighbor*& out) const = 0;
  // The first neighbour whose routing peer is `peerId`; 2008 when none is.
  virtual ZTResult findNeighborByPeer(int32_t peerId, IMCNeighbor*& out) const = 0;
  virtual ZTResult getParticipantOfPeer(int32_t peerId, int32_t& participantId) const = 0;
  virtual ZTResult getPeerOfParticipant(int32_t participantId, int32_t& peerId) const = 0;
  // 1001 when the participant's neighbour is of that entity type, 1000 when of another, 2008
  // when the participant has no neighbour.
  virtual ZTResult isEntityType(int32_t participantId, int32_t entityType) const = 0;
};

class SessionDB final : public ISessionDB {
 public:
  explicit SessionDB(const INeighborMgr& neighbors) : neighbors_(neighbors) {}
  SessionDB(const SessionDB&) = delete;
  SessionDB& operator=(const SessionDB&) = delete;

  ZTResult findNeighbor(int32_t participantId, IMCNeighbor*& out) const override;
  ZTResult findNeighborByPeer(int32_t peerId, IMCNeighbor*& out) const override;
  ZTResult getParticipantOfPeer(int32_t peerId, int32_t& participantId) const override;
  ZTResult getPeerOfParticipant(int32_t participantId, int32_t& peerId) const override;
  ZTResult isEntityType(int32_t participantId, int32_t entityType) const override;

 private:
  const INeighborMgr& neighbors_;
};

}  // namespace comm::session::mcast
