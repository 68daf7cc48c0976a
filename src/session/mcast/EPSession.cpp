/*
 * Runs an endpoint's session from join to end. Connect responses, replicated records and the
 * helper's join and leave results all feed advanceState(), which moves the state forward only and
 * starts the helper's work for the state reached. runQuantum() drives the core, tries the next
 * server while a join is in progress and finishes a session that is ending. init() has to succeed
 * first, since the core and the helper are created there.
 */
#include "session/mcast/EPSession.h"

#include <algorithm>
#include <new>

#include "comm/logging/CommLog.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "session/mcast/ChannelStateMgr.h"
#include "session/mcast/ConnectionMgr.h"
#include "session/mcast/GroupState.h"
#include "session/base/SessionIds.h"
#include "session/mcast/StateMgrs.h"

namespace comm::session::mcast {

EPSession::EPSession(int32_t joinValue, const ZTMemBlock& joinBlock, const EPSessionInfo& info,
                     IEPSessionCoreFactory& cores)
    : joinValue_(joinValue), joinBlock_(joinBlock), info_(info), cores_(cores) {
  logging::SessionTag session(info.sessionId, u"EPSession::");
  tag_ = session;
}

EPSession::~EPSession() {
  // The listener is removed while the core's event manager still exists. The helper then goes
  // before the core, the reverse of the order in init().
  if (core_) core_->eventMgr().removeListener(this);
  helper_.reset();
  core_.reset();
}

ZTResult EPSession::init() {
  ZTResult result = cores_.createCore(*this, core_);
  if (result.isError()) return result;
  if (!core_) return ZTError::eNoMemory;
  result = core_->init();
  if (result.isError()) return result;
  // The helper must exist before the listener is registered below, because handleEvents() uses it
  // unchecked.
  helper_.reset(new (std::nothrow) EPSessionHelper(*this));
  if (!helper_) return ZTError::eNoMemory;
  // One mask per listener: both types in one registration, so that record changes of the
  // session's own kind are not lost to the second registration.
  core_->eventMgr().addListener(this, EventType::eSession | EventType::eMCS);
  return ZTError::eNoError;
}

INeighbourConnectSink* EPSession::neighbourMgr() { return core_ ? &core_->neighborMgr() : nullptr; }

// Without a channel manager the numbers come from a local counter. With one, the number is taken
// from a newly made channel id, and `number` stays untouched if that fails.
ZTResult EPSession::nextChannelNumber(int32_t& number) {
  IChannelStateMgr* channels = core_ ? core_->channelStateMgr() : nullptr;
  if (!channels) {
    number = ++nextChannel_;
    return ZTError::eNoError;
  }
  types::ChannelUUId id;
  ZTResult result = channels->newChannelId(id);
  if (!result.isError()) number = id.channel;
  return result;
}

// Once there is a group manager, membership in the eDismissed group decides and the local flag is
// not consulted. isMember() answers yes through its result code, so the code is compared instead
// of testing for an error.
bool EPSession::isDismissed() const {
  IGroupStateMgr* groups = core_ ? core_->groupStateMgr() : nullptr;
  if (!groups) return dismissed_;
  return participantId_ != 0 &&
         groups->isMember(BuiltinGroup::eDismissed, participantId_).getCode() == ZTStatus::eYes;
}

// The flag is set in any case; the group entry needs both a group manager and an assigned
// participant id.
ZTResult EPSession::markDismissed() {
  dismissed_ = true;
  IGroupStateMgr* groups = core_ ? core_->groupStateMgr() : nullptr;
  if (!groups || participantId_ == 0) return ZTError::eNoError;
  return groups->addMember(BuiltinGroup::eDismissed, participantId_);
}

ZTResult EPSession::collectStateEvents(EventList& out) {
  out.clear();
  if (core_) core_->collectStateEvents(out);
  return ZTError::eNoError;
}

ZTResult EPSession::forgetPeer(int32_t participantId) {
  IConnectionMgr* connections = core_ ? core_->connectionMgr() : nullptr;
  return connections ? connections->forgetPeer(participantId) : ZTResult(ZTError::eNoError);
}

// A missing connection manager counts as success, so it does not turn an accepted join into a
// failed one.
ZTResult EPSession::tellConnections(const ConnectProperties& request, const ConnectResponse& response) {
  IConnectionMgr* connections = core_ ? core_->connectionMgr() : nullptr;
  return connections ? connections->handleConnect(request, response) : ZTResult(ZTError::eNoError);
}

int32_t EPSession::getJoinResult() const { return helper_ ? helper_->joinResult() : JoinState::eNotStarted; }

int32_t EPSession::getLeaveResult() const { return helper_ ? helper_->leaveResult() : JoinState::eNotStarted; }

// Up shows only once it has settled, but a neighbour whose connection is gone is not up: an outage
// shorter than the down dwell time would otherwise never reach the monitor's listeners.
bool EPSession::hasNeighborAtConnectivityZero() const {
  if (!core_) return false;
  // getStatus(true) gives the settled status and getStatus(false) the present one; a single
  // neighbour must be up in both.
  for (const auto& [id, neighbor] : core_->neighborMgr().getNeighbors())
    if (neighbor->getStatus(true) == NeighborState::eUp && neighbor->getStatus(false) == NeighborState::eUp)
      return true;
  return false;
}

// A target at or below the present state is a successful no-op, so callers may repeat a request.
// States can be skipped, and then only the target's own action runs: going from eJoining straight
// to eEnding shuts the helper down without calling its leave().
ZTResult EPSession::advanceState(int32_t target) {
  if (state_ >= target) return ZTError::eNoError;
  if (!helper_) return ZTError::ePreconditionFailed;
  logging::logLevel(ZTLogLevel::eInfo, tag_, u"_advanceState: transitioning from state %d to state %d", state_, target);
  // Set before the helper is called, so a nested request for the same state does nothing. It is
  // not taken back when the helper fails.
  state_ = target;
  ZTResult result = ZTError::eNoError;
  switch (target) {
    case SessionState::eJoining:
    case SessionState::eJoined:
    case 3: return ZTError::eNoError;
    case SessionState::eLeaving: result = helper_->leave(); break;
    case SessionState::eEnding:
    case SessionState::eFinished: result = helper_->shutdown(); break;
    case SessionState::eTerminating:
      // eTerminating is a request, not a resting state: the session is recorded as eFinished. A
      // session that passes through eEnding first has the helper's shutdown() called a second time
      // here.
      state_ = SessionState::eFinished;
      result = helper_->shutdown();
      break;
    default:
      logging::logLevel(ZTLogLevel::eError, tag_, u"_advanceState: received invalid state %d", target);
      result = ZTError::eBadParameter;
  }
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"_advanceState: failed to transition to state %d", target);
  return result;
}

// Can be started once, and only after the session has been advanced to eJoining. This merely
// begins the join; runQuantum() carries it on from server to server.
ZTResult EPSession::join(const MulticastServerList& servers, const ZTContainer& params) {
  if (!helper_ || state_ != SessionState::eJoining || helper_->joinResult() != JoinState::eNotStarted)
    return ZTError::ePreconditionFailed;
  ZTResult result = helper_->initiateJoin(servers, params);
  // Codes not above eNoError are statuses, not failures, and are folded into eNoError.
  return result.getCode() > ZTError::eNoError ? result : ZTResult(ZTError::eNoError);
}

ZTResult EPSession::leave() {
  if (state_ >= SessionState::eLeaving) return ZTError::eNoError;
  // Only a completed join is left through the helper's leave(); an unfinished one goes straight to
  // eEnding and is shut down.
  const int32_t target = getJoinResult() == JoinState::eCompleted ? SessionState::eLeaving : SessionState::eEnding;
  return advanceState(target);
}

ZTResult EPSession::registerLocalLeaving() {
  constexpr int32_t kLeavingValue = 3;
  auto* participants = core_ ? core_->participantStates() : nullptr;
  if (!participants) return ZTError::ePreconditionFailed;
  return participants->registerLocal(participantId_, kLeavingValue, 0);
}

// The helper is told the reason before the state change shuts it down. Afterwards the state is
// eFinished and runQuantum() returns at once.
ZTResult EPSession::terminate() {
  if (helper_) helper_->terminate(ZTError::eEnd);
  return advanceState(SessionState::eTerminating);
}

ZTResult EPSession::disconnectNeighbors() {
  ZTResult result = helper_ ? helper_->disconnectNeighbors() : ZTResult(ZTError::ePreconditionFailed);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"disconnectNeighbors: failed to disconnect all neighbors");
  return result;
}

ZTResult EPSession::disconnectNeighbor(int32_t participantId) {
  ZTResult result = helper_ ? helper_->disconnectNeighbor(participantId) : ZTResult(ZTError::eNotFound);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"disconnectNeighbor: failed to disconnect neighbor %d cleanly", participantId);
  return result;
}

ZTResult EPSession::connectNeighbor(int32_t participantId, const MCSDefinition& definition) {
  ZTResult result =
      helper_ ? helper_->connectNeighbor(participantId, definition) : ZTResult(ZTError::ePreconditionFailed);
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_,
                       u"connectNeighbor: failed to initiate connection to neighbor %d", participantId);
  return result;
}

ZTResult EPSession::runQuantum() {
  if (state_ >= SessionState::eFinished) return ZTError::eNoError;
  if (!core_ || !helper_) return ZTError::ePreconditionFailed;
  // Must be paired with endQuantum() on both ways out below.
  core_->beginQuantum();
  ZTResult result = core_->runQuantum();
  // Comes ahead of the ending test, so a pending leave is still published in the quantum that
  // finishes the session.
  helper_->publishPendingLeave();
  if (helper_->joinResult() == JoinState::eInProgress) {
    ZTResult step = helper_->joinNextServer();
    if (!result.isError() && step.isError()) result = step;
  }
  // Tested after the calls above, as the state may have changed during them. Trouble in this last
  // quantum is not answered, since the session is over anyway.
  if (state_ >= SessionState::eEnding) {
    advanceState(SessionState::eTerminating);
    core_->endQuantum();
    return ZTError::eNoError;
  }
  checkProgress();
  if (result.isError())
    logging::logResult(result, ZTLogLevel::eError, tag_, u"runQuantum: a quantum of trouble abounds");
  core_->endQuantum();
  return result;
}

// The steps build on each other: a join found complete makes the session eJoined, and only from
// there on does the loss of all neighbours mean that the session has ended.
void EPSession::checkProgress() {
  if (state_ < SessionState::eJoined && helper_->joinResult() == JoinState::eCompleted)
    advanceState(SessionState::eJoined);
  if (state_ >= SessionState::eJoined && state_ <= SessionState::eLeaving && helper_->allNeighborsGone())
    helper_->handleEndCode(ZTMulticastError::eSessionHasEnded);
  // Read after handleEndCode() above, so that a result it has set counts in this same quantum.
  const int32_t joinResult = helper_->joinResult();
  const int32_t leaveResult = helper_->leaveResult();
  // Values above eNoError are error codes. They move the session to eEnding now; the next quantum
  // takes it to eFinished.
  if (joinResult > ZTError::eNoError || leaveResult > ZTError::eNoError) {
    logging::logLevel(ZTLogLevel::eWarning, tag_, u"runQuantum: encountered a fatal error - join=%d, left=%d",
                      joinResult, leaveResult);
    advanceState(SessionState::eEnding);
  }
}

// Sorts a response three ways: a failure that concerns one server, an end code that concerns the
// whole session, or acceptance.
ZTResult EPSession::handleConnect(const ConnectProperties& request, const ConnectResponse& response) {
  const int32_t code = response.result;
  if (code > ZTError::eNoError && !isSessionEndCode(code)) {
    // The connection manager learns of the failure, but the answer is no error and the state
    // stays, so a join in progress can go on to another server.
    tellConnections(request, response);
    logging::logResult(ZTResult(code), ZTLogLevel::eError, tag_, u"handleConnect: connection to %d failed",
                       request.serverId);
    return ZTError::eNoError;
  }
  if (code > ZTError::eNoError) return handleEndCode(request, response);
  return handleAccepted(request, response);
}

ZTResult EPSession::handleEndCode(const ConnectProperties& request, const ConnectResponse& response) {
  const int32_t code = response.result;
  switch (code) {
    case ZTMulticastError::eParticipantIsDismissed:
      logging::logLevel(ZTLogLevel::eInfo, tag_, u"handleConnect: we have been dismissed from the session");
      markDismissed();
      break;
    case ZTMulticastError::eParticipantIsGone:
      logging::logLevel(ZTLogLevel::eInfo, tag_, u"handleConnect: we have left the session %scleanly",
                        helper_->leaveResult() == JoinState::eCompleted ? u"" : u"un");
      break;
    default:
      logging::logResult(ZTResult(code), ZTLogLevel::eInfo, tag_,
                         u"handleConnect: server %d has rejected us from the meeting", request.serverId);
  }
  tellConnections(request, response);
  // The helper gets the code before the state moves, because reaching eEnding shuts it down.
  helper_->handleEndCode(code);
  return advanceState(SessionState::eEnding);
}

ZTResult EPSession::handleAccepted(const ConnectProperties& request, const ConnectResponse& response) {
  // A plain connect adds a server to a session that already has its identity, so only the
  // connection manager needs to know.
  if (request.kind == ConnectKind::eConnect) return tellConnections(request, response);
  if (request.kind != ConnectKind::eJoin) return ZTError::eNoError;
  // Stored before activate(), which reads the session's participant id to set up the user pool.
  participantId_ = response.assignedParticipantId;
  responseBlock_ = response.sessionToken;
  // Every step runs: a manager that could not take the server in must not keep the join from
  // completing; the first failure is answered.
  ZTResult result = core_->activate();
  ZTResult step = tellConnections(request, response);
  if (!result.isError()) result = step;
  step = helper_->finishJoin();
  return result.isError() ? result : step;
}

void EPSession::handleEvents(const EventList& events) {
  for (const auto& event : events) {
    if (event->type() == EventType::eSession) {
      handleSessionEvent(*event);
      continue;
    }
    if (event->type() != EventType::eMCS) {
      logging::logLevel(ZTLogLevel::eWarning, tag_, u"handleEvents: received an unregistered event of type %d",
                        event->type());
      continue;
    }
    const auto* record = dynamic_cast<const MCSEvent*>(event.get());
    // Server records in a state below 3 need no action here; from 3 on the server is treated as
    // dead and its neighbour disconnected.
    if (!record || record->element().state() < 3) continue;
    const int32_t server = record->element().serverId;
    logging::logLevel(ZTLogLevel::eInfo, tag_, u"_handleMCSEvent: disconnecting neighbor representing the dead MCS %d",
                      server);
    helper_->disconnectDeadServer(server);
  }
}

// The servers move the session's own record on (phase 5 and above: the session is over); the
// state follows it up to ending, never back. A record that ends a joined session ends it as the
// servers' end code 6018 does, so that the session API still hears that the session has ended
// when the record comes before the connection's end.
void EPSession::handleSessionEvent(const Event& event) {
  const auto* record = dynamic_cast<const SessionEvent*>(&event);
  if (!record || record->element().sessionId != sessionId()) return;
  // Capped at eEnding, so a later phase in the record cannot ask for eTerminating; the session's
  // own quantum does that.
  const int32_t target = std::min(record->element().state.phase, SessionState::eEnding);
  // Needs the state from before the advance below. The upper bound keeps a repeated record from
  // reporting the end twice.
  if (target == SessionState::eEnding && state_ >= SessionState::eJoined && state_ < SessionState::eEnding)
    helper_->handleEndCode(ZTMulticastError::eSessionHasEnded);
  advanceState(target);
}

}  // namespace comm::session::mcast
