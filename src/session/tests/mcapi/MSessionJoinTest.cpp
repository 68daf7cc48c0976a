// The session's join: the server list it reads from the comm parameters and its order, the wait
// with its time-out, a leave that cancels it, and the provider's refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "comm/schedule/EPThread.h"
#include "session/mcapi/MSessionAdaptor.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/mcapi/SessionAgent.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqEventually.h"

namespace comm::mcapi {
namespace {

using mcapitest::commParams;
using mcapitest::ServerEntry;

// Ports that only matter for lists that never reach a connection.
constexpr int32_t kRefusedPort = 1;

// The second argument of parse picks the active server to start with. With 1 the two actives swap
// to 12, 11; with 2 they stay 11, 12. The standby 13 follows, and the servers without a known
// role, 14 and 15, close the list.
TEST(JoinParamsTest, ActiveActiveStandbyWithRandomOneStartsWithTheSecondActive) {
  const ZTContainer params = commParams(
      {{11, 5000, u"active"}, {12, 5001, u"active"}, {13, 5002, u"standby"}, {14, 5003, nullptr}, {15, 5004, u"Active"}});
  mcast::MulticastServerList list;
  ASSERT_EQ(JoinParams::parse(params, 1, list).getCode(), ZTError::eNoError);
  // "Active" in another case is no role: it goes with the rest, in parsed order.
  EXPECT_EQ(list.order, (std::vector<int32_t>{12, 11, 13, 14, 15}));
  EXPECT_EQ(list.servers.at(12).ports, std::vector<int32_t>{5001});
  // The list from the first parse is passed in again on purpose. The whole order is compared, so
  // parse has to replace the old content: appending would leave ten ids instead of five.
  ASSERT_EQ(JoinParams::parse(params, 2, list).getCode(), ZTError::eNoError);
  EXPECT_EQ(list.order, (std::vector<int32_t>{11, 12, 13, 14, 15}));
}

// Each container starts from commParams and spoils one thing, except the last, which is empty. The
// label is printed on failure, since all cases share one expectation.
TEST(JoinParamsTest, MalformedListsAreRefused) {
  struct Case {
    const char* what;
    ZTContainer params;
  };
  std::vector<Case> cases;
  cases.push_back({"two servers with one id", commParams({{11, 5000}, {11, 5001}})});
  // The server is rebuilt with one ipIspList pair that has an isp but no ip, and then takes the
  // place of the list that commParams made. No usable address is left for server 11.
  ZTContainer noIp = commParams({{11, 5000}});
  {
    ZTContainer pair;
    pair.setString(u"isp", u"default");
    ZTContainer server = mcapitest::serverEntry({11, 5000});
    server.setContainerArray(u"ipIspList", std::vector<ZTContainer>{pair});
    noIp.setContainerArray(u"mcsList", std::vector<ZTContainer>{server});
  }
  cases.push_back({"the only pair lacks its ip", noIp});
  ZTContainer emptyIsp = commParams({{11, 5000}});
  {
    ZTContainer session;
    session.setStringArray(u"ispOrder", {});
    emptyIsp.setContainer(u"sessionParams", session);
  }
  cases.push_back({"an empty ispOrder", emptyIsp});
  ZTContainer noList = commParams({});
  cases.push_back({"an empty mcsList", noList});
  ZTContainer noPorts = commParams({{11, 5000}});
  {
    ZTContainer server = mcapitest::serverEntry({11, 5000});
    server.setInt32Array(u"ports", {});
    noPorts.setContainerArray(u"mcsList", std::vector<ZTContainer>{server});
  }
  cases.push_back({"a server without ports", noPorts});
  cases.push_back({"no parameters at all", ZTContainer()});
  for (const Case& c : cases) {
    mcast::MulticastServerList list;
    EXPECT_TRUE(JoinParams::parse(c.params, 0, list).isError()) << c.what;
  }
}

// The silent server is a member of the fixture, so it outlives the sessions, which are locals of
// the test bodies. A join can therefore wait on its port until its session is gone.
class MSessionJoinTest : public ::testing::Test {
 protected:
  // Gives null when init fails, so callers assert on the pointer before they use it. The
  // parameters are stored without a check, which lets a test pass a malformed list and see it
  // refused at join. The clock must be set in the options before the session is constructed, and a
  // null one replaces whatever the loopback options held.
  std::unique_ptr<MSession> makeSession(const ZTContainer& params, std::shared_ptr<pal::Clock> clock = nullptr) {
    MSessionOptions options = mcapitest::loopbackOptions();
    options.clock = std::move(clock);
    auto session = std::make_unique<MSession>(4801, MParticipantInfo(), options);
    if (session->init().isError()) return nullptr;
    session->setCommParams(params);
    return session;
  }
  mcapitest::SilentServer silent_;
};

// Both entries carry id 11, so the list is refused while it is parsed and port 1 is not dialled.
// The endpoint still being in eJoining shows that the refusal came before any work on it.
TEST_F(MSessionJoinTest, AListThatFailsTheCheckAnswers2005WithoutTouchingTheEndpoint) {
  auto session = makeSession(commParams({{11, kRefusedPort}, {11, kRefusedPort}}));
  ASSERT_TRUE(session);
  int32_t participant = -1;
  EXPECT_EQ(session->join(participant).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(session->endpoint()->getState(), mcast::SessionState::eJoining);
  EXPECT_EQ(session->inSession().getCode(), ZTStatus::eNo);
}

TEST_F(MSessionJoinTest, NoDecisionWithinThreeHundredSecondsAnswers2024AndTheEndpointIsTerminated) {
  auto clock = std::make_shared<mcapitest::SteppedClock>();
  auto session = makeSession(commParams({{11, silent_.port()}}), clock);
  ASSERT_TRUE(session);
  // Written by the test's thread and read by the mover while the join may still be running, hence
  // atomic.
  std::atomic<bool> done{false};
  std::thread mover([&] {
    // Let a few rounds of attempts pass before the time runs out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Session time moves only when the test steps it, while the sleeps are real time. The sleep
    // before this step also lets the join begin: a wait that started after the step would count
    // from the later time, and the last millisecond would not end it.
    clock->advanceMillis(JoinParams::kJoinTimeoutMs - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // This has to be an EXPECT. A failed ASSERT would return from the lambda before the last step
    // of the clock, and the join on the test's thread would go on waiting.
    EXPECT_FALSE(done.load()) << "one ms short of the time-out the join still waits";
    clock->advanceMillis(1);
  });
  int32_t participant = -1;
  const ZTResult joined = session->joinAndCleanUp(participant);
  done = true;
  // The thread is joined before the checks below, since an ASSERT that returns early would destroy
  // a joinable std::thread and end the process.
  mover.join();
  EXPECT_EQ(joined.getCode(), ZTError::eTimeout);
  // The endpoint is read only while the session's gate is held, and held() tells whether the guard
  // got it.
  ServiceGuard guard(*session->gate());
  ASSERT_TRUE(guard.held());
  // Compared with "at least" because the endpoint may already have moved past eTerminating when
  // the test looks.
  EXPECT_GE(session->endpoint()->getState(), mcast::SessionState::eTerminating);
}

TEST_F(MSessionJoinTest, ALeaveFromAnotherThreadEndsAWaitingJoinWith2014) {
  auto session = makeSession(commParams({{11, silent_.port()}}));
  ASSERT_TRUE(session);
  std::thread leaver([&] {
    // The delay lets the join on the test's thread reach its wait. A leave that came first would
    // find no waiting join to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(session->leave().getCode(), ZTError::eNoError);
  });
  int32_t participant = -1;
  EXPECT_EQ(session->join(participant).getCode(), ZTError::eEnd);
  leaver.join();
}

// A leave with nothing to leave is a success and not an error. Afterwards the gate can still be
// entered and the endpoint still exists, so the session has not been torn down.
TEST_F(MSessionJoinTest, LeaveBeforeJoinAnswers2000AndKeepsTheAgentRunning) {
  auto session = makeSession(commParams({{11, kRefusedPort}}));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->leave().getCode(), ZTError::eNoError);
  ServiceGuard guard(*session->gate());
  EXPECT_TRUE(guard.held());
  EXPECT_NE(session->endpoint(), nullptr);
}

// Before a join the operations on channels and packets all answer ePreconditionFailed, even with a
// null channel or an empty block as argument. The one question among them, isMChannelCreated,
// answers a plain eNo instead.
TEST_F(MSessionJoinTest, BeforeTheJoinChannelsPacketsAndReceiveAreRefused) {
  auto session = makeSession(commParams({{11, kRefusedPort}}));
  ASSERT_TRUE(session);
  std::shared_ptr<MCastChannelRoot> root;
  EXPECT_EQ(session->createMCastChannelRoot(1, 1, 0, false, IdSet{}, root).getCode(), ZTError::ePreconditionFailed);
  std::shared_ptr<MSharedChannelLeaf> shared;
  EXPECT_EQ(session->getMChannel({MSharedChannelLeaf::kAuthor, 1}, shared).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(session->activateSharedChannel(1, IdSet{}, IdSet{}).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(session->isMChannelCreated({1, 1}).getCode(), ZTStatus::eNo);
  EXPECT_EQ(session->destroyMChannel(nullptr).getCode(), ZTError::ePreconditionFailed);
  std::shared_ptr<MReceiveEvent> event;
  EXPECT_EQ(session->receive(ChannelIdSet{}, 0, true, event).getCode(), ZTError::ePreconditionFailed);
  int32_t id = 0;
  EXPECT_EQ(session->createPacket(std::make_shared<ZTMemBlock>(), id).getCode(), ZTError::ePreconditionFailed);
  ZTMemBlockPtr data;
  EXPECT_EQ(session->getPacket(0, 1, true, data).getCode(), ZTError::ePreconditionFailed);
}

// Ids must be positive: 0 and -5 are refused and leave the output pointer null, 1 is the smallest
// that passes. A session that was made but has not joined knows its id, yet has no session time to
// give.
TEST(MSessionProviderTest, SessionIdZeroIsRefusedAndIdOneWithEmptyParametersIsMade) {
  MSessionProvider provider(mcapitest::loopbackOptions());
  std::shared_ptr<IMSession> session;
  EXPECT_EQ(provider.createSession(0, MParticipantInfo(), ZTContainer(), session).getCode(),
            ZTError::ePreconditionFailed);
  EXPECT_FALSE(session);
  EXPECT_EQ(provider.createSession(-5, MParticipantInfo(), ZTContainer(), session).getCode(),
            ZTError::ePreconditionFailed);
  ASSERT_EQ(provider.createSession(1, MParticipantInfo(), ZTContainer(), session).getCode(), ZTError::eNoError);
  ASSERT_TRUE(session);
  int64_t id = 0;
  EXPECT_EQ(session->getId(id).getCode(), ZTError::eNoError);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(session->inSession().getCode(), ZTStatus::eNo);
  int64_t time = 0;
  EXPECT_EQ(session->getTime(time).getCode(), ZTError::ePreconditionFailed);
  // The container is only read at join: an empty one fails there.
  int32_t participant = 0;
  EXPECT_EQ(session->join(participant).getCode(), ZTError::eBadParameter);
}

// The comm process's orderly stop: a join that waits on a server that never answers ends, and
// so does one that starts afterwards.
TEST(MSessionProviderTest, CancellingTheJoinsEndsAWaitingJoinAndALaterOneWith2014) {
  mcapitest::SilentServer silent;
  MSessionProvider provider(mcapitest::loopbackOptions());
  const ZTContainer params = commParams({{11, silent.port()}});
  std::shared_ptr<IMSession> waiting;
  ASSERT_EQ(provider.createSession(4802, MParticipantInfo(), params, waiting).getCode(), ZTError::eNoError);
  // The provider hands out only the interface, so the test casts down to the adaptor to reach the
  // gate and the endpoint. The reference is borrowed, and the waiting pointer has to stay alive as
  // long as it is used.
  MSession& session = static_cast<MSessionAdaptor&>(*waiting).session();
  // Starts as eNoError, so the check for eEnd passes only if the join really delivered that code.
  // It needs no lock because it is read after the joiner thread has been joined.
  ZTResult joined = ZTError::eNoError;
  std::thread joiner([&] {
    int32_t participant = -1;
    joined = waiting->join(participant);
  });
  // Cancelling must meet a join that is already under way. Without this wait the cancel could run
  // first, and the test would check the later-join case twice and the waiting one not at all.
  ASSERT_TRUE(tvqtest::eventually([&] {
    ServiceGuard guard(*session.gate());
    return guard.held() && session.endpoint()->getJoinResult() == ZTStatus::eInProgress;
  }));
  provider.cancelJoins();
  joiner.join();
  EXPECT_EQ(joined.getCode(), ZTError::eEnd);
  // The cancel lasts: the provider still makes new sessions after it, but their joins end at once
  // with the same code as the one that was waiting.
  std::shared_ptr<IMSession> later;
  ASSERT_EQ(provider.createSession(4803, MParticipantInfo(), params, later).getCode(), ZTError::eNoError);
  int32_t participant = -1;
  EXPECT_EQ(later->join(participant).getCode(), ZTError::eEnd);
}

// Before a join the session simply gives back what it was created with. The id 77 comes out the
// same through getParticipant and getParticipantId, and the two-byte join block is compared by
// content.
TEST(MSessionProviderTest, TheParticipantComesBackAsGivenUntilTheJoinFillsItsId) {
  MSessionProvider provider(mcapitest::loopbackOptions());
  MParticipantInfo info;
  info.participantId = 77;
  info.joinValue = 3;
  info.joinBlock.assign("jb", 2);
  std::shared_ptr<IMSession> session;
  ASSERT_EQ(provider.createSession(9, info, ZTContainer(), session).getCode(), ZTError::eNoError);
  MParticipantInfo back;
  ASSERT_EQ(session->getParticipant(back).getCode(), ZTError::eNoError);
  EXPECT_EQ(back.participantId, 77);
  EXPECT_EQ(back.joinValue, 3u);
  EXPECT_TRUE(back.joinBlock == info.joinBlock);
  int32_t id = 0;
  session->getParticipantId(id);
  EXPECT_EQ(id, 77);
}

}  // namespace
}  // namespace comm::mcapi
