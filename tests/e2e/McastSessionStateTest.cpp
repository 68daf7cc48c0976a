// Two endpoints joined to the loopback multicast stand-in (tvq_mcast_standin) over 127.0.0.1 see
// each other as participants with their groups, through the replicated state the stand-in
// publishes and merges.
//
// Each endpoint is the session layer's state part over a plain socket: the connect exchange with
// the session layer's codec, then the transport layers, the link agreement with the server
// (EndpointRig), and the participant, group state and group helpers of the session over it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../servers/mcast/tests/EndpointRig.h"
#include "pal/net/PalSocket.h"
#include "session/dstate/StateHelpers.h"
#include "session/mcast/ConnectAnswer.h"
#include "session/mcast/GroupHelper.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace mcast = comm::session::mcast;
namespace dstate = comm::session::mcast::dstate;
namespace net = pal::net;
using comm::session::IdSet;

constexpr int64_t kStateSession = 4713;
constexpr int32_t kStateServer = 41;
// The endpoint's own link channel: a number of the reserved range above 1,999,999,999.
constexpr int32_t kEndpointLinkNumber = 2000000001;

// The stand-in process of these tests.
class StateStandIn {
 public:
  explicit StateStandIn(const tvqtest::TempFolder& folder) : folder_(folder) {}
  ~StateStandIn() {
    if (pid_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(pid_));
    tvqtest::reapChild(pid_);
  }
  bool start() {
    const std::string ready = folder_.file("ready");
    const std::string control = folder_.file("control");
    std::ofstream(control).flush();
    const std::vector<std::string> args{"--server-id",  std::to_string(kStateServer),
                                        "--session",    std::to_string(kStateSession),
                                        "--ready-file", ready,
                                        "--control",    control};
    pid_ = tvqtest::spawnProgram(TVQ_E2E_MCAST, args).pid;
    if (pid_ <= 0 || !tvqtest::eventually([&] { return std::filesystem::exists(ready); })) return false;
    std::ifstream(ready) >> port_;
    return port_ != 0;
  }
  uint16_t port() const { return port_; }
  void control(const std::string& line) { std::ofstream(folder_.file("control"), std::ios::app) << line << "\n"; }

 private:
  const tvqtest::TempFolder& folder_;
  int32_t pid_ = -1;
  uint16_t port_ = 0;
};

// Access lists that admit by their groups; nobody here asks them, the group table only keeps them.
class PlainAcls : public mcast::IAclSource {
 public:
  std::shared_ptr<mcast::Acl> getAcl(const IdSet& admitted, const IdSet& excluded) override {
    return std::make_shared<mcast::Acl>(++last_, admitted, excluded, nullptr);
  }
  std::shared_ptr<mcast::Acl> getAclExcluding(const IdSet& admitted) override { return getAcl(admitted, {4, 11}); }
  std::shared_ptr<mcast::Acl> findAcl(int32_t) const override { return nullptr; }

 private:
  int32_t last_ = 0;
};

// One endpoint: joins with a role, then keeps its state in step with the server's.
class StateClient {
 public:
  explicit StateClient(int32_t role) : role_(role) {}
  ~StateClient() {
    groups_.reset();
    groupState_.reset();
    participants_.reset();
    rig_.reset();
    if (socket_ != net::kInvalidSocket) net::closeSocket(socket_);
  }

  // The connect exchange, then the state part; false on any failure.
  bool join(uint16_t port) {
    uint32_t loopback = 0;
    net::parseDottedQuad("127.0.0.1", loopback);
    socket_ = net::createSocket(true);
    if (socket_ == net::kInvalidSocket || net::connect(socket_, loopback, port) != 0) return false;
    request_.sessionId = kStateSession;
    request_.serverId = kStateServer;
    request_.role = role_;
    request_.channelNumber = kEndpointLinkNumber;
    request_.nonce = ZTMemBlock("nonce-of-a-test!", 16);  // a neighbour's nonce is 16 bytes
    auto bytes = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(bytes);
    comm::session::handler::writeJoinSignature(writer);
    if (mcast::writeConnectRequest(request_, writer).isError()) return false;
    if (net::send(socket_, bytes->data(), bytes->size()) != static_cast<int64_t>(bytes->size())) return false;
    net::setNonBlocking(socket_, true);
    return tvqtest::eventually([&] { return readResponse(); }) && startState();
  }
  // One pass: what came in, a quantum of everything, what is to go out.
  void pump() {
    uint8_t buffer[16384];
    for (;;) {
      const int64_t got = net::receive(socket_, buffer, sizeof buffer);
      if (got <= 0) break;
      rig_->transport().pushBytes(buffer, static_cast<uint32_t>(got));
    }
    rig_->runQuantum();
    participants_->processViews();
    groupState_->processViews();
    rig_->transport().pullBytes(pending_);
    while (!pending_.empty()) {
      const int64_t sent = net::send(socket_, pending_.data(), pending_.size());
      if (sent <= 0) break;
      pending_.erase(pending_.begin(), pending_.begin() + sent);
    }
  }
  int32_t id() const { return participant_; }
  std::shared_ptr<mcast::ParticipantElement> participant(int32_t id) const {
    const auto view = participants_->getView();
    return view ? view->find(id) : nullptr;
  }
  bool isMember(int32_t group, int32_t id) const { return groups_->isMember(group, id).getCode() == ZTStatus::eYes; }
  // The newest strobe's server time, 0 while none came.
  int64_t strobeTime() {
    std::vector<comm::routing::mcast::RoutingEvent> events;
    rig_->userPeer().receive({kStateServer, mcast::WellKnownChannel::eStrobe}, events);
    for (const auto& event : events) {
      std::shared_ptr<const comm::mcapi::Packet> packet = event.packet;
      if (event.carrier && !event.carrier->packets().empty()) packet = event.carrier->packets().back();
      if (!packet || !packet->data()) continue;
      ZTMemReader reader(packet->data().get());
      reader.readInt64(strobeTime_);
    }
    return strobeTime_;
  }
  ZTResult followStrobes() { return rig_->follow(mcast::WellKnownChannel::eStrobe); }
  // Raises the endpoint's own authority and publishes its record.
  ZTResult raiseAuthority(int32_t authority) {
    const ZTResult result = participants_->setAuthority(participant_, authority);
    return result.isError() ? result : participants_->initLocalView();
  }

 private:
  bool readResponse() {
    uint8_t buffer[4096];
    const int64_t got = net::receive(socket_, buffer, sizeof buffer);
    if (got > 0) {
      ZTMemWriter writer(&received_, 0, 0);
      writer.setPosition(received_.size());
      writer.writeBytes(buffer, static_cast<uint32_t>(got));
    }
    ZTMemReader reader(&received_);
    if (comm::session::handler::readJoinSignature(reader) != ZTStatus::eYes) return false;
    uint32_t frame = 0;
    if (comm::session::handler::frameComplete(reader, frame) != ZTError::eNoError) return false;
    response_ = mcast::ConnectResponse::seededFrom(request_);
    if (mcast::readConnectResponse(request_, reader, response_).isError()) return false;
    used_ = reader.position();
    return true;
  }
  bool startState() {
    if (response_.result != ZTError::eNoError) return false;
    participant_ = response_.assignedParticipantId;
    rig_ = std::make_unique<standin::testing::EndpointRig>(participant_, kStateServer, nullptr);
    if (rig_->init({kStateServer, response_.channelValue}, kEndpointLinkNumber).isError()) return false;
    // Whatever came behind the answer is already transport traffic.
    if (used_ < received_.size()) rig_->transport().pushBytes(received_.data() + used_, received_.size() - used_);
    participants_ = std::make_unique<dstate::ParticipantStateHelper>(rig_.get(), nullptr);
    groupState_ = std::make_unique<mcast::GroupStateHelper>(rig_.get());
    ZTResult result = participants_->init();
    if (!result.isError()) result = groupState_->init();
    if (!result.isError()) {
      groups_ = std::make_unique<mcast::GroupHelper>(rig_.get(), *groupState_, acls_);
      result = groups_->init();
    }
    if (!result.isError()) result = participants_->registerSource(kStateServer, mcast::EntityType::eMcs);
    if (!result.isError()) result = groupState_->registerSource(kStateServer, mcast::EntityType::eMcs);
    if (!result.isError()) result = participants_->activate();
    if (!result.isError()) result = groupState_->activate();
    return !result.isError();
  }

  int32_t role_;
  int32_t socket_ = net::kInvalidSocket;
  mcast::ConnectProperties request_;
  mcast::ConnectResponse response_;
  ZTMemBlock received_;
  uint32_t used_ = 0;
  int32_t participant_ = 0;
  std::vector<uint8_t> pending_;
  int64_t strobeTime_ = 0;
  PlainAcls acls_;
  std::unique_ptr<standin::testing::EndpointRig> rig_;
  std::unique_ptr<dstate::ParticipantStateHelper> participants_;
  std::unique_ptr<mcast::GroupStateHelper> groupState_;
  std::unique_ptr<mcast::GroupHelper> groups_;
};

class McastSessionStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.start()); }
  bool pumpUntil(const std::function<bool()>& done) {
    return tvqtest::eventually([&] {
      host_.pump();
      guest_.pump();
      return done();
    });
  }

  tvqtest::TempFolder folder_{"tvq-mcast-state"};
  StateStandIn server_{folder_};
  StateClient host_{3};
  StateClient guest_{1};
};

TEST_F(McastSessionStateTest, TwoEndpointsSeeEachOtherAsParticipantsWithTheirGroups) {
  ASSERT_TRUE(host_.join(server_.port()));
  ASSERT_TRUE(guest_.join(server_.port()));
  ASSERT_NE(host_.id(), guest_.id());
  ASSERT_TRUE(pumpUntil([&] { return host_.participant(guest_.id()) && guest_.participant(host_.id()); }))
      << "each endpoint reads the other's record from the server";
  EXPECT_EQ(guest_.participant(host_.id())->state.role, 3);
  EXPECT_EQ(host_.participant(guest_.id())->state.role, 1);
  EXPECT_EQ(host_.participant(guest_.id())->state.phase, 1) << "joined";
  EXPECT_EQ(host_.participant(guest_.id())->active, 0) << "an ordinary participant: not flagged";

  ASSERT_TRUE(pumpUntil([&] { return guest_.isMember(3, host_.id()) && host_.isMember(2, guest_.id()); }));
  EXPECT_TRUE(guest_.isMember(2, host_.id()));
  EXPECT_TRUE(guest_.isMember(9, host_.id()));
  EXPECT_TRUE(guest_.isMember(host_.id(), host_.id())) << "everybody has an identity group";
  EXPECT_FALSE(host_.isMember(9, guest_.id())) << "role 1 is not above 1";
  EXPECT_TRUE(host_.isMember(1, kStateServer)) << "the server's own record has role 4";
  EXPECT_FALSE(host_.isMember(7, host_.id()));

  // What one endpoint publishes of itself reaches the other through the server's merge.
  ASSERT_EQ(host_.raiseAuthority(4).getCode(), ZTError::eNoError);
  ASSERT_TRUE(pumpUntil([&] { return guest_.isMember(8, host_.id()); }));
  EXPECT_TRUE(guest_.isMember(7, host_.id()));
  EXPECT_TRUE(guest_.isMember(10, host_.id()));
  EXPECT_EQ(guest_.participant(host_.id())->state.role, 3) << "the raise of one field keeps the others";
}

TEST_F(McastSessionStateTest, StrobesCarryTheServersWallClock) {
  ASSERT_TRUE(host_.join(server_.port()));
  ASSERT_EQ(host_.followStrobes().getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] {
    host_.pump();
    return host_.strobeTime() != 0;
  }));
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  EXPECT_NEAR(static_cast<double>(host_.strobeTime()), static_cast<double>(now), 5000.0);
  const int64_t first = host_.strobeTime();
  ASSERT_TRUE(tvqtest::eventually([&] {
    host_.pump();
    return host_.strobeTime() > first;
  })) << "another one about a second later";
}

TEST_F(McastSessionStateTest, TheControlFileRaisesAParticipantForEverybody) {
  ASSERT_TRUE(host_.join(server_.port()));
  ASSERT_TRUE(guest_.join(server_.port()));
  ASSERT_TRUE(pumpUntil([&] { return host_.isMember(2, guest_.id()); }));
  EXPECT_FALSE(host_.isMember(3, guest_.id()));
  server_.control("role " + std::to_string(guest_.id()) + " 3");
  ASSERT_TRUE(pumpUntil([&] { return host_.isMember(3, guest_.id()) && guest_.isMember(3, guest_.id()); }));
  server_.control("role " + std::to_string(guest_.id()) + " 1");
  server_.control("dismiss " + std::to_string(host_.id()));
  ASSERT_TRUE(pumpUntil([&] { return guest_.isMember(4, host_.id()); })) << "the dismissal reaches the others";
  EXPECT_TRUE(guest_.isMember(3, guest_.id())) << "a role that was refused to fall stays";
}

}  // namespace
