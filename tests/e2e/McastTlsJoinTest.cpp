// The endpoint session joining the loopback multicast stand-in over TLS: the stand-in runs the TLS
// server side with a certificate of the test PKI, whose root the test's system root trusts; the
// session's transport security is on, so its io stacks get the client crypto handler below the
// join handler. A plain-TCP client is refused by the same server.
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
#include "comm/io/crypto/SSLBuilder.h"
#include "comm/io/schedule/DescriptorMonitor.h"
#include "comm/io/stack/BufferedDevice.h"
#include "comm/io/stack/DeviceStack.h"
#include "comm/mcapi/ISessionAgent.h"
#include "comm/queue/QueueMgr.h"
#include "comm/schedule/SchedulingService.h"
#include "comm/tests/io/IoPipe.h"
#include "net/socket/JSocket.h"
#include "net/tls/CTrustedCerts.h"
#include "pal/net/PalSocket.h"
#include "runtime/registry/ZTClearEntry.h"
#include "session/mcast/EPSessionCore.h"
#include "McastLoopSupport.h"
#include "session/service/SessionTable.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace mcast = comm::session::mcast;
namespace io = comm::io;

constexpr int64_t kTlsSession = 4713;
constexpr int32_t kTlsServer = 32;

class McastTlsJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(monitoring_ && agent_.ready);
    ASSERT_TRUE(tvqtest::shellRun("bash " + std::string(TVQ_E2E_SERVERS) + "/make_test_pki.sh " + pki_.path() +
                                  " > /dev/null 2>&1"));
    trust(pki_.path() + "/ca.pem");
  }
  void TearDown() override {
    stopServer();
    agent_.table.remove(kTlsSession);
    for (int i = 0; i < 5; ++i) runOnce();
  }
  // The client's TLS layer reads its test roots from the machine settings under TVQ_SYSROOT.
  static void trust(const std::string& pemFile) {
    std::ifstream in(pemFile);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ZTString roots;
    roots.fromUTF8(pem.c_str(), static_cast<int32_t>(pem.size()));
    std::unique_ptr<ZTRegistryEntry> entry(ztNewMachineClearEntry(ZTString(comm::dodiv::tls::kTrustedCertsKey)));
    ASSERT_FALSE(entry->writeString(ZTString(u"TestTrustedCertificates"), roots.c_str()).isError());
  }
  bool startServer() {
    const std::string ready = pki_.file("ready");
    const std::vector<std::string> args{"--server-id",  std::to_string(kTlsServer),
                                        "--session",    std::to_string(kTlsSession),
                                        "--cert",       pki_.path() + "/server.pem",
                                        "--key",        pki_.path() + "/server.key",
                                        "--ready-file", ready};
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
  // The io stack towards the stand-in, as the agent's io factory assembles it: TLS first when asked.
  ZTResult makeIoStack(const mcast::MCSDefinition& definition, int32_t index, bool secure,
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
    result = out->init();
    if (result.isError() || !secure) return result;
    if (!builder_) {
      io::SSLBuilderInput input{std::make_shared<io::CryptoConfig>(), std::make_shared<io::CryptoStats>(), 1};
      builder_ = std::make_unique<io::crypto::SSLBuilder>(io::crypto::kClientRole, input);
      result = builder_->init();
      if (result.isError()) {
        builder_.reset();
        return result;
      }
    }
    std::shared_ptr<io::crypto::CryptoHandler> handler;
    result = builder_->createHandler(definition.ip(0), handler);
    if (result.isError()) return result;
    handlers_.push_back(handler);
    return out->addLayer(handler);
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
    if (session_ && agent_.table.contains(kTlsSession)) session_->runQuantum();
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
  bool anyHandshakeDone() const {
    for (const auto& handler : handlers_)
      if (handler->handshakeState() == io::crypto::HandshakeState::eEstablished) return true;
    return false;
  }
  // A join request sent without TLS: true when the server closes the connection without answering it.
  bool plainJoinRefused() {
    namespace net = pal::net;
    uint32_t loopback = 0;
    net::parseDottedQuad("127.0.0.1", loopback);
    const int32_t socket = net::createSocket(true);
    if (socket == net::kInvalidSocket) return false;
    mcast::ConnectProperties request;
    request.sessionId = kTlsSession;
    request.serverId = kTlsServer;
    auto bytes = std::make_shared<ZTMemBlock>();
    ZTMemWriter writer(bytes);
    comm::session::handler::writeJoinSignature(writer);
    bool refused = net::connect(socket, loopback, port_) == 0 &&
                   !mcast::writeConnectRequest(request, writer).isError() &&
                   net::send(socket, bytes->data(), bytes->size()) == static_cast<int64_t>(bytes->size());
    ZTMemBlock answer;
    bool closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (refused && !closed && std::chrono::steady_clock::now() < end) {
      net::PollEntry entry{socket, net::kReadable, 0};
      net::poll(&entry, 1, 100);
      if (!(entry.ready & (net::kReadable | net::kFailed))) continue;
      uint8_t buffer[1024];
      const int64_t got = net::receive(socket, buffer, sizeof buffer);
      if (got <= 0) {
        closed = true;
      } else {
        ZTMemWriter append(&answer, 0, 0);
        append.setPosition(answer.size());
        append.writeBytes(buffer, static_cast<uint32_t>(got));
      }
    }
    net::closeSocket(socket);
    ZTMemReader reader(&answer);
    // A TLS alert may come first; the join signature of an answer may not.
    return refused && closed && comm::session::handler::readJoinSignature(reader) != ZTStatus::eYes;
  }

  tvqtest::SysRoot root_;
  tvqtest::TempFolder pki_{"tvq-mcast-tls"};
  io::schedule::DescriptorMonitor monitor_;
  bool monitoring_ = !monitor_.init().isError();
  std::shared_ptr<io::schedule::IoSchedule> io_ = iotest::IoPipe::makeSchedule(monitor_);
  mcastloop::LoopAgent agent_{io_};
  comm::session::service::CurrentServiceFactoryScope scope_{&agent_};
  io::stack::IoStackRegistry registry_;
  std::unique_ptr<io::crypto::SSLBuilder> builder_;
  std::vector<std::shared_ptr<mcastloop::LoopbackProvider>> providers_;
  std::vector<std::shared_ptr<io::crypto::CryptoHandler>> handlers_;
  uint16_t port_ = 0;
  int32_t server_ = -1;
  mcast::EPSession* session_ = nullptr;
};

TEST_F(McastTlsJoinTest, JoinsOverTlsAndRefusesAPlainClient) {
  ASSERT_TRUE(startServer());
  mcast::PeerControllerContext context;
  context.ioStacks = [this](const mcast::MCSDefinition& d, int32_t i, bool s, std::shared_ptr<io::stack::IoStack>& o) {
    return makeIoStack(d, i, s, o);
  };
  context.secure = true;
  mcast::EPSessionCoreFactory cores(context);
  mcast::EPSessionInfo info;
  info.sessionId = kTlsSession;
  info.role = 3;
  auto owned = std::make_unique<mcast::EPSession>(0, ZTMemBlock(), info, cores);
  session_ = owned.get();
  ASSERT_EQ(session_->init().getCode(), ZTError::eNoError);
  ASSERT_EQ(agent_.table.add(std::move(owned)).getCode(), ZTError::eNoError);

  mcast::MulticastServerList list;
  list.servers[kTlsServer] = mcast::MCSDefinition::oneHost(u"127.0.0.1", port_);
  list.order = {kTlsServer};
  ASSERT_EQ(session_->join(list, joinParams()).getCode(), ZTError::eNoError);
  ASSERT_TRUE(pumpUntil([&] { return session_->getState() == mcast::SessionState::eJoined; }))
      << "join result " << session_->getJoinResult() << ", crypto handlers " << handlers_.size() << ", first in state "
      << (handlers_.empty() ? -1 : handlers_[0]->handshakeState());
  EXPECT_GE(session_->getParticipantId(), 1000);
  EXPECT_FALSE(handlers_.empty()) << "the session's setting asks for TLS";
  EXPECT_TRUE(anyHandshakeDone());

  EXPECT_TRUE(plainJoinRefused());
}

}  // namespace
