#include "session/mcast/ChannelHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "session/dstate/PacketMappers.h"
#include "session/dstate/StateEvents.h"
#include "session/mcast/ChannelStateMgr.h"
#include "session/tests/mcast/ChannelStateFakes.h"

namespace comm::session::mcast::channelhelpertest {
namespace {

using channeltest::ChannelBus;
using channeltest::ChannelCore;
using channeltest::EventLog;
using routing::mcast::ChannelParams;

constexpr int32_t kLocal = 7;
constexpr int32_t kServer = 5;
constexpr types::ChannelUUId kServerChannels{kServer, 925};

struct ModeCase {
  const char* what;
  int32_t mode;
  bool refused;
  uint8_t d0, d1, d2, d3;
};

class ChannelModeTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ChannelModeTest, ModeGivesItsFlagBytes) {
  const ModeCase& c = GetParam();
  ChannelParams params;
  const ZTResult r = flagsForMode(c.mode, params);
  if (c.refused) {
    EXPECT_EQ(r.getCode(), ZTError::eBadParameter);
    return;
  }
  ASSERT_FALSE(r.isError());
  EXPECT_EQ(params.d0, c.d0);
  EXPECT_EQ(params.d1, c.d1);
  EXPECT_EQ(params.d2, c.d2);
  EXPECT_EQ(params.d3, c.d3);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChannelModeTest,
    ::testing::Values(ModeCase{"Mode0", 0, true, 0, 0, 0, 0}, ModeCase{"Mode1", 1, false, 0, 1, 1, 0},
                      ModeCase{"Mode2", 2, false, 0, 1, 0, 0}, ModeCase{"Mode3", 3, false, 0, 1, 0, 1},
                      ModeCase{"Mode4", 4, true, 0, 0, 0, 0}, ModeCase{"Mode5", 5, false, 1, 0, 1, 0},
                      ModeCase{"Mode6", 6, false, 1, 1, 1, 0}, ModeCase{"Mode7", 7, true, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.what); });

// The aggregate composer on hand-made version lists.
class ChannelComposerTest : public ::testing::Test {
 protected:
  using Input = dstate::ComposedViewInput<ChannelElement>;
  dstate::VersionList<ChannelElement> versions(std::initializer_list<std::pair<const Input*, ChannelElement>> list) {
    dstate::VersionList<ChannelElement> out;
    for (const auto& entry : list) out.push_back({entry.first, std::make_shared<ChannelElement>(entry.second)});
    return out;
  }
  std::shared_ptr<dstate::DStateStats> stats = std::make_shared<dstate::DStateStats>();
  dstate::AggregateChannelComposer composer{true, nullptr, stats};
  Input serverA{9, EntityType::eMcs};
  Input serverB{4, EntityType::eMcs};
  Input tied{0, 0};
  IdSet one{1};
  IdSet two{1, 2};
};

TEST_F(ChannelComposerTest, FirstRecordStandsAndLaterDifferencesAreCounted) {
  std::shared_ptr<ChannelElement> current;
  bool changed = false;
  const auto first = versions(
      {{&serverA, ChannelElement({3, 9}, 1, &one, nullptr)}, {&serverB, ChannelElement({3, 9}, 1, &two, nullptr)}});
  ASSERT_FALSE(composer.compose(first, current, changed).isError());
  ASSERT_TRUE(changed);
  EXPECT_EQ(*current->list1, two) << "the lower source id wins the first composition";
  EXPECT_EQ(stats->composer.aggregate, 0u);

  const std::shared_ptr<ChannelElement> kept = current;
  const auto later = versions({{&serverA, ChannelElement({3, 9}, 2, &one, nullptr)}});
  ASSERT_FALSE(composer.compose(later, current, changed).isError());
  EXPECT_FALSE(changed);
  EXPECT_EQ(current, kept);
  EXPECT_EQ(current->mode, 1);
  EXPECT_EQ(stats->composer.aggregate, 1u);

  // The same record again, and a differing record from the tied input, count nothing.
  tied.setPreferred(1);
  const auto same = versions(
      {{&serverB, ChannelElement({3, 9}, 1, &two, nullptr)}, {&tied, ChannelElement({3, 9}, 3, nullptr, nullptr)}});
  ASSERT_FALSE(composer.compose(same, current, changed).isError());
  EXPECT_EQ(stats->composer.aggregate, 1u);
}

TEST_F(ChannelComposerTest, TiedInputAloneComposesNothing) {
  tied.setPreferred(1);
  std::shared_ptr<ChannelElement> current;
  bool changed = true;
  ASSERT_FALSE(
      composer.compose(versions({{&tied, ChannelElement({3, 9}, 1, nullptr, nullptr)}}), current, changed).isError());
  EXPECT_FALSE(changed);
  EXPECT_FALSE(current);
}

// A channel helper over a fake core whose server 5 publishes channel records on (5, 925).
class ChannelHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core.groupMembers[3] = IdSet{42};
    ASSERT_FALSE(manager.init().isError());
    ASSERT_FALSE(manager.activate().isError());
    core.events.addListener(&log, EventType::eChannelNotify);
    ASSERT_FALSE(manager.registerSource(kServer, EntityType::eMcs).isError());
  }
  ChannelHelper& helper() { return *manager.channelHelper(); }
  void serverPublishes(const std::vector<ChannelElement>& records) {
    for (const auto& record : records) {
      auto held = std::make_shared<ChannelElement>(record);
      if (serverView.insert(held).isError()) *serverView.find(record.getKey()) = record;
      serverKeys.insert(record.getKey());
    }
    ASSERT_FALSE(serverWriter.publishKeys(serverView, serverKeys).isError());
    manager.runQuantum();
    core.events.runQuantum();
  }
  P2PChannelElement advertisement(const types::ChannelUUId& id, int32_t mode, bool advertised) {
    const IdSet readers{6};
    return P2PChannelElement(ChannelElement(id, mode, &readers, &readers), advertised);
  }

  std::shared_ptr<ChannelBus> bus = std::make_shared<ChannelBus>();
  ChannelCore core{kLocal, bus};
  ChannelStateMgr manager{&core};
  EventLog log;
  dstate::PacketMapper<ChannelElement> serverWriter{bus, nullptr, kServerChannels, dstate::PacketConfig{3, 15, 5}};
  dstate::ComposedView<ChannelElement> serverView;
  dstate::KeySet<ChannelElement> serverKeys;
};

TEST_F(ChannelHelperTest, ServerRecordsEnterTheCacheOnceWithANotifyEvent) {
  serverPublishes({ChannelElement({9, 100}, 1, nullptr, nullptr)});
  EXPECT_TRUE(manager.hasChannel({9, 100}));
  ASSERT_EQ(manager.getDefinitiveCache().count({9, 100}), 1u);
  ASSERT_EQ(log.events.size(), 1u);
  const auto& event = static_cast<const ChannelNotifyEvent&>(*log.events[0]);
  EXPECT_EQ(event.source(), 0);
  EXPECT_EQ(event.element().channel(), (types::ChannelUUId{9, 100}));
  serverPublishes({ChannelElement({9, 100}, 2, nullptr, nullptr)});
  EXPECT_EQ(log.events.size(), 1u) << "a channel is announced once";
  EXPECT_EQ(manager.getDefinitiveCache().at({9, 100})->mode, 1);
}

TEST_F(ChannelHelperTest, UnknownChannelCarryIsQueuedUntilTheAggregateBringsIt) {
  const types::ChannelUUId id{9, 1234};
  EXPECT_FALSE(manager.carryUnblock(30, id).isError());
  ASSERT_EQ(helper().carryQueue().size(), 1u);
  EXPECT_EQ(helper().carryQueue().front().kind, CarryKind::eUnblock);
  EXPECT_TRUE(core.unblockedChannels.empty());
  serverPublishes({ChannelElement({9, 77}, 1, nullptr, nullptr)});
  EXPECT_EQ(helper().carryQueue().size(), 1u) << "another channel leaves the request queued";
  serverPublishes({ChannelElement(id, 1, nullptr, nullptr)});
  EXPECT_TRUE(helper().carryQueue().empty());
  ASSERT_EQ(core.unblockedChannels.size(), 1u);
  EXPECT_EQ(core.unblockedChannels[0], id) << "the connection manager unblocks the whole channel";
}

TEST_F(ChannelHelperTest, KnownChannelWithoutLinkAnswers2008AndListFormGoesOn) {
  ASSERT_FALSE(helper().cacheChannel(ChannelElement({9, 5}, 1, nullptr, nullptr)).isError());
  EXPECT_EQ(manager.carryBlock(30, types::ChannelUUId{9, 5}).getCode(), ZTError::eNotFound);
  const ChannelIdList list{{9, 5}, {9, 6}};
  EXPECT_EQ(manager.carryBlock(30, list).getCode(), ZTError::eNotFound);
  EXPECT_EQ(helper().carryQueue().size(), 1u) << "the unknown second channel was still queued";
}

TEST_F(ChannelHelperTest, AdvertiseOnlyAdvertisableNumbersMissingFromTheAggregate) {
  EXPECT_EQ(manager.advertise({kLocal, 923}, 1, nullptr, nullptr).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(manager.advertise({kLocal, 2000000005}, 1, nullptr, nullptr).getCode(), ZTError::eBadParameter);
  EXPECT_FALSE(manager.advertise({kLocal, 999}, 1, nullptr, nullptr).isError());
  EXPECT_TRUE(manager.stateHelper()->hasLocalChannel({kLocal, 999}));
  EXPECT_FALSE(manager.advertise({kLocal, 999}, 1, nullptr, nullptr).isError()) << "already local counts as done";
  serverPublishes({ChannelElement({kLocal, 10}, 1, nullptr, nullptr)});
  EXPECT_FALSE(manager.advertise({kLocal, 10}, 1, nullptr, nullptr).isError());
  EXPECT_FALSE(manager.stateHelper()->hasLocalChannel({kLocal, 10}));
}

TEST_F(ChannelHelperTest, ActivateChecksAuthorModeAndBuildsAclsWithServers) {
  const IdSet readers{6, 3};
  EXPECT_EQ(manager.activateChannel({kLocal + 1, 10}, 1, &readers, nullptr).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(manager.activateChannel({kLocal, 11}, 4, &readers, nullptr).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(manager.subscribe({9, 11}, 4).getCode(), ZTError::eBadParameter);
  EXPECT_EQ(helper().create(ChannelElement({9, 12}, 4, nullptr, nullptr)).getCode(), ZTError::eBadParameter);

  core.aclRequests.clear();
  ASSERT_FALSE(manager.activateChannel({kLocal, 10}, 1, &readers, nullptr).isError());
  EXPECT_TRUE(core.pool.primaryUserPeer()->isActivated({kLocal, 10}));
  ASSERT_EQ(core.aclRequests.size(), 1u);
  EXPECT_EQ(core.aclRequests[0], (IdSet{1, 3, 6}));
  EXPECT_EQ(manager.getDefinitiveCache().count({kLocal, 10}), 1u);

  // A shared channel is only known on an endpoint.
  ASSERT_FALSE(manager.activateChannel({2000000001, 1}, 6, &readers, &readers).isError());
  EXPECT_EQ(manager.getDefinitiveCache().count({2000000001, 1}), 1u);
  EXPECT_FALSE(core.engine.hasChannel({2000000001, 1}));
}

TEST_F(ChannelHelperTest, ParametersTakeTheListsTheModeUses) {
  const IdSet first{6};
  const IdSet second{8};
  ChannelParams params;
  helper().prepareParams(ChannelElement({9, 1}, 5, &first, &second), params);
  EXPECT_FALSE(params.first);
  ASSERT_TRUE(params.second);
  EXPECT_EQ(static_cast<channeltest::FixedAcl&>(*params.second).groups, (IdSet{1, 8}));
  helper().prepareParams(ChannelElement({9, 1}, 6, &first, nullptr), params);
  ASSERT_TRUE(params.first);
  EXPECT_FALSE(params.second) << "an absent list stays without an ACL";
  helper().prepareParams(ChannelElement({9, 1}, 2, nullptr, &second), params);
  EXPECT_FALSE(params.first);
  EXPECT_FALSE(params.second);
}

struct RouteCase {
  const char* what;
  int32_t participant;
  types::ChannelUUId channel;
  int32_t mode;
  ZTResultCode code;
};

class ChannelRouteTest : public ChannelHelperTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ChannelRouteTest, AdvertisementIsValidated) {
  const RouteCase& c = GetParam();
  std::shared_ptr<ChannelElement> routed;
  EXPECT_EQ(helper().route(c.participant, 30, advertisement(c.channel, c.mode, true), routed).getCode(), c.code);
  EXPECT_EQ(routed != nullptr, c.code == ZTError::eNoError);
  EXPECT_EQ(manager.getDefinitiveCache().count(c.channel), c.code == ZTError::eNoError ? 1u : 0u);
  if (c.code != ZTError::eNoError) return;
  EXPECT_TRUE(core.engine.hasChannel(c.channel));
  EXPECT_TRUE(manager.stateHelper()->hasLocalChannel(c.channel)) << "an advertised channel is advertised on";
}

INSTANTIATE_TEST_SUITE_P(Advertisements, ChannelRouteTest,
                         ::testing::Values(RouteCase{"Author", 9, {9, 50}, 1, ZTError::eNoError},
                                           RouteCase{"BadMode", 9, {9, 50}, 7, ZTError::eBadParameter},
                                           RouteCase{"NotAuthor", 8, {9, 50}, 1, ZTError::eNoAccess},
                                           RouteCase{"SharedInGroup3", 42, {2000000001, 50}, 6, ZTError::eNoError},
                                           RouteCase{"SharedOutside", 43, {2000000001, 50}, 6, ZTError::eNoAccess},
                                           RouteCase{"Mode6NotShared", 42, {9, 50}, 6, ZTError::eNoAccess}),
                         [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.what); });

TEST_F(ChannelHelperTest, UnadvertisedUnknownRouteIsQueuedWithItsTime) {
  std::shared_ptr<ChannelElement> routed;
  EXPECT_FALSE(helper().route(9, 30, advertisement({9, 60}, 1, false), routed).isError());
  EXPECT_FALSE(routed);
  ASSERT_EQ(helper().routeQueue().size(), 1u);
  EXPECT_EQ(helper().routeQueue().front().queuedAt, 100);
  EXPECT_EQ(helper().routeQueue().front().neighborId, 30);
  // A known channel routes from the cache whatever the advertisement says.
  serverPublishes({ChannelElement({9, 61}, 2, nullptr, nullptr)});
  ASSERT_FALSE(helper().route(9, 30, advertisement({9, 61}, 5, false), routed).isError());
  ASSERT_TRUE(routed);
  EXPECT_EQ(routed->mode, 2);
  EXPECT_TRUE(core.engine.hasChannel({9, 61}));
}

TEST_F(ChannelHelperTest, ManagerAnswersItsOwnQueries) {
  ChannelIdList infra;
  ASSERT_FALSE(manager.getInfraChannels(kServer, EntityType::eMcs, infra).isError());
  ASSERT_FALSE(manager.getInfraChannels(12, EntityType::eEp, infra).isError());
  EXPECT_EQ(infra, (ChannelIdList{kServerChannels}));
  std::shared_ptr<ChannelElement> found = std::make_shared<ChannelElement>();
  EXPECT_FALSE(manager.getChannel({9, 404}, found).isError());
  EXPECT_FALSE(found);
  types::ChannelUUId id;
  ASSERT_FALSE(manager.newChannelId(id).isError());
  EXPECT_EQ(id, (types::ChannelUUId{kLocal, 2000000000}));
  ASSERT_FALSE(manager.newChannelId(id).isError());
  EXPECT_EQ(id.channel, 2000000001);
  EXPECT_EQ(manager.getLocalP2PChannel(30, id).getCode(), ZTError::eNotFound);
  std::vector<ChannelElement> channels{ChannelElement()};
  EXPECT_EQ(manager.getPeerChannels(30, channels).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(channels.empty());
}

TEST_F(ChannelHelperTest, ServerLinkBecomesAPointToPointLinkWithItsTwoChannels) {
  core.carriers[3];
  ASSERT_FALSE(manager.connectPeer(ServerLink{3, 30, {0, 945}, {0, 945}}).isError());
  types::ChannelUUId id;
  ASSERT_FALSE(manager.getLocalP2PChannel(30, id).isError());
  EXPECT_EQ(id, (types::ChannelUUId{kLocal, 945}));
  ASSERT_FALSE(manager.getPeerP2PChannel(30, id).isError());
  EXPECT_EQ(id, (types::ChannelUUId{3, 945}));
  std::vector<ChannelElement> channels;
  ASSERT_FALSE(manager.getPeerChannels(30, channels).isError());
  ASSERT_EQ(channels.size(), 2u);
  EXPECT_EQ(channels[0].channel(), (types::ChannelUUId{3, 945}));
  EXPECT_EQ(channels[1].channel(), (types::ChannelUUId{kLocal, 945}));
  // Without a network peer for the server the link cannot carry its channels and is dropped.
  EXPECT_TRUE(manager.connectPeer(ServerLink{4, 40, {0, 946}, {0, 946}}).isError());
  EXPECT_EQ(manager.getLocalP2PChannel(40, id).getCode(), ZTError::eNotFound);
}

}  // namespace
}  // namespace comm::session::mcast::channelhelpertest
