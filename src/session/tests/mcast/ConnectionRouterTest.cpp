#include "session/mcast/ConnectionRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace comm::session::mcast {
namespace {

struct RouterHost : IRouterHost {
  int64_t sessionId() const override { return 77; }
  int32_t participantId() const override { return self; }
  IEventMgr* eventMgr() override { return &events; }
  ZTResult connectNeighbor(int32_t id, const MCSDefinition&) override {
    connected.push_back(id);
    return ZTError::eNoError;
  }
  ZTResult disconnectNeighbor(int32_t id) override {
    disconnected.push_back(id);
    return ZTError::eNoError;
  }
  int64_t nowMs() override { return now; }
  // The value is written even when the call answers false, so a router that ignored the answer
  // would still see a number.
  bool random32(uint32_t& out) override {
    out = random;
    return hasRandom;
  }

  int32_t self = 7;
  EventMgr events;
  std::vector<int32_t> connected;
  std::vector<int32_t> disconnected;
  int64_t now = 1000000;
  // A draw scales the wait: 0x40000000, a quarter of the range, turns a 10 s limit into 2500 ms,
  // while this default, the largest draw, gives the full 30000 ms.
  uint32_t random = 0xffffffffu;
  bool hasRandom = true;
};

struct RouteCarrier : IRouteCarrier {
  // Answers from `known`, which connect() fills before it adds the route neighbour.
  ZTResult isPeerKnown(int32_t id) override { return known.contains(id) ? ZTStatus::eYes : ZTStatus::eNo; }
  ZTResult duplicateNeighborCarryState(int32_t to, int32_t from) override {
    // The destination comes first in the pair, so a move from server 11 to server 22 is recorded
    // as {22, 11}.
    copies.emplace_back(to, from);
    return ZTError::eNoError;
  }
  ZTResult blockAllExceptSensingChans(int32_t id) override {
    standby.push_back(id);
    return ZTError::eNoError;
  }
  IdSet known;
  std::vector<std::pair<int32_t, int32_t>> copies;
  std::vector<int32_t> standby;
};

// `state` lands in loadA and `report` in reportA. Without an address definitionB stays as
// constructed, which is the case the router has to ignore.
std::shared_ptr<const Event> serverEvent(int32_t id, int32_t state, int32_t report, bool withAddress = true) {
  MCSElement record;
  record.serverId = id;
  record.load.loadA = state;
  record.reportA = report;
  if (withAddress) record.definitionB = MCSDefinition::oneHost(u"127.0.0.1", 4000 + id);
  return std::make_shared<MCSEvent>(record, 0);
}

class ConnectionRouterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(router.init().isError()); }

  void deliver(std::shared_ptr<const Event> event) {
    ASSERT_FALSE(host.events.postEvent(event).isError());
    host.events.runQuantum();
  }
  // A server record arrives, the endpoint connects and the connection manager reports it.
  void connect(int32_t id, int32_t report = 2) {
    // The default report of 2 makes the server a candidate for the active role; a report of 1 does
    // not.
    deliver(serverEvent(id, 2, report));
    carrier.known.insert(id);
    ASSERT_FALSE(router.addRouteNeighbor(id).isError());
    ASSERT_FALSE(router.notifyConnectResult(id, ZTError::eNoError).isError());
  }
  // Past every pending wait.
  void evaluate() {
    // One millisecond past the due time, so the outcome does not depend on how long a wait was
    // drawn.
    host.now = router.dueAt() + 1;
    ASSERT_FALSE(router.runQuantum().isError());
  }
  int32_t stateOf(int32_t id) {
    // Stays -1 when the lookup fails, so the caller's comparison fails as well.
    int32_t state = -1;
    EXPECT_FALSE(router.getRouteState(id, state).isError());
    return state;
  }

  RouterHost host;
  RouteCarrier carrier;
  EPConnectionRouter router{host, carrier};
};

struct SpreadCase {
  int32_t self;
  int32_t active;
};

class ConnectionRouterSpreadTest : public ConnectionRouterTest, public ::testing::WithParamInterface<SpreadCase> {};

TEST_P(ConnectionRouterSpreadTest, ParticipantIdModuloCandidatesPicksTheActiveServer) {
  // Set after SetUp() has run router.init(), so this works only because the router asks for the
  // participant id later than that.
  host.self = GetParam().self;
  for (int32_t id : {11, 22, 33}) connect(id);
  EXPECT_EQ(host.connected, (std::vector<int32_t>{11, 22, 33}));
  evaluate();
  EXPECT_EQ(router.activeServer(), GetParam().active);
  for (int32_t id : {11, 22, 33})
    EXPECT_EQ(stateOf(id), id == GetParam().active ? RouteState::eActive : RouteState::eStandby) << "server " << id;
  IdSet route;
  ASSERT_FALSE(router.getRouteNeighborsForChuu(5, 100, route).isError());
  EXPECT_EQ(route, IdSet{GetParam().active}) << "exactly one neighbour carries a channel";
  if (GetParam().active != 11) {
    // The first server was active until now: its carry state moves over, and it stands by.
    EXPECT_EQ(carrier.copies, (std::vector<std::pair<int32_t, int32_t>>{{GetParam().active, 11}}));
    // Searched for rather than compared as a whole list, because other servers may be put on
    // standby too.
    EXPECT_NE(std::find(carrier.standby.begin(), carrier.standby.end(), 11), carrier.standby.end());
  } else {
    EXPECT_TRUE(carrier.copies.empty());
  }
}

// With the candidates 11, 22, 33 in order: 7 % 3 = 1 picks 22, 9 % 3 = 0 picks 11, and 5 % 3 = 2
// picks 33.
INSTANTIATE_TEST_SUITE_P(Servers112233, ConnectionRouterSpreadTest,
                         ::testing::Values(SpreadCase{7, 22}, SpreadCase{9, 11}, SpreadCase{5, 33}));

// Server 11 reports 1 and is left out, so 22 is the sole candidate and 7 % 1 = 0 picks it.
TEST_F(ConnectionRouterTest, OnlyServersThatTakeEndpointsAreCandidates) {
  connect(11, 1);
  connect(22, 2);
  evaluate();
  EXPECT_EQ(router.activeServer(), 22);
  EXPECT_EQ(stateOf(11), RouteState::eStandby);
}

TEST_F(ConnectionRouterTest, ARepeatedReportSchedulesNothingAChangedOneWithinThirtySeconds) {
  connect(11);
  evaluate();
  ASSERT_FALSE(router.isDirty());
  // Same state and report as connect() delivered, so nothing in the entry changes; the later
  // record differs only in its report, 1 instead of 2.
  deliver(serverEvent(11, 2, 2));
  EXPECT_FALSE(router.isDirty());
  host.random = 0x80000000u;
  deliver(serverEvent(11, 2, 1));
  EXPECT_TRUE(router.isDirty());
  EXPECT_GT(router.dueAt(), host.now);
  EXPECT_LE(router.dueAt() - host.now, 30000);
  EXPECT_EQ(host.connected, std::vector<int32_t>{11}) << "a known server is not connected again";
}

TEST_F(ConnectionRouterTest, AFailedConnectInvalidatesTheEntryAndShortensALongerWait) {
  deliver(serverEvent(11, 2, 2));
  // The first record only marks the table dirty; a random wait is drawn by the next change.
  host.random = 0xffffffffu;
  ASSERT_FALSE(router.addRouteNeighbor(11).isError());
  EXPECT_EQ(router.dueAt() - host.now, 30000);
  host.random = 0x40000000u;
  ASSERT_FALSE(router.notifyConnectResult(11, ZTError::eTimeout).isError());
  EXPECT_EQ(stateOf(11), RouteState::eInvalid);
  EXPECT_EQ(router.dueAt() - host.now, 2500) << "a wait of up to 10 s replaces the 30 s one";
  // 1500 ms of the 2500 are left here. The largest draw would end 10 s from now, later than the
  // pending wait, so the pending one is kept.
  host.now += 1000;
  host.random = 0xffffffffu;
  ASSERT_FALSE(router.notifyConnectResult(11, ZTError::eTimeout).isError());
  EXPECT_EQ(router.dueAt() - host.now, 1500) << "a pending wait that ends in time stays";
}

TEST_F(ConnectionRouterTest, WithoutRandomSourceTheEvaluationRunsAtTheNextQuantum) {
  host.hasRandom = false;
  connect(11);
  EXPECT_EQ(router.dueAt(), host.now);
  // The due time equals the old clock value, so a single millisecond is enough to be past it.
  host.now += 1;
  ASSERT_FALSE(router.runQuantum().isError());
  EXPECT_FALSE(router.isDirty());
  EXPECT_EQ(router.activeServer(), 11);
}

TEST_F(ConnectionRouterTest, AGoingAwayServerIsRemovedAndDisconnected) {
  connect(11);
  connect(22);
  // State 4 alone triggers the removal: the entry is gone before the test asks for it, which is
  // why the explicit removal below finds nothing.
  deliver(serverEvent(22, 4, 2));
  EXPECT_EQ(host.disconnected, std::vector<int32_t>{22});
  int32_t state = 0;
  EXPECT_EQ(router.getRouteState(22, state).getCode(), ZTError::eNotFound);
  EXPECT_EQ(router.removeRouteNeighbor(22).getCode(), ZTError::eNotFound);
}

TEST_F(ConnectionRouterTest, InvalidRecordsAndRecordsWithoutAddressesAreIgnored) {
  // State 0 marks the first record invalid; the second has a usable state but no address to
  // connect to.
  deliver(serverEvent(11, 0, 2));
  deliver(serverEvent(22, 2, 2, false));
  int32_t state = 0;
  EXPECT_EQ(router.getRouteState(11, state).getCode(), ZTError::eNotFound);
  EXPECT_EQ(router.getRouteState(22, state).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(host.connected.empty());
}

TEST_F(ConnectionRouterTest, RouteQueriesAnswerNotFoundWithoutAnActiveEntry) {
  IdSet route;
  EXPECT_EQ(router.getRouteNeighborsForChuu(5, 100, route).getCode(), ZTError::eNotFound);
  // A record alone creates an entry but does not make it active, so the query still finds no route
  // until a connect has succeeded and been evaluated.
  deliver(serverEvent(11, 2, 2));
  EXPECT_EQ(router.getRouteNeighborsForChuu(5, 100, route).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(route.empty());
  EXPECT_EQ(router.notifyConnectResult(99, ZTError::eNoError).getCode(), ZTError::eUnexpected);
}

}  // namespace
}  // namespace comm::session::mcast
