// The join and the leave of a multicast session, and the server list they read.
#include <algorithm>

#include "comm/logging/CommLog.h"
#include "comm/schedule/SchedulingService.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"
#include "session/mcapi/FlagResult.h"
#include "session/mcapi/MSession.h"

namespace comm::mcapi {

using logging::logLevel;
using logging::logResult;

namespace {

ZTString joinTexts(const std::vector<ZTString>& texts) {
  ZTString out;
  for (size_t i = 0; i < texts.size(); ++i) out += (i ? u"," : u"") + texts[i];
  return out;
}

ZTString joinNumbers(const std::vector<int32_t>& numbers) {
  ZTString out;
  for (size_t i = 0; i < numbers.size(); ++i) out += ZTString::formatFromString(i ? u",%d" : u"%d", numbers[i]);
  return out;
}

// The list rotated so that the entry at random mod n comes first.
void appendRotated(const std::vector<int32_t>& ids, uint32_t random, std::vector<int32_t>& order) {
  // An empty list has to leave here, since the modulo below would divide by zero.
  if (ids.empty()) return;
  // With ids 10, 11, 12 and random 7, first is 7 % 3 = 1 and the order becomes 11, 12, 10.
  const size_t first = random % static_cast<uint32_t>(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) order.push_back(ids[(first + i) % ids.size()]);
}

}  // namespace

// A pair that can't be read is skipped, and the server is still accepted if at least one good pair
// remains. The definition is filled step by step, so it is complete only when eNoError is
// returned.
ZTResult JoinParams::parseServer(const ZTContainer& server, int32_t& participantId, mcast::MCSDefinition& definition) {
  definition = mcast::MCSDefinition();
  ZTResult r = server.getInt32(u"participantID", participantId);
  if (r.isError()) return r;
  std::vector<ZTContainer> pairs;
  r = server.getContainerArray(u"ipIspList", pairs);
  if (r.isError()) return r;
  if (pairs.empty()) return ZTError::eEnd;
  for (const ZTContainer& pair : pairs) {
    ZTString isp, ip;
    if (pair.getString(u"isp", isp).isError() || pair.getString(u"ip", ip).isError()) {
      ztLog(ZTLogLevel::eWarning, nullptr, u"QELCrypto", u"MSession::_parseServer: ecountered an invalid ip/isp pair");
      continue;
    }
    // Both lists grow together, and only after both texts were read, so that isps[i] belongs to
    // ips[i].
    definition.isps.push_back(isp);
    definition.ips.push_back(ip);
  }
  // Tested again because the list may have held nothing but invalid pairs.
  if (definition.ips.empty()) return ZTError::eEnd;
  r = server.getInt32Array(u"ports", definition.ports);
  if (r.isError()) return r;
  if (definition.ports.empty()) return ZTError::eEnd;
  if (!mcast::isValidDefinition(definition)) return ZTError::eVerifyFailed;
  logLevel(ZTLogLevel::eDebug, u"MSession::_parseServer: parsed MCS definition { id: %d, isps: %s, ips: %s, ports: %s }",
           participantId, joinTexts(definition.isps).c_str(), joinTexts(definition.ips).c_str(),
           joinNumbers(definition.ports).c_str());
  return ZTError::eNoError;
}

void JoinParams::classifyServer(const ZTContainer& server, int32_t participantId, ServerRoles& roles) {
  ZTString role = u"none";
  server.getString(u"lbRole", role);
  if (role == u"active") {
    roles.active.push_back(participantId);
  } else if (role == u"standby") {
    roles.standby.push_back(participantId);
  } else {
    // Any role text other than "active" or "standby" lands here; such a server stays usable but
    // comes last in the order.
    roles.none.push_back(participantId);
  }
  logLevel(ZTLogLevel::eDebug, u"MSession::_classifyServer: parsed MCS role { id: %d, role: %s }", participantId,
           role.c_str());
}

// Active servers come first, then standby, each rotated by the same random number to spread the
// first choice; the rest keep their listed order. With active 1, 2, standby 3, 4, none 5 and
// random 3, the result is 2, 1, 4, 3, 5.
std::vector<int32_t> JoinParams::orderServers(const ServerRoles& roles, uint32_t random) {
  std::vector<int32_t> order;
  appendRotated(roles.active, random, order);
  appendRotated(roles.standby, random, order);
  order.insert(order.end(), roles.none.begin(), roles.none.end());
  return order;
}

ZTResult JoinParams::parseServers(const ZTContainer& commParams, uint32_t random,
                                  std::map<int32_t, mcast::MCSDefinition>& servers, std::vector<int32_t>& order) {
  servers.clear();
  order.clear();
  std::vector<ZTContainer> entries;
  ZTResult r = commParams.getContainerArray(u"mcsList", entries);
  if (r.isError()) return r;
  if (entries.empty()) return ZTError::eEnd;
  ServerRoles roles;
  for (const ZTContainer& entry : entries) {
    int32_t id = 0;
    mcast::MCSDefinition definition;
    // One bad entry costs only that server. The parse fails for lack of servers only when no entry
    // is left.
    if (parseServer(entry, id, definition).isError()) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"MSession::_parseServers: failed to fully parse a server definition");
      continue;
    }
    classifyServer(entry, id, roles);
    // A second definition of an id is dropped, but its id is counted again and fails the check.
    servers.emplace(id, std::move(definition));
  }
  if (servers.empty()) return ZTError::eEnd;
  order = orderServers(roles, random);
  return ZTError::eNoError;
}

// The ISP order is read before the servers because applyIspOrderToAll() needs both in the list. A
// failure may leave the list partly filled, so it is meant for use only after success.
ZTResult JoinParams::parse(const ZTContainer& commParams, uint32_t random, mcast::MulticastServerList& list) {
  list = mcast::MulticastServerList();
  ZTContainer sessionParams;
  ZTResult r = commParams.getContainer(u"sessionParams", sessionParams);
  if (r.isError()) return r;
  r = sessionParams.getStringArray(u"ispOrder", list.ispOrder);
  if (r.isError()) return r;
  if (list.ispOrder.empty()) return ZTError::eEnd;
  r = parseServers(commParams, random, list.servers, list.order);
  if (r.isError()) return r;
  const ZTResultCode ordered = mcast::applyIspOrderToAll(list);
  if (ordered != ZTError::eNoError) return ordered;
  return mcast::isUsable(list) ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eVerifyFailed);
}

ZTResult MSession::joinAndCleanUp(int32_t& participantId) {
  const ZTResult r = join(participantId);
  if (r.isError() && gate_) {
    // The guard inside join() ended when that call returned, so the endpoint is terminated under a
    // new one.
    ServiceGuard guard(*gate_);
    if (guard.held() && endpoint_) endpoint_->terminate();
  }
  return r;
}

ZTResult MSession::join(int32_t& participantId) {
  if (joined_ || !endpoint_ || !gate_) return ZTError::ePreconditionFailed;
  mcast::MulticastServerList servers;
  // Parsing comes before the guard and before joining_ is set, so unusable parameters fail without
  // starting the endpoint's join.
  if (JoinParams::parse(commParams_, drawRandom(), servers).isError()) {
    ztLog(ZTLogLevel::eError, nullptr, u"QELCrypto", u"MSession::join: failed to parse servers from comm params");
    return ZTError::eBadParameter;
  }
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  // Tells leave() on another thread that a join is under way and can be cancelled.
  joining_ = true;
  ZTResult r = startEndpointJoin(servers);
  if (r.isError()) {
    joining_ = false;
    return r;
  }
  r = waitForJoin(guard);
  joining_ = false;
  if (r.isError()) return r;
  return finishJoin(guard, participantId);
}

namespace {

// Starts the endpoint session's join from inside a quantum of the agent thread, where the
// connections it opens live.
class JoinAction : public schedule::timed::ITimedTask::IAction {
 public:
  JoinAction(mcast::EPSession& session, mcast::MulticastServerList servers, ZTContainer params)
      : session_(session), servers_(std::move(servers)), params_(std::move(params)) {}
  int32_t actionType() const override { return schedule::timed::ActionType::eGeneric; }
  ZTResult execute() override {
    result = session_.join(servers_, params_);
    done = true;
    return ZTError::eNoError;
  }
  ZTResult result = ZTError::eNoError;
  bool done = false;

 private:
  mcast::EPSession& session_;
  mcast::MulticastServerList servers_;
  ZTContainer params_;
};

}  // namespace

ZTResult MSession::startEndpointJoin(const mcast::MulticastServerList& servers) {
  return endpoint_->join(servers, commParams_);
}

// Polls the endpoint's state, letting the session go during each sleep so that others can use it
// and move the join on. The guard may be released when this returns, for instance after a failed
// relock.
ZTResult MSession::waitForJoin(ServiceGuard& guard) {
  const int64_t start = static_cast<int64_t>(clock_->monotonicMicros() / 1000);
  bool expired = false;
  ZTResult retake = ZTError::eNoError;
  while (guard.held() && endpoint_->getState() == mcast::SessionState::eJoining && joining_ && !joinCancelled_) {
    if (static_cast<int64_t>(clock_->monotonicMicros() / 1000) - start >= JoinParams::kJoinTimeoutMs) {
      expired = true;
      break;
    }
    if (auto* scheduling = gate_->services()->schedulingService()) scheduling->waiter().notify();
    if (guard.unlock().isError()) break;
    ZTSleep(JoinParams::kJoinPollMs);
    // The loop condition sees only that the guard is not held; the result is kept so that the
    // reason can be returned below.
    retake = guard.relock();
  }
  // Time-out and cancellation are answered first, ahead of whatever result the endpoint holds by
  // then.
  if (expired) return ZTError::eTimeout;
  if (joinCancelled_) return ZTError::eEnd;
  if (!guard.held()) return retake.isError() ? retake : ZTResult(ZTError::eBadStatus);
  const int32_t joinResult = endpoint_->getJoinResult();
  // Codes above eNoError are failures and returned as they are. The leave result is read next,
  // since the endpoint may have left during the join, and finally only eYes counts as joined.
  if (joinResult > ZTError::eNoError) return joinResult;
  const int32_t leaveResult = endpoint_->getLeaveResult();
  if (leaveResult > ZTError::eNoError) return leaveResult;
  if (joinResult != ZTStatus::eYes) return ZTError::eUnexpected;
  return ZTError::eNoError;
}

// Runs with the guard held. The participant id is stored before the receive path is attached,
// because the routing is created with it, and the caller's participantId is set even if a later
// step fails.
ZTResult MSession::finishJoin(ServiceGuard& guard, int32_t& participantId) {
  participantId = endpoint_->getParticipantId();
  participant_.participantId = participantId;
  joined_ = true;
  ZTResult r = attachReceivePath();
  if (r.isError()) return r;
  int64_t now = 0;
  r = readTime(now);
  if (r.isError()) {
    // leave() takes its own guard and lets the session go between its rounds, which it could not
    // do while this guard still held it. joined_ is already set, so leave() does not take its
    // early exit.
    guard.unlock();
    leave();
    guard.relock();
    return MC_FLAG_RESULT(r);
  }
  joinTime_ = now;
  r = agent_->scheduleMonitor();
  if (r.isError()) return r;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"MSession::join SUCCESS sessionId=%I64d, participantId=%d",
        sessionId_, participantId);
  return ZTError::eNoError;
}

ZTResult MSession::leave() {
  // Set before the guard is taken, so waitForJoin() sees it on its next check. As joined_ is still
  // false during that wait, this call then returns eNoError without waiting for the join to stop.
  if (joining_) joinCancelled_ = true;
  if (!gate_) return ZTError::eBadStatus;
  ServiceGuard guard(*gate_);
  if (!guard.held()) return ZTError::eBadStatus;
  if (!joined_) return ZTError::eNoError;
  leaving_ = true;
  ZTResult r = endpoint_->leave();
  if (r.isError()) return r;
  // Cleared before the wake-up, because a woken receive() checks it to decide whether to stop or
  // wait again.
  joined_ = false;
  // Woken receivers must take the session back before they can return, so it is let go first.
  r = guard.unlock();
  if (r.isError()) return r;
  wakeReceivers();
  r = guard.relock();
  if (r.isError()) return r;
  // Waits at most kLeaveRounds sleeps of kLeaveRoundMs each, with the session free during each
  // sleep so the endpoint's leave can progress.
  for (int i = 0; i < kLeaveRounds && endpoint_->getLeaveResult() == ZTStatus::eInProgress; ++i) {
    guard.unlock();
    ZTSleep(kLeaveRoundMs);
    r = guard.relock();
    if (r.isError()) return r;
  }
  // Read while the guard is held and kept, because the return value is chosen after the session
  // has been let go.
  const int32_t left = endpoint_->getLeaveResult();
  if (left == ZTStatus::eInProgress) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"MSession::leave - EPSession::leave() did not properly finish!");
  } else if (left > ZTError::eNoError) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"MSession::leave - EPSession::leave returned an error from hasLeft(). (%d)",
          left);
  }
  r = guard.unlock();
  if (r.isError()) return r;
  // The agent is stopped only after the polling, and with the session let go, so that an iteration
  // needing the session is not held up by this thread. It is stopped even if the leave did not
  // finish in time.
  stopAgent();
  // No server heard the leave in time: the session is gone here, but the caller must know that the
  // others may still count this participant in.
  if (left == ZTStatus::eInProgress) return MC_FLAG_ERROR(ZTError::eTimeout);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"MSession::leave successfully left the session.");
  return ZTError::eNoError;
}

}  // namespace comm::mcapi
