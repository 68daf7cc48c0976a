// The endpoint session, its neighbours and its join driver against the loopback multicast
// stand-in (tvq_mcast_standin), over 127.0.0.1: a join and a clean leave; a connection the server
// drops mid-session, which the neighbour resumes with kind 3 (the server connection token must
// match); a second server taking over the join when the first is gone.
//
// The neighbours' connections are plain sockets here: a socket controller stands for the
// transport, sends the connect request with the session layer's codec and hands the answer to
// the neighbour manager, as the client join handler does; a closed socket is a lost peer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/mcapi/ZTMulticastError.h"
#include "pal/net/PalSocket.h"
#include "session/mcast/EPSession.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace mcast = comm::session::mcast;
namespace net = pal::net;

// Drives a real session and neighbour manager through join, resume, takeover and refusal with
// hand-pumped sockets. The manager calls connect() on a controller, which sends the request at
// once; pump() later reads the answer and returns it through handleConnect, or reports a loss
// through handlePeerLost. The fixture's pumpUntil pumps the live controllers first and then runs
// the session's quantum, so an arrived answer is acted on in the same round. The set of live
// controllers is shared by the cores factory, which must outlive the sessions made from it.
constexpr int64_t kSession = 4711;
// The code a controller reports for a failed or broken attempt; the takeover test finds it again
// as the neighbour's last failure.
constexpr int32_t kLostConnection = ZTError::eIOError;

// One stand-in process: its port stays the same across restarts.
class StandIn {
 public:
  // Keeps a reference to the folder, which must outlive this object. The server id is part of the
  // file names, so two servers can share one folder: 23 and 24 use control23 and control24.
  StandIn(const tvqtest::TempFolder& folder, int32_t serverId)
      : folder_(folder), serverId_(serverId), control_(folder.file("control" + std::to_string(serverId))) {
    std::ofstream(control_).flush();
  }
  ~StandIn() { stop(); }
  bool start(int32_t firstParticipant = 1000) {
    const std::string ready = folder_.file("ready" + std::to_string(serverId_));
    // A ready file left by an earlier start would end the wait below at once, before the new
    // process listens.
    std::filesystem::remove(ready);
    const std::vector<std::string> args{"--port",
                                        std::to_string(port_),
                                        "--server-id",
                                        std::to_string(serverId_),
                                        "--session",
                                        std::to_string(kSession),
                                        "--secret",
                                        "e2e",
                                        "--first-participant",
                                        std::to_string(firstParticipant),
                                        "--ready-file",
                                        ready,
                                        "--control",
                                        control_};
    pid_ = tvqtest::spawnProgram(TVQ_E2E_MCAST, args).pid;
    if (pid_ <= 0 || !tvqtest::eventually([&] { return std::filesystem::exists(ready); })) return false;
    // The first start passes port 0 and learns the real port here; a later start passes that port
    // again.
    std::ifstream(ready) >> port_;
    return port_ != 0;
  }
  // Leaves port_ as it was, so definition() then names a port where this server no longer answers.
  // Resetting pid_ makes a second call, such as the destructor's, do nothing.
  void stop() {
    if (pid_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(pid_));
    tvqtest::reapChild(pid_);
    pid_ = -1;
  }
  void control(const std::string& line) { std::ofstream(control_, std::ios::app) << line << "\n"; }
  // Meaningful only after a successful start(); before that the port is 0.
  mcast::MCSDefinition definition() const { return mcast::MCSDefinition::oneHost(u"127.0.0.1", port_); }
  int32_t serverId() const { return serverId_; }

 private:
  const tvqtest::TempFolder& folder_;
  int32_t serverId_;
  std::string control_;
  uint16_t port_ = 0;
  int32_t pid_ = -1;
};

// The transport's part of a neighbour, over one plain socket per attempt.
class SocketController : public mcast::IPeerController {
 public:
  // Enters itself in the shared set and leaves it in the destructor, so the set never holds a
  // destroyed controller.
  SocketController(int32_t number, std::set<SocketController*>& live) : number_(number), live_(live) {
    live_.insert(this);
  }
  ~SocketController() override {
    live_.erase(this);
    closeSocket();
  }
  mcast::INetworkPeer* networkPeer() override { return nullptr; }
  int32_t peerNumber() const override { return number_; }
  ZTString remoteAddress() const override { return socket_ == net::kInvalidSocket ? ZTString() : u"127.0.0.1"; }
  // state_ runs 3 idle, 1 connecting, 2 connected, 4 closed. connect() goes from 3 to 1 and
  // wireUp() from 1 to 2; disconnect() leads back to 3, or to 4 when hard, from where connect() is
  // refused.
  bool isConnecting() const override { return state_ == 1; }
  bool isConnected() const override { return state_ == 2; }
  bool isIdle() const override { return state_ == 3; }
  bool switchPending() const override { return false; }
  bool isClosed() const override { return state_ == 4; }
  ZTResult connect(const mcast::ConnectProperties& request) override {
    if (state_ != 3) return ZTError::ePreconditionFailed;
    request_ = request;
    received_ = ZTMemBlock();
    state_ = 1;
    // A failed open is only noted here and connect() still returns no error. The manager hears of
    // it from the next pump(), not from inside its own call to connect().
    failed_ = !open(request.server);
    return ZTError::eNoError;
  }
  ZTResult wireUp() override {
    if (state_ != 1) return ZTError::ePreconditionFailed;
    state_ = 2;
    return ZTError::eNoError;
  }
  void disconnect(bool hard) override {
    closeSocket();
    state_ = hard ? 4 : 3;
  }
  ZTResult switchIP(const mcast::ConnectProperties&, int32_t) override { return ZTError::ePreconditionFailed; }
  ZTResult completeSwitch() override { return ZTError::ePreconditionFailed; }
  void abortSwitch() override {}

  // What arrived: a response for the manager, or the loss of the connection.
  void pump(mcast::INeighborMgr& manager) {
    // The noted failure comes first, because after a failed open there may be no usable socket to
    // read an answer from.
    if (state_ == 1 && failed_) return deliverFailure(manager);
    if (state_ == 1) return readResponse(manager);
    if (state_ == 2 && peerClosed()) {
      closeSocket();
      manager.handlePeerLost(number_);
    }
  }
  // One entry per request encoded, over all attempts of this controller, so a test can tell a
  // first join from a later resume.
  std::vector<int32_t> kindsSent;

 private:
  // Takes only the first port from the definition; the address is fixed to loopback. On failure
  // the socket may stay open, and deliverFailure() closes it.
  bool open(const mcast::MCSDefinition& server) {
    uint32_t address = 0;
    net::parseDottedQuad("127.0.0.1", address);
    socket_ = net::createSocket(true);
    if (socket_ == net::kInvalidSocket) return false;
    if (net::connect(socket_, address, static_cast<uint16_t>(server.ports.at(0))) != 0) return false;
    auto bytes = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(bytes);
    comm::session::handler::writeJoinSignature(writer);
    if (mcast::writeConnectRequest(request_, writer).isError()) return false;
    kindsSent.push_back(request_.kind);
    // Set only after the blocking connect, so connect's result is final; from here on reads in
    // pump() must not stall the loop. A send that takes fewer bytes than the whole request counts
    // as a failure.
    net::setNonBlocking(socket_, true);
    return net::send(socket_, bytes->data(), bytes->size()) == static_cast<int64_t>(bytes->size());
  }
  void closeSocket() {
    if (socket_ != net::kInvalidSocket) net::closeSocket(socket_);
    socket_ = net::kInvalidSocket;
  }
  // Zero bytes means an orderly close, and an error other than "would block" a broken link. A byte
  // that does arrive is dropped and the link counts as open, since this controller handles no
  // traffic after the join.
  bool peerClosed() {
    uint8_t byte = 0;
    const int64_t got = net::receive(socket_, &byte, 1);
    return got == 0 || (got < 0 && net::lastError() != net::kWsaWouldBlock);
  }
  // Answers for the server: the response is seeded from the request and carries the loss code, so
  // the manager takes the same path as for a real answer.
  void deliverFailure(mcast::INeighborMgr& manager) {
    closeSocket();
    failed_ = false;
    mcast::ConnectResponse response = mcast::ConnectResponse::seededFrom(request_);
    response.result = kLostConnection;
    manager.handleConnect(number_, request_, response);
  }
  // Reads at most 4096 bytes per pump and collects them in received_. Until signature and frame
  // are complete it returns and parses again from the start next time: if 10 bytes of an answer
  // come first, they are kept and the following bytes are added behind them.
  void readResponse(mcast::INeighborMgr& manager) {
    uint8_t buffer[4096];
    const int64_t got = net::receive(socket_, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && net::lastError() != net::kWsaWouldBlock)) return deliverFailure(manager);
    if (got < 0) return;
    ZTMemWriter writer(&received_, 0, 0);
    // Moves to the end of what is already there; writing from 0 would overwrite the earlier part
    // of the answer.
    writer.setPosition(received_.size());
    writer.writeBytes(buffer, static_cast<uint32_t>(got));
    ZTMemReader reader(&received_);
    if (comm::session::handler::readJoinSignature(reader) != ZTStatus::eYes) return;
    uint32_t frame = 0;
    if (comm::session::handler::frameComplete(reader, frame) != ZTError::eNoError) return;
    mcast::ConnectResponse response = mcast::ConnectResponse::seededFrom(request_);
    if (mcast::readConnectResponse(request_, reader, response).isError()) return deliverFailure(manager);
    // A copy, so the request stays as it was sent even if handleConnect leads to a new connect()
    // on this controller, which overwrites request_.
    const mcast::ConnectProperties request = request_;
    manager.handleConnect(number_, request, response);
  }

  int32_t number_;
  std::set<SocketController*>& live_;
  int32_t socket_ = net::kInvalidSocket;
  int32_t state_ = 3;
  bool failed_ = false;
  mcast::ConnectProperties request_;
  ZTMemBlock received_;
};

class SocketCore : public mcast::IEPSessionCore {
 public:
  SocketCore(mcast::EPSession& owner, std::set<SocketController*>& live)
      : factory_(owner,
                 [this, &live](int32_t, std::unique_ptr<mcast::IPeerController>& out) {
                   // Peer numbers count up from 1 and are not reused within a core, so an answer
                   // or a loss is matched to the right controller.
                   out = std::make_unique<SocketController>(++peers_, live);
                   return ZTResult(ZTError::eNoError);
                 }),
        mgr_(owner, factory_) {}
  ZTResult init() override { return mgr_.init(); }
  ZTResult activate() override { return ZTError::eNoError; }
  ZTResult runQuantum() override {
    // The neighbour manager runs before the event manager; if it fails, the events wait and the
    // error is returned.
    ZTResult result = mgr_.runQuantum();
    return result.isError() ? result : events_.runQuantum();
  }
  mcast::INeighborMgr& neighborMgr() override { return mgr_; }
  mcast::IEventMgr& eventMgr() override { return events_; }

 private:
  int32_t peers_ = 0;
  // Declared before mgr_, which is constructed with it and is destroyed first.
  mcast::NeighborFactory factory_;
  mcast::NeighborMgr mgr_;
  mcast::EventMgr events_;
};

class SocketCores : public mcast::IEPSessionCoreFactory {
 public:
  ZTResult createCore(mcast::EPSession& owner, std::unique_ptr<mcast::IEPSessionCore>& out) override {
    out = std::make_unique<SocketCore>(owner, live);
    return ZTError::eNoError;
  }
  // Public because the fixture walks it to pump the controllers. Controllers erase themselves from
  // it when destroyed, so it must outlive them.
  std::set<SocketController*> live;
};

ZTContainer joinParams() {
  ZTContainer session;
  session.setContainer(u"ffoParams", ZTContainer());
  ZTContainer params;
  params.setContainer(u"sessionParams", session);
  return params;
}

// session_ is declared after cores_ and so goes first; its controllers still find the set they
// have to leave.
class McastJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mcast::EPSessionInfo info;
    info.sessionId = kSession;
    info.role = 3;
    session_ = std::make_unique<mcast::EPSession>(0, ZTMemBlock(), info, cores_);
    ASSERT_EQ(session_->init().getCode(), ZTError::eNoError);
  }
  void TearDown() override { session_.reset(); }
  // Quanta and socket pumps every 20 ms until `done`, for at most 20 s.
  bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // Pumping can create or destroy controllers, so the loop walks a copy and checks the real
      // set before it touches a pointer. Controllers made meanwhile get their turn in the next
      // round.
      const std::set<SocketController*> live = cores_.live;
      for (SocketController* controller : live)
        if (cores_.live.count(controller)) controller->pump(session_->neighborMgr());
      session_->runQuantum();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  void join(const std::vector<const StandIn*>& servers) {
    mcast::MulticastServerList list;
    for (const StandIn* server : servers) {
      list.servers[server->serverId()] = server->definition();
      // The order of the arguments is the order in which the servers are listed for the join.
      list.order.push_back(server->serverId());
    }
    ASSERT_EQ(session_->join(list, joinParams()).getCode(), ZTError::eNoError);
    ASSERT_TRUE(pumpUntil([&] { return session_->getState() == mcast::SessionState::eJoined; }))
        << "join result " << session_->getJoinResult();
  }
  mcast::IMCNeighbor* neighbor(int32_t serverId) { return session_->neighborMgr().getNeighbor(serverId); }
  // Finds the controller by the neighbour's current peer number. The neighbour must exist; null is
  // returned when no live controller has that number.
  SocketController* controllerOf(int32_t serverId) {
    for (SocketController* controller : cores_.live)
      if (controller->peerNumber() == neighbor(serverId)->peerNumber()) return controller;
    return nullptr;
  }

  tvqtest::TempFolder folder_{"tvq-mcast"};
  SocketCores cores_;
  std::unique_ptr<mcast::EPSession> session_;
};

TEST_F(McastJoinTest, JoinsAndLeavesCleanly) {
  StandIn server(folder_, 21);
  ASSERT_TRUE(server.start());
  join({&server});
  const int32_t participant = session_->getParticipantId();
  EXPECT_GE(participant, 1000);
  EXPECT_EQ(session_->getResponseBlock().size(), 16u) << "the join response's session token";
  // leave() only starts leaving: the session stays in eLeaving until the server has let the
  // participant go.
  ASSERT_EQ(session_->leave().getCode(), ZTError::eNoError);
  EXPECT_EQ(session_->getState(), mcast::SessionState::eLeaving);
  // The server acknowledges the leave: it drops the connection and answers the resume with 6009.
  server.control("leave " + std::to_string(participant));
  ASSERT_TRUE(pumpUntil([&] { return session_->getState() == mcast::SessionState::eFinished; }));
  EXPECT_EQ(session_->getLeaveResult(), mcast::JoinState::eCompleted);
}

TEST_F(McastJoinTest, ADroppedConnectionIsResumed) {
  StandIn server(folder_, 22);
  ASSERT_TRUE(server.start());
  join({&server});
  server.control("drop " + std::to_string(session_->getParticipantId()));
  // This wait has to come first: the neighbour is still connected until the drop is noticed, so
  // waiting for eConnected alone would succeed at once without any resume.
  ASSERT_TRUE(pumpUntil([&] { return neighbor(22)->connectivity() == mcast::NeighborConnectivity::eWaitingToResume; }));
  EXPECT_GT(static_cast<mcast::MCNeighbor*>(neighbor(22))->backoffSeconds(), 0.0);
  ASSERT_TRUE(pumpUntil([&] { return neighbor(22)->connectivity() == mcast::NeighborConnectivity::eConnected; }));
  SocketController* controller = controllerOf(22);
  ASSERT_NE(controller, nullptr);
  // Both kinds are on one controller, so the neighbour reconnected with the same one, which
  // disconnect() had put back to idle.
  EXPECT_EQ(controller->kindsSent.front(), mcast::ConnectKind::eJoin);
  EXPECT_EQ(controller->kindsSent.back(), mcast::ConnectKind::eResume) << "the token of the join was accepted again";
  EXPECT_EQ(session_->getState(), mcast::SessionState::eJoined);
  EXPECT_EQ(static_cast<mcast::MCNeighbor*>(neighbor(22))->backoffSeconds(), 0.0);
}

TEST_F(McastJoinTest, TheSecondServerTakesOverWhenTheFirstIsGone) {
  StandIn first(folder_, 23);
  StandIn second(folder_, 24);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(second.start());
  // Starting and then stopping the first server gives its definition a real port with nothing
  // listening, so the attempt on server 23 fails and the join moves on to 24.
  first.stop();
  join({&first, &second});
  EXPECT_EQ(neighbor(23)->lastFailure(), kLostConnection);
  EXPECT_EQ(neighbor(24)->connectivity(), mcast::NeighborConnectivity::eConnected);
  EXPECT_EQ(session_->joinDriver()->currentServer(), 24);
}

TEST_F(McastJoinTest, AnUnknownSessionIsRefusedForGood) {
  StandIn server(folder_, 25);
  ASSERT_TRUE(server.start());
  mcast::EPSessionInfo info;
  // The server knows only session 4711, and this asks for 4712. The join() helper cannot be used,
  // as it waits for eJoined; here the session must end in eFinished with the server's refusal as
  // its join result.
  info.sessionId = kSession + 1;
  session_ = std::make_unique<mcast::EPSession>(0, ZTMemBlock(), info, cores_);
  ASSERT_EQ(session_->init().getCode(), ZTError::eNoError);
  mcast::MulticastServerList list;
  list.servers[25] = server.definition();
  list.order = {25};
  ASSERT_EQ(session_->join(list, joinParams()).getCode(), ZTError::eNoError);
  ASSERT_TRUE(pumpUntil([&] { return session_->getState() == mcast::SessionState::eFinished; }));
  EXPECT_EQ(session_->getJoinResult(), ZTMulticastError::eSessionDoesNotExist);
}

}  // namespace
