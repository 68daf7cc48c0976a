// The join driver over neighbours whose outcome each case sets: the walk through the server list,
// fatal codes and their priority, leave and end codes, and termination.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "comm/mcapi/ZTMulticastError.h"
#include "session/mcast/EPSessionHelper.h"
#include "testsupport/TvqCaseNames.h"

namespace comm::session::mcast {
namespace {

// A neighbour with no network behind it. connect() marks the attempt as running and counts it, and
// nothing ends it until a test calls finish(), so each case decides both the outcome and the
// moment at which the driver can see it.
class DriverNeighbor : public IMCNeighbor {
 public:
  explicit DriverNeighbor(int32_t id) : id_(id) {}
  int32_t serverId() const override { return id_; }
  int32_t peerNumber() const override { return id_ + 100; }
  int32_t connectivity() const override { return conn; }
  // Both disconnect() and close() leave the status at eGone, the state allNeighborsGone() looks
  // for. A refused attempt leaves eDown instead, which may still come back.
  void disconnect() override {
    conn = NeighborConnectivity::eIdle;
    status = NeighborState::eGone;
  }
  ZTResult handleDisconnect(int32_t) override { return ZTError::eNoError; }
  const MCSDefinition& serverDefinition() const override { return definition_; }
  bool reconnectDue() const override { return false; }
  ZTResult reconnect() override { return ZTError::eNoError; }
  ZTResult handleConnect(int32_t, const ConnectProperties&, const ConnectResponse&) override {
    return ZTError::eNoError;
  }
  int32_t getStatus(bool) const override { return status; }
  INetworkPeer* networkPeer() override { return nullptr; }
  IFFOAdaptor* ffoAdaptor() override { return nullptr; }
  ZTResult connect() override {
    ++connects;
    conn = NeighborConnectivity::eConnecting;
    return ZTError::eNoError;
  }
  ZTResult runQuantum() override { return ZTError::eNoError; }
  int32_t lastFailure() const override { return failure; }
  bool joinRetryDue() const override { return retryDue; }
  void close() override {
    conn = NeighborConnectivity::eClosed;
    status = NeighborState::eGone;
  }
  // The attempt ends: refused with `code`, or accepted for 2000.
  void finish(int32_t code) {
    // The state is changed directly and not through handleConnect(), so the driver learns of the
    // outcome when it asks the neighbour in its next step.
    if (code == ZTError::eNoError) {
      conn = NeighborConnectivity::eConnected;
      status = NeighborState::eUp;
    } else {
      failure = code;
      conn = NeighborConnectivity::eIdle;
      status = NeighborState::eDown;
    }
  }

  int32_t conn = NeighborConnectivity::eIdle;
  int32_t status = NeighborState::eDown;
  int32_t failure = ZTError::eNoError;
  int32_t connects = 0;
  // True from the start, so a refused server may be asked again at once; the back-off case turns
  // it off by hand.
  bool retryDue = true;

 private:
  int32_t id_;
  MCSDefinition definition_;
};

class DriverFactory : public INeighborFactory {
 public:
  ZTResult createNeighbor(int32_t id, const MCSDefinition&, std::unique_ptr<IMCNeighbor>& out) override {
    out = std::make_unique<DriverNeighbor>(id);
    return ZTError::eNoError;
  }
};

// Plays both host roles. The manager it hands to the driver is a real NeighborMgr, filled through
// DriverFactory, so creation and lookup by id are the real ones and just the neighbours are
// replaced.
class DriverHost : public IJoinDriverHost, public INeighborMgrHost {
 public:
  // mgr_ is given a reference to factory_, and members are built in the order of their
  // declaration, so factory_ has to stay declared before mgr_.
  DriverHost() : mgr_(*this, factory_) { mgr_.init(); }
  int64_t sessionId() const override { return 9; }
  INeighborMgr& neighborMgr() override { return mgr_; }
  IEventMgr* eventMgr() override { return &events_; }
  int32_t sessionState() const override { return state; }
  // The call is counted before it is answered, so refused calls show in `leaving` too. The comma
  // makes leaveAnswer the result, not the count.
  ZTResult registerLocalLeaving() override { return ++leaving, ZTResult(leaveAnswer); }
  ZTResult handleSessionConnect(const ConnectProperties&, const ConnectResponse&) override {
    return ZTError::eNoError;
  }
  ZTResult forgetPeer(int32_t) override { return ZTError::eNoError; }
  // The cast holds because DriverFactory, the one factory given to mgr_, makes nothing but
  // DriverNeighbor.
  DriverNeighbor* neighbor(int32_t id) { return static_cast<DriverNeighbor*>(mgr_.getNeighbor(id)); }

  int32_t state = 1;
  int32_t leaving = 0;
  ZTResultCode leaveAnswer = ZTError::eNoError;

 private:
  DriverFactory factory_;
  NeighborMgr mgr_;
  EventMgr events_;
};

// Server 2 gets port 4002, and the walk order is the order of `ids`. Empty `ids` give an empty
// list, which initiateJoin() must refuse.
MulticastServerList servers(std::vector<int32_t> ids) {
  MulticastServerList list;
  for (int32_t id : ids) list.servers[id] = MCSDefinition{{u""}, {u"127.0.0.1"}, {4000 + id}};
  list.order = ids;
  return list;
}

// A join needs ffoParams nested in sessionParams. The inner container may be empty, but parameters
// without the nesting are refused.
ZTContainer joinParams() {
  ZTContainer ffo;
  ZTContainer session;
  session.setContainer(u"ffoParams", ffo);
  ZTContainer params;
  params.setContainer(u"sessionParams", session);
  return params;
}

class JoinDriverTest : public ::testing::Test {
 protected:
  // Declared before driver_, which works on it: the host is built first and destroyed last.
  DriverHost host_;
  EPSessionHelper driver_{host_};
};

// codes[i] is the refusal of server i + 1; expected is the joinResult() after the last of them has
// refused.
struct FatalCase {
  std::vector<int32_t> codes;
  int32_t expected;
};

// {2006, 9000} with 9000 expected prints as 2006_9000_gives_9000. Letters, digits and underscores
// are what gtest accepts in a test name, so the text can serve as one.
void PrintTo(const FatalCase& c, std::ostream* os) {
  for (int32_t code : c.codes) *os << code << "_";
  *os << "gives_" << c.expected;
}

class FatalPriorityTest : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalPriorityTest, EveryServerFatalEndsWithTheHighestCode) {
  DriverHost host;
  EPSessionHelper driver(host);
  std::vector<int32_t> ids;
  for (size_t i = 0; i < GetParam().codes.size(); ++i) ids.push_back(static_cast<int32_t>(i + 1));
  ASSERT_EQ(driver.initiateJoin(servers(ids), joinParams()).getCode(), JoinState::eInProgress);
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(driver.currentServer(), ids[i]);
    host.neighbor(ids[i])->finish(GetParam().codes[i]);
    const ZTResult step = driver.joinNextServer();
    // While servers are left, a fatal code just moves the driver on to the next one. The code of
    // the last step is not compared; the verdict is read from joinResult().
    if (i + 1 < ids.size()) {
      ASSERT_EQ(step.getCode(), JoinState::eInProgress);
    }
  }
  EXPECT_EQ(driver.joinResult(), GetParam().expected);
}

// Highest means priority and not the larger number: 6000 wins over 9000 and over 9001. The winner
// stands first, in the middle or last in its case, so a driver that kept the first or the last
// refusal would fail.
INSTANTIATE_TEST_SUITE_P(Codes, FatalPriorityTest,
                         ::testing::Values(FatalCase{{2006, 9000}, 9000}, FatalCase{{9000, 6000, 2025}, 6000},
                                           FatalCase{{6000, 9001}, 6000}, FatalCase{{2006, 2025}, 2025},
                                           FatalCase{{9001}, 9001}),
                         tvqtest::CaseNames());

TEST_F(JoinDriverTest, OrderNamingAMissingServerIsRefused) {
  MulticastServerList list = servers({1, 2});
  // Id 3 has no entry among the servers, so a walk along this order would reach a server without a
  // definition.
  list.order = {1, 3};
  EXPECT_EQ(driver_.initiateJoin(list, joinParams()).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(driver_.initiateJoin(servers({}), joinParams()).getCode(), ZTError::eBadParameter);
  // Read before the third call, so it shows that the two refused lists created no neighbour.
  EXPECT_TRUE(host_.neighborMgr().getNeighbors().empty());
  EXPECT_NE(driver_.initiateJoin(servers({1}), ZTContainer()).getCode(), ZTError::eNoError) << "no ffoParams";
}

TEST_F(JoinDriverTest, NonFatalServerIsRetriedAndSecondServerTakesOver) {
  ASSERT_EQ(driver_.initiateJoin(servers({1, 2}), joinParams()).getCode(), JoinState::eInProgress);
  // The attempt on server 1 is still open, so this step must neither start a second one nor move
  // on to server 2.
  EXPECT_EQ(driver_.joinNextServer().getCode(), JoinState::eInProgress);
  EXPECT_EQ(host_.neighbor(1)->connects, 1) << "still joining: nothing new";
  // This code is not fatal: the walk goes on to server 2 at once and the join stays open.
  host_.neighbor(1)->finish(ZTError::eNoMemory);
  EXPECT_EQ(driver_.joinNextServer().getCode(), JoinState::eInProgress);
  EXPECT_EQ(driver_.currentServer(), 2);
  host_.neighbor(2)->finish(ZTError::eNoError);
  EXPECT_EQ(driver_.finishJoin().getCode(), ZTError::eNoError);
  EXPECT_EQ(driver_.joinResult(), JoinState::eCompleted);
  // The list is valid, so the refusal comes from the join being complete: a driver that has joined
  // does not take a second join.
  EXPECT_EQ(driver_.initiateJoin(servers({1}), joinParams()).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(JoinDriverTest, OneServerFailingNonFatallyIsRetried) {
  ASSERT_EQ(driver_.initiateJoin(servers({1}), joinParams()).getCode(), JoinState::eInProgress);
  for (int round = 0; round < 3; ++round) {
    host_.neighbor(1)->finish(ZTError::eNoMemory);
    EXPECT_EQ(driver_.joinNextServer().getCode(), JoinState::eInProgress);
  }
  // One connect from initiateJoin() and one from each of the three rounds. A refusal that is not
  // fatal leaves the server in the walk, which comes back to it when there is no other.
  EXPECT_EQ(host_.neighbor(1)->connects, 4);
}

TEST_F(JoinDriverTest, ARefusingServerIsAskedAgainOnlyAfterItsBackoff) {
  ASSERT_EQ(driver_.initiateJoin(servers({1}), joinParams()).getCode(), JoinState::eInProgress);
  host_.neighbor(1)->finish(ZTError::eNoMemory);
  // With the one server not yet due there is nobody to ask, but the join must stay in progress and
  // not end as failed.
  host_.neighbor(1)->retryDue = false;
  EXPECT_EQ(driver_.joinNextServer().getCode(), JoinState::eInProgress);
  EXPECT_EQ(driver_.joinNextServer().getCode(), JoinState::eInProgress);
  EXPECT_EQ(host_.neighbor(1)->connects, 1) << "not retried in every quantum";
  host_.neighbor(1)->retryDue = true;
  EXPECT_EQ(driver_.joinNextServer().getCode(), JoinState::eInProgress);
  EXPECT_EQ(host_.neighbor(1)->connects, 2);
}

TEST_F(JoinDriverTest, LeaveCompletesWithEndCode6009) {
  ASSERT_EQ(driver_.initiateJoin(servers({1}), joinParams()).getCode(), JoinState::eInProgress);
  host_.neighbor(1)->finish(ZTError::eNoError);
  ASSERT_EQ(driver_.finishJoin().getCode(), ZTError::eNoError);
  EXPECT_EQ(driver_.leave().getCode(), ZTError::eNoError);
  EXPECT_EQ(driver_.leave().getCode(), ZTError::eNoError);
  EXPECT_EQ(host_.leaving, 1) << "the second leave does nothing";
  // Announcing the leave does not finish it; the result stays open until an end code arrives.
  EXPECT_EQ(driver_.leaveResult(), JoinState::eInProgress);
  // After leave() this end code confirms the leave and gives eCompleted. Without a leave,
  // handleEndCode() stores the end code itself as the result.
  driver_.handleEndCode(ZTMulticastError::eParticipantIsGone);
  EXPECT_EQ(driver_.leaveResult(), JoinState::eCompleted);
}

// Leaving right after the join: the server's record of the participant has not come yet, so the
// leave is published in the first quantum that has it, once; any other refusal is not retried.
TEST_F(JoinDriverTest, ALeaveBeforeTheOwnRecordArrivedIsPublishedWhenItDoes) {
  ASSERT_EQ(driver_.initiateJoin(servers({1}), joinParams()).getCode(), JoinState::eInProgress);
  host_.neighbor(1)->finish(ZTError::eNoError);
  ASSERT_EQ(driver_.finishJoin().getCode(), ZTError::eNoError);
  EXPECT_EQ(driver_.publishPendingLeave().getCode(), ZTError::eNoError);
  EXPECT_EQ(host_.leaving, 0) << "nothing to publish before a leave";
  // From here the calls add up as 1 for leave() and 2 for the next publishPendingLeave(), both
  // answered eNotFound, then 3 for the accepted one. leave() does not pass eNotFound on to its
  // caller; it keeps the leave pending.
  host_.leaveAnswer = ZTError::eNotFound;
  EXPECT_EQ(driver_.leave().getCode(), ZTError::eNoError);
  EXPECT_EQ(driver_.publishPendingLeave().getCode(), ZTError::eNoError);
  EXPECT_EQ(host_.leaving, 2) << "still no record: tried again";
  host_.leaveAnswer = ZTError::eNoError;
  EXPECT_EQ(driver_.publishPendingLeave().getCode(), ZTError::eNoError);
  EXPECT_EQ(driver_.publishPendingLeave().getCode(), ZTError::eNoError);
  EXPECT_EQ(host_.leaving, 3) << "published once";
  EXPECT_EQ(driver_.leaveResult(), JoinState::eInProgress);

  // A fresh pair is needed, because the leave of driver_ is already published.
  DriverHost host;
  EPSessionHelper driver(host);
  ASSERT_EQ(driver.initiateJoin(servers({1}), joinParams()).getCode(), JoinState::eInProgress);
  host.neighbor(1)->finish(ZTError::eNoError);
  ASSERT_EQ(driver.finishJoin().getCode(), ZTError::eNoError);
  host.leaveAnswer = ZTError::eBadParameter;
  // leave() reports success here too, but nothing stays pending, so the count remains at the one
  // call it made.
  EXPECT_EQ(driver.leave().getCode(), ZTError::eNoError);
  EXPECT_EQ(driver.publishPendingLeave().getCode(), ZTError::eNoError);
  EXPECT_EQ(host.leaving, 1) << "a refusal of another kind is not retried";
}

TEST_F(JoinDriverTest, EndCodesWithoutLeaveBecomeTheLeaveResult) {
  for (int32_t code : {6016, 6018, 6009}) {
    SCOPED_TRACE(code);
    // Each code needs its own driver, since the first end code stored is never replaced.
    DriverHost host;
    EPSessionHelper driver(host);
    // Sent while no result is stored, so a driver that took 2010 for an end code would show it in
    // the next check.
    driver.handleEndCode(2010);
    EXPECT_EQ(driver.leaveResult(), JoinState::eNotStarted) << "not an end code";
    driver.handleEndCode(code);
    EXPECT_EQ(driver.leaveResult(), code);
    driver.handleEndCode(6011);
    EXPECT_EQ(driver.leaveResult(), code) << "the first failure stays";
  }
}

TEST_F(JoinDriverTest, AllNeighboursGoneOnlyAfterTheJoin) {
  ASSERT_EQ(driver_.initiateJoin(servers({1, 2}), joinParams()).getCode(), JoinState::eInProgress);
  EXPECT_FALSE(driver_.allNeighborsGone());
  host_.neighbor(1)->finish(ZTError::eNoError);
  ASSERT_EQ(driver_.finishJoin().getCode(), ZTError::eNoError);
  EXPECT_FALSE(driver_.allNeighborsGone());
  // Set by hand to the state of a lost connection, which the driver must not count as the end of
  // the session.
  host_.neighbor(1)->status = NeighborState::eDown;
  EXPECT_FALSE(driver_.allNeighborsGone()) << "down is resumed, not gone";
  // Server 2 is in the list as well, but the join was finished with server 1, so server 2 does not
  // hold the answer at false.
  ASSERT_EQ(driver_.disconnectNeighbor(1).getCode(), ZTError::eNoError);
  EXPECT_TRUE(driver_.allNeighborsGone());
  EXPECT_EQ(driver_.disconnectNeighbor(5).getCode(), ZTError::eNotFound);
}

TEST_F(JoinDriverTest, TerminateKeepsACompletedJoin) {
  ASSERT_EQ(driver_.initiateJoin(servers({1}), joinParams()).getCode(), JoinState::eInProgress);
  host_.neighbor(1)->finish(ZTError::eNoError);
  ASSERT_EQ(driver_.finishJoin().getCode(), ZTError::eNoError);
  driver_.terminate(ZTError::eNoError);
  EXPECT_EQ(driver_.joinResult(), JoinState::eCompleted);
  // terminate() closes the leave side with eEnd although leave() was never called, while the join
  // side keeps its earlier result.
  EXPECT_EQ(driver_.leaveResult(), ZTError::eEnd);
  // The neighbour can still be looked up: terminate() ends it but leaves it in the manager.
  EXPECT_EQ(host_.neighbor(1)->status, NeighborState::eGone);
}

TEST_F(JoinDriverTest, FinishJoinNeedsAnUpNeighbour) {
  EXPECT_EQ(driver_.finishJoin().getCode(), ZTError::ePreconditionFailed);
  ASSERT_EQ(driver_.initiateJoin(servers({1}), joinParams()).getCode(), JoinState::eInProgress);
  // Server 1 is still connecting and its status is eDown. Before a join the state is wrong; during
  // one it is the missing neighbour that blocks finishJoin(), hence the different code.
  EXPECT_EQ(driver_.finishJoin().getCode(), ZTError::eBadStatus);
}

}  // namespace
}  // namespace comm::session::mcast
