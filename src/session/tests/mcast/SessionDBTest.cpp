// The session's lookups over its neighbours: by participant, by routing peer, and by entity type.
#include "session/mcast/SessionDB.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace comm::session::mcast {
namespace {

// Holds just a peer number and an entity type, the two values the lookups are tested on. The
// remaining overrides answer with zero, null, false, an empty definition or plain success, so a
// lookup that came to depend on one of them would need this class extended first.
class LookupNeighbor final : public IMCNeighbor {
 public:
  LookupNeighbor(int32_t peer, int32_t type) : peer_(peer), type_(type) {}
  int32_t serverId() const override { return 0; }
  int32_t peerNumber() const override { return peer_; }
  int32_t entityType() const override { return type_; }
  int32_t connectivity() const override { return 0; }
  void disconnect() override {}
  ZTResult handleDisconnect(int32_t) override { return ZTError::eNoError; }
  const MCSDefinition& serverDefinition() const override { return definition_; }
  bool reconnectDue() const override { return false; }
  ZTResult reconnect() override { return ZTError::eNoError; }
  ZTResult handleConnect(int32_t, const ConnectProperties&, const ConnectResponse&) override {
    return ZTError::eNoError;
  }
  int32_t getStatus(bool) const override { return 0; }
  INetworkPeer* networkPeer() override { return nullptr; }
  IFFOAdaptor* ffoAdaptor() override { return nullptr; }
  ZTResult connect() override { return ZTError::eNoError; }
  ZTResult runQuantum() override { return ZTError::eNoError; }
  int32_t lastFailure() const override { return 0; }
  void close() override {}

 private:
  int32_t peer_;
  int32_t type_;
  MCSDefinition definition_;
};

class LookupNeighborMgr final : public INeighborMgr {
 public:
  void add(int32_t participant, int32_t peer, int32_t type) {
    // Adding a participant twice replaces its earlier entry, so the peer and type of the last call
    // count.
    neighbors_[participant] = std::make_unique<LookupNeighbor>(peer, type);
  }
  ZTResult handleConnect(int32_t, const ConnectProperties&, const ConnectResponse&) override {
    return ZTError::eNoError;
  }
  ZTResult handlePeerLost(int32_t) override { return ZTError::eNoError; }
  ZTResult createNeighbor(int32_t, const MCSDefinition&, IMCNeighbor*&) override { return ZTError::eNotImplemented; }
  void removeNeighbor(int32_t participantId) override { neighbors_.erase(participantId); }
  IMCNeighbor* getNeighbor(int32_t participantId) const override {
    const auto found = neighbors_.find(participantId);
    // The map keeps ownership and the caller gets a bare pointer, which must not be deleted or
    // used after removeNeighbor has dropped the entry.
    return found == neighbors_.end() ? nullptr : found->second.get();
  }
  ZTResult findNeighbor(int32_t participantId, IMCNeighbor*& out) const override {
    // The output is written before the outcome is known, so an unknown id overwrites the caller's
    // earlier pointer with null.
    out = getNeighbor(participantId);
    return out ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eNotFound);
  }
  const Neighbors& getNeighbors() const override { return neighbors_; }
  ZTResult runQuantum() override { return ZTError::eNoError; }
  ZTResult refresh(const ZTContainer&) override { return ZTError::eNoError; }
  void notifyActiveFfoAdaptor() override {}

 private:
  Neighbors neighbors_;
};

class SessionDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Participant ids and peer numbers do not overlap, so a lookup that mixes up the two kinds
    // finds nothing instead of passing by luck.
    neighbors_.add(7, 107, 1);
    neighbors_.add(9, 109, 3);
  }
  LookupNeighborMgr neighbors_;
  // Built from neighbors_, so it must stay declared after it. SetUp adds the neighbours later
  // still, which means the lookups have to see entries that did not exist at construction.
  SessionDB db_{neighbors_};
};

TEST_F(SessionDBTest, ParticipantsAndPeersMapBothWays) {
  IMCNeighbor* neighbor = nullptr;
  ASSERT_EQ(db_.findNeighbor(9, neighbor).getCode(), ZTError::eNoError);
  EXPECT_EQ(neighbor->peerNumber(), 109);
  ASSERT_EQ(db_.findNeighborByPeer(107, neighbor).getCode(), ZTError::eNoError);
  // Comparing pointers shows that the lookup by peer 107 yields the very object held for
  // participant 7, not just one with equal values.
  EXPECT_EQ(neighbor, neighbors_.getNeighbor(7));
  int32_t id = 0;
  ASSERT_EQ(db_.getParticipantOfPeer(109, id).getCode(), ZTError::eNoError);
  EXPECT_EQ(id, 9);
  ASSERT_EQ(db_.getPeerOfParticipant(7, id).getCode(), ZTError::eNoError);
  EXPECT_EQ(id, 107);
}

TEST_F(SessionDBTest, UnknownParticipantsAndPeersAnswer2008) {
  IMCNeighbor* neighbor = nullptr;
  // No participant or peer has the number -5, so finding it unchanged at the end proves that both
  // failed id lookups left their output alone.
  int32_t id = -5;
  EXPECT_EQ(db_.findNeighbor(8, neighbor).getCode(), ZTError::eNotFound);
  EXPECT_EQ(neighbor, nullptr);
  // 7 is a known participant but nobody's peer number, so this fails only if the search really
  // compares peers.
  EXPECT_EQ(db_.findNeighborByPeer(7, neighbor).getCode(), ZTError::eNotFound);
  EXPECT_EQ(db_.getParticipantOfPeer(108, id).getCode(), ZTError::eNotFound);
  EXPECT_EQ(db_.getPeerOfParticipant(8, id).getCode(), ZTError::eNotFound);
  EXPECT_EQ(id, -5);
}

TEST_F(SessionDBTest, EntityTypeIsYesNoOrNotFound) {
  // Participant 9 was added with type 3. The answer travels in the result code itself, which
  // leaves room for a third outcome beside yes and no.
  EXPECT_EQ(db_.isEntityType(9, 3).getCode(), ZTStatus::eYes);
  EXPECT_EQ(db_.isEntityType(9, 1).getCode(), ZTStatus::eNo);
  // A participant without a neighbour is not "of another type".
  EXPECT_EQ(db_.isEntityType(8, 1).getCode(), ZTError::eNotFound);
}

}  // namespace
}  // namespace comm::session::mcast
