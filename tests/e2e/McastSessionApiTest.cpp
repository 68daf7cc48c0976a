// The multicast session API in the comm process's form, against the loopback multicast stand-in
// on 127.0.0.1: the provider makes a session, the session joins through its own agent thread,
// its listener hears the connection go when the server drops it and come back when the endpoint
// has resumed its membership, even when that took less than the down status's dwell time; the
// resumed link carries the participant's channels, so its leave is heard; a leave that no server
// hears answers 2024; a restarted server no longer knows the participant and refuses its resume
// with 6009, which ends the session; the end of the session arrives as
// the session ended every monitor round with one fatal error. A joined session keeps its own
// packets, makes, finds and closes channels, publishes epochs on an activated root and answers
// receive as pinned. A shared space on a joined session activates and subscribes its channel,
// commits its objects on it and gives the channel back when it closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "CommRootSupport.h"
#include "comm/mcapi/ZTMulticastError.h"
#include "session/mcapi/MSessionAdaptor.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/mcapi/MChannel.h"
#include "session/mcapi/MSharedSpace.h"
#include "session/security/SecurityAssociation.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace sessionapi {

namespace mcapi = comm::mcapi;

// Both ids are given to the server in startServer and to the provider in joinSession, and have to
// agree there.
constexpr int64_t kApiSession = 4721;
constexpr int32_t kApiServerId = 61;

// Turns the events the tests care about into short texts such as "connection 1" or "fatal 6018"
// and keeps them for the life of the listener. Tests poll count() for them, so a second connection
// shows as a count of 2 and not as a new state.
class RecordingListener : public CRemotableObject<mcapi::IMSessionListener> {
 public:
  // Keeps just the ids and drops the states, since the tests ask only whether a participant was
  // ever named. Repeated ids are stored again, which does not matter to the lookup.
  ZTResult participantStatusEvent(const std::vector<int32_t>& ids, const std::vector<int32_t>&,
                                  const std::vector<int32_t>&, const std::vector<int64_t>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int32_t id : ids) participants_.push_back(id);
    return ZTError::eNoError;
  }
  ZTResult channelStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                              const std::vector<int32_t>&) override {
    return ZTError::eNoError;
  }
  ZTResult sessionStatusEvent(int32_t, int64_t) override { return ZTError::eNoError; }
  // The other two arguments are dropped, so repeated events with the same code become equal texts
  // and can be counted.
  ZTResult sessionEvent(int32_t code, int32_t, int64_t) override { return add("session " + std::to_string(code)); }
  ZTResult lowMemoryEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult fatalErrorEvent(const ZTResult& error) override { return add("fatal " + std::to_string(error.getCode())); }
  ZTResult connectionStatusEvent(int32_t status) override { return add("connection " + std::to_string(status)); }
  ZTResult endpointSecEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult genericMessageEvent(const ZTString&, const ZTContainer&) override { return ZTError::eNoError; }

  // Compares whole texts: "session 1" does not count a "session 10".
  int count(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(events_.begin(), events_.end(), what));
  }
  bool sawParticipant(int32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(participants_.begin(), participants_.end(), id) != participants_.end();
  }

 private:
  // Answers eNoError so that an override can return its result directly. It takes the mutex
  // itself, so a caller must not already hold it.
  ZTResult add(std::string what) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(what));
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<int32_t> participants_;
};

// A test starts the server, joins session_ to it, steers the server by appending lines to the
// control file, and reads the outcome from listener_ and the server's log. The port is kept across
// restarts, so a joined session finds the new server where the old one was.
class McastSessionApiTest : public ::testing::Test {
 protected:
  // Creates the empty control file before a server is given its path; the tests later open it for
  // appending.
  void SetUp() override { std::ofstream(control_).flush(); }
  // The session goes first, while a server that is still running can be reached.
  void TearDown() override {
    session_.reset();
    stopServer();
  }
  // Can be called again after stopServer. The first call passes port 0 and learns the real port
  // from the ready file; later calls pass that port back, as the session was created with it.
  // Returns false if the server does not start, does not become ready or reports port 0.
  bool startServer() {
    const std::string ready = folder_.file("ready");
    // A ready file left by an earlier start would end the wait below at once, before the new
    // server is listening.
    std::filesystem::remove(ready);
    // With exec the server replaces the shell and keeps its process id, so the kill in stopServer
    // hits the server and not a bash around it.
    std::string command = "exec '" + std::string(TVQ_E2E_MCAST) + "'";
    for (const std::string& arg :
         {std::string("--port"), std::to_string(port_), std::string("--server-id"), std::to_string(kApiServerId),
          std::string("--session"), std::to_string(kApiSession), std::string("--secret"), std::string("e2e"),
          std::string("--ready-file"), ready, std::string("--control"), control_})
      command += " '" + arg + "'";
    // Standard error is appended, so after a restart the log holds the lines of both servers.
    server_ = tvqtest::spawnProgram("/bin/bash", {"-c", command + " 2>> '" + log_ + "'"}).pid;
    if (server_ <= 0 || !tvqtest::eventually([&] { return std::filesystem::exists(ready); })) return false;
    std::ifstream(ready) >> port_;
    return port_ != 0;
  }
  // Resets server_ so that a second call does nothing: a test may stop the server itself and
  // TearDown calls this again. The check also keeps -1 from reaching kill, where it would address
  // every process the user may signal.
  void stopServer() {
    if (server_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(server_));
    tvqtest::reapChild(server_);
    server_ = -1;
  }
  // The provider's session, joined; the listener registered.
  void joinSession() {
    mcapi::MSessionProvider provider(mcapitest::loopbackOptions());
    mcapi::MParticipantInfo me;
    me.joinValue = 3;
    ASSERT_EQ(provider.createSession(kApiSession, me, mcapitest::commParams({{kApiServerId, port_}}), session_).getCode(),
              ZTError::eNoError);
    int32_t participant = 0;
    ASSERT_EQ(session_->join(participant).getCode(), ZTError::eNoError);
    participant_ = participant;
    // The tests rely on this server's numbering only to this extent: participant ids start at 1000
    // or above.
    EXPECT_GE(participant, 1000);
    EXPECT_EQ(session_->inSession().getCode(), ZTStatus::eYes);
    ASSERT_EQ(session_->registerListener(listener_).getCode(), ZTError::eNoError);
    // The same listener cannot be registered twice, so an event is not recorded double and the
    // exact counts in the tests hold.
    EXPECT_EQ(session_->registerListener(listener_).getCode(), ZTError::eBadParameter);
  }
  // Reaches the session beneath the adaptor, for checks that go around the adaptor's tables. The
  // cast is unchecked, so session_ has to be non-null and made by the provider as an
  // MSessionAdaptor; the reference must not be used after session_ is released.
  mcapi::MSession& session() { return static_cast<mcapi::MSessionAdaptor&>(*session_).session(); }

  tvqtest::TempFolder folder_{"tvq-mcast-session-api"};
  // Members are initialised in order of declaration, so folder_ has to stay above the two paths
  // built from it.
  std::string control_ = folder_.file("control");
  std::string log_ = folder_.file("server.log");
  uint16_t port_ = 0;
  int32_t server_ = -1;
  int32_t participant_ = 0;
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  std::shared_ptr<mcapi::IMSession> session_;
};

TEST_F(McastSessionApiTest, ASessionJoinsLosesItsConnectionAndResumesWhenItIsBack) {
  ASSERT_TRUE(startServer());
  ASSERT_NO_FATAL_FAILURE(joinSession());
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_->count("connection 1") == 1; }))
      << "the monitor reports the connection once the neighbour is up";
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_->sawParticipant(participant_); }))
      << "the catch-up or a later event names the own participant";
  int64_t first = 0, second = 0;
  ASSERT_EQ(session_->getTime(first).getCode(), ZTError::eNoError);
  ASSERT_EQ(session_->getTime(second).getCode(), ZTError::eNoError);
  // Two readings in a row have to differ, not just avoid running backwards.
  EXPECT_GT(second, first);

  // The connection goes and the server stays: the endpoint resumes.
  std::ofstream(control_, std::ios::app) << "drop " << participant_ << "\n";
  // The loss is awaited before the return. The first "connection 1" stays in the record, so the
  // resumed link shows as a count of 2.
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_->count("connection 0") == 1; }));
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_->count("connection 1") == 2; }));
  EXPECT_EQ(session_->inSession().getCode(), ZTStatus::eYes);
  // A lost connection must not be taken for the end of the session, which the listener would hear
  // as fatal 6018.
  EXPECT_EQ(listener_->count("fatal 6018"), 0);

  EXPECT_EQ(session_->unregisterListener(listener_).getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->leave().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->inSession().getCode(), ZTStatus::eNo);
  int32_t again = 0;
  EXPECT_TRUE(session_->join(again).isError()) << "a session joins once";
  // Calls the inner session directly: after a leave it refuses a listener by itself, without the
  // adaptor's help.
  EXPECT_EQ(session().registerListener(listener_).getCode(), ZTError::ePreconditionFailed);
}

TEST_F(McastSessionApiTest, AResumedLinkCarriesTheParticipantsChannelsSoThatItsLeaveIsHeard) {
  ASSERT_TRUE(startServer());
  ASSERT_NO_FATAL_FAILURE(joinSession());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_->count("connection 1") == 1; }));
  std::ofstream(control_, std::ios::app) << "drop " << participant_ << "\n";
  // The exact line the server writes when it has accepted the resume. The log is polled for it
  // because the listener's connection status does not tell what the server answered.
  const std::string resumed = "kind 3 from participant " + std::to_string(participant_) + " answered 2000";
  ASSERT_TRUE(tvqtest::eventually([&] { return e2e::wholeFile(log_).find(resumed) != std::string::npos; }))
      << e2e::wholeFile(log_);
  EXPECT_EQ(session_->unregisterListener(listener_).getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->leave().getCode(), ZTError::eNoError) << e2e::wholeFile(log_);
  // Read once, after leave has returned, so both checks below look at the same text.
  const std::string log = e2e::wholeFile(log_);
  EXPECT_EQ(log.find("named no link channel"), std::string::npos) << log;
  // The same participant was answered 2000 earlier in this log; 6009 now means that the server no
  // longer knows it.
  EXPECT_NE(log.find("kind 3 from participant " + std::to_string(participant_) + " answered 6009"), std::string::npos)
      << "the server heard the leave over the resumed link and released the participant\n"
      << log;
}

TEST_F(McastSessionApiTest, AnOutageShorterThanTheDownDwellTimeReachesTheListener) {
  ASSERT_TRUE(startServer());
  ASSERT_NO_FATAL_FAILURE(joinSession());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_->count("connection 1") == 1; }));
  // The endpoint resumes within seconds, long before a down status would have settled.
  std::ofstream(control_, std::ios::app) << "drop " << participant_ << "\n";
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_->count("connection 1") == 2; }));
  // Needs no wait of its own: the loss comes before the return, so once the second "connection 1"
  // is recorded the "connection 0" must be there, and exactly once.
  EXPECT_EQ(listener_->count("connection 0"), 1);
  EXPECT_EQ(session_->unregisterListener(listener_).getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->leave().getCode(), ZTError::eNoError);
}

TEST_F(McastSessionApiTest, ARestartedServerThatLostTheParticipantRefusesItsResumeAndTheSessionEnds) {
  ASSERT_TRUE(startServer());
  ASSERT_NO_FATAL_FAILURE(joinSession());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_->count("connection 1") == 1; }));
  stopServer();
  // The old server's loss has to reach the listener before the new one starts; otherwise the test
  // could not tell the restart from an undisturbed link.
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_->count("connection 0") == 1; }));
  ASSERT_TRUE(startServer());
  // This counts the refusal as the listener hears it; the log check below confirms that it was the
  // server's answer to the resume.
  EXPECT_TRUE(tvqtest::eventually([&] { return listener_->count("fatal 6009") == 1; })) << e2e::wholeFile(log_);
  EXPECT_NE(e2e::wholeFile(log_).find("kind 3 from participant " + std::to_string(participant_) + " answered 6009"),
            std::string::npos);
  // The one connection is that of the original join, so the refused resume was not reported as a
  // new link.
  EXPECT_EQ(listener_->count("connection 1"), 1) << "nothing was resumed";
  EXPECT_EQ(session_->unregisterListener(listener_).getCode(), ZTError::eNoError);
}

TEST_F(McastSessionApiTest, ALeaveThatNoServerHearsAnswers2024) {
  ASSERT_TRUE(startServer());
  ASSERT_NO_FATAL_FAILURE(joinSession());
  // Stops the server without waiting for the listener to notice, so the leave starts with no one
  // there to answer it.
  stopServer();
  EXPECT_EQ(session_->unregisterListener(listener_).getCode(), ZTError::eNoError);
  // The code behind eTimeout is the 2024 in the test's name. The leave reports the missing answer
  // but still ends the session locally, as the next check shows.
  EXPECT_EQ(session_->leave().getCode(), ZTError::eTimeout);
  EXPECT_EQ(session_->inSession().getCode(), ZTStatus::eNo) << "the session has ended here all the same";
}

TEST_F(McastSessionApiTest, TheEndOfTheSessionReachesTheListenerEveryRoundWithOneFatalError) {
  ASSERT_TRUE(startServer());
  ASSERT_NO_FATAL_FAILURE(joinSession());
  std::ofstream(control_, std::ios::app) << "end\n";
  // At least three, not exactly three, because the monitor repeats the event and may add another
  // between two polls. The fatal error beside it must stay at one through those rounds.
  ASSERT_TRUE(tvqtest::eventually([&] { return listener_->count("session 1") >= 3; }));
  EXPECT_EQ(listener_->count("fatal 6018"), 1);
  EXPECT_TRUE(session().isEnded());
}

// The length is the byte count without a terminator: "alpha" gives 5 bytes.
ZTMemBlockPtr blockOf(const std::string& text) {
  return std::make_shared<ZTMemBlock>(text.data(), static_cast<uint32_t>(text.size()));
}

// A null block reads as an empty string, so a missing packet fails the comparison instead of
// crashing the test.
std::string textOf(const ZTMemBlockPtr& block) {
  return block ? std::string(reinterpret_cast<const char*>(block->data()), block->size()) : std::string();
}

// Walks one joined session through its packet store, a root channel, receive, groups and the
// closing of channels. The steps build on each other: the epochs send packets made at the start,
// and the last checks need the channels opened in between.
TEST_F(McastSessionApiTest, AJoinedSessionKeepsItsPacketsAndChannelsAndReceiveAnswersAsPinned) {
  ASSERT_TRUE(startServer());
  ASSERT_NO_FATAL_FAILURE(joinSession());
  int32_t first = 0;
  ASSERT_EQ(session_->createPacket(blockOf("alpha"), first).getCode(), ZTError::eNoError);
  std::vector<int32_t> more;
  ASSERT_EQ(session_->createPackets({blockOf("beta"), blockOf("gamma")}, more).getCode(), ZTError::eNoError);
  ASSERT_EQ(more.size(), 2u);
  // Ids run on across both ways of creating packets: if "alpha" got 1, "beta" gets 2 and "gamma"
  // 3.
  EXPECT_EQ(more[0], first + 1);
  // Starts with one null entry on purpose. Three blocks must come back, not four, so getPackets
  // replaces what the vector held.
  std::vector<ZTMemBlockPtr> blocks(1);
  ASSERT_EQ(session_->getPackets(participant_, {first, more[0], more[1]}, blocks).getCode(), ZTError::eNoError);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(textOf(blocks[0]) + textOf(blocks[1]) + textOf(blocks[2]), "alphabetagamma");
  ZTMemBlockPtr data;
  EXPECT_EQ(session_->getPacket(participant_, 999, data).getCode(), ZTMulticastError::eNoSuchPacket);
  ASSERT_EQ(session_->destroyPacket(first).getCode(), ZTError::eNoError);
  // The insecure read looks into the same store, so a destroyed packet is gone for it as well.
  EXPECT_EQ(session_->getPacketInsec(participant_, first, data).getCode(), ZTMulticastError::eNoSuchPacket);

  std::shared_ptr<mcapi::IMCastChannelRoot> root, again;
  ASSERT_EQ(session_->createMCastChannelRoot(5, 1, 0, false, {}, root).getCode(), ZTError::eNoError);
  // A number in use cannot be created again; the existing root is obtained with
  // getMCastChannelRoot, which returns the same object.
  EXPECT_EQ(session_->createMCastChannelRoot(5, 1, 0, false, {}, again).getCode(), ZTError::eBadParameter);
  ASSERT_EQ(session_->getMCastChannelRoot(5, again).getCode(), ZTError::eNoError);
  EXPECT_EQ(again, root);
  EXPECT_EQ(session_->isMChannelCreated({participant_, 5}).getCode(), ZTStatus::eYes);
  ASSERT_EQ(root->activate().getCode(), ZTError::eNoError);
  int32_t epoch = 0;
  ASSERT_EQ(root->sendInsec(mcapi::IdSet{more[0]}, epoch).getCode(), ZTError::eNoError);
  EXPECT_EQ(epoch, 1);
  // The protected send fails until a default security association is set, yet it takes an epoch
  // number. The insecure send got 1, this failure uses 2, and the next successful send reports 3.
  EXPECT_EQ(root->send(mcapi::IdSet{more[0], more[1]}, epoch).getCode(), ZTError::eUnexpected)
      << "no association to protect with yet";
  namespace Policy = mcapi::security::SecurityPolicy;
  // No encryption, hence the null key; integrity alone with HMAC-SHA1 and a 16-byte key. The
  // association gets id 1, which setDefaultSAs then names for both of its defaults.
  ASSERT_EQ(session_->createSA(1, Policy::eEncryptionNone, nullptr, Policy::eIntegrityHmacSha1, blockOf("0123456789abcdef"))
                .getCode(),
            ZTError::eNoError);
  ASSERT_EQ(session_->setDefaultSAs(1, 1).getCode(), ZTError::eNoError);
  ASSERT_EQ(root->send(mcapi::IdSet{more[0], more[1]}, epoch).getCode(), ZTError::eNoError) << "protected";
  EXPECT_EQ(epoch, 3) << "the failed send used up its number";
  mcapi::IdSet active;
  ASSERT_EQ(root->getActiveSet(active).getCode(), ZTError::eNoError);
  // The active set is what the last successful send named; more[0], which was also in the first
  // epoch, appears once.
  EXPECT_EQ(active, (mcapi::IdSet{more[0], more[1]}));

  std::shared_ptr<mcapi::MReceiveEvent> event;
  // With no channels to listen on, receive answers success and leaves the event null, so callers
  // have to check the pointer as well as the result.
  EXPECT_EQ(session_->receive({}, 100, event).getCode(), ZTError::eNoError);
  EXPECT_EQ(event, nullptr);
  EXPECT_EQ(session_->receive({{participant_, 5}}, 0, event).getCode(), ZTError::eBadParameter) << "a root sends";
  std::shared_ptr<mcapi::IMCastChannelLeaf> leaf;
  // No participant 4242 joins in this test: a leaf can be made without its author being there.
  ASSERT_EQ(session_->createMCastChannelLeaf({4242, 3}, 1, leaf).getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->receive({{4242, 3}}, 0, event).getCode(), ZTError::eTimeout) << "not subscribed";
  // The insecure form answers the same way, here after a wait instead of at once.
  EXPECT_EQ(session_->receiveInsec({{4242, 3}}, 60, event).getCode(), ZTError::eTimeout);

  std::shared_ptr<mcapi::IMGroup> group, sameGroup;
  // A group needs no create call; asking for its id is enough.
  ASSERT_EQ(session_->getGroup(20, group).getCode(), ZTError::eNoError);
  ASSERT_EQ(session_->getGroup(20, sameGroup).getCode(), ZTError::eNoError);
  EXPECT_EQ(group, sameGroup) << "one object per group id";
  int32_t groupId = 0;
  ASSERT_EQ(group->getId(groupId).getCode(), ZTError::eNoError);
  EXPECT_EQ(groupId, 20);
  EXPECT_EQ(session_->destroyGroup(group).getCode(), ZTError::eNoError);

  ASSERT_EQ(session_->destroyMChannel(root).getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->isMChannelCreated({participant_, 5}).getCode(), ZTStatus::eNo);
  // root still holds the object after its channel was destroyed, so this tests a closed channel
  // and not a null pointer, which gets eVerifyFailed in the next test.
  EXPECT_EQ(session_->destroyMChannel(root).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(session_->destroyMChannel(leaf).getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->leave().getCode(), ZTError::eNoError);
  // The packet store is closed with the session: after leave it takes no new packets.
  EXPECT_EQ(session_->createPacket(blockOf("late"), first).getCode(), ZTError::ePreconditionFailed);
}

// The adaptor's own tables: one object per channel id and group id, whatever the session does.
TEST_F(McastSessionApiTest, TheAdaptorHandsOutOneObjectPerChannelAndGroupAndAnswersForItsTables) {
  ASSERT_TRUE(startServer());
  ASSERT_NO_FATAL_FAILURE(joinSession());
  // A null channel is refused with a code of its own, different from those for a closed channel
  // and for a foreign object.
  EXPECT_EQ(session_->destroyMChannel(nullptr).getCode(), ZTError::eVerifyFailed);

  std::shared_ptr<mcapi::IMCastChannelRoot> root, again;
  ASSERT_EQ(session_->createMCastChannelRoot(6, 1, 0, false, {}, root).getCode(), ZTError::eNoError);
  // Watches the object without keeping it alive. Its id is copied out as a number, because the
  // object itself will be gone when the two are compared.
  const std::weak_ptr<mcapi::IMCastChannelRoot> first = root;
  const int32_t firstId = root->getObjectId();
  ASSERT_EQ(session_->destroyMChannel(root).getCode(), ZTError::eNoError);
  // Drops the test's own reference. If the adaptor still kept the object after destroyMChannel,
  // first would not expire below.
  root.reset();
  ASSERT_EQ(session_->createMCastChannelRoot(6, 1, 0, false, {}, root).getCode(), ZTError::eNoError);
  EXPECT_TRUE(first.expired()) << "the destroyed channel's object went with its table entry";
  EXPECT_NE(root->getObjectId(), firstId) << "a new object for the reopened channel";
  ASSERT_EQ(session_->getMCastChannelRoot(6, again).getCode(), ZTError::eNoError);
  EXPECT_EQ(again, root);

  // Closed by the session alone, the channel is reopened by the next create; its old object stays.
  auto& behind = dynamic_cast<mcapi::MCastChannelRootObject&>(*root).channel();
  // Closes the channel beneath the adaptor, whose table still lists the old object. That is the
  // state the next create has to cope with.
  ASSERT_EQ(session().destroyMChannel(&behind).getCode(), ZTError::eNoError);
  // Two layers answer here: the session opens channel 6 anew, while the adaptor finds its old
  // entry and reports eExists. The caller gets no object although the channel is open afterwards.
  EXPECT_EQ(session_->createMCastChannelRoot(6, 1, 0, false, {}, again).getCode(), ZTError::eExists);
  // again held the root from the lookup above, so this also shows that the failed create clears
  // its output.
  EXPECT_FALSE(again);
  EXPECT_EQ(session_->isMChannelCreated({participant_, 6}).getCode(), ZTStatus::eYes);

  std::shared_ptr<mcapi::MCastChannelRoot> unlisted;
  // Made by the inner session, channel 8 exists but is missing from the adaptor's table, so the
  // adaptor can neither find it nor destroy it.
  ASSERT_EQ(session().createMCastChannelRoot(8, 1, 0, false, {}, unlisted).getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getMCastChannelRoot(8, again).getCode(), ZTError::eNotFound) << "never handed out";
  EXPECT_EQ(session_->destroyMChannel(std::shared_ptr<mcapi::IMChannel>(unlisted)).getCode(), ZTError::eNullPointer)
      << "not an object of the adaptor";
  // The inner session made this channel and has to close it too. It takes the plain pointer, while
  // the adaptor takes a shared one.
  EXPECT_EQ(session().destroyMChannel(unlisted.get()).getCode(), ZTError::eNoError);
  // The old object still works after its channel was closed and reopened beneath it: it closes
  // channel 6 through the adaptor.
  ASSERT_EQ(session_->destroyMChannel(root).getCode(), ZTError::eNoError);

  EXPECT_EQ(session_->destroyGroup(nullptr).getCode(), ZTError::eVerifyFailed);
  std::shared_ptr<mcapi::MGroup> sessionGroup;
  ASSERT_EQ(session().getGroup(31, sessionGroup).getCode(), ZTError::eNoError);
  // The wrapper is built by hand around a genuine session group with id 31. A matching id is not
  // enough; the adaptor must have handed the group out itself.
  EXPECT_EQ(session_->destroyGroup(std::make_shared<mcapi::MGroupObject>(sessionGroup)).getCode(), ZTError::eNotFound)
      << "a group the adaptor never handed out";
  std::shared_ptr<mcapi::IMGroup> group, sameGroup;
  ASSERT_EQ(session_->getGroup(31, group).getCode(), ZTError::eNoError);
  EXPECT_NE(group->getObjectId(), sessionGroup->getObjectId()) << "the adaptor's own object";
  EXPECT_EQ(session_->destroyGroup(group).getCode(), ZTError::eNoError);
  // Unlike a channel, whose object goes with destroyMChannel, a group stays in the adaptor's
  // table, so the same id leads to the same object again.
  ASSERT_EQ(session_->getGroup(31, sameGroup).getCode(), ZTError::eNoError);
  EXPECT_EQ(sameGroup, group) << "destroyGroup keeps the object";
  EXPECT_EQ(session_->leave().getCode(), ZTError::eNoError);
}

// Records which participant created or destroyed a shared object. The object's name is left out,
// so two objects of one owner give the same text and are told apart only by the count.
class SpaceListener : public CRemotableObject<IMSharedObjListener> {
 public:
  ZTResult createMSharedObjEvent(const std::shared_ptr<MSharedObjLeaf>& object) override {
    add("create " + std::to_string(object->owner));
    return ZTError::eNoError;
  }
  ZTResult destroyMSharedObjEvent(int32_t owner, const ZTString&) override {
    add("destroy " + std::to_string(owner));
    return ZTError::eNoError;
  }
  // Takes the lock because the tests poll it while events may still be coming in.
  size_t count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count(heard_.begin(), heard_.end(), text));
  }

 private:
  void add(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    heard_.push_back(std::move(text));
  }
  std::mutex mutex_;
  std::vector<std::string> heard_;
};

// Follows a shared space from open to release. The default associations are set before the space
// opens, and the space is released before the session leaves, so that its channel can be seen to
// go while the session is still joined.
TEST_F(McastSessionApiTest, ASharedSpaceCommitsItsObjectsOnTheSessionsSharedChannel) {
  ASSERT_TRUE(startServer());
  ASSERT_NO_FATAL_FAILURE(joinSession());
  namespace Policy = mcapi::security::SecurityPolicy;
  ASSERT_EQ(session_->createSA(1, Policy::eEncryptionNone, nullptr, Policy::eIntegrityHmacSha1, blockOf("0123456789abcdef"))
                .getCode(),
            ZTError::eNoError);
  ASSERT_EQ(session_->setDefaultSAs(1, 1).getCode(), ZTError::eNoError);
  std::unique_ptr<MSharedSpace> space;
  ASSERT_EQ(MSharedSpace::open(session_, 10, 0, 1, space).getCode(), ZTError::eNoError);
  // Shared channels carry the fixed kAuthor instead of a participant id. The space was opened on
  // number 10, and opening it was enough to create the channel.
  const comm::types::ChannelUUId channel{mcapi::MSharedChannelLeaf::kAuthor, 10};
  EXPECT_EQ(session_->isMChannelCreated(channel).getCode(), ZTStatus::eYes);
  auto listener = std::make_shared<SpaceListener>();
  // Registered before the first commit, so both creations are heard as events.
  ASSERT_EQ(space->registerListener(listener).getCode(), ZTError::eNoError);

  std::shared_ptr<MSharedObjRoot> first, second;
  ASSERT_EQ(space->createSharedObject(u"settings", first).getCode(), ZTError::eNoError);
  ASSERT_EQ(space->createSharedObject(u"layout", second).getCode(), ZTError::eNoError);
  first->setInt32(u"quality", 3);
  // Both start at 0 and are filled by the commits. The second has to be strictly greater, so two
  // commits in a row must not share a stamp.
  int64_t stamp = 0, later = 0;
  ASSERT_EQ(first->commit(stamp).getCode(), ZTError::eNoError);
  ASSERT_EQ(second->commit(later).getCode(), ZTError::eNoError);
  EXPECT_GT(later, stamp) << "stamped with the session time";
  // Object numbers start at 1 and follow the order in which the objects were made: "settings" gets
  // 1, "layout" 2.
  EXPECT_EQ(first->objectNumber, 1u);
  EXPECT_EQ(second->objectNumber, 2u);
  const std::string own = "create " + std::to_string(participant_);
  // The session hears of its own objects too. Both have the same owner, so the two creations show
  // as one text counted twice.
  EXPECT_TRUE(tvqtest::eventually([&] { return listener->count(own) == 2; }));
  ASSERT_EQ(space->destroySharedObject(first).getCode(), ZTError::eNoError);
  // One object was destroyed and "layout" remains, so exactly one destroy is expected.
  EXPECT_TRUE(tvqtest::eventually([&] { return listener->count("destroy " + std::to_string(participant_)) == 1; }));
  ASSERT_EQ(space->unregisterListener(listener).getCode(), ZTError::eNoError);
  // Releasing the space is what closes its channel. The listener is unregistered first, and the
  // session must still be joined for the check that follows.
  space.reset();
  EXPECT_EQ(session_->isMChannelCreated(channel).getCode(), ZTStatus::eNo) << "the space gave its channel back";
  EXPECT_EQ(session_->leave().getCode(), ZTError::eNoError);
}

}  // namespace sessionapi
