// Two endpoint sessions with their production cores (routing engine, neighbours, connection,
// heartbeat and state managers) joined to the loopback multicast stand-in over the comm core's io
// stacks and transport: each sees the other as a participant with its groups.
//
// One thread drives everything: each endpoint's io schedule, agent and session quanta in turn, as
// each session agent's thread does. The sessions share one session id, and a session table holds
// one session per id, so each endpoint has an agent of its own.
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

// Starts one server process, joins a host and a guest endpoint to it and compares what each learns
// of the other. join() only starts a join; the answers are worked off in pumpUntil, which gives
// the endpoints alternate passes. In a pass the socket providers deliver, the agent's service runs
// the scheduled tasks and the session takes its quantum. When the session core asks for a link it
// calls back into makeIoStack, which adds the provider that later passes deliver from.
constexpr int64_t kEndpointSession = 4714;
constexpr int32_t kEndpointServer = 51;

// One endpoint with its own agent, io schedule and session table: the join handlers and the
// transport find their session through the calling thread's agent, so the loop makes this
// endpoint's agent the thread's while it runs the endpoint.
class Endpoint {
 public:
  Endpoint(uint16_t port, int32_t role) : port_(port), role_(role) {}
  ~Endpoint() {
    // The session goes while cores_, which it was made with, still exists: cores_ is declared
    // after agent_ and so is destroyed before the agent's table. The extra passes run what the
    // removal left scheduled; they skip the session's quantum because the table no longer contains
    // it.
    const Current current(agent_);
    agent_.table.remove(kEndpointSession);
    for (int i = 0; i < 5; ++i) runPass();
  }
  bool ready() const { return monitoring_ && agent_.ready; }
  bool join() {
    const Current current(agent_);
    mcast::EPSessionInfo info;
    info.sessionId = kEndpointSession;
    info.role = role_;
    auto owned = std::make_unique<mcast::EPSession>(0, ZTMemBlock(), info, cores_);
    // The raw pointer is taken before the move, since the table owns the session from add() on.
    session_ = owned.get();
    if (session_->init().isError() || agent_.table.add(std::move(owned)).isError()) return false;
    mcast::MulticastServerList list;
    list.servers[kEndpointServer] = mcast::MCSDefinition::oneHost(u"127.0.0.1", port_);
    list.order = {kEndpointServer};
    ZTContainer ffo;
    ffo.setContainer(u"ffoParams", ZTContainer());
    ZTContainer params;
    params.setContainer(u"sessionParams", ffo);
    return !session_->join(list, params).isError();
  }
  void runOnce() {
    const Current current(agent_);
    runPass();
  }
  mcast::EPSession& session() { return *session_; }
  bool sees(int32_t participant) {
    auto view = core().participantStateMgr()->getView(0);
    auto record = view ? view->find(participant) : nullptr;
    return record && record->state.phase == 1;
  }
  // Only a plain eYes counts; an error code reads as "not a member", so a wait on this keeps
  // trying.
  bool isMember(int32_t group, int32_t participant) {
    return core().groupStateManager()->isMember(group, participant).getCode() == ZTStatus::eYes;
  }

 private:
  // Makes the agent the thread's for one scope. The destructor sets null and does not restore an
  // earlier agent, so scopes must not nest: runPass() opens none and relies on its callers,
  // runOnce() and the destructor, to hold one.
  struct Current {
    explicit Current(mcastloop::LoopAgent& agent) : scope(&agent) { comm::setThreadSessionAgent(&agent); }
    ~Current() { comm::setThreadSessionAgent(nullptr); }
    comm::session::service::CurrentServiceFactoryScope scope;
  };
  mcast::EPSessionCore& core() { return *static_cast<mcast::EPSessionCore*>(session_->getCore()); }
  void runPass() {
    for (auto& provider : providers_) provider->deliver();
    agent_.service->run();
    // After the destructor's remove() session_ points to a session the table has given up, so the
    // table is asked before the pointer is used.
    if (session_ && agent_.table.contains(kEndpointSession)) session_->runQuantum();
  }
  // Builds the link from the inside out: socket adapter, buffered device, device stack, io stack.
  // The provider is made first and handed out by the adapter's callback, so that the same object
  // can be kept in providers_ for runPass(). Only the definition's first port is used; an empty
  // port list throws at at(0).
  ZTResult makeIoStack(const mcast::MCSDefinition& definition, int32_t index,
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
    // Tasks of the io stack land in the agent's service and run in the next runPass() that reaches
    // it, on the test's thread. The lambda holds this, so no stack may schedule after the endpoint
    // is gone.
    services.schedule = [this](const std::shared_ptr<comm::schedule::ITask>& task) {
      return agent_.service->schedule(task);
    };
    services.registry = &registry_;
    return services;
  }

  uint16_t port_;
  int32_t role_;
  io::schedule::DescriptorMonitor monitor_;
  // Initialised between monitor_ and io_ on purpose: members are set up in declaration order, so
  // the monitor's init() has run before the schedule is made from it. A failure shows in ready().
  bool monitoring_ = !monitor_.init().isError();
  std::shared_ptr<io::schedule::IoSchedule> io_ = iotest::IoPipe::makeSchedule(monitor_);
  mcastloop::LoopAgent agent_{io_, false};
  io::stack::IoStackRegistry registry_;
  std::vector<std::shared_ptr<mcastloop::LoopbackProvider>> providers_;
  mcast::PeerControllerContext context_ = [this] {
    mcast::PeerControllerContext context;
    context.ioStacks = [this](const mcast::MCSDefinition& d, int32_t i, bool, std::shared_ptr<io::stack::IoStack>& o) {
      return makeIoStack(d, i, o);
    };
    return context;
  }();
  mcast::EPSessionCoreFactory cores_{context_};
  mcast::EPSession* session_ = nullptr;
};

// Owns the server process and both endpoints. TearDown destroys the endpoints before it kills the
// server, so their closing passes still have a live peer.
class McastEndpointStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder_.file("control")).flush();
    const std::string ready = folder_.file("ready");
    const std::vector<std::string> args{"--server-id",  std::to_string(kEndpointServer),
                                        "--session",    std::to_string(kEndpointSession),
                                        "--ready-file", ready,
                                        "--control",    folder_.file("control")};
    // No port is passed; the server writes the one it got to the ready file, which is read once it
    // exists.
    server_ = tvqtest::spawnProgram(TVQ_E2E_MCAST, args).pid;
    ASSERT_TRUE(server_ > 0 && tvqtest::eventually([&] { return std::filesystem::exists(ready); }));
    uint16_t port = 0;
    std::ifstream(ready) >> port;
    ASSERT_NE(port, 0);
    host_ = std::make_unique<Endpoint>(port, 3);
    guest_ = std::make_unique<Endpoint>(port, 1);
    ASSERT_TRUE(host_->ready() && guest_->ready());
  }
  void TearDown() override {
    host_.reset();
    guest_.reset();
    // The guard matters: kill with 0 would signal the test's own process group and with -1 every
    // process the user may signal.
    if (server_ <= 0) return;
    tvqtest::shellRun("kill -KILL " + std::to_string(server_));
    tvqtest::reapChild(server_);
  }
  // Tests the condition before the deadline, so one that already holds costs no pass. Each call
  // has its own kLongMs.
  bool pumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(tvqtest::kLongMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      host_->runOnce();
      guest_->runOnce();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  tvqtest::TempFolder folder_{"tvq-mcast-endpoint-state"};
  int32_t server_ = -1;
  std::unique_ptr<Endpoint> host_;
  std::unique_ptr<Endpoint> guest_;
};

TEST_F(McastEndpointStateTest, TwoSessionsSeeEachOtherAsParticipantsWithTheirGroups) {
  ASSERT_TRUE(host_->join());
  ASSERT_TRUE(guest_->join());
  mcast::EPSession& host = host_->session();
  mcast::EPSession& guest = guest_->session();
  ASSERT_TRUE(pumpUntil([&] {
    return host.getState() == mcast::SessionState::eJoined && guest.getState() == mcast::SessionState::eJoined;
  })) << "join results "
      << host.getJoinResult() << " and " << guest.getJoinResult();
  const int32_t hostId = host.getParticipantId();
  const int32_t guestId = guest.getParticipantId();
  ASSERT_TRUE(pumpUntil([&] { return host_->sees(guestId) && guest_->sees(hostId); }))
      << "the participant records come from the server's channel 923";
  // Group membership is waited for separately from the participant records. The checks below are
  // made once, without further pumping: the host (role 3) is in groups 3 and 9, the guest (role 1)
  // is in 2 but not 9, and server 51 itself is in group 1.
  ASSERT_TRUE(pumpUntil([&] { return guest_->isMember(3, hostId) && host_->isMember(2, guestId); }));
  EXPECT_TRUE(guest_->isMember(9, hostId));
  EXPECT_TRUE(host_->isMember(3, hostId));
  EXPECT_FALSE(host_->isMember(9, guestId));
  EXPECT_TRUE(host_->isMember(1, kEndpointServer));
}

}  // namespace
