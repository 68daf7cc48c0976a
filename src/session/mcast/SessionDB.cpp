/*
 * Lookups by participant go through one keyed find, on which the peer number and entity type
 * queries build. Lookups by peer number scan the entries and take the first match. Neighbour
 * pointers handed out are borrowed, as ownership stays with the entries.
 */
#include "session/mcast/SessionDB.h"

namespace comm::session::mcast {

ZTResult SessionDB::findNeighbor(int32_t participantId, IMCNeighbor*& out) const {
  out = neighbors_.getNeighbor(participantId);
  return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
}

ZTResult SessionDB::findNeighborByPeer(int32_t peerId, IMCNeighbor*& out) const {
  out = nullptr;
  for (const auto& entry : neighbors_.getNeighbors()) {
    if (entry.second && entry.second->peerNumber() == peerId) {
      out = entry.second.get();
      return ZTError::eNoError;
    }
  }
  return ZTError::eNotFound;
}

ZTResult SessionDB::getParticipantOfPeer(int32_t peerId, int32_t& participantId) const {
  for (const auto& entry : neighbors_.getNeighbors()) {
    if (entry.second && entry.second->peerNumber() == peerId) {
      // Written only on a match; on eNotFound the caller's value stays as it was.
      participantId = entry.first;
      return ZTError::eNoError;
    }
  }
  return ZTError::eNotFound;
}

ZTResult SessionDB::getPeerOfParticipant(int32_t participantId, int32_t& peerId) const {
  IMCNeighbor* neighbor = nullptr;
  const ZTResult found = findNeighbor(participantId, neighbor);
  if (found.isError()) return found;
  peerId = neighbor->peerNumber();
  return ZTError::eNoError;
}

ZTResult SessionDB::isEntityType(int32_t participantId, int32_t entityType) const {
  IMCNeighbor* neighbor = nullptr;
  const ZTResult found = findNeighbor(participantId, neighbor);
  if (found.isError()) return found;
  // Yes and no are both non-error results, so a caller must compare the code: isError() reveals
  // only a missing neighbour.
  return neighbor->entityType() == entityType ? ZTStatus::eYes : ZTStatus::eNo;
}

}  // namespace comm::session::mcast
