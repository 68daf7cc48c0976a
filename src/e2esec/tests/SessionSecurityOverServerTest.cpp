// Session security over real multicast sessions joined to the loopback multicast stand-in
// (servers/mcast, its own process): three participants join, two here and one in a peer process;
// the first creates the keys and serves, the other two authenticate to it by SRP and take its
// associations; a packet sent under
// SPI 2 is then read by the others; one sent under an association they lack, or one whose
// integrity value does not verify, is not given to them and is reported to their listeners.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "e2esec/ScalableSrpAke.h"
#include "e2esec/keys/ZTSecurityAssociation.h"
#include "e2esec/tests/SessionSecurityPeer.h"
#include "session/mcapi/MSessionProvider.h"
#include "session/tests/mcapi/McapiTestSupport.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace e2esec {
namespace {

using namespace e2esectest;
using namespace securitypeer;
using comm::mcapi::IMSession;

constexpr int32_t kForeignChannel = 51;
constexpr int32_t kForgedChannel = 52;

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

// The endpoint security events a session gives its listeners: (code, participant).
class SecurityEvents : public CRemotableObject<comm::mcapi::IMSessionListener> {
 public:
  ZTResult participantStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                                  const std::vector<int32_t>&, const std::vector<int64_t>&) override {
    return ZTError::eNoError;
  }
  ZTResult channelStatusEvent(const std::vector<int32_t>&, const std::vector<int32_t>&,
                              const std::vector<int32_t>&) override {
    return ZTError::eNoError;
  }
  ZTResult sessionStatusEvent(int32_t, int64_t) override { return ZTError::eNoError; }
  ZTResult sessionEvent(int32_t, int32_t, int64_t) override { return ZTError::eNoError; }
  ZTResult lowMemoryEvent(int32_t, int32_t) override { return ZTError::eNoError; }
  ZTResult fatalErrorEvent(const ZTResult&) override { return ZTError::eNoError; }
  ZTResult connectionStatusEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult endpointSecEvent(int32_t code, int32_t participantId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.emplace_back(code, participantId);
    return ZTError::eNoError;
  }
  ZTResult genericMessageEvent(const ZTString&, const ZTContainer&) override { return ZTError::eNoError; }
  std::vector<std::pair<int32_t, int32_t>> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<int32_t, int32_t>> seen_;
};

class SessionSecurityOverServer : public ::testing::Test {
 protected:
  void TearDown() override {
    // A peer that has not come this far may be waiting for a step of ours: it is stopped.
    if (peer_ > 0 && HasFailure()) tvqtest::shellRun("kill -KILL " + std::to_string(peer_));
    writeValue(folder_.file("done"), "1");
    if (peer_ > 0) {
      const bool failed = HasFailure();
      const int code = tvqtest::reapChild(peer_);
      if (!failed) {
        EXPECT_EQ(code, 0) << "the peer process ended badly";
      }
    }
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
  int32_t peer_ = -1;
  std::vector<Member> members = std::vector<Member>(2);
};

TEST_F(SessionSecurityOverServer, TwoParticipantsAuthenticateToTheFirstAndShareItsProtectedPackets) {
  const uint16_t port = startServer();
  ASSERT_NE(port, 0) << "the multicast stand-in did not start";
  peer_ = tvqtest::spawnProgram(TVQ_E2ESEC_PEER_CHILD, {std::to_string(port), folder_.path()}).pid;
  ASSERT_GT(peer_, 0);
  for (auto& m : members) ASSERT_FALSE(join(m, port).isError());
  const std::string peerId = awaitValue(folder_.file("peer-id"));
  ASSERT_FALSE(peerId.empty()) << "the peer process did not join";
  const int32_t peer = std::atoi(peerId.c_str());
  Member& first = members[0];
  Member& second = members[1];
  const CSecPolicySpec serving = securityPolicy(first.id, first.id, kSecret, 20);
  ASSERT_FALSE(first.ake->createKeys(asContainer(serving)).isError());
  // What session control does around the key exchange: the first is authenticated and serves.
  std::shared_ptr<comm::mcapi::IMGroup> group;
  for (const int32_t g : {7, 8}) {
    ASSERT_FALSE(first.session->getGroup(g, group).isError());
    ASSERT_FALSE(group->addMember(first.id).isError());
  }
  for (auto& m : members)
    ASSERT_TRUE(tvqtest::eventually([&] {
      return isMember(*m.session, 8, first.id) && isMember(*m.session, 3, first.id) &&
             isMember(*m.session, 3, second.id) && isMember(*m.session, 3, peer);
    }));
  ASSERT_FALSE(first.ake->becomeAuthenticator(asContainer(serving)).isError());

  writeValue(folder_.file("authenticator"), std::to_string(first.id));
  EXPECT_EQ(second.ake->authenticate(asContainer(securityPolicy(second.id, first.id, kSecret, 20))).getCode(),
            ZTError::eNoError);
  EXPECT_EQ(awaitValue(folder_.file("peer-auth")), std::to_string(ZTError::eNoError)) << "the peer process's authentication";
  ASSERT_EQ(awaitValue(folder_.file("peer-ready")), "1");

  // The authenticated take the session's defaults as session control would.
  std::vector<uint8_t> spis;
  ASSERT_FALSE(second.session->getSPIs(spis).isError());
  EXPECT_EQ(spis, std::vector<uint8_t>({1, 2}));
  ASSERT_FALSE(second.session->setDefaultSAs(1, 2).isError());
  auto securityEvents = std::make_shared<SecurityEvents>();
  ASSERT_FALSE(second.session->registerListener(securityEvents).isError());
  struct Unregister {
    IMSession& session;
    std::shared_ptr<SecurityEvents> listener;
    ~Unregister() { session.unregisterListener(listener); }
  } unregister{*second.session, securityEvents};
  const std::vector<std::shared_ptr<comm::mcapi::IMCastChannelLeaf>> data{subscribe(second, first.id, kDataChannel)},
      foreign{subscribe(second, first.id, kForeignChannel)}, forged{subscribe(second, first.id, kForgedChannel)};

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
  const auto [code, text] = nextPacket(*second.session, data[0]);
  EXPECT_EQ(code, ZTError::eNoError);
  EXPECT_EQ(text, hello);
  EXPECT_EQ(awaitValue(folder_.file("peer-got")), "protected") << "the peer process read the packet";
  EXPECT_TRUE(securityEvents->seen().empty());

  // Under an association only the sender holds: the others cannot read it.
  ASSERT_FALSE(first.ake->keyManager()->createRandomKeysAndSa(5, eCryptoAes128Ctr, eIntegrityHmacSha1).isError());
  ASSERT_FALSE(first.session->setChannelSAs(kForeignChannel, 1, 5).isError());
  ASSERT_FALSE(first.session->createMCastChannelRoot(kForeignChannel, 2, 10, false, {2}, other).isError());
  ASSERT_FALSE(other->activate().isError());
  ASSERT_FALSE(first.session->createPacket(packet, packetId).isError());
  comm::session::IdSet foreignAdded;
  foreignAdded.insert(packetId);
  ASSERT_FALSE(other->send(comm::session::IdSet(), foreignAdded, epoch).isError());
  {
    const auto [code, text] = nextPacket(*second.session, foreign[0]);
    EXPECT_EQ(code, ZTError::eNotFound) << "the packet came unread, under an unknown SPI";
    EXPECT_EQ(text, "");
    // The failed read is reported to the reader's listeners as a security failure of the author.
    EXPECT_TRUE(tvqtest::eventually([&] { return !securityEvents->seen().empty(); }));
    EXPECT_EQ(securityEvents->seen(), (std::vector<std::pair<int32_t, int32_t>>{{2, first.id}}));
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
  {
    const auto [code, text] = nextPacket(*second.session, forged[0]);
    EXPECT_NE(code, ZTError::eNoError);
    EXPECT_NE(code, ZTError::eTimeout) << "the packet never came";
    EXPECT_NE(text, hello);
    EXPECT_TRUE(tvqtest::eventually([&] { return securityEvents->seen().size() >= 2; }));
    EXPECT_EQ(securityEvents->seen(), (std::vector<std::pair<int32_t, int32_t>>(2, {2, first.id})));
  }
}

}  // namespace
}  // namespace e2esec
