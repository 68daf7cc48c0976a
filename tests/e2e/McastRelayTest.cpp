// Two endpoint sessions, each made by the provider, joined to one loopback multicast stand-in on
// 127.0.0.1: what one sends on a multicast, fan-in or shared channel reaches the other through the server's
// routing engine, in order; one endpoint's leaving reaches the other's listener.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "session/mcapi/MSessionProvider.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"
#include "testsupport/TvqTimeScale.h"

namespace mcastrelay {

namespace mcapi = comm::mcapi;

// Both ids go onto the spawned server's command line in SetUp and into createSession in join, so a
// change here reaches both ends together.
constexpr int64_t kRelaySession = 5813;
constexpr int32_t kRelayServerId = 62;
// Group 2: every participant with a role.
const mcapi::IdSet kEveryone{2};

// What the last participant event said of each participant: left (its phase is 3) and active.
class PhaseListener : public CRemotableObject<mcapi::IMSessionListener> {
 public:
  // The three vectors are parallel: index i describes one participant. Values are stored as they
  // arrive, so the first of the pair is whatever flag the event carries; the tests below expect 0
  // for present and 1 for left. A later event overwrites an earlier one, so no history is kept.
  ZTResult participantStatusEvent(const std::vector<int32_t>& ids, const std::vector<int32_t>& phases,
                                  const std::vector<int32_t>& active, const std::vector<int64_t>&) override {
    // Events may arrive while the test thread polls stateOf, so both take the same mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    // Stops at the shortest vector, so lists of unequal length are never read past their end.
    for (size_t i = 0; i < ids.size() && i < phases.size() && i < active.size(); ++i)
      states_[ids[i]] = {phases[i], active[i]};
    return ZTError::eNoError;
  }
  // This override and those below ignore their event and answer eNoError; the interface requires
  // them, but no relay test looks at them.
  ZTResult channelStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                              const std::vector<int32_t>&) override {
    return ZTError::eNoError;
  }
  ZTResult sessionStatusEvent(int32_t, int64_t) override { return ZTError::eNoError; }
  ZTResult sessionEvent(int32_t, int32_t, int64_t) override { return ZTError::eNoError; }
  ZTResult lowMemoryEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult fatalErrorEvent(const ZTResult&) override { return ZTError::eNoError; }
  ZTResult connectionStatusEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult endpointSecEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult genericMessageEvent(const ZTString&, const ZTContainer&) override { return ZTError::eNoError; }

  // The participant's last left flag and active flag; {-1, -1} before any event named it.
  std::pair<int32_t, int32_t> stateOf(int32_t participant) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = states_.find(participant);
    // The pair {-1, -1} matches none of the states the tests wait for, so a wait for {0, 0} cannot
    // succeed before an event has named the participant.
    return found == states_.end() ? std::pair<int32_t, int32_t>{-1, -1} : found->second;
  }

 private:
  std::mutex mutex_;
  std::map<int32_t, std::pair<int32_t, int32_t>> states_;
};

// The block's length is the text's byte count without a terminator: "one" gives 3 bytes.
ZTMemBlockPtr blockOf(const std::string& text) {
  return std::make_shared<ZTMemBlock>(text.data(), static_cast<uint32_t>(text.size()));
}

// A null block becomes an empty string, so missing data shows up as a failed comparison instead of
// a crash. The length comes from the block, since its bytes carry no terminator.
std::string textOf(const ZTMemBlockPtr& block) {
  return block ? std::string(reinterpret_cast<const char*>(block->data()), block->size()) : std::string();
}

// One side of the relay. The listener exists from the start, while session and participant are
// filled in by join; participant is 0 until then.
struct Endpoint {
  std::shared_ptr<mcapi::IMSession> session;
  std::shared_ptr<PhaseListener> listener = std::make_shared<PhaseListener>();
  int32_t participant = 0;
};

// SetUp starts one server, learns its port from the ready file and joins a_ and then b_ to it. The
// tests create and send through the sessions' channels and collect the results with receiveData.
class McastRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ready = folder_.file("ready");
    const std::vector<std::string> args{"--server-id", std::to_string(kRelayServerId), "--session",
                                        std::to_string(kRelaySession), "--secret", "relay", "--ready-file", ready};
    server_ = tvqtest::spawnProgram(TVQ_E2E_MCAST, args).pid;
    ASSERT_GT(server_, 0);
    // The server's ready file doubles as the message that carries its port, so the file has to
    // exist before it is read.
    ASSERT_TRUE(tvqtest::eventually([&] { return std::filesystem::exists(ready); }));
    std::ifstream(ready) >> port_;
    ASSERT_NE(port_, 0);
    // An ASSERT inside join returns from join alone; this wrapper makes SetUp stop as well.
    // Because a_ goes first, its listener is registered before b_ becomes a participant.
    ASSERT_NO_FATAL_FAILURE(join(a_));
    ASSERT_NO_FATAL_FAILURE(join(b_));
  }
  // Also runs when SetUp stopped halfway, so the sessions may be null and the server may never
  // have started. The sessions are released while the server is still up.
  void TearDown() override {
    a_.session.reset();
    b_.session.reset();
    // Needed because server_ starts at -1, and "kill -KILL -1" would signal every process the user
    // is allowed to signal.
    if (server_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(server_));
    // Collects the killed child, which would otherwise stay behind as a zombie.
    tvqtest::reapChild(server_);
  }
  // The order is fixed: create the session, join it to obtain the participant id, then register
  // the listener. The provider is local, and the endpoint keeps the session after it is gone.
  void join(Endpoint& endpoint) {
    mcapi::MSessionProvider provider(mcapitest::loopbackOptions());
    mcapi::MParticipantInfo me;
    me.joinValue = 3;
    ASSERT_EQ(provider.createSession(kRelaySession, me, mcapitest::commParams({{kRelayServerId, port_}}),
                                     endpoint.session)
                  .getCode(),
              ZTError::eNoError);
    ASSERT_EQ(endpoint.session->join(endpoint.participant).getCode(), ZTError::eNoError);
    ASSERT_EQ(endpoint.session->registerListener(endpoint.listener).getCode(), ZTError::eNoError);
  }
  // Puts the texts into the endpoint's own packet store and returns their ids in order; nothing is
  // sent yet. A failure is only recorded by EXPECT, so the caller has to check how many ids came
  // back.
  std::vector<int32_t> packets(Endpoint& endpoint, const std::vector<std::string>& texts) {
    std::vector<ZTMemBlockPtr> blocks;
    for (const auto& text : texts) blocks.push_back(blockOf(text));
    std::vector<int32_t> ids;
    EXPECT_EQ(endpoint.session->createPackets(blocks, ids).getCode(), ZTError::eNoError);
    return ids;
  }
  // The packet data `endpoint` receives on `channel` until `count` came or the wait ends.
  std::vector<std::string> receiveData(Endpoint& endpoint, const comm::types::ChannelUUId& channel, size_t count) {
    std::vector<std::string> got;
    // Ids already fetched in this call. A packet may be named by a new-packet event and again by
    // an epoch, and must appear in the result once. The set does not outlive the call.
    std::set<int32_t> read;
    const float waitMs = 200.0f * static_cast<float>(tvqtest::timeScale());
    // Bounds the wait: 100 rounds of 200 ms make at most about 20 seconds of waiting at a time
    // scale of 1. A round is also used up by an event that brings no data.
    for (int round = 0; round < 100 && got.size() < count; ++round) {
      std::shared_ptr<mcapi::MReceiveEvent> event;
      const ZTResult r = endpoint.session->receiveInsec(mcapi::ChannelIdSet{channel}, waitMs, event);
      // A timeout just means that nothing has come yet; any other error ends the loop and fails
      // the test.
      if (r.getCode() == ZTError::eTimeout) continue;
      if (r.isError()) {
        ADD_FAILURE() << "receive answered " << r.getCode();
        break;
      }
      // Success without an event is a possible answer, so the pointer is checked before its kind
      // is read.
      if (!event) continue;
      // These two kinds carry their data in the event itself, so it is taken without a look into
      // the store.
      if (event->kind() == mcapi::ReceiveEventKind::ePacket ||
          event->kind() == mcapi::ReceiveEventKind::eSlottedPacket)
        got.push_back(textOf(static_cast<const mcapi::MPacketEvent&>(*event).data()));
      // A multicast leaf hears of a new epoch, or of a new packet, and reads the packets it has
      // not read yet from the session's store.
      std::vector<int32_t> fresh;
      if (event->kind() == mcapi::ReceiveEventKind::eNewPacket)
        fresh.push_back(static_cast<const mcapi::MNewPacketEvent&>(*event).packetId());
      if (event->kind() == mcapi::ReceiveEventKind::eEpoch)
        for (int32_t id : static_cast<const mcapi::MEpochEvent&>(*event).added()) fresh.push_back(id);
      // An epoch can add several packets at once, so the result may grow beyond count before the
      // outer loop checks it again.
      for (int32_t id : fresh) {
        if (!read.insert(id).second) continue;
        ZTMemBlockPtr data;
        // The store is addressed by author and packet id together. If the read fails, data stays
        // as the call left it and textOf still adds an entry, so the caller's comparison fails
        // too.
        EXPECT_EQ(endpoint.session->getPacketInsec(channel.author, id, data).getCode(), ZTError::eNoError);
        got.push_back(textOf(data));
      }
    }
    return got;
  }

  tvqtest::TempFolder folder_{"tvq-mcast-relay"};
  uint16_t port_ = 0;
  int32_t server_ = -1;
  Endpoint a_, b_;
};

TEST_F(McastRelayTest, ALeafReceivesTheRootsPacketsInOrder) {
  std::shared_ptr<mcapi::IMCastChannelRoot> root;
  ASSERT_EQ(a_.session->createMCastChannelRoot(7, 1, 0, false, kEveryone, root).getCode(), ZTError::eNoError);
  ASSERT_EQ(root->activate().getCode(), ZTError::eNoError);
  std::shared_ptr<mcapi::IMCastChannelLeaf> leaf;
  // A channel is named by its author and a number: the leaf on b_ has to give a_'s participant id
  // to find the root's channel 7.
  const comm::types::ChannelUUId channel{a_.participant, 7};
  ASSERT_EQ(b_.session->createMCastChannelLeaf(channel, 1, leaf).getCode(), ZTError::eNoError);
  ASSERT_EQ(leaf->subscribe().getCode(), ZTError::eNoError);

  const std::vector<int32_t> ids = packets(a_, {"one", "two", "three"});
  // packets() does not stop the test on failure, so the number of ids is asserted before they are
  // sent.
  ASSERT_EQ(ids.size(), 3u);
  int32_t epoch = 0;
  // Each epoch adds its packet to the active set, so a leaf that sees only the newest still gets all.
  for (int32_t id : ids) ASSERT_EQ(root->sendInsec(mcapi::IdSet{}, mcapi::IdSet{id}, epoch).getCode(), ZTError::eNoError);
  EXPECT_EQ(receiveData(b_, channel, 3), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(McastRelayTest, AnEndpointsLeavingReachesTheOther) {
  using State = std::pair<int32_t, int32_t>;
  // The presence is awaited first, so that the later {1, 0} is a change that the leave brought
  // about.
  EXPECT_TRUE(tvqtest::eventually([&] { return a_.listener->stateOf(b_.participant) == State{0, 0}; }))
      << "the other endpoint hears of the participant, present and not flagged (last: "
      << a_.listener->stateOf(b_.participant).first << ", " << a_.listener->stateOf(b_.participant).second << ")";
  ASSERT_EQ(b_.session->leave().getCode(), ZTError::eNoError);
  EXPECT_TRUE(tvqtest::eventually([&] { return a_.listener->stateOf(b_.participant) == State{1, 0}; }))
      << "the leaving reaches the other endpoint: left, not flagged (last: "
      << a_.listener->stateOf(b_.participant).first << ", " << a_.listener->stateOf(b_.participant).second << ")";
}

TEST_F(McastRelayTest, TheFanInRootReceivesWhatTheLeafSends) {
  std::shared_ptr<mcapi::IMFanInChannelRoot> root;
  ASSERT_EQ(a_.session->createMFanInChannelRoot(8, 0, kEveryone, root).getCode(), ZTError::eNoError);
  ASSERT_EQ(root->activate().getCode(), ZTError::eNoError);
  std::shared_ptr<mcapi::IMFanInChannelLeaf> leaf;
  // The author is the root's participant, although the data flows from the leaf on b_ to the root
  // on a_.
  const comm::types::ChannelUUId channel{a_.participant, 8};
  ASSERT_EQ(b_.session->createMFanInChannelLeaf(channel, leaf).getCode(), ZTError::eNoError);
  ASSERT_EQ(leaf->subscribe().getCode(), ZTError::eNoError);
  int32_t epoch = 0;
  // Each send is an epoch of its own packet that retires the one before: one at a time.
  std::vector<std::string> got;
  for (const char* text : {"in-1", "in-2", "in-3"}) {
    ASSERT_EQ(leaf->sendInsec(blockOf(text), epoch).getCode(), ZTError::eNoError);
    // Waiting for this packet before the next send keeps a later epoch from retiring it unread. If
    // one is lost, got ends up shorter than three and the comparison below fails.
    for (const auto& one : receiveData(a_, channel, 1)) got.push_back(one);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"in-1", "in-2", "in-3"}));
}

TEST_F(McastRelayTest, ASharedChannelCarriesEachMembersPacketsToTheOther) {
  // One member activates the channel; then each side makes its own leaf for number 9 and both
  // subscribe before the first send.
  ASSERT_EQ(a_.session->activateSharedChannel(9, kEveryone, kEveryone).getCode(), ZTError::eNoError);
  std::shared_ptr<mcapi::IMSharedChannelLeaf> mine, theirs;
  ASSERT_EQ(a_.session->createMSharedChannelLeaf(9, mine).getCode(), ZTError::eNoError);
  ASSERT_EQ(b_.session->createMSharedChannelLeaf(9, theirs).getCode(), ZTError::eNoError);
  ASSERT_EQ(mine->subscribe().getCode(), ZTError::eNoError);
  ASSERT_EQ(theirs->subscribe().getCode(), ZTError::eNoError);
  // A shared channel belongs to no single participant, so its id uses the fixed kAuthor where the
  // other tests use a_'s participant id.
  const comm::types::ChannelUUId channel{mcapi::MSharedChannelLeaf::kAuthor, 9};
  int32_t epoch = 0;
  ASSERT_EQ(mine->sendInsec(blockOf("from-a"), 1, epoch).getCode(), ZTError::eNoError);
  EXPECT_EQ(receiveData(b_, channel, 1), (std::vector<std::string>{"from-a"}));
  ASSERT_EQ(theirs->sendInsec(blockOf("from-b"), 2, epoch).getCode(), ZTError::eNoError);
  // Asking for one packet also pins that a_ does not get its own "from-a" first; that would fill
  // the count and fail the comparison.
  EXPECT_EQ(receiveData(a_, channel, 1), (std::vector<std::string>{"from-b"}));
}

}  // namespace mcastrelay
