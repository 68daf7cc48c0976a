// The neighbour's state machine over a scripted controller and adaptor, its debounced status, and
// the neighbour manager's hand-over of connect outcomes.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "comm/config/TreeBuilder.h"
#include "comm/io/stats/ConnectionInfo.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "pal/clock/PalClock.h"
#include "processes/logging/LogStatDb.h"
#include "runtime/tests/LogRecorder.h"
#include "session/mcast/MCNeighbor.h"
#include "session/mcast/NeighborMgr.h"

namespace comm::session::mcast {
namespace {

// Holds what the controller was asked to do and the answers it is to give. It lives outside the
// controller because the neighbour takes ownership of that one, while the test goes on reading and
// changing the log.
struct ControllerLog {
  std::vector<ConnectProperties> connects;
  std::vector<int32_t> switches;
  std::vector<ConnectProperties> switchRequests;
  int32_t wireUps = 0;
  int32_t completes = 0;
  int32_t aborts = 0;
  int32_t softDisconnects = 0;
  ZTString remote = u"127.0.0.1";
  config::TreeNode* statsNode = nullptr;
  mutable int32_t statsLookups = 0;
};

// A controller that records requests and never answers them; the tests pass the answers to the
// neighbour themselves. state_ starts idle at 3, connect() sets 1, wireUp() sets 2 and
// disconnect() returns it to 3.
class ScriptedController : public IPeerController {
 public:
  explicit ScriptedController(ControllerLog& log) : log_(log) {}
  INetworkPeer* networkPeer() override { return nullptr; }
  // Answers must come from peer 7 to be accepted; the tests use 8 as the wrong peer.
  int32_t peerNumber() const override { return 7; }
  ZTString remoteAddress() const override { return log_.remote; }
  bool isConnecting() const override { return state_ == 1; }
  bool isConnected() const override { return state_ == 2; }
  bool isIdle() const override { return state_ == 3; }
  bool switchPending() const override { return switching_; }
  bool isClosed() const override { return state_ == 4; }
  ZTResult connect(const ConnectProperties& request) override {
    log_.connects.push_back(request);
    state_ = 1;
    return ZTError::eNoError;
  }
  ZTResult wireUp() override {
    ++log_.wireUps;
    state_ = 2;
    return ZTError::eNoError;
  }
  void disconnect(bool) override {
    ++log_.softDisconnects;
    state_ = 3;
  }
  // Leaves state_ alone: while the switch is pending the old connection still counts as connected,
  // with switchPending() true beside it.
  ZTResult switchIP(const ConnectProperties& request, int32_t index) override {
    log_.switches.push_back(index);
    log_.switchRequests.push_back(request);
    switching_ = true;
    return ZTError::eNoError;
  }
  // The replacement begins in state 1, so isConnected() is false until wireUp() is called again.
  ZTResult completeSwitch() override {
    ++log_.completes;
    switching_ = false;
    state_ = 1;
    return ZTError::eNoError;
  }
  // Clears just the pending switch. state_ is untouched, so the old connection goes on as it was.
  void abortSwitch() override {
    ++log_.aborts;
    switching_ = false;
  }
  config::TreeNode* connectionStatsNode() const override {
    ++log_.statsLookups;
    return log_.statsNode;
  }

 private:
  ControllerLog& log_;
  int32_t state_ = 3;
  bool switching_ = false;
};

// Both script and record. `agent`, `enabled` and `switching` are the adaptor's live state and may
// be set by a test in advance; the counters below grow with the calls.
struct AdaptorLog {
  bool agent = false;
  bool enabled = false;
  bool switching = false;
  int32_t propose = -1;  // the index the agent proposes, -1 for none
  int32_t current = -1;
  int32_t starts = 0;
  int32_t failures = 0;
  int32_t configures = 0;
  int32_t reports = 0;
};

class ScriptedAdaptor : public IFFOAdaptor {
 public:
  explicit ScriptedAdaptor(AdaptorLog& log) : log_(log) {}
  bool active() const override { return log_.agent; }
  bool enabled() const override { return log_.enabled; }
  bool switching() const override { return log_.switching; }
  // A proposal is handed out once and then withdrawn, so one value set by a test starts one
  // switch, however many quanta follow.
  bool proposeSwitch(int32_t& index) override {
    if (log_.propose < 0) return false;
    index = log_.propose;
    log_.propose = -1;
    return true;
  }
  // Ignored without a running agent: an adaptor has to be started before it can be enabled.
  void setEnabled(bool enabled) override {
    if (log_.agent) log_.enabled = enabled;
  }
  int32_t currentIndex() const override { return log_.current; }
  int32_t proposedIndex() const override { return -1; }
  ZTResult start() override {
    ++log_.starts;
    log_.agent = true;
    return ZTError::eNoError;
  }
  ZTResult configure(const FFOParameters&) override {
    ++log_.configures;
    return ZTError::eNoError;
  }
  // Clears the three state flags but keeps `current` and the counters, so a test can still read
  // them after the neighbour has closed.
  void stop() override { log_.agent = log_.enabled = log_.switching = false; }
  void connected(int32_t index) override {
    log_.current = index;
    log_.switching = false;
  }
  int32_t switchStarted() override {
    log_.switching = true;
    return 1;
  }
  // Ends the switch without touching `current`: the address in use stays the one last given to
  // connected().
  void switchFailed(const ZTResult&, bool) override {
    ++log_.failures;
    log_.switching = false;
  }
  void logStatistics() override { ++log_.reports; }

 private:
  AdaptorLog& log_;
};

class TestHost : public INeighborHost {
 public:
  // manual_ must stay declared before clock_, which is built on it. Time starts at 100000 ms, well
  // away from 0, the value a reconnectDeadline() has when none is set.
  TestHost() : manual_(std::make_shared<pal::ManualClock>()), clock_(manual_) { manual_->advanceMillis(100000); }
  int64_t sessionId() const override { return 42; }
  int32_t participantId() const override { return 0; }
  int32_t participantRole() const override { return 3; }
  const ZTMemBlock& credential() const override { return credential_; }
  const ZTMemBlock& sessionToken() const override { return token_; }
  // Numbers run 1, 2, 3 and so on for the life of the host, also across neighbours.
  ZTResult nextChannelNumber(int32_t& number) override {
    number = ++channels_;
    return ZTError::eNoError;
  }
  schedule::SessionScheduler* scheduler() override { return nullptr; }
  AdjustedTime* clock() override { return &clock_; }
  void advance(int64_t ms) { manual_->advanceMillis(ms); }

 private:
  std::shared_ptr<pal::ManualClock> manual_;
  AdjustedTime clock_;
  ZTMemBlock credential_;
  ZTMemBlock token_;
  int32_t channels_ = 0;
};

// Two addresses share one port. Index 0 is the address the join uses and index 1 the one the
// switch test moves to.
MCSDefinition twoAddresses() { return MCSDefinition{{u"a", u"b"}, {u"127.0.0.1", u"127.0.0.2"}, {4000}}; }

ZTMemBlock token(uint8_t byte) { return ZTMemBlock(&byte, 1); }

// Seeding from the request ties the answer to it; result and token are then overwritten. The token
// defaults to 1 for joins and resumes alike, so a resume passes the token check unless a test
// picks another byte.
ConnectResponse answer(const ConnectProperties& request, int32_t result, uint8_t tokenByte = 1) {
  ConnectResponse response = ConnectResponse::seededFrom(request);
  response.result = result;
  response.serverToken = token(tokenByte);
  return response;
}

class NeighborTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The neighbour refers to host_, ctl_ and ffo_ through its parts, so it is declared after them
    // and destroyed first. A second SetUp() call replaces the neighbour but keeps the logs and the
    // clock.
    neighbor_ = std::make_unique<MCNeighbor>(5, twoAddresses(), host_, std::make_unique<ScriptedController>(ctl_),
                                             std::make_unique<ScriptedAdaptor>(ffo_));
    ASSERT_EQ(neighbor_->init().getCode(), ZTError::eNoError);
  }
  // The last request the controller was given, answered.
  ZTResult respond(int32_t result, uint8_t tokenByte = 1) {
    // A copy, not a reference: a connect made while the answer is handled would grow the vector
    // and could leave a reference dangling. connect() must have been called before, or there is no
    // last request.
    const ConnectProperties request = ctl_.connects.back();
    return neighbor_->handleConnect(7, request, answer(request, result, tokenByte));
  }
  // Leaves the neighbour in eWaitingToResume with its first back-off running. The ASSERT macros
  // need a void function and leave just this helper when they fail, not the calling test.
  void joinAndLose() {
    ASSERT_EQ(neighbor_->connect().getCode(), ZTError::eNoError);
    ASSERT_EQ(respond(ZTError::eNoError).getCode(), ZTError::eNoError);
    ASSERT_EQ(neighbor_->handleDisconnect(7).getCode(), ZTError::eNoError);
  }

  TestHost host_;
  ControllerLog ctl_;
  AdaptorLog ffo_;
  std::unique_ptr<MCNeighbor> neighbor_;
};

TEST(NeighborStatusTest, ShowsUpAfterFiveDownAfterFifteenGoneAtOnce) {
  auto manual = std::make_shared<pal::ManualClock>();
  manual->advanceMillis(100000);
  AdjustedTime clock(manual);
  NeighborStatus status(&clock);
  EXPECT_EQ(status.get(true), NeighborState::eDown);
  // Twenty seconds pass while the status is down. They must not count towards the time for which
  // the coming eUp has lasted.
  manual->advanceMillis(20000);
  status.set(NeighborState::eUp);
  // get(false) gives the state as set, without the delay; get(true) gives the debounced one.
  EXPECT_EQ(status.get(false), NeighborState::eUp);
  // Exactly 5000 ms is not enough, one more millisecond is. The way down has the same strict limit
  // at 15000 ms, counted from its own set().
  manual->advanceMillis(5000);
  EXPECT_EQ(status.get(true), NeighborState::eDown) << "up must last longer than 5 s";
  manual->advanceMillis(1);
  EXPECT_EQ(status.get(true), NeighborState::eUp);
  status.set(NeighborState::eDown);
  manual->advanceMillis(15000);
  EXPECT_EQ(status.get(true), NeighborState::eUp) << "down must last longer than 15 s";
  manual->advanceMillis(1);
  EXPECT_EQ(status.get(true), NeighborState::eDown);
  status.set(NeighborState::eGone);
  EXPECT_EQ(status.get(true), NeighborState::eGone);
  // Even the undelayed value must stay at eGone, so the change is refused and not just hidden.
  status.set(NeighborState::eUp);
  EXPECT_EQ(status.get(false), NeighborState::eGone) << "gone is final";
}

TEST_F(NeighborTest, InitNeedsAnAddressAndAPort) {
  const MCSDefinition noPort{{u"a"}, {u"127.0.0.1"}, {}};
  MCNeighbor bare(5, noPort, host_, std::make_unique<ScriptedController>(ctl_),
                  std::make_unique<ScriptedAdaptor>(ffo_));
  // An address without a port fails the precondition; a neighbour without controller and adaptor
  // fails with a different code, below.
  EXPECT_EQ(bare.init().getCode(), ZTError::ePreconditionFailed);
  MCNeighbor headless(5, twoAddresses(), host_, nullptr, nullptr);
  EXPECT_EQ(headless.init().getCode(), ZTError::eVerifyFailed);
  // The fixture's neighbour has been through init(), so its nonce is there before the first
  // connect.
  EXPECT_EQ(neighbor_->nonce().size(), 16u);
}

TEST_F(NeighborTest, BackoffGrowsToFifteenSecondsInWholeSeconds) {
  joinAndLose();
  // The seconds fit powers of 1.3 cut to whole seconds and capped at 15: 1.3^5 = 3.71 gives 3,
  // 1.3^10 = 13.79 gives 13, and 1.3^11 = 17.92 gives 15 from then on.
  const std::vector<int64_t> expected = {1, 1, 1, 2, 2, 3, 4, 6, 8, 10, 13, 15, 15, 15};
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(neighbor_->connectivity(), NeighborConnectivity::eWaitingToResume);
    EXPECT_FALSE(neighbor_->reconnectDue());
    // Two milliseconds short of the deadline nothing may happen. The next two reach it exactly,
    // and that is enough: unlike the debounced status, the limit itself counts as due.
    host_.advance(expected[i] * 1000 - 2);
    ASSERT_EQ(neighbor_->runQuantum().getCode(), ZTError::eNoError);
    EXPECT_EQ(neighbor_->connectivity(), NeighborConnectivity::eWaitingToResume) << "retried before its back-off";
    host_.advance(2);
    ASSERT_EQ(neighbor_->runQuantum().getCode(), ZTError::eNoError);
    ASSERT_EQ(neighbor_->connectivity(), NeighborConnectivity::eConnecting);
    EXPECT_EQ(ctl_.connects.back().kind, ConnectKind::eResume);
    // The timeout is passed back to the caller and starts the next, longer wait, which the
    // following round measures. The first wait came from the loss in joinAndLose().
    EXPECT_EQ(respond(ZTError::eTimeout).getCode(), ZTError::eTimeout);
  }
  EXPECT_EQ(neighbor_->getStatus(false), NeighborState::eDown);
  EXPECT_EQ(neighbor_->lastFailure(), ZTError::eTimeout);
}

TEST_F(NeighborTest, FatalCodesCloseForGood) {
  for (int32_t code : {2006, 2025, 6000, 9000, 9001}) {
    SCOPED_TRACE(code);
    // A closed neighbour cannot be reopened, so each code gets a new one. ctl_ keeps the earlier
    // requests, which is harmless because respond() takes the last.
    SetUp();
    joinAndLose();
    // The first back-off is one second, so this quantum sends the resume that the fatal code
    // answers.
    host_.advance(1000);
    ASSERT_EQ(neighbor_->runQuantum().getCode(), ZTError::eNoError);
    EXPECT_EQ(respond(code).getCode(), code);
    EXPECT_EQ(neighbor_->connectivity(), NeighborConnectivity::eClosed);
    EXPECT_EQ(neighbor_->getStatus(true), NeighborState::eGone) << "gone shows at once";
    EXPECT_EQ(neighbor_->reconnect().getCode(), ZTError::ePreconditionFailed);
    // Closing for good also stops the adaptor's agent, which init() or the join had started.
    EXPECT_FALSE(ffo_.agent);
  }
}

TEST_F(NeighborTest, ResumeAfterLossChecksTheServerToken) {
  ASSERT_EQ(neighbor_->connect().getCode(), ZTError::eNoError);
  EXPECT_EQ(ctl_.connects.back().kind, ConnectKind::eJoin);
  EXPECT_EQ(ctl_.connects.back().nonce, neighbor_->nonce());
  // The join request carries the lowest flag bit; the other bits are not compared.
  EXPECT_EQ(ctl_.connects.back().flags & 1, 1);
  ASSERT_EQ(respond(ZTError::eNoError, 9).getCode(), ZTError::eNoError);
  EXPECT_EQ(neighbor_->serverToken(), token(9));
  ASSERT_EQ(neighbor_->handleDisconnect(7).getCode(), ZTError::eNoError);
  host_.advance(1000);
  ASSERT_EQ(neighbor_->runQuantum().getCode(), ZTError::eNoError);
  ASSERT_EQ(ctl_.connects.back().kind, ConnectKind::eResume);
  // The connection itself was accepted, but token 8 is not the 9 given at the join, so the session
  // behind it is not ours. The neighbour must fail this attempt and wait again, not adopt the new
  // token.
  EXPECT_EQ(respond(ZTError::eNoError, 8).getCode(), ZTError::eVerifyFailed) << "another server connection";
  EXPECT_EQ(neighbor_->connectivity(), NeighborConnectivity::eWaitingToResume);
  // The mismatch counts as a failed resume, and the second wait is again one second. Token 9 is
  // then accepted, which shows that the stored token was not replaced.
  host_.advance(1000);
  ASSERT_EQ(neighbor_->runQuantum().getCode(), ZTError::eNoError);
  ASSERT_EQ(respond(ZTError::eNoError, 9).getCode(), ZTError::eNoError);
  EXPECT_EQ(neighbor_->connectivity(), NeighborConnectivity::eConnected);
  // Success clears the back-off and its deadline, so a later loss starts again from the shortest
  // wait.
  EXPECT_EQ(neighbor_->backoffSeconds(), 0.0);
  EXPECT_EQ(neighbor_->reconnectDeadline(), 0);
}

TEST_F(NeighborTest, FailedJoinLeavesIdleAndTheNextConnectIsAFreshOne) {
  ASSERT_EQ(neighbor_->connect().getCode(), ZTError::eNoError);
  EXPECT_EQ(respond(ZTError::eNoMemory).getCode(), ZTError::eNoMemory);
  // Idle and not eWaitingToResume: there is no accepted session to resume, so trying again is left
  // to the join driver, which asks joinRetryDue().
  EXPECT_EQ(neighbor_->connectivity(), NeighborConnectivity::eIdle);
  EXPECT_EQ(neighbor_->getStatus(false), NeighborState::eDown);
  EXPECT_EQ(neighbor_->reconnectDeadline(), 0) << "a refused join is not resumed";
  EXPECT_FALSE(neighbor_->joinRetryDue()) << "a refused join backs off like a failed resume";
  // 999 ms is too early and 1000 ms is due, the same first second as after a lost connection.
  host_.advance(999);
  EXPECT_FALSE(neighbor_->joinRetryDue());
  host_.advance(1);
  EXPECT_TRUE(neighbor_->joinRetryDue());
  ASSERT_EQ(neighbor_->reconnect().getCode(), ZTError::eNoError);
  // From idle, reconnect() sends eConnect: neither the eJoin of the first attempt nor an eResume.
  EXPECT_EQ(ctl_.connects.back().kind, ConnectKind::eConnect);
  EXPECT_EQ(neighbor_->connect().getCode(), ZTError::ePreconditionFailed) << "already connecting";
}

TEST_F(NeighborTest, WrongPeerAndUnexpectedLossAreRefused) {
  // No connection was ever made, so there is none to lose.
  EXPECT_EQ(neighbor_->handleDisconnect(7).getCode(), ZTError::ePreconditionFailed);
  ASSERT_EQ(neighbor_->connect().getCode(), ZTError::eNoError);
  const ConnectProperties request = ctl_.connects.back();
  // The answer is good but comes from peer 8. It must not end the attempt either: the same request
  // is still accepted from peer 7 on the next line.
  EXPECT_EQ(neighbor_->handleConnect(8, request, answer(request, 2000)).getCode(), ZTError::eVerifyFailed);
  ASSERT_EQ(respond(ZTError::eNoError).getCode(), ZTError::eNoError);
  EXPECT_EQ(neighbor_->handleDisconnect(8).getCode(), ZTError::eVerifyFailed);
}

TEST_F(NeighborTest, IpSwitchReplacesTheConnectionOnlyWhenAccepted) {
  ASSERT_EQ(neighbor_->connect().getCode(), ZTError::eNoError);
  ASSERT_EQ(respond(ZTError::eNoError).getCode(), ZTError::eNoError);
  EXPECT_EQ(ffo_.current, 0);
  // Refused: the old connection stays.
  ffo_.propose = 1;
  // One quantum takes the proposal from the adaptor and turns it into switchIP() on the controller
  // and switchStarted() on the adaptor.
  ASSERT_EQ(neighbor_->runQuantum().getCode(), ZTError::eNoError);
  ASSERT_EQ(ctl_.switches, std::vector<int32_t>{1});
  EXPECT_TRUE(ffo_.switching);
  const ConnectProperties switchRequest = ctl_.switchRequests.back();
  // A switch is a resume of the same session with the second flag bit set, which tells its answer
  // apart from that of a plain resume.
  EXPECT_EQ(switchRequest.flags & 2, 2);
  EXPECT_EQ(switchRequest.kind, ConnectKind::eResume);
  // The refusal code is returned, but it counts against the switch alone: the controller aborts,
  // the adaptor notes one failure and the neighbour stays connected.
  EXPECT_EQ(neighbor_->handleConnect(7, switchRequest, answer(switchRequest, 2010)).getCode(), 2010);
  EXPECT_EQ(ctl_.aborts, 1);
  EXPECT_EQ(ctl_.completes, 0);
  EXPECT_EQ(ffo_.failures, 1);
  EXPECT_EQ(neighbor_->connectivity(), NeighborConnectivity::eConnected);
  // Accepted: the new connection replaces the old one.
  ffo_.propose = 1;
  // The second entry of twoAddresses(), so the address reported by the controller agrees with the
  // proposed index 1.
  ctl_.remote = u"127.0.0.2";
  ASSERT_EQ(neighbor_->runQuantum().getCode(), ZTError::eNoError);
  // answer() uses token 1 again, the one from the join, so the token check of a resume holds. Only
  // now is the old connection given up through completeSwitch().
  EXPECT_EQ(neighbor_->handleConnect(7, switchRequest, answer(switchRequest, 2000)).getCode(), 2000);
  EXPECT_EQ(ctl_.completes, 1);
  EXPECT_EQ(neighbor_->connectivity(), NeighborConnectivity::eConnected);
  EXPECT_EQ(ffo_.current, 1);
  EXPECT_FALSE(ffo_.switching);
}

// A neighbour whose behaviour the manager tests set.
class StubNeighbor : public IMCNeighbor {
 public:
  StubNeighbor(int32_t id, int32_t peer) : id_(id), peer_(peer) {}
  int32_t serverId() const override { return id_; }
  int32_t peerNumber() const override { return peer_; }
  int32_t connectivity() const override { return conn; }
  void disconnect() override { status = NeighborState::eGone; }
  // Notes the loss without changing `conn`, so a manager test sees that the call arrived and
  // nothing more.
  ZTResult handleDisconnect(int32_t) override { return lost = true, ZTResult(ZTError::eNoError); }
  const MCSDefinition& serverDefinition() const override { return definition_; }
  bool reconnectDue() const override { return false; }
  ZTResult reconnect() override { return ZTError::eNoError; }
  // Returns a result above 2000 as a failure and takes 2000 itself as success, so the manager has
  // a neighbour's refusal to pass on.
  ZTResult handleConnect(int32_t, const ConnectProperties&, const ConnectResponse& response) override {
    ++seen;
    return response.result > 2000 ? ZTResult(response.result) : ZTResult(ZTError::eNoError);
  }
  int32_t getStatus(bool) const override { return status; }
  INetworkPeer* networkPeer() override { return nullptr; }
  IFFOAdaptor* ffoAdaptor() override { return &adaptor_; }
  ZTResult connect() override { return ++connects, ZTResult(ZTError::eNoError); }
  ZTResult runQuantum() override { return ZTError::eNoError; }
  int32_t lastFailure() const override { return failure; }
  void close() override { status = NeighborState::eGone; }

  int32_t conn = NeighborConnectivity::eIdle;
  int32_t status = NeighborState::eDown;
  int32_t failure = ZTError::eNoError;
  int32_t seen = 0;
  int32_t connects = 0;
  bool lost = false;
  // The first member is `agent`, so the adaptor counts as started and setEnabled() takes effect.
  // It is declared before adaptor_, which is built with a reference to it.
  AdaptorLog ffo{true};

 private:
  int32_t id_;
  int32_t peer_;
  MCSDefinition definition_;
  ScriptedAdaptor adaptor_{ffo};
};

class StubFactory : public INeighborFactory {
 public:
  ZTResult createNeighbor(int32_t id, const MCSDefinition&, std::unique_ptr<IMCNeighbor>& out) override {
    ++made;
    // Server 1 gets peer number 101 and server 2 gets 102. Keeping the two numbers apart shows
    // whether the manager looks up by peer or by server.
    out = std::make_unique<StubNeighbor>(id, id + 100);
    return ZTError::eNoError;
  }
  int32_t made = 0;
};

class StubMgrHost : public INeighborMgrHost {
 public:
  ZTResult handleSessionConnect(const ConnectProperties&, const ConnectResponse&) override {
    ++seen;
    return ZTError::eNoError;
  }
  // Records the ids it is given, so a test can see whether the manager passes a server id or a
  // peer number.
  ZTResult forgetPeer(int32_t id) override {
    forgotten.push_back(id);
    return ZTError::eNoError;
  }
  int32_t seen = 0;
  std::vector<int32_t> forgotten;
};

TEST(NeighborMgrTest, CreatesOncePerServerAndRefreshDropsAll) {
  StubFactory factory;
  StubMgrHost host;
  NeighborMgr mgr(host, factory);
  ASSERT_EQ(mgr.init().getCode(), ZTError::eNoError);
  IMCNeighbor* made = nullptr;
  ASSERT_EQ(mgr.createNeighbor(1, MCSDefinition(), made).getCode(), ZTError::eNoError);
  EXPECT_EQ(mgr.createNeighbor(1, MCSDefinition(), made).getCode(), ZTError::eExists);
  // The duplicate was refused before the factory was asked, so no second neighbour was built.
  EXPECT_EQ(factory.made, 1);
  IMCNeighbor* found = nullptr;
  EXPECT_EQ(mgr.findNeighbor(2, found).getCode(), ZTError::eNotFound);
  // Even an empty container drops server 1 from the manager, so pointers taken earlier, such as
  // `made`, must not be used after it.
  ASSERT_EQ(mgr.refresh(ZTContainer()).getCode(), ZTError::eNoError);
  EXPECT_TRUE(mgr.getNeighbors().empty());
}

TEST(NeighborMgrTest, OutcomeReachesNeighbourAndSessionAndOneAdaptorStaysActive) {
  StubFactory factory;
  StubMgrHost host;
  NeighborMgr mgr(host, factory);
  ASSERT_EQ(mgr.init().getCode(), ZTError::eNoError);
  IMCNeighbor* a = nullptr;
  IMCNeighbor* b = nullptr;
  ASSERT_EQ(mgr.createNeighbor(1, MCSDefinition(), a).getCode(), ZTError::eNoError);
  ASSERT_EQ(mgr.createNeighbor(2, MCSDefinition(), b).getCode(), ZTError::eNoError);
  auto* first = static_cast<StubNeighbor*>(a);
  auto* second = static_cast<StubNeighbor*>(b);
  ConnectProperties request;
  ConnectResponse refused = ConnectResponse::seededFrom(request);
  refused.result = ZTMulticastError::eSessionDoesNotExist;
  // The neighbour's refusal is the result although the session host answers eNoError, and the
  // session is told of the outcome even so.
  EXPECT_EQ(mgr.handleConnect(101, request, refused).getCode(), ZTMulticastError::eSessionDoesNotExist);
  EXPECT_EQ(first->seen, 1);
  EXPECT_EQ(host.seen, 1);
  // Peer 999 belongs to no neighbour, so there is nobody to hand the outcome to.
  EXPECT_EQ(mgr.handleConnect(999, request, refused).getCode(), ZTError::eNotFound);
  // No connected neighbour: no adaptor.
  EXPECT_EQ(mgr.runQuantum().getCode(), ZTError::eNoError);
  EXPECT_FALSE(first->ffo.enabled || second->ffo.enabled);
  // Both now qualify, yet just one adaptor may be enabled. The first gets it and keeps it in the
  // next quantum.
  first->conn = second->conn = NeighborConnectivity::eConnected;
  EXPECT_EQ(mgr.runQuantum().getCode(), ZTError::eNoError);
  EXPECT_TRUE(first->ffo.enabled);
  EXPECT_FALSE(second->ffo.enabled);
  EXPECT_EQ(mgr.runQuantum().getCode(), ZTError::eNoError);
  EXPECT_FALSE(second->ffo.enabled) << "the active one stays";
  mgr.notifyActiveFfoAdaptor();
  EXPECT_EQ(first->ffo.reports, 1);
  // Peer 102 is server 2: the loss goes to the second neighbour, while the host is told to forget
  // the server id 2 and not the peer number.
  EXPECT_EQ(mgr.handlePeerLost(102).getCode(), ZTError::eNoError);
  EXPECT_TRUE(second->lost);
  EXPECT_EQ(host.forgotten, std::vector<int32_t>{2});
}

// The recorder stays installed only for the test, also when an assertion ends it early.
struct NeighborLogScope {
  std::shared_ptr<zttest::LogRecorder> log = zttest::LogRecorder::install();
  ~NeighborLogScope() { zttest::LogRecorder::uninstall(); }
};

TEST_F(NeighborTest, AnAcceptedJoinLogsTheSocketsConnectionStatisticsAndAResumeDoesNot) {
  auto root = config::createStatsRoot(u"mcapi");
  config::TreeNode* dodiv = nullptr;
  ASSERT_EQ(config::createStatsChild(*root, u"dodiv", dodiv).getCode(), ZTError::eNoError);
  auto info = std::make_shared<io::stats::ConnectionInfo>();
  info->method = 3;
  info->proxyPort = 8080;
  ASSERT_EQ(config::attach(*dodiv, u"77", info).getCode(), ZTError::eNoError);
  // A plain pointer into the tree under `root`, so `root` has to live for as long as the
  // controller hands the node out.
  ctl_.statsNode = dodiv->find(u"77");
  ASSERT_NE(ctl_.statsNode, nullptr);
  // Installed after the tree is built, so the recorder sees the join and not the preparation.
  NeighborLogScope scope;
  auto& log = scope.log;
  ASSERT_EQ(neighbor_->connect().getCode(), ZTError::eNoError);
  ASSERT_EQ(respond(ZTError::eNoError).getCode(), ZTError::eNoError);
  EXPECT_EQ(ctl_.statsLookups, 1);
  EXPECT_TRUE(log->contains(u"handleConnect: agent/io/dodiv/77::method = 3"));
  EXPECT_TRUE(log->contains(u"handleConnect: agent/io/dodiv/77::proxyPort = 8080"));
  // Taken after the join as a baseline. The resume must add no line under this path, nor even look
  // the node up again.
  const size_t logged = log->count(u"agent/io/dodiv/77::");
  ASSERT_EQ(neighbor_->handleDisconnect(7).getCode(), ZTError::eNoError);
  host_.advance(1000);
  ASSERT_EQ(neighbor_->runQuantum().getCode(), ZTError::eNoError);
  ASSERT_EQ(ctl_.connects.back().kind, ConnectKind::eResume);
  ASSERT_EQ(respond(ZTError::eNoError).getCode(), ZTError::eNoError);
  EXPECT_EQ(ctl_.statsLookups, 1);
  EXPECT_EQ(log->count(u"agent/io/dodiv/77::"), logged);
}

// What the statistics service receives: every row's type and values.
class TypeRecordingSink : public IStatDbSink {
 public:
  // Keeps a row as its Type and Value6, enough to tell the rows apart and to find the proxy port
  // in the first one.
  ZTResult logStatDb(const ZTContainer& row, int32_t) override {
    int32_t type = 0, port = 0;
    row.getInt32(u"Type", type);
    row.getInt32(u"Value6", port);
    rows.emplace_back(type, port);
    return ZTError::eNoError;
  }
  std::vector<std::pair<int32_t, int32_t>> rows;
};

TEST_F(NeighborTest, AnAcceptedJoinWritesTheSocketsStatisticsRowsAndAResumeDoesNot) {
  auto root = config::createStatsRoot(u"mcapi");
  config::TreeNode* dodiv = nullptr;
  ASSERT_EQ(config::createStatsChild(*root, u"dodiv", dodiv).getCode(), ZTError::eNoError);
  auto info = std::make_shared<io::stats::ConnectionInfo>();
  info->proxyPort = 8080;
  info->proxies = {{4, 2, 1, 3128}};
  ASSERT_EQ(config::attach(*dodiv, u"77", info).getCode(), ZTError::eNoError);
  ctl_.statsNode = dodiv->find(u"77");
  auto sink = std::make_shared<TypeRecordingSink>();
  // The lookup is shared by the whole process, so it is taken back at the end of the test;
  // otherwise later joins would go on writing to this sink.
  setStatDbLookup([sink](std::shared_ptr<IStatDbSink>& out) {
    out = sink;
    return ZTResult(ZTError::eNoError);
  });
  NeighborLogScope scope;
  ASSERT_EQ(neighbor_->connect().getCode(), ZTError::eNoError);
  ASSERT_EQ(respond(ZTError::eNoError).getCode(), ZTError::eNoError);
  // The 121 row carries proxyPort 8080 in Value6. One 122 row follows it, for a list with one
  // proxy entry.
  const std::vector<std::pair<int32_t, int32_t>> joined = {{121, 8080}, {122, 0}};
  EXPECT_EQ(sink->rows, joined);
  EXPECT_TRUE(scope.log->contains(u"logDOdivStats[main]: m=0, s=0:0, d=0, p=0:8080, w=0:0"));
  ASSERT_EQ(neighbor_->handleDisconnect(7).getCode(), ZTError::eNoError);
  host_.advance(1000);
  ASSERT_EQ(neighbor_->runQuantum().getCode(), ZTError::eNoError);
  ASSERT_EQ(respond(ZTError::eNoError).getCode(), ZTError::eNoError);
  EXPECT_EQ(sink->rows, joined) << "a resume writes no rows";
  setStatDbLookup(nullptr);
}

TEST_F(NeighborTest, AJoinWithoutASocketStatisticsNodeLogsNoStatistics) {
  NeighborLogScope scope;
  auto& log = scope.log;
  ASSERT_EQ(neighbor_->connect().getCode(), ZTError::eNoError);
  ASSERT_EQ(respond(ZTError::eNoError).getCode(), ZTError::eNoError);
  // statsNode was left null: the neighbour does ask for the node on an accepted join, and must
  // then go on without statistics and without failing.
  EXPECT_EQ(ctl_.statsLookups, 1);
  EXPECT_FALSE(log->contains(u"agent/io/dodiv/"));
}

}  // namespace
}  // namespace comm::session::mcast
