// EPSessionHelper: the join driver of an endpoint session. It walks the session's server list
// round-robin until a server accepts the join, skipping servers whose last attempt ended with a
// fatal code, and keeps the outcome of the join and of a later leave as two result codes (1000
// not started, 1005 in progress, 1001 done, above 2000 failed). "Connectivity" of a neighbour as
// the session reads it is the neighbour's status: settled with the flag, raw without it.
//
// Owned by the endpoint session; runs in its quanta or under its service guard; locks nothing.
#pragma once

#include <cstdint>

#include "comm/logging/LogTag.h"
#include "runtime/containers/ZTContainer.h"
#include "session/base/EventMgr.h"
#include "session/mcast/MulticastServerList.h"
#include "session/mcast/NeighborMgr.h"
#include "session/base/SessionIds.h"

namespace comm::session::mcast {

// What the driver needs of the session core beyond the neighbour manager.
class IJoinDriverHost {
 public:
  virtual ~IJoinDriverHost() = default;
  virtual int64_t sessionId() const = 0;
  virtual INeighborMgr& neighborMgr() = 0;
  // Null: neighbour events are not posted.
  virtual IEventMgr* eventMgr() = 0;
  // The endpoint session's state (1 joining ... 7 finished).
  virtual int32_t sessionState() const = 0;
  // Registers the local participant again as leaving (value 3) and publishes it.
  virtual ZTResult registerLocalLeaving() = 0;
};

class EPSessionHelper {
 public:
  explicit EPSessionHelper(IJoinDriverHost& host);
  EPSessionHelper(const EPSessionHelper&) = delete;
  EPSessionHelper& operator=(const EPSessionHelper&) = delete;

  // 2021 while joining or joined; "sessionParams"/"ffoParams" must be containers; 2005 for an
  // unusable list. Answers 1005 once started.
  ZTResult initiateJoin(const MulticastServerList& servers, const ZTContainer& params);
  ZTResult joinNextServer();
  ZTResult finishJoin();
  ZTResult leave();
  // A leave asked for before the server's record of the local participant arrived could not be
  // published then; it goes out in the first quantum that has the record.
  ZTResult publishPendingLeave();
  ZTResult shutdown();
  ZTResult terminate(int32_t reason);
  ZTResult connectNeighbor(int32_t participantId, const MCSDefinition& definition);
  ZTResult disconnectNeighbor(int32_t participantId);
  ZTResult disconnectDeadServer(int32_t participantId);
  ZTResult disconnectNeighbors();
  bool allNeighborsGone() const;
  void handleEndCode(int32_t code);

  int32_t joinResult() const { return join_; }
  int32_t leaveResult() const { return leave_; }
  // -1 before a join.
  int32_t currentServer() const { return cursor_.serverId(); }
  static bool isFinal(int32_t result) { return result == JoinState::eCompleted || result > ZTError::eNoError; }
  // The place of a fatal code among 2006 < 2025 < 9001 < 9000 < 6000; 0 for any other.
  static int32_t fatalPriority(int32_t code);

 private:
  ZTResult joinServer(int32_t participantId, const MCSDefinition& definition);
  ZTResult createNeighbor(int32_t participantId, const MCSDefinition& definition, IMCNeighbor*& out);
  ZTResult findNextCandidate();
  bool isFatal(int32_t participantId) const;

  IJoinDriverHost& host_;
  MulticastServerList servers_;
  ServerListCursor cursor_;
  int32_t join_ = JoinState::eNotStarted;
  int32_t leave_ = JoinState::eNotStarted;
  bool leaveUnpublished_ = false;
  logging::SimpleTag tag_;
};

}  // namespace comm::session::mcast
