// The comm process's road to the gateway against the loopback gateway stand-in
// (tvq_gateway_standin), over 127.0.0.1: the RPC manager configures its gateway link, whose rpc
// session runs on its agent's own scheduling and io (service factory, io factory, transport
// stack); broker calls, remote log batches and statistics rows travel through the session agent
// and come back answered; a moved service is called again under its new suffix; a gateway killed
// and started again is reconnected and a call made while it was away is answered after it
// returns.
//
// Only the socket provider is the test's: it connects to the definition's port on 127.0.0.1
// where the network layer's provider would go through its failover machinery.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GatewayLoopbackProvider.h"
#include "GatewayStandInProcess.h"
#include "net/socket/JSocket.h"
#include "pal/net/PalSocket.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/core/ZTURLCoder.h"
#include "session/rpc/RpcAgentServices.h"
#include "session/rpc/RpcManager.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace sr = comm::session::rpc;
namespace io = comm::io;

class RpcGatewayTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (manager_) manager_->shutdown();
    manager_.reset();
    stopGateway();
  }
  bool startGateway() {
    if (!gateway_.start(port_, folder_.file("records"))) return false;
    port_ = gateway_.port();
    return true;
  }
  void stopGateway() { gateway_.stop(); }
  // The manager with a link whose sessions run on agent services of their own.
  void makeManager() {
    const uint16_t port = port_;
    auto link = std::make_shared<sr::CRdlLink>([port](int64_t id, std::shared_ptr<sr::SessionAdaptor>& out) {
      auto services = std::make_shared<sr::AgentServices>(
          [port](const io::AdapterParams&, std::shared_ptr<io::ISocketProvider>& provider) {
            provider = std::make_shared<e2e::GatewayLoopbackProvider>(port);
            return ZTResult(ZTError::eNoError);
          },
          false);
      ZTResult result = services->init();
      if (result.isError()) return result;
      sr::SessionContext context;
      context.sessionId = id;
      context.services = services;
      out = std::make_shared<sr::SessionAdaptor>(context);
      return out->init();
    });
    manager_ = std::make_unique<sr::RpcManager>(link);
  }
  // Configured, with the broker's context 0 and the logging service's context 1.
  ZTResult configure() {
    ZTResult result = manager_->configure(u"127.0.0.1", ZTString::formatFromString(u"%d", port_), u"", 1, 15000, false);
    if (!result.isError()) result = manager_->newRdlContext(0, false, u"");
    if (!result.isError()) result = manager_->newRdlContext(1, false, u"");
    return result;
  }
  ZTResult call(int32_t context, const char16_t* service, const char16_t* method, ZTContainer& reply,
                int32_t timeoutMs = 20000) {
    ZTContainer params;
    params.setString(u"asked", method);
    ZTMemBlock block;
    return manager_->doRpc(context, service, method, params, nullptr, timeoutMs, 1, 0, reply, block);
  }
  std::string records() const {
    std::ifstream in(folder_.file("records"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string text(const ZTContainer& reply, const char16_t* name) {
    ZTString value;
    reply.getString(name, value);
    return ZTUTF8String(value).data();
  }

  tvqtest::TempFolder folder_{"tvq-rpc-gateway"};
  e2e::GatewayStandInProcess gateway_{folder_.file("ready"), {"--enable-remote", "terse", "--suffix", ".moved"}};
  uint16_t port_ = 0;
  std::unique_ptr<sr::RpcManager> manager_;
};

TEST_F(RpcGatewayTest, BrokerCallsAndLogBatchesAreAnsweredOverTheGatewayConnection) {
  ASSERT_TRUE(startGateway());
  makeManager();
  ASSERT_EQ(configure().getCode(), ZTError::eNoError);

  ZTContainer reply;
  ASSERT_EQ(call(0, u"Broker", u"echo", reply).getCode(), ZTError::eNoError);
  EXPECT_EQ(text(reply, u"service"), "Broker");
  EXPECT_EQ(text(reply, u"asked"), "echo") << "the parameters came back";

  ZTContainer moved;
  ASSERT_EQ(call(0, u"Broker", u"redirect", moved).getCode(), ZTError::eNoError);
  EXPECT_EQ(text(moved, u"service"), "Broker.moved") << "a 7105 answer sends the call again under the new suffix";
  std::shared_ptr<sr::CRdlContext> context;
  ASSERT_EQ(manager_->getRdlContext(0, context).getCode(), ZTError::eNoError);
  EXPECT_EQ(ZTUTF8String(context->getSuffix()).data(), std::string(".moved"));

  ZTContainer failed;
  EXPECT_EQ(call(0, u"Broker", u"nothing", failed).getCode(), 8200) << "a failure of the call reaches the caller";
  EXPECT_EQ(call(0, u"Broker", u"fail", failed, 2000).getCode(), ZTError::eTimeout)
      << "status 8102 is of class 8100: not delivered, so the call stays pending until its time-out";

  ZTContainer batch, logReply;
  ZTString encoded;
  ZTURLCoder::encode(encoded, ZTString(u"T=1&L=i&M=[e2e line]&N=01&X=x\r\n"));
  batch.setString(u"message", encoded);
  ZTMemBlock block;
  ASSERT_EQ(manager_->doRpc(1, u"REMOTELOGGING.1", u"log", batch, nullptr, 20000, 1, 0, logReply, block).getCode(),
            ZTError::eNoError);
  EXPECT_EQ(text(logReply, u"enableRemote"), "terse");
  EXPECT_NE(records().find("log T=1&L=i&M=[e2e line]&N=01&X=x"), std::string::npos) << records();

  ZTContainer row, rowReply;
  row.setString(u"MachineId", u"machine-7");
  ASSERT_EQ(manager_->doRpc(1, u"DidezezEdazuv.1", u"logStat", row, nullptr, 20000, 1, 0, rowReply, block).getCode(),
            ZTError::eNoError);
  EXPECT_NE(records().find("stat machine-7"), std::string::npos) << records();
}

TEST_F(RpcGatewayTest, AnUnansweredCallTimesOut) {
  ASSERT_TRUE(startGateway());
  makeManager();
  ASSERT_EQ(configure().getCode(), ZTError::eNoError);
  ZTContainer reply;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call(0, u"Broker", u"silent", reply, 3000).getCode(), ZTError::eTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(RpcGatewayTest, ARestartedGatewayIsReconnectedAndAnswersWhatWaited) {
  ASSERT_TRUE(startGateway());
  makeManager();
  ASSERT_EQ(configure().getCode(), ZTError::eNoError);
  ZTContainer reply;
  ASSERT_EQ(call(0, u"Broker", u"echo", reply).getCode(), ZTError::eNoError);

  stopGateway();
  int32_t status = 0;
  ASSERT_TRUE(tvqtest::eventually([&] {
    return !manager_->getCurrentStatus(status).isError() && status != sr::RpcNeighborStatus::eUp;
  })) << "the lost connection is noticed";
  // Made while the gateway is away: it waits in the session and is resent once the link is back.
  auto waiting = std::async(std::launch::async, [this] {
    ZTContainer late;
    ZTResult result = call(0, u"Broker", u"echo", late, 60000);
    return std::make_pair(result.getCode(), text(late, u"service"));
  });
  ASSERT_TRUE(startGateway());
  ASSERT_TRUE(tvqtest::eventually([&] {
    return !manager_->getCurrentStatus(status).isError() && status == sr::RpcNeighborStatus::eUp;
  })) << "reconnected on the neighbour's own delays";
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const auto answered = waiting.get();
  EXPECT_EQ(answered.first, ZTError::eNoError);
  EXPECT_EQ(answered.second, "Broker");
}

}  // namespace
