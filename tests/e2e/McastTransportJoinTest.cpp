// The endpoint session with its production core (routing engine, neighbour manager, peer
// controllers) over the comm core's io stacks and multicast transport stack, against the loopback
// multicast stand-in: the join exchange runs through the client join handler on the attempt's io
// stack, the transport wires up behind it, and when the stand-in drops the connection the
// transport's error task reports the loss and the neighbour resumes with kind 3.
//
// One thread drives everything: the io schedule, the agent's scheduling service and the session's
// quanta, as the session agent's thread does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/io/JSocketAdapter.h"
#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/io/stack/BufferedDevice.h"
#include "comm/io/stack/DeviceStack.h"
#include "comm/mcapi/ISessionAgent.h"
#include "comm/queue/QueueMgr.h"
#include "comm/schedule/SchedulingService.h"
#include "comm/tests/io/IoPipe.h"
#include "net/socket/JSocket.h"
#include "session/mcast/EPSessionCore.h"
#include "McastLoopSupport.h"
#include "session/service/SessionTable.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace mcast = comm::session::mcast;
namespace io = comm::io;

constexpr int64_t kTransportSession = 4712;
constexpr int32_t kServer = 31;

class McastTransportJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(monitoring_ && agent_.ready);
    std::ofstream(folder_.file("control")).flush();
  }
  void TearDown() override {
    stopServer();
    agent_.table.remove(kTransportSession);
    for (int i = 0; i < 5; ++i) runOnce();
  }
  bool startServer() {
    const std::string ready = folder_.file("ready");
    std::filesystem::remove(ready);
    const std::vector<std::string> args{"--port",
                                        std::to_string(port_),
                                        "--server-id",
                                        std::to_string(kServer),
                                        "--session",
                                        std::to_string(kTransportSession),
                                        "--secret",
                                        "transport",
                                        "--first-participant",
                                        std::to_string(firstParticipant_),
                                        "--ready-file",
                                        ready,
                                        "--control",
                                        folder_.file("control")};
    firstParticipant_ += 1000;
    server_ = tvqtest::spawnProgram(TVQ_E2E_MCAST, args).pid;
    if (server_ <= 0 || !tvqtest::eventually([&] { return std::filesystem::exists(ready); })) return false;
    std::ifstream(ready) >> port_;
    return port_ != 0;
  }
  void stopServer() {
    if (server_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(server_));
    tvqtest::reapChild(server_);
    server_ = -1;
  }
  // The io stack towards the stand-in, as the agent's io factory assembles it.
  ZTResult makeIoStack(const mcast::MCSDefinition& definition, int32_t index, bool,
                       std::shared_ptr<io::stack::IoStack>& out) {
    auto provider = std::make_shared<mcastloop::LoopbackProvider>(static_cast<uint16_t>(definition.ports.at(0)));
    io::AdapterParams params;
    params.descriptorId = monitor_.newDescriptorId();
    params.definition = definition;
    params.hostIndex = index;
    auto adapter =
        std::make_unique<io::JSocketAdapter>(params, &monitor_, [provider](const io::AdapterParams&, auto& made) {
          made = provider;
          return ZTResult(ZTError::eNoError);
        });
    adapter->setServices(services());
    ZTResult result = adapter->init();
    if (result.isError()) return result;
    providers_.push_back(provider);
    auto device = std::make_shared<io::stack::DeviceStack>(
        std::make_unique<io::stack::BufferedDevice>(std::move(adapter), std::make_shared<iotest::CountingStats>()),
        io_.get());
    result = device->init();
    if (result.isError()) return result;
    out = std::make_shared<io::stack::IoStack>(device, services());
    return out->init();
  }
  io::stack::IoStackServices services() {
    io::stack::IoStackServices services;
    services.schedule = [this](const std::shared_ptr<comm::schedule::ITask>& task) {
      return agent_.service->schedule(task);
    };
    services.registry = &registry_;
    return services;
  }
  void runOnce() {
    for (auto& provider : providers_) provider->deliver();
    agent_.service->run();
    if (session_ && agent_.table.contains(kTransportSession)) session_->runQuantum();
  }
  bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      runOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  ZTContainer joinParams() const {
    ZTContainer session;
    session.setContainer(u"ffoParams", ZTContainer());
    ZTContainer params;
    params.setContainer(u"sessionParams", session);
    return params;
  }

  tvqtest::TempFolder folder_{"tvq-mcast-transport"};
  io::schedule::DescriptorMonitor monitor_;
  bool monitoring_ = !monitor_.init().isError();
  std::shared_ptr<io::schedule::IoSchedule> io_ = iotest::IoPipe::makeSchedule(monitor_);
  mcastloop::LoopAgent agent_{io_};
  comm::session::service::CurrentServiceFactoryScope scope_{&agent_};
  io::stack::IoStackRegistry registry_;
  std::vector<std::shared_ptr<mcastloop::LoopbackProvider>> providers_;
  uint16_t port_ = 0;
  int32_t server_ = -1;
  int32_t firstParticipant_ = 1000;
  mcast::EPSession* session_ = nullptr;
};

TEST_F(McastTransportJoinTest, JoinsOverTheTransportAndResumesADroppedConnection) {
  ASSERT_TRUE(startServer());
  mcast::PeerControllerContext context;
  context.ioStacks = [this](const mcast::MCSDefinition& d, int32_t i, bool s, std::shared_ptr<io::stack::IoStack>& o) {
    return makeIoStack(d, i, s, o);
  };
  mcast::EPSessionCoreFactory cores(context);
  mcast::EPSessionInfo info;
  info.sessionId = kTransportSession;
  info.role = 3;
  auto owned = std::make_unique<mcast::EPSession>(0, ZTMemBlock(), info, cores);
  session_ = owned.get();
  ASSERT_EQ(session_->init().getCode(), ZTError::eNoError);
  ASSERT_EQ(agent_.table.add(std::move(owned)).getCode(), ZTError::eNoError);

  mcast::MulticastServerList list;
  list.servers[kServer] = mcast::MCSDefinition::oneHost(u"127.0.0.1", port_);
  list.order = {kServer};
  ASSERT_EQ(session_->join(list, joinParams()).getCode(), ZTError::eNoError);
  ASSERT_TRUE(pumpUntil([&] { return session_->getState() == mcast::SessionState::eJoined; }))
      << "join result " << session_->getJoinResult();
  EXPECT_GE(session_->getParticipantId(), 1000);
  auto* neighbor = static_cast<mcast::MCNeighbor*>(session_->neighborMgr().getNeighbor(kServer));
  ASSERT_NE(neighbor, nullptr);
  const ZTMemBlock token = neighbor->serverToken();

  std::ofstream(folder_.file("control"), std::ios::app) << "drop " << session_->getParticipantId() << "\n";
  ASSERT_TRUE(pumpUntil([&] { return neighbor->connectivity() != mcast::NeighborConnectivity::eConnected; }))
      << "the transport's error task reports the loss";
  ASSERT_TRUE(pumpUntil([&] { return neighbor->connectivity() == mcast::NeighborConnectivity::eConnected; }));
  EXPECT_EQ(neighbor->serverToken(), token) << "resumed, not joined again";
  EXPECT_EQ(session_->getState(), mcast::SessionState::eJoined);
}

}  // namespace
