// Session security over real multicast sessions joined to the loopback multicast stand-in
// (servers/mcast, its own process): three participants join, the first creates the keys and
// serves, the other two authenticate to it by SRP and take its associations; a packet sent under
// SPI 2 is then read by the others; one sent under an association they lack, or one whose
// integrity value does not verify, is not given to them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "e2esec/ScalableSrpAke.h"
#include "e2esec/keys/ZTSecurityAssociation.h"
#include "e2esec/tests/SecurityFixture.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace e2esec {
namespace {

using namespace e2esectest;
using comm::mcapi::IMSession;

constexpr int64_t kSession = 9411;
constexpr int32_t kServerId = 66;
constexpr int32_t kDataChannel = 50;
constexpr int32_t kForeignChannel = 51;
constexpr int32_t kForgedChannel = 52;

struct Member {
  std::shared_ptr<comm::mcapi::MSessionProvider> provider;
  std::shared_ptr<IMSession> session;
  int32_t id = 0;
  std::shared_ptr<ScalableSrpAke> ake = std::make_shared<ScalableSrpAke>();
};

bool isMember(IMSession& session, int32_t group, int32_t id) {
  std::shared_ptr<comm::mcapi::IMGroup> g;
  return !session.getGroup(group, g).isError() && g && g->isMember(id).getCode() == ZTStatus::eYes;
}

// The next packet on the leaf as its reader gets it: the read's code and the text.
std::pair<ZTResultCode, std::string> nextPacket(IMSession& session,
                                                const std::shared_ptr<comm::mcapi::IMCastChannelLeaf>& leaf) {
  comm::types::ChannelUUId id;
  leaf->getUUID(id);
  comm::mcapi::ChannelIdSet ids;
  ids.insert(id);
  std::pair<ZTResultCode, std::string> got{ZTError::eTimeout, ""};
  tvqtest::eventually([&] {
    std::shared_ptr<comm::mcapi::MReceiveEvent> event;
    if (session.receive(ids, 50.0f, event).isError() || !event) return false;
    if (event->kind() != comm::mcapi::ReceiveEventKind::eNewPacket) return false;
    ZTMemBlockPtr data;
    const int32_t packetId = static_cast<const comm::mcapi::MNewPacketEvent&>(*event).packetId();
    got.first = session.getPacket(id.author, packetId, data).getCode();
    if (data) got.second.assign(reinterpret_cast<const char*>(data->data()), data->size());
    return true;
  });
  return got;
}

class SessionSecurityOverServer : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& m : members) {
      m.ake->beforeLeave();
      if (m.session) m.session->leave();
    }
    if (server_ > 0) {
      tvqtest::shellRun("kill -KILL " + std::to_string(server_));
      tvqtest::reapChild(server_);
    }
  }
  uint16_t startServer() {
    const std::string ready = folder_.file("ready");
    server_ = tvqtest::spawnProgram(TVQ_E2ESEC_MCAST_STANDIN, {"--port", "0", "--server-id", std::to_string(kServerId),
                                                               "--session", std::to_string(kSession), "--ready-file", ready})
                  .pid;
    if (server_ <= 0 || !tvqtest::eventually([&] { return std::filesystem::exists(ready); })) return 0;
    int64_t port = 0;
    std::ifstream(ready) >> port;
    return static_cast<uint16_t>(port);
  }
  ZTResult join(Member& m, uint16_t port) {
    m.provider = std::make_shared<comm::mcapi::MSessionProvider>(mcapitest::loopbackOptions());
    comm::mcapi::MParticipantInfo me;
    me.joinValue = 3;
    ZTResult r = m.provider->createSession(kSession, me, mcapitest::commParams({{kServerId, port}}), m.session);
    if (!r.isError()) r = m.session->join(m.id);
    if (!r.isError()) r = m.ake->init(m.session);
    if (!r.isError()) r = m.ake->afterJoin(m.id);
    return r;
  }
  std::shared_ptr<comm::mcapi::IMCastChannelLeaf> subscribe(Member& m, int32_t author, int32_t channel) {
    std::shared_ptr<comm::mcapi::IMCastChannelLeaf> leaf;
    EXPECT_FALSE(m.session->createMCastChannelLeaf({author, channel}, 2, leaf).isError());
    if (leaf) {
      EXPECT_FALSE(leaf->subscribe().isError());
    }
    return leaf;
  }

  tvqtest::TempFolder folder_{"tvq-e2esec-server"};
  int32_t server_ = -1;
  std::vector<Member> members = std::vector<Member>(3);
};

TEST_F(SessionSecurityOverServer, TwoParticipantsAuthenticateToTheFirstAndShareItsProtectedPackets) {
  const uint16_t port = startServer();
  ASSERT_NE(port, 0) << "the multicast stand-in did not start";
  for (auto& m : members) ASSERT_FALSE(join(m, port).isError());
  Member& first = members[0];
  const CSecPolicySpec serving = securityPolicy(first.id, first.id, u"access code 8812", 20);
  ASSERT_FALSE(first.ake->createKeys(asContainer(serving)).isError());
  // What session control does around the key exchange: the groups of the fundamental
  // authenticators, the authenticated and the authenticators.
  std::shared_ptr<comm::mcapi::IMGroup> group;
  for (auto& m : members) {
    ASSERT_FALSE(m.session->getGroup(3, group).isError());
    ASSERT_FALSE(group->addMember(m.id).isError());
  }
  for (const int32_t g : {7, 8}) {
    ASSERT_FALSE(first.session->getGroup(g, group).isError());
    ASSERT_FALSE(group->addMember(first.id).isError());
  }
  for (auto& m : members)
    ASSERT_TRUE(tvqtest::eventually([&] {
      bool all = isMember(*m.session, 8, first.id);
      for (auto& other : members) all = all && isMember(*m.session, 3, other.id);
      return all;
    }));
  ASSERT_FALSE(first.ake->becomeAuthenticator(asContainer(serving)).isError());

  std::vector<std::future<ZTResultCode>> waits;
  for (int i = 1; i <= 2; ++i) {
    Member& m = members[i];
    waits.push_back(std::async(std::launch::async, [&m, &first] {
      return m.ake->authenticate(asContainer(securityPolicy(m.id, first.id, u"access code 8812", 20))).getCode();
    }));
  }
  for (auto& w : waits) EXPECT_EQ(w.get(), ZTError::eNoError);

  // The authenticated take the session's defaults as session control would.
  std::vector<std::shared_ptr<comm::mcapi::IMCastChannelLeaf>> data, foreign, forged;
  for (int i = 1; i <= 2; ++i) {
    Member& m = members[i];
    std::vector<uint8_t> spis;
    ASSERT_FALSE(m.session->getSPIs(spis).isError());
    EXPECT_EQ(spis, std::vector<uint8_t>({1, 2}));
    ASSERT_FALSE(m.session->setDefaultSAs(1, 2).isError());
    data.push_back(subscribe(m, first.id, kDataChannel));
    foreign.push_back(subscribe(m, first.id, kForeignChannel));
    forged.push_back(subscribe(m, first.id, kForgedChannel));
  }

  // A packet under SPI 2 reaches both.
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> root, other;
  ASSERT_FALSE(first.session->createMCastChannelRoot(kDataChannel, 2, 10, false, {2}, root).isError());
  ASSERT_FALSE(root->activate().isError());
  const std::string hello = "protected hello";
  auto packet = std::make_shared<ZTMemBlock>(hello.data(), static_cast<uint32_t>(hello.size()));
  int32_t packetId = 0, epoch = 0;
  ASSERT_FALSE(first.session->createPacket(packet, packetId).isError());
  comm::session::IdSet added;
  added.insert(packetId);
  ASSERT_FALSE(root->send(comm::session::IdSet(), added, epoch).isError());
  for (int i = 0; i < 2; ++i) {
    const auto [code, text] = nextPacket(*members[i + 1].session, data[i]);
    EXPECT_EQ(code, ZTError::eNoError) << i;
    EXPECT_EQ(text, hello) << i;
  }

  // Under an association only the sender holds: the others cannot read it.
  ASSERT_FALSE(first.ake->keyManager()->createRandomKeysAndSa(5, eCryptoAes128Ctr, eIntegrityHmacSha1).isError());
  ASSERT_FALSE(first.session->setChannelSAs(kForeignChannel, 1, 5).isError());
  ASSERT_FALSE(first.session->createMCastChannelRoot(kForeignChannel, 2, 10, false, {2}, other).isError());
  ASSERT_FALSE(other->activate().isError());
  ASSERT_FALSE(first.session->createPacket(packet, packetId).isError());
  comm::session::IdSet foreignAdded;
  foreignAdded.insert(packetId);
  ASSERT_FALSE(other->send(comm::session::IdSet(), foreignAdded, epoch).isError());
  for (int i = 0; i < 2; ++i) {
    const auto [code, text] = nextPacket(*members[i + 1].session, foreign[i]);
    EXPECT_EQ(code, ZTError::eNotFound) << "the packet came unread, under an unknown SPI: " << i;
    EXPECT_EQ(text, "") << i;
  }

  // SPI 6 holds another key at each end: the integrity value does not verify, as for bytes
  // altered on the way, and the packet is refused.
  for (auto& m : members)
    ASSERT_FALSE(m.ake->keyManager()->createRandomKeysAndSa(6, eCryptoAes128Ctr, eIntegrityHmacSha1).isError());
  std::shared_ptr<comm::mcapi::IMCastChannelRoot> third;
  ASSERT_FALSE(first.session->setChannelSAs(kForgedChannel, 1, 6).isError());
  ASSERT_FALSE(first.session->createMCastChannelRoot(kForgedChannel, 2, 10, false, {2}, third).isError());
  ASSERT_FALSE(third->activate().isError());
  ASSERT_FALSE(first.session->createPacket(packet, packetId).isError());
  comm::session::IdSet forgedAdded;
  forgedAdded.insert(packetId);
  ASSERT_FALSE(third->send(comm::session::IdSet(), forgedAdded, epoch).isError());
  for (int i = 0; i < 2; ++i) {
    const auto [code, text] = nextPacket(*members[i + 1].session, forged[i]);
    EXPECT_NE(code, ZTError::eNoError) << i;
    EXPECT_NE(code, ZTError::eTimeout) << "the packet never came: " << i;
    EXPECT_NE(text, hello) << i;
  }
}

}  // namespace
}  // namespace e2esec
