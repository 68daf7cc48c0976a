/*
 * Runs the join as a sequence of calls: initiateJoin checks the input and starts the first
 * attempt, repeated joinNextServer calls move the cursor on, and finishJoin closes the join once
 * the current server is up. The two result codes join_ and leave_ act as gates, so a call in the
 * wrong phase is refused or does nothing. The connections themselves belong to the host's
 * neighbour manager; this code looks neighbours up by participant id and creates them on first
 * use. The leave is published through the host, while shutdown and terminate disconnect at once
 * and settle the codes.
 */
#include "session/mcast/EPSessionHelper.h"

#include <memory>
#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "session/base/SessionIds.h"

namespace comm::session::mcast {

namespace {

const char16_t* const kSessionParams = u"sessionParams";
const char16_t* const kFfoParams = u"ffoParams";

}  // namespace

EPSessionHelper::EPSessionHelper(IJoinDriverHost& host) : host_(host) {
  logging::SessionTag session(host.sessionId(), u"EPSessionHelper::");
  tag_ = session;
}

int32_t EPSessionHelper::fatalPriority(int32_t code) {
  switch (code) {
    case ZTError::eNoAccess: return 1;
    case ZTError::eBadProtocol: return 2;
    case ZTSecurityError::eCertificateExpired: return 3;
    case ZTSecurityError::eBadCertificate: return 4;
    case ZTMulticastError::eSessionDoesNotExist: return 5;
    default: return 0;
  }
}

// A server without a neighbour has not been tried yet, so it counts as not fatal and stays a
// candidate.
bool EPSessionHelper::isFatal(int32_t participantId) const {
  IMCNeighbor* neighbor = host_.neighborMgr().getNeighbor(participantId);
  return neighbor && fatalPriority(neighbor->lastFailure()) > 0;
}

ZTResult EPSessionHelper::initiateJoin(const MulticastServerList& servers, const ZTContainer& params) {
  // Only a running or completed join blocks a new one; after a failure code the call may be made
  // again.
  if (join_ == JoinState::eInProgress || join_ == JoinState::eCompleted) return ZTError::ePreconditionFailed;
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"initiateJoin: starting join process with %d server(s)",
                    static_cast<int32_t>(servers.servers.size()));
  // An old final leave_ would make the next leave() return at once without publishing anything, so
  // it is cleared together with join_.
  leave_ = JoinState::eNotStarted;
  join_ = JoinState::eNotStarted;
  ZTContainer sessionParams;
  ZTContainer ffoParams;
  ZTResult result = params.getContainer(kSessionParams, sessionParams);
  // The second container is nested in the first, so it is read only when the first was found.
  if (!result.isError()) result = sessionParams.getContainer(kFfoParams, ffoParams);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_getFFO: failed to parse params");
    return result;
  }
  result = host_.neighborMgr().refresh(ffoParams);
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"initiateJoin: failed to refresh the neighbor manager's state");
    return result;
  }
  if (!isUsable(servers)) {
    logging::logLevel(ZTLogLevel::eError, tag_, u"_initServers: passed an invalid list of servers");
    return ZTError::eBadParameter;
  }
  servers_ = servers;
  // The cursor points at the member copy, not at the caller's list, so it has to be rebuilt after
  // servers_ is assigned.
  cursor_ = ServerListCursor(&servers_);
  join_ = JoinState::eInProgress;
  result = joinServer(cursor_.serverId(), *cursor_.definition());
  // A failed first attempt is only logged. join_ stays in progress and joinNextServer goes on with
  // the other servers.
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"initiateJoin: failed while initiating a join attempt to the first candidate");
  return join_;
}

ZTResult EPSessionHelper::createNeighbor(int32_t participantId, const MCSDefinition& definition,
                                         IMCNeighbor*& out) {
  // The ISP order is applied to a copy, because the definition belongs to the server list and is
  // used again on later rounds.
  MCSDefinition arranged = definition;
  ZTResult result = applyIspOrder(arranged, servers_.ispOrder);
  if (result.isError()) return result;
  result = host_.neighborMgr().createNeighbor(participantId, arranged, out);
  if (result.isError()) return result;
  if (IEventMgr* events = host_.eventMgr()) {
    IdSet peers;
    peers.insert(out->peerNumber());
    events->postEvent(std::make_shared<NeighborEvent>(participantId, NeighborEvent::kAdded, std::move(peers)));
  }
  return ZTError::eNoError;
}

ZTResult EPSessionHelper::joinServer(int32_t participantId, const MCSDefinition& definition) {
  IMCNeighbor* neighbor = host_.neighborMgr().getNeighbor(participantId);
  // On a second round the server's neighbour usually exists already; it is reused, which also
  // keeps its last failure for isFatal.
  if (!neighbor) {
    ZTResult result = createNeighbor(participantId, definition, neighbor);
    if (result.isError()) return result;
  }
  ZTResult result = neighbor->connect();
  if (result.isError()) return result;
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"_join: initiated join attempt to server %d", participantId);
  return ZTStatus::eInProgress;
}

ZTResult EPSessionHelper::findNextCandidate() {
  const int32_t start = cursor_.serverId();
  const size_t count = servers_.order.size();
  // Tries the other servers first and the current one last. With three servers and the cursor on
  // the second, the order is third, first, second. With a single server the loop does not run and
  // only the check after it counts.
  for (size_t step = 1; step < count; ++step) {
    cursor_.advance();
    if (!isFatal(cursor_.serverId())) return ZTError::eNoError;
  }
  cursor_.advance();  // back at the start
  if (!isFatal(start)) return ZTError::eNoError;
  // Every server in the list is fatal here, so the join ends with the highest ranked code. If one
  // neighbour failed with 2006 (rank 1) and another with 9000 (rank 4), the answer is 9000.
  int32_t best = ZTError::eEnd;
  int32_t bestPriority = 0;
  for (const auto& [id, neighbor] : host_.neighborMgr().getNeighbors()) {
    const int32_t priority = fatalPriority(neighbor->lastFailure());
    if (priority > bestPriority) {
      bestPriority = priority;
      best = neighbor->lastFailure();
    }
  }
  return best;
}

ZTResult EPSessionHelper::joinNextServer() {
  if (join_ != JoinState::eInProgress) return ZTError::ePreconditionFailed;
  IMCNeighbor* current = host_.neighborMgr().getNeighbor(cursor_.serverId());
  // An attempt still connecting is left alone and the cursor stays, so this can be called
  // repeatedly while waiting.
  if (current && current->connectivity() == NeighborConnectivity::eConnecting) return ZTStatus::eInProgress;
  ZTResult result = findNextCandidate();
  if (result.isError()) {
    // Storing the failure code makes join_ final, so further calls are refused until initiateJoin
    // starts over.
    join_ = result.getCode();
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"joinNextServer: no viable join candidate found to continue the join process");
    return result;
  }
  // A server that refused without a fatal code waits out its back-off before it is asked again.
  IMCNeighbor* candidate = host_.neighborMgr().getNeighbor(cursor_.serverId());
  if (candidate && !candidate->joinRetryDue()) return join_;
  result = joinServer(cursor_.serverId(), *cursor_.definition());
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"joinNextServer: failed while initiating a join attempt to the next candidate");
  return join_;
}

ZTResult EPSessionHelper::finishJoin() {
  if (join_ != JoinState::eInProgress) return ZTError::ePreconditionFailed;
  IMCNeighbor* neighbor = nullptr;
  ZTResult result = host_.neighborMgr().findNeighbor(cursor_.serverId(), neighbor);
  if (result.isError()) return result;
  // The raw status of the current server decides. Any other state leaves join_ in progress, so the
  // call can be repeated later.
  if (neighbor->getStatus(false) != NeighborState::eUp) return ZTError::eBadStatus;
  join_ = JoinState::eCompleted;
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"finishJoin: join completed successfully");
  return ZTError::eNoError;
}

ZTResult EPSessionHelper::leave() {
  // Repeated calls are harmless: a leave that is running or has ended is not published a second
  // time.
  if (leave_ == JoinState::eInProgress || isFinal(leave_)) return ZTError::eNoError;
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"leave: initiating a clean leave");
  leave_ = JoinState::eInProgress;
  ZTResult result = host_.registerLocalLeaving();
  // Right after the join the server's record of this participant may still be on its way.
  leaveUnpublished_ = result.getCode() == ZTError::eNotFound;
  // A failed publication does not fail the leave. leave_ stays in progress, and only the not-found
  // case is marked for publishPendingLeave.
  if (result.isError()) logging::logResult(result, ZTLogLevel::eError, tag_, u"leave: failed to publish the leave");
  host_.neighborMgr().notifyActiveFfoAdaptor();
  return ZTError::eNoError;
}

ZTResult EPSessionHelper::publishPendingLeave() {
  if (!leaveUnpublished_ || leave_ != JoinState::eInProgress) return ZTError::eNoError;
  const ZTResult result = host_.registerLocalLeaving();
  // Still no record, so the flag stays set for the next call. Any other outcome clears it, which
  // means another error is reported once and not retried.
  if (result.getCode() == ZTError::eNotFound) return ZTError::eNoError;
  leaveUnpublished_ = false;
  if (result.isError()) {
    logging::logResult(result, ZTLogLevel::eError, tag_, u"leave: failed to publish the leave");
    return result;
  }
  host_.neighborMgr().notifyActiveFfoAdaptor();
  return ZTError::eNoError;
}

ZTResult EPSessionHelper::shutdown() {
  disconnectNeighbors();
  // An outcome that is already final is kept, so an earlier failure code is not covered by a
  // completed leave.
  if (!isFinal(leave_)) {
    logging::logLevel(ZTLogLevel::eInfo, tag_,
                      u"shutdown: forcefully shutting down connections to all our neighbors");
    leave_ = JoinState::eCompleted;
  }
  return ZTError::eNoError;
}

ZTResult EPSessionHelper::terminate(int32_t reason) {
  disconnectNeighbors();
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"terminate: forcefully terminating connections to all our neighbors");
  // Codes up to eNoError would not read as final when stored, or would read as success, so they
  // are replaced by eEnd.
  if (reason <= ZTError::eNoError) reason = ZTError::eEnd;
  if (!isFinal(join_)) join_ = reason;
  if (!isFinal(leave_)) leave_ = reason;
  return ZTError::eNoError;
}

ZTResult EPSessionHelper::connectNeighbor(int32_t participantId, const MCSDefinition& definition) {
  // This path does not pass through the list check of initiateJoin, so the single definition is
  // checked here.
  if (!isValidDefinition(definition)) return ZTError::ePreconditionFailed;
  IMCNeighbor* neighbor = host_.neighborMgr().getNeighbor(participantId);
  if (!neighbor) {
    ZTResult result = createNeighbor(participantId, definition, neighbor);
    if (result.isError()) return result;
  }
  return neighbor->connect();
}

ZTResult EPSessionHelper::disconnectNeighbor(int32_t participantId) {
  IMCNeighbor* neighbor = host_.neighborMgr().getNeighbor(participantId);
  if (!neighbor) return ZTError::eNotFound;
  neighbor->disconnect();
  return ZTError::eNoError;
}

ZTResult EPSessionHelper::disconnectDeadServer(int32_t participantId) {
  IMCNeighbor* neighbor = host_.neighborMgr().getNeighbor(participantId);
  if (!neighbor) return ZTError::eNotFound;
  neighbor->close();
  return ZTError::eNoError;
}

ZTResult EPSessionHelper::disconnectNeighbors() {
  for (const auto& [id, neighbor] : host_.neighborMgr().getNeighbors()) neighbor->disconnect();
  return ZTError::eNoError;
}

bool EPSessionHelper::allNeighborsGone() const {
  // Without a completed join the answer is no, even with no neighbours; after one, an empty set
  // counts as all gone.
  if (join_ != JoinState::eCompleted) return false;
  for (const auto& [id, neighbor] : host_.neighborMgr().getNeighbors())
    if (neighbor->getStatus(false) < NeighborState::eGone) return false;
  return true;
}

void EPSessionHelper::handleEndCode(int32_t code) {
  // The first failure code wins: once leave_ holds one, later end codes are ignored.
  if (!isSessionEndCode(code) || leave_ > ZTError::eNoError) return;
  // Being reported as gone is the expected answer to our own leave, so it completes the leave. The
  // same code while the session is, say, in state 3 with no leave running is stored as a failure.
  if (code == ZTMulticastError::eParticipantIsGone &&
      (leave_ == JoinState::eInProgress || host_.sessionState() >= 5)) {
    leave_ = JoinState::eCompleted;
    return;
  }
  leave_ = code;
}

}  // namespace comm::session::mcast
