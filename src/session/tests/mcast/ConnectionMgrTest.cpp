#include "session/mcast/ConnectionMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace comm::session::mcast {
namespace {

using types::ChannelUUId;

// One carry request as the channel state got it: (block?, peer, channel).
using Carry = std::tuple<bool, int32_t, ChannelUUId>;

struct CarryRecorder : IChannelCarry {
  ZTResult activateChannel(const ChannelElement& channel) override {
    calls.push_back(u"activate");
    last = channel;
    return ZTError::eNoError;
  }
  ZTResult advertise(const ChannelElement&) override {
    calls.push_back(u"advertise");
    return ZTError::eNoError;
  }
  ZTResult subscribe(const ChannelUUId& channel, int32_t mode) override {
    calls.push_back(u"subscribe");
    last = ChannelElement(channel, mode, nullptr, nullptr);
    return ZTError::eNoError;
  }
  ZTResult connectPeer(const ServerLink& link) override {
    links.push_back(link);
    return ZTError::eNoError;
  }
  ZTResult carryBlock(int32_t peer, const ChannelUUId& channel) override {
    carried.emplace_back(true, peer, channel);
    return ZTError::eNoError;
  }
  ZTResult carryBlock(int32_t peer, const ChannelIdList& channels) override {
    for (const auto& channel : channels) carryBlock(peer, channel);
    return ZTError::eNoError;
  }
  ZTResult carryUnblock(int32_t peer, const ChannelUUId& channel) override {
    carried.emplace_back(false, peer, channel);
    return ZTError::eNoError;
  }
  ZTResult carryUnblock(int32_t peer, const ChannelIdList& channels) override {
    for (const auto& channel : channels) carryUnblock(peer, channel);
    return ZTError::eNoError;
  }
  ZTResult getPeerChannels(int32_t peer, std::vector<ChannelElement>& out) override {
    out.clear();
    for (const auto& [id, state] : linkState[peer]) out.emplace_back(id, 1, nullptr, nullptr);
    return ZTError::eNoError;
  }
  ZTResult isCarryBlocked(int32_t peer, const ChannelUUId& channel, bool& out) override {
    out = linkState[peer][channel].first;
    return ZTError::eNoError;
  }
  ZTResult getCarryMode(int32_t peer, const ChannelUUId& channel, int32_t& out) override {
    out = linkState[peer][channel].second;
    return ZTError::eNoError;
  }

  std::vector<std::u16string> calls;
  ChannelElement last;
  std::vector<ServerLink> links;
  std::vector<Carry> carried;
  // Per peer: channel -> (blocked, pending carry mode).
  std::map<int32_t, std::map<ChannelUUId, std::pair<bool, int32_t>>> linkState;
};

// Servers have routing peer id = server id * 10; every server has the infrastructure channels of
// the networked managers and one shared channel above the sensing bound.
struct ConnectionHost : IConnectionMgrHost {
  int64_t sessionId() const override { return 77; }
  int32_t participantId() const override { return 7; }
  IEventMgr* eventMgr() override { return &events; }
  ZTResult connectNeighbor(int32_t, const MCSDefinition&) override { return ZTError::eNoError; }
  ZTResult disconnectNeighbor(int32_t) override { return ZTError::eNoError; }
  int64_t nowMs() override { return 1000; }
  bool random32(uint32_t& out) override {
    out = 0;
    return true;
  }
  IChannelCarry* channelCarry() override { return &carry; }
  ZTResult getPeerOfParticipant(int32_t id, int32_t& peer) override {
    peer = id * 10;
    return ZTError::eNoError;
  }
  ZTResult registerSource(int32_t id) override {
    sources.push_back(id);
    return ZTError::eNoError;
  }
  ZTResult getInfraChannels(int32_t id, ChannelIdList& out) override {
    out.clear();
    for (int32_t number : {995, 996, 921, 920, 922, 923, 924, 925}) out.push_back({id, number});
    out.push_back({kSharedChannelAuthor, 2000000003});
    return ZTError::eNoError;
  }
  ZTResult addConnectedServer(int32_t id) override {
    group1.insert(id);
    return ZTError::eNoError;
  }
  ZTResult recordServerTime(int32_t id, int64_t time) override {
    times[id] = time;
    return ZTError::eNoError;
  }

  EventMgr events;
  CarryRecorder carry;
  std::vector<int32_t> sources;
  IdSet group1;
  std::map<int32_t, int64_t> times;
};

std::set<ChannelUUId> unblockedOn(const CarryRecorder& carry, int32_t peer) {
  std::set<ChannelUUId> out;
  for (const auto& [block, at, channel] : carry.carried)
    if (!block && at == peer) out.insert(channel);
  return out;
}

class ConnectionMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(mgr.init().isError()); }

  ZTResult connect(int32_t server, int32_t code = ZTError::eNoError) {
    ConnectProperties request;
    request.kind = ConnectKind::eConnect;
    request.serverId = server;
    request.channelAuthor = 7;
    request.channelNumber = 2000000100 + server;
    ConnectResponse response = ConnectResponse::seededFrom(request);
    response.result = code;
    response.serverId = code == ZTError::eNoError ? server : 0;
    response.serverValue = 1700000000000 + server;
    response.channelValue = 2000000200 + server;
    return mgr.handleConnect(request, response);
  }

  ConnectionHost host;
  ConnectionMgr mgr{host};
};

TEST_F(ConnectionMgrTest, BlockAndUnblockWithoutAConnectedServerAnswerNotFound) {
  EXPECT_EQ(mgr.blockChannel({5, 100}).getCode(), ZTError::eNotFound);
  EXPECT_EQ(mgr.unblockChannel({5, 100}).getCode(), ZTError::eNotFound);
  EXPECT_TRUE(host.carry.carried.empty());
}

TEST_F(ConnectionMgrTest, TheActiveServerCarriesEverythingAStandbyOneOnlySensing) {
  ASSERT_FALSE(connect(11).isError());
  ASSERT_FALSE(connect(22).isError());
  EXPECT_EQ(host.sources, (std::vector<int32_t>{11, 22}));
  EXPECT_EQ(host.group1, (IdSet{11, 22}));
  EXPECT_EQ(host.times[22], 1700000000022);
  ASSERT_EQ(host.carry.links.size(), 2u);
  EXPECT_EQ(host.carry.links[1].peerId, 220);
  EXPECT_EQ(host.carry.links[1].local, (ChannelUUId{7, 2000000122}));
  EXPECT_EQ(host.carry.links[1].remote, (ChannelUUId{22, 2000000222}));

  int32_t route = 0;
  ASSERT_FALSE(mgr.getConnectivity(11, route).isError());
  EXPECT_EQ(route, RouteState::eActive);
  std::set<ChannelUUId> all;
  for (int32_t number : {995, 996, 921, 920, 922, 923, 924, 925}) all.insert({11, number});
  all.insert({kSharedChannelAuthor, 2000000003});
  EXPECT_EQ(unblockedOn(host.carry, 110), all);
  const std::set<ChannelUUId> sensing{{22, 921}, {22, 922}, {22, 995}, {22, 996}, {kSharedChannelAuthor, 2000000003}};
  EXPECT_EQ(unblockedOn(host.carry, 220), sensing);
}

TEST_F(ConnectionMgrTest, UnblockGoesToTheActiveRouteOnlyBlockToEveryServer) {
  ASSERT_FALSE(connect(11).isError());
  ASSERT_FALSE(connect(22).isError());
  host.carry.carried.clear();
  ASSERT_EQ(mgr.unblockChannel({5, 100}).getCode(), ZTError::eNoError);
  EXPECT_EQ(host.carry.carried, (std::vector<Carry>{{false, 110, {5, 100}}}));
  host.carry.carried.clear();
  ASSERT_EQ(mgr.blockChannel({5, 100}).getCode(), ZTError::eNoError);
  std::set<int32_t> blocked;
  for (const auto& [block, peer, channel] : host.carry.carried)
    if (block && channel == ChannelUUId{5, 100}) blocked.insert(peer);
  EXPECT_EQ(blocked, (std::set<int32_t>{110, 220}));
}

TEST_F(ConnectionMgrTest, DuplicatingCarryStateCopiesBlocksAndRenamesInfrastructure) {
  ASSERT_FALSE(connect(11).isError());
  ASSERT_FALSE(connect(22).isError());
  host.carry.carried.clear();
  auto& source = host.carry.linkState[110];
  source[{11, 923}] = {false, CarryMode::eNone};
  source[{11, 921}] = {false, CarryMode::eNone};  // sensing: left alone
  source[{kSharedChannelAuthor, 2000000003}] = {true, CarryMode::eNone};
  source[{5, 100}] = {true, CarryMode::eNone};
  source[{5, 101}] = {true, CarryMode::eUnblock};
  source[{5, 102}] = {false, CarryMode::eBlock};
  source[{5, 103}] = {false, CarryMode::eNone};
  ASSERT_FALSE(mgr.duplicateNeighborCarryState(22, 11).isError());
  const std::vector<Carry> expected{{false, 220, {5, 101}},
                                    {true, 220, {5, 100}},
                                    {true, 220, {5, 102}},
                                    {false, 220, {5, 103}},
                                    {false, 220, {22, 923}}};
  EXPECT_EQ(std::set<Carry>(host.carry.carried.begin(), host.carry.carried.end()),
            std::set<Carry>(expected.begin(), expected.end()));
  EXPECT_EQ(mgr.duplicateNeighborCarryState(22, 99).getCode(), ZTError::eNotFound);
}

TEST_F(ConnectionMgrTest, BlockAllExceptKeepsInfrastructureOrSensingChannels) {
  ASSERT_FALSE(connect(11).isError());
  auto& link = host.carry.linkState[110];
  for (ChannelUUId id :
       {ChannelUUId{11, 923}, ChannelUUId{11, 921}, ChannelUUId{5, 100}, ChannelUUId{kSharedChannelAuthor, 2000000003}})
    link[id] = {false, CarryMode::eNone};
  struct Case {
    bool infra;
    std::set<ChannelUUId> blocked;
  };
  for (const Case& c : {Case{true, {{5, 100}}}, Case{false, {{5, 100}, {11, 923}}}}) {
    host.carry.carried.clear();
    ASSERT_FALSE((c.infra ? mgr.blockAllExceptInfraChans(11) : mgr.blockAllExceptSensingChans(11)).isError());
    std::set<ChannelUUId> blocked;
    for (const auto& [block, peer, channel] : host.carry.carried)
      if (block && peer == 110) blocked.insert(channel);
    EXPECT_EQ(blocked, c.blocked) << (c.infra ? "except infrastructure" : "except sensing");
  }
  EXPECT_EQ(mgr.blockAllExceptSensingChans(99).getCode(), ZTError::eNotFound);
}

TEST_F(ConnectionMgrTest, PeerQueriesFollowTheTables) {
  EXPECT_EQ(mgr.isPeerKnown(11).getCode(), ZTStatus::eNo);
  EXPECT_EQ(mgr.isPeerActive(11).getCode(), ZTError::eNotFound);
  ASSERT_FALSE(connect(11).isError());
  EXPECT_EQ(mgr.isPeerKnown(11).getCode(), ZTStatus::eYes);
  EXPECT_EQ(mgr.isPeerActive(11).getCode(), ZTStatus::eNo) << "peer state 1 is connected, not active";
  ASSERT_FALSE(mgr.forgetPeer(11).isError());
  EXPECT_EQ(mgr.isPeerKnown(11).getCode(), ZTStatus::eYes);
}

TEST_F(ConnectionMgrTest, AFailedConnectRegistersNothingAndAnswersItsCode) {
  EXPECT_EQ(connect(11, ZTError::eTimeout).getCode(), ZTError::eTimeout);
  EXPECT_TRUE(host.sources.empty());
  EXPECT_TRUE(host.carry.links.empty());
  EXPECT_EQ(mgr.isPeerKnown(11).getCode(), ZTStatus::eNo);
}

TEST_F(ConnectionMgrTest, ActivationAdvertisesOnlyWhenAskedSetupSubscribes) {
  const IdSet readers{3};
  ASSERT_FALSE(mgr.activateChannel({7, 100}, 1, false, &readers, nullptr).isError());
  ASSERT_FALSE(mgr.activateChannel({7, 101}, 1, true, &readers, nullptr).isError());
  ASSERT_FALSE(mgr.setupChannel({7, 102}, 2, &readers, nullptr).isError());
  EXPECT_EQ(host.carry.calls, (std::vector<std::u16string>{u"activate", u"activate", u"advertise", u"subscribe"}));
  EXPECT_EQ(host.carry.last.channel(), (ChannelUUId{7, 102}));
  EXPECT_EQ(host.carry.last.mode, 2);
}

}  // namespace
}  // namespace comm::session::mcast
