// The endpoint session over a core whose neighbours answer as each case scripts them: join, the
// state machine of leave and termination, and the end codes a server sends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/mcapi/ZTMulticastError.h"
#include "session/mcast/EPSession.h"

namespace comm::session::mcast {
namespace {

// Takes the outcome of its attempt the way a neighbour does: up when accepted, idle and down when
// refused, with the code as its last failure.
class SessionNeighbor : public IMCNeighbor {
 public:
  explicit SessionNeighbor(int32_t id) : id_(id) {}
  int32_t serverId() const override { return id_; }
  // Differs from the server id on purpose, so code that mixes up the two numbers finds no
  // neighbour. The fixture's answer() has to use the same offset of 100.
  int32_t peerNumber() const override { return id_ + 100; }
  int32_t connectivity() const override { return connectivity_; }
  // Final, unlike handleDisconnect(): the status becomes eGone, and set() does not let it change
  // again.
  void disconnect() override { set(NeighborConnectivity::eIdle, NeighborState::eGone); }
  // A lost connection that may come back: the status drops to eDown, and a later accepted
  // handleConnect() raises it to eUp.
  ZTResult handleDisconnect(int32_t) override {
    set(NeighborConnectivity::eWaitingToResume, NeighborState::eDown);
    return ZTError::eNoError;
  }
  const MCSDefinition& serverDefinition() const override { return definition_; }
  bool reconnectDue() const override { return false; }
  ZTResult reconnect() override { return connect(); }
  ZTResult handleConnect(int32_t, const ConnectProperties& request, const ConnectResponse& response) override {
    requests.push_back(request);
    // Codes above eNoError are refusals. The code is kept for lastFailure() and also returned,
    // which is how a test sees it come back through the manager.
    if (response.result > ZTError::eNoError) {
      failure_ = response.result;
      set(NeighborConnectivity::eIdle, NeighborState::eDown);
      return response.result;
    }
    set(NeighborConnectivity::eConnected, NeighborState::eUp);
    return ZTError::eNoError;
  }
  // The debounced view shows what `settled` holds once a test sets it, else the raw status.
  int32_t getStatus(bool settledView) const override { return settledView && settled >= 0 ? settled : status_; }
  INetworkPeer* networkPeer() override { return nullptr; }
  IFFOAdaptor* ffoAdaptor() override { return nullptr; }
  // Only starts the attempt. The neighbour stays in eConnecting until a test delivers the outcome
  // with answer(), so the order of events is in the test's hands.
  ZTResult connect() override {
    ++connects;
    connectivity_ = NeighborConnectivity::eConnecting;
    return ZTError::eNoError;
  }
  ZTResult runQuantum() override { return ZTError::eNoError; }
  int32_t lastFailure() const override { return failure_; }
  void close() override { set(NeighborConnectivity::eClosed, NeighborState::eGone); }

  std::vector<ConnectProperties> requests;
  int32_t connects = 0;
  // Any negative value means that no debounced view is scripted and getStatus() falls back to the
  // raw status.
  int32_t settled = -1;

 private:
  void set(int32_t connectivity, int32_t status) {
    connectivity_ = connectivity;
    // eGone is sticky, while the connectivity still follows every call. A neighbour that was
    // disconnected or closed therefore stays gone even if an answer arrives late.
    if (status_ != NeighborState::eGone) status_ = status;
  }
  int32_t id_;
  int32_t connectivity_ = NeighborConnectivity::eIdle;
  int32_t status_ = NeighborState::eDown;
  int32_t failure_ = ZTError::eNoError;
  MCSDefinition definition_;
};

class SessionNeighborFactory : public INeighborFactory {
 public:
  ZTResult createNeighbor(int32_t id, const MCSDefinition&, std::unique_ptr<IMCNeighbor>& out) override {
    out = std::make_unique<SessionNeighbor>(id);
    return ZTError::eNoError;
  }
};

// Joins the real neighbour manager and event manager with scripted neighbours, and counts
// activations and quanta so that tests can tell whether the session ran its core.
class TestCore : public IEPSessionCore {
 public:
  explicit TestCore(EPSession& owner) : mgr_(owner, factory_) {}
  ZTResult init() override { return mgr_.init(); }
  ZTResult activate() override { return ++activations, ZTResult(ZTError::eNoError); }
  ZTResult runQuantum() override {
    ++quanta;
    // Neighbours run before events, and an error from them ends the quantum early, with the events
    // left for a later one.
    ZTResult result = mgr_.runQuantum();
    if (result.isError()) return result;
    return events_.runQuantum();
  }
  INeighborMgr& neighborMgr() override { return mgr_; }
  IEventMgr& eventMgr() override { return events_; }
  int32_t activations = 0;
  int32_t quanta = 0;

 private:
  // Declared before mgr_, which is given a reference to it, so the factory is built first and
  // destroyed last.
  SessionNeighborFactory factory_;
  NeighborMgr mgr_;
  EventMgr events_;
};

class TestCores : public IEPSessionCoreFactory {
 public:
  ZTResult createCore(EPSession& owner, std::unique_ptr<IEPSessionCore>& out) override {
    auto core = std::make_unique<TestCore>(owner);
    // The raw pointer is taken before ownership moves to the session. It lets a test read the
    // counters, but only while the session is alive.
    made = core.get();
    out = std::move(core);
    return ZTError::eNoError;
  }
  TestCore* made = nullptr;
};

MulticastServerList sessionServers(std::vector<int32_t> ids) {
  MulticastServerList list;
  // Each server gets its own port, for example 4002 for server 2. The servers are filed by id,
  // while `order` keeps the sequence in which they were listed.
  for (int32_t id : ids) list.servers[id] = MCSDefinition{{u""}, {u"127.0.0.1"}, {4000 + id}};
  list.order = ids;
  return list;
}

// The least a join needs in these tests: an empty ffoParams inside sessionParams.
ZTContainer sessionJoinParams() {
  ZTContainer session;
  session.setContainer(u"ffoParams", ZTContainer());
  ZTContainer params;
  params.setContainer(u"sessionParams", session);
  return params;
}

class EPSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Session records are matched against this id, so a record for 78 has to be ignored.
    info_.sessionId = 77;
    session_ = std::make_unique<EPSession>(3, ZTMemBlock(), info_, cores_);
    ASSERT_EQ(session_->init().getCode(), ZTError::eNoError);
  }
  SessionNeighbor* neighbor(int32_t id) {
    // The cast holds because SessionNeighborFactory makes nothing but SessionNeighbor. An unknown
    // id gives null, which the caller has to check.
    return static_cast<SessionNeighbor*>(session_->neighborMgr().getNeighbor(id));
  }
  // The server answers the neighbour's last request with `code` (a join response for kind 1).
  ZTResult answer(int32_t id, int32_t code, int32_t kind = ConnectKind::eJoin) {
    ConnectProperties request;
    request.kind = kind;
    request.serverId = id;
    ConnectResponse response = ConnectResponse::seededFrom(request);
    response.result = code;
    response.assignedParticipantId = 1234;
    // Three bytes, which is the size the join test expects for both the response block and the
    // session token.
    const uint8_t token[] = {1, 2, 3};
    response.sessionToken = ZTMemBlock(token, sizeof token);
    // Goes through the manager by peer number, the way a real outcome would, so both the neighbour
    // and the session hear of it.
    return session_->neighborMgr().handleConnect(id + 100, request, response);
  }
  // Accepting the connection is not enough: the quantum that follows takes the session to eJoined,
  // so the state is asserted after it.
  void joinThrough(int32_t id) {
    ASSERT_EQ(session_->join(sessionServers({id}), sessionJoinParams()).getCode(), ZTError::eNoError);
    ASSERT_EQ(answer(id, ZTError::eNoError).getCode(), ZTError::eNoError);
    ASSERT_EQ(session_->runQuantum().getCode(), ZTError::eNoError);
    ASSERT_EQ(session_->getState(), SessionState::eJoined);
  }

  EPSessionInfo info_;
  TestCores cores_;
  std::unique_ptr<EPSession> session_;
};

TEST_F(EPSessionTest, JoinAssignsTheParticipantAndOnlyOnce) {
  joinThrough(1);
  EXPECT_EQ(session_->getParticipantId(), 1234);
  EXPECT_EQ(session_->getResponseBlock().size(), 3u);
  EXPECT_EQ(session_->sessionToken().size(), 3u) << "later requests carry the response block";
  EXPECT_EQ(cores_.made->activations, 1);
  EXPECT_EQ(session_->getJoinResult(), JoinState::eCompleted);
  // A session joins once; a second attempt is refused even with the same server list.
  EXPECT_EQ(session_->join(sessionServers({1}), sessionJoinParams()).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(EPSessionTest, LeaveBeforeTheJoinEndsThroughFiveToSeven) {
  ASSERT_EQ(session_->join(sessionServers({1}), sessionJoinParams()).getCode(), ZTError::eNoError);
  // Nothing has been joined yet, so there is no server to wait for: the state skips eLeaving and
  // goes straight to eEnding.
  ASSERT_EQ(session_->leave().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), SessionState::eEnding);
  ASSERT_EQ(session_->runQuantum().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), SessionState::eFinished);
  EXPECT_EQ(neighbor(1)->getStatus(false), NeighborState::eGone) << "the neighbours are shut down";
  // Taken after the session has finished, so the next call must leave it unchanged while still
  // answering without an error.
  const int32_t quanta = cores_.made->quanta;
  EXPECT_EQ(session_->runQuantum().getCode(), ZTError::eNoError);
  EXPECT_EQ(cores_.made->quanta, quanta) << "a finished session runs no quantum";
}

TEST_F(EPSessionTest, CleanLeaveCompletesWithEndCode6009) {
  joinThrough(1);
  ASSERT_EQ(session_->leave().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), SessionState::eLeaving);
  EXPECT_EQ(session_->getLeaveResult(), JoinState::eInProgress);
  // A quantum without the server's answer must not move the state on, or the leave would count as
  // done before the server confirmed it.
  ASSERT_EQ(session_->runQuantum().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), SessionState::eLeaving) << "waits for the server's word";
  // The server ends the connection with 6009; the resume that follows hears it.
  EXPECT_EQ(answer(1, ZTMulticastError::eParticipantIsGone, ConnectKind::eResume).getCode(),
            ZTMulticastError::eParticipantIsGone);
  // The same code 6009 counts as success here because leave() was called first. Without that call
  // it is reported as 6009, as the end code cases show.
  EXPECT_EQ(session_->getLeaveResult(), JoinState::eCompleted);
  EXPECT_EQ(session_->getState(), SessionState::eEnding);
  ASSERT_EQ(session_->runQuantum().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), SessionState::eFinished);
}

// One end code with the leave result it must produce and whether it also marks the participant as
// dismissed.
struct EndCase {
  int32_t code;
  int32_t leaveResult;
  bool dismissed;
};

class EndCodeTest : public EPSessionTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndCodeTest, AServersEndCodeEndsTheSession) {
  joinThrough(1);
  // Sent as the answer to a resume, since the session has already joined. The returned code is not
  // checked, because the neighbour just passes it back.
  answer(1, GetParam().code, ConnectKind::eResume);
  EXPECT_EQ(session_->getLeaveResult(), GetParam().leaveResult);
  EXPECT_EQ(session_->isDismissed(), GetParam().dismissed);
  ASSERT_EQ(session_->runQuantum().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), SessionState::eFinished);
}

// Only 6016 dismisses the participant; the others end the session without that mark. The generator
// names the cases by code, such as code6016, so a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(Codes, EndCodeTest,
                         ::testing::Values(EndCase{6016, 6016, true}, EndCase{6018, 6018, false},
                                           EndCase{6011, 6011, false}, EndCase{6009, 6009, false}),
                         [](const auto& info) { return "code" + std::to_string(info.param.code); });

TEST_F(EPSessionTest, AllNeighboursGoneEndsWith6018) {
  joinThrough(1);
  // Closed behind the session's back: no end code arrives, so the session has to notice during its
  // quantum that no neighbour is left.
  session_->neighborMgr().getNeighbor(1)->close();
  ASSERT_EQ(session_->runQuantum().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getLeaveResult(), ZTMulticastError::eSessionHasEnded);
  EXPECT_EQ(session_->getState(), SessionState::eEnding);
  // Ending takes two quanta here, one to detect the loss and enter eEnding, the other to shut down
  // and finish.
  ASSERT_EQ(session_->runQuantum().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), SessionState::eFinished);
}

TEST_F(EPSessionTest, ALostConnectionShowsAtOnceWhileItsComingBackWaitsForTheDebouncedView) {
  joinThrough(1);
  SessionNeighbor* server = neighbor(1);
  // The raw status is already up after the join; only the debounced view is held down, so the
  // answer is no.
  server->settled = NeighborState::eDown;
  EXPECT_FALSE(session_->hasNeighborAtConnectivityZero()) << "up only once the debounced view says so";
  server->settled = NeighborState::eUp;
  EXPECT_TRUE(session_->hasNeighborAtConnectivityZero());
  // A short outage: the debounced view still says up, the connection is gone.
  ASSERT_EQ(server->handleDisconnect(server->peerNumber()).getCode(), ZTError::eNoError);
  EXPECT_FALSE(session_->hasNeighborAtConnectivityZero());
  // The raw status is up again and the debounced view never left eUp, so both agree at once and no
  // new wait is needed.
  ASSERT_EQ(answer(1, ZTError::eNoError, ConnectKind::eResume).getCode(), ZTError::eNoError);
  EXPECT_TRUE(session_->hasNeighborAtConnectivityZero()) << "resumed within the dwell time";
}

TEST_F(EPSessionTest, AFailedConnectionLetsTheDriverMoveOn) {
  ASSERT_EQ(session_->join(sessionServers({1, 2}), sessionJoinParams()).getCode(), ZTError::eNoError);
  // A refusal such as eNoMemory belongs to that connection and is no end code, so the session
  // stays in eJoining with server 2 still to try.
  EXPECT_EQ(answer(1, ZTError::eNoMemory).getCode(), ZTError::eNoMemory);
  EXPECT_EQ(session_->getState(), SessionState::eJoining);
  // The driver moves on during the quantum, not inside the answer, so neighbour 2 is looked up
  // only afterwards.
  session_->runQuantum();
  ASSERT_NE(neighbor(2), nullptr);
  EXPECT_EQ(neighbor(2)->connects, 1) << "the second server is asked";
  ASSERT_EQ(answer(2, ZTError::eNoError).getCode(), ZTError::eNoError);
  session_->runQuantum();
  EXPECT_EQ(session_->getState(), SessionState::eJoined);
}

TEST_F(EPSessionTest, TerminateFinishesAtOnce) {
  joinThrough(1);
  // No quantum is needed, unlike after leave(). The join result keeps its earlier success, and the
  // leave result eEnd tells this end apart from a clean leave.
  ASSERT_EQ(session_->terminate().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), SessionState::eFinished);
  EXPECT_EQ(session_->getJoinResult(), JoinState::eCompleted);
  EXPECT_EQ(session_->getLeaveResult(), ZTError::eEnd);
}

// Leaves the output pointer empty and answers an error, so init() fails and the session is left
// without a core.
class FailingCores : public IEPSessionCoreFactory {
 public:
  ZTResult createCore(EPSession&, std::unique_ptr<IEPSessionCore>&) override { return ZTError::eNoMemory; }
};

TEST(EPSessionInitTest, ASessionWithoutCoreRefusesWorkInsteadOfCrashing) {
  FailingCores cores;
  EPSessionInfo info;
  EPSession session(0, ZTMemBlock(), info, cores);
  EXPECT_EQ(session.init().getCode(), ZTError::eNoMemory);
  EXPECT_EQ(session.runQuantum().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(session.leave().getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(session.join(sessionServers({1}), sessionJoinParams()).getCode(), ZTError::ePreconditionFailed);
  // The join was refused before it began, so its result must not look like a failed or running
  // attempt.
  EXPECT_EQ(session.getJoinResult(), JoinState::eNotStarted);
  EXPECT_EQ(session.neighbourMgr(), nullptr);
}

// Carries no address, which is enough here: the neighbour already exists and the session looks at
// the state.
std::shared_ptr<const Event> serverRecord(int32_t server, int32_t state) {
  MCSElement record;
  record.serverId = server;
  record.load.loadA = state;
  return std::make_shared<MCSEvent>(record, 0);
}

TEST_F(EPSessionTest, ADeadServerRecordDisconnectsItsNeighbour) {
  joinThrough(1);
  EventList events{serverRecord(1, 2)};
  // Passed straight to the session rather than posted to the event manager, so the effect is
  // visible without a quantum.
  session_->handleEvents(events);
  EXPECT_EQ(neighbor(1)->getStatus(false), NeighborState::eUp) << "state 2 is alive";
  // State 3 counts as dead. The neighbour is disconnected for good, not just marked down, so its
  // status is eGone.
  events = {serverRecord(1, 3)};
  session_->handleEvents(events);
  EXPECT_EQ(neighbor(1)->getStatus(false), NeighborState::eGone);
}

std::shared_ptr<const Event> sessionRecord(int64_t sessionId, int32_t phase) {
  SessionElement record;
  record.sessionId = sessionId;
  record.state.phase = phase;
  return std::make_shared<SessionEvent>(record, 0);
}

// The steps share one session and build on each other, so their order matters. Phase 1 lies behind
// eJoined and changes nothing, 3 is taken as it is, and 9 is held at eEnding.
TEST_F(EPSessionTest, ItsOwnSessionRecordMovesTheStateOnButNoFurtherThanEnding) {
  joinThrough(1);
  struct Step {
    int64_t sessionId;
    int32_t phase;
    int32_t state;
  };
  const Step steps[] = {
      {78, 5, SessionState::eJoined},  // another session's record
      {77, 1, SessionState::eJoined},  // states only move forward
      {77, 3, 3},
      {77, 9, SessionState::eEnding},
  };
  for (const Step& step : steps) {
    // Adds the phase to any failure message, since all the steps share the same check.
    SCOPED_TRACE(step.phase);
    EventList events{sessionRecord(step.sessionId, step.phase)};
    session_->handleEvents(events);
    EXPECT_EQ(session_->getState(), step.state);
  }
  EXPECT_EQ(session_->getLeaveResult(), ZTMulticastError::eSessionHasEnded) << "the end is reported as the servers'";
  // The record itself cannot finish the session: shutting down is left to a quantum, which is why
  // the phase is capped at eEnding.
  ASSERT_EQ(session_->runQuantum().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), SessionState::eFinished);
}

}  // namespace
}  // namespace comm::session::mcast
