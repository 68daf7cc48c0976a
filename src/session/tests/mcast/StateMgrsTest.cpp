/*
 * Drives the session, server, participant and group state managers against a fake core that
 * records subscriptions and unblocked channels. Records reach a manager in a fixed order: a server
 * is registered as a source, a packet of elements is injected, and the manager's runQuantum takes
 * it in, after which the queries can see it. Events take a separate path through the core's event
 * queue, which has to be run on its own before their effects can be checked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "session/dstate/ElementHeader.h"
#include "session/mcast/GroupStateMgr.h"
#include "session/mcast/StateMgrs.h"
#include "session/tests/dstate/DStateFakes.h"
#include "session/tests/mcast/AclFakes.h"

namespace comm::session::mcast::dstate {
namespace {

using testing::Bytes;
using testing::FakeCore;

// Stands in for the registry the server manager reports to: it accepts each request and keeps the
// ids in order of arrival, so a test can tell both that a source was dropped and how often.
struct SourceLog : ISourceRegistry {
  ZTResult unregisterSource(int32_t participantId) override {
    unregistered.push_back(participantId);
    return ZTError::eNoError;
  }
  std::vector<int32_t> unregistered;
};

// The four managers in the order of the session core's networked list.
class StateMgrsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The group manager is built from the access helper, which is itself built from aclCore, so
    // the link back to the groups can only be a pointer set once they all exist. It is set before
    // the managers are initialised.
    aclCore.groups = &groups;
    for (INetworkedCoreMgr* mgr : managers()) ASSERT_FALSE(mgr->init().isError());
  }
  std::vector<INetworkedCoreMgr*> managers() { return {&sessions, &servers, &participants, &groups}; }
  // Server 3's view of one state type, as one packet of elements at level 2.
  template <class E>
  void inject(const std::vector<E>& elements) {
    auto block = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(block);
    // The header states how many elements follow, as a 16-bit number, so it goes first and must
    // match the loop below.
    writeElementHeader(writer, 15, 2, static_cast<uint16_t>(elements.size()));
    for (const E& e : elements) e.serialize(writer, {2, 15, 0});
    core.service->inject(Bytes(block->data(), block->data() + block->size()));
  }

  // The managers take the addresses of the core, the source log and the access helper, so these
  // are declared first and destroyed last.
  FakeCore core;
  SourceLog sources;
  acltest::AclCore aclCore;
  AccessControlHelper acls{aclCore};
  SessionStateMgr sessions{&core};
  MCSStateMgr servers{&core, &sources};
  ParticipantStateMgr participants{&core};
  GroupStateMgr groups{&core, acls};
};

TEST_F(StateMgrsTest, InfrastructureChannelsOfAServerInListOrder) {
  ChannelIdList channels;
  for (INetworkedCoreMgr* mgr : managers())
    ASSERT_FALSE(mgr->getInfraChannels(7, EntityType::eMcs, channels).isError());
  // The calls share one list and add to it. Five channels from four managers show that a manager
  // may add more than one, and 921 before 920 shows that the order follows the managers, not the
  // numbers.
  EXPECT_EQ(channels, (ChannelIdList{{7, 921}, {7, 920}, {7, 922}, {7, 923}, {7, 924}}));
  ChannelIdList none;
  for (INetworkedCoreMgr* mgr : managers()) ASSERT_FALSE(mgr->getInfraChannels(40, EntityType::eEp, none).isError());
  EXPECT_TRUE(none.empty());
}

TEST_F(StateMgrsTest, OnlyServerSourcesAreFollowed) {
  // Registering an endpoint succeeds without subscribing to anything, so callers need not filter
  // sources by type beforehand.
  for (INetworkedCoreMgr* mgr : managers()) ASSERT_FALSE(mgr->registerSource(40, EntityType::eEp).isError());
  EXPECT_TRUE(core.subscribedChannels.empty());
  for (INetworkedCoreMgr* mgr : managers()) ASSERT_FALSE(mgr->registerSource(7, EntityType::eMcs).isError());
  EXPECT_EQ(core.subscribedChannels,
            (std::vector<types::ChannelUUId>{{7, 921}, {7, 920}, {7, 922}, {7, 923}, {7, 924}}));
  for (INetworkedCoreMgr* mgr : managers()) {
    EXPECT_EQ(mgr->includeSource(7, EntityType::eMcs).getCode(), ZTError::eNoError);
    EXPECT_EQ(mgr->excludeSource(7).getCode(), ZTError::eNoError);
    EXPECT_EQ(mgr->unregisterSource(7).getCode(), ZTError::eNoError);
  }
}

TEST_F(StateMgrsTest, RegisterLocalIsOnlyForTheLocalParticipant) {
  ASSERT_FALSE(participants.registerSource(3, EntityType::eMcs).isError());
  inject(std::vector<ParticipantElement>{ParticipantElement(12, EntityType::eEp), ParticipantElement(40, 5)});
  ASSERT_FALSE(participants.runQuantum().isError());
  // Participant 40 has a record from the packet, so the refusal is about who it is, not about a
  // missing entry. The fake core's local participant is 12, which is accepted below.
  EXPECT_EQ(participants.registerLocal(40, 3, 0).getCode(), ZTError::eNoAccess);
  EXPECT_FALSE(participants.helper()->localOutput()) << "nothing changed, nothing published";
  std::shared_ptr<ParticipantElement> found;
  EXPECT_EQ(participants.getParticipant(41, found, StateView::eAggregate).getCode(), ZTError::eNotFound);

  ASSERT_EQ(participants.registerLocal(12, 3, 0).getCode(), ZTError::eNoError);
  EXPECT_TRUE(participants.helper()->localOutput());
  EXPECT_EQ(core.unblocked, (std::vector<types::ChannelUUId>{{12, 943}}));
  ASSERT_EQ(participants.setRole(40, 2).getCode(), ZTError::eNoError) << "others' records may be changed";
  EXPECT_EQ(participants.setRole(40, 1).getCode(), ZTError::eBadParameter) << "but not backwards";
}

TEST_F(StateMgrsTest, ServersAreCollectedWhileRunningAndDroppedWhenGone) {
  ASSERT_FALSE(servers.registerSource(3, EntityType::eMcs).isError());
  MCSElement running;
  running.serverId = 7;
  running.load.loadA = 2;
  running.definitionB = MCSDefinition::oneHost(u"127.0.0.1", 4000);
  // The copy differs from server 7 only in its id and loadA, so when just 7 is collected below,
  // loadA 3 against 2 must be what excluded server 8.
  MCSElement leaving = running;
  leaving.serverId = 8;
  leaving.load.loadA = 3;
  inject(std::vector<MCSElement>{running, leaving});
  ASSERT_FALSE(servers.runQuantum().isError());
  std::map<int32_t, MCSDefinition> collected;
  ASSERT_FALSE(servers.collectServers(collected, StateView::eAggregate).isError());
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected.begin()->first, 7);
  EXPECT_EQ(collected.begin()->second.ports, (std::vector<int32_t>{4000}));
  std::shared_ptr<MCSElement> found;
  EXPECT_EQ(servers.getServer(9, found, StateView::eAggregate).getCode(), ZTError::eNotFound);

  // Delivers what the manager's run may have queued. Without this step an empty log could simply
  // mean that no event had been handled yet.
  core.events.runQuantum();
  EXPECT_TRUE(sources.unregistered.empty()) << "state 3 makes the session disconnect, not unregister";
  MCSElement gone = leaving;
  // The same server with loadA 4 instead of 3 is what leads to unregistering. The event is posted
  // directly, without a packet, so this checks the manager's reaction to the event alone.
  gone.load.loadA = 4;
  core.events.postEvent(std::make_shared<MCSEvent>(gone, 1));
  core.events.runQuantum();
  EXPECT_EQ(sources.unregistered, (std::vector<int32_t>{8}));
}

}  // namespace
}  // namespace comm::session::mcast::dstate
