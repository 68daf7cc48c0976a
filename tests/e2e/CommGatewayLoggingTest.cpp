// The comm process's gateway logging service against the loopback gateway stand-in
// (tvq_gateway_standin), over 127.0.0.1: log lines handed to the service as the logging
// service's remote sink arrive at the gateway as a log batch, and a statistics row arrives with
// its machine id. The service's RPC manager runs the real gateway link and rpc session; only the
// socket provider is the test's, connecting to the stand-in's port. The comm application serves
// the same service, and its remote-logging level, to the other processes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "GatewayStandInProcess.h"
#include "combined/app/CCommAgentApp.h"
#include "ipc/core/LoggingPlugin.h"
#include "ipc/core/LoggingTargetAdapter.h"
#include "ipc/session/rpc/RpcApiObjects.h"
#include "net/socket/JSocket.h"
#include "pal/net/PalSocket.h"
#include "processes/logging/LogStatDb.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CServicesManagerPlugin.h"
#include "processes/plugins/IRemoteLogging.h"
#include "processes/plugins/PluginProvider.h"
#include "runtime/startup/ZTRuntimeInit.h"
#include "session/rpc/RpcAgentServices.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

namespace sr = comm::session::rpc;
namespace io = comm::io;

// Connects at once to 127.0.0.1 at the stand-in's port.
class StandInPortProvider : public io::ISocketProvider {
 public:
  explicit StandInPortProvider(uint16_t port) : port_(port) {}
  ZTResult connect(comm::dodiv::JScheduler*, int32_t, int32_t, int32_t, std::shared_ptr<io::IConnectCallback> callback,
                   std::shared_ptr<io::IConnectAttempt>&, int32_t) override {
    uint32_t loopback = 0;
    pal::net::parseDottedQuad("127.0.0.1", loopback);
    auto socket = std::make_shared<comm::dodiv::JSocket>();
    if (socket->create(true).isError() || socket->connect(loopback, port_, 2000).isError()) {
      callback->onFailed(ZTError::eIOError);
    } else {
      socket->setOption(comm::dodiv::JSocketOption::eNoDelay, 1);
      callback->onConnected(socket);
    }
    return ZTError::eNoError;
  }

 private:
  uint16_t port_;
};

class CommGatewayLoggingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    plugin_.reset();
    if (manager_) manager_->shutdown();
    manager_.reset();
    gateway_.stop();
  }
  bool startGateway() {
    if (!gateway_.start(0, folder_.file("records"))) return false;
    port_ = gateway_.port();
    return true;
  }
  ZTResult connectService() {
    const uint16_t port = port_;
    auto link = std::make_shared<sr::CRdlLink>([port](int64_t id, std::shared_ptr<sr::SessionAdaptor>& out) {
      auto services = std::make_shared<sr::AgentServices>(
          [port](const io::AdapterParams&, std::shared_ptr<io::ISocketProvider>& provider) {
            provider = std::make_shared<StandInPortProvider>(port);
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
    manager_ = std::make_shared<sr::RpcManager>(link);
    ZTString queue;
    queue.fromUTF8(folder_.file("queue").c_str());
    plugin_ =
        std::make_shared<LoggingPlugin>(manager_, std::make_shared<sr::CRemoteLoggingUnsentMessages>(queue.c_str()));
    return manager_->configure(u"127.0.0.1", ZTString::formatFromString(u"%d", port_), u"", 1, 15000, false);
  }
  std::string records() const {
    std::ifstream in(folder_.file("records"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  tvqtest::TempFolder folder_{"tvq-comm-gateway-logging"};
  e2e::GatewayStandInProcess gateway_{folder_.file("ready"), {"--enable-remote", "full"}};
  uint16_t port_ = 0;
  std::shared_ptr<sr::RpcManager> manager_;
  std::shared_ptr<LoggingPlugin> plugin_;
};

TEST_F(CommGatewayLoggingTest, SinkLinesArriveAsALogBatchAndStatisticsRowsWithTheMachineId) {
  ASSERT_TRUE(startGateway());
  ASSERT_EQ(connectService().getCode(), ZTError::eNoError);
  ASSERT_EQ(plugin_->setUserData(u"machine-e2e", u"account-e2e").getCode(), ZTError::eNoError);
  ASSERT_EQ(plugin_->setRemoteLoggingMode(sr::RemoteLevel::eFull).getCode(), ZTError::eNoError);
  ASSERT_EQ(plugin_->log(3, u"2026-12-17 01:00:00", u"tvq_comm", u"Main", u"gatewaymarker", 0).getCode(),
            ZTError::eNoError);
  ZTContainer row;
  row.setInt32(u"Format", 1);
  row.setInt32(u"Type", 121);
  row.setInt32(u"Value1", 5);
  ASSERT_EQ(plugin_->logStatDb(row, 0).getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return records().find("stat machine-e2e") != std::string::npos; }))
      << records();
  ASSERT_EQ(plugin_->flush().getCode(), ZTError::eNoError);
  EXPECT_TRUE(tvqtest::eventually([&] { return records().find("gatewaymarker") != std::string::npos; })) << records();
}

class ServicesOfCommApp : public CommAgentAppCustomer {
 public:
  using CommAgentAppCustomer::CommAgentAppCustomer;
  using CommAgentAppCustomer::registerServices;
};

TEST(CommGatewayLoggingRegistrationTest, TheCommApplicationServesTheGatewayLoggingAndItsLevel) {
  tvqtest::SysRoot root;
  ZTRuntimeInit runtime;
  const ZTString line(u"tvq_comm_customer.exe \"UniqueId=1\"");
  CPluginApplication application{line};
  application.registerPluginFactory(std::make_shared<ServicesManagerPluginFactory>());
  ASSERT_EQ(application.start().getCode(), ZTError::eNoError);
  {
    ServicesOfCommApp app(application, line);
    const ZTResult registered = app.registerServices();
    // The process-wide statistics lookup is not left to later tests.
    setStatDbLookup(nullptr);
    ASSERT_EQ(registered.getCode(), ZTError::eNoError);
    std::shared_ptr<IServicesManager> services;
    ASSERT_EQ(ServicesManagerProvider::getManager(services).getCode(), ZTError::eNoError);
    std::shared_ptr<IRemotable> rdl, level;
    ASSERT_EQ(services->queryService(RdlLoggingIpc::kInterfaceId, rdl).getCode(), ZTError::eNoError);
    ASSERT_EQ(services->queryService(kRemoteLoggingInterfaceId, level).getCode(), ZTError::eNoError);
    EXPECT_NE(std::dynamic_pointer_cast<LoggingPlugin>(rdl), nullptr);
    // Neither the level nor a row is sent here: with no gateway they would wait out their drains.
    EXPECT_NE(std::dynamic_pointer_cast<IRemoteLogging>(level), nullptr);
    std::shared_ptr<IStatDbSink> sink;
    ASSERT_EQ(statDbLookupFrom(services)(sink).getCode(), ZTError::eNoError);
    EXPECT_NE(sink, nullptr) << "statistics rows find the service";
    std::shared_ptr<IRemotable> rpc;
    ASSERT_EQ(services->queryService(RpcManagerIpc::kInterfaceId, rpc).getCode(), ZTError::eNoError);
    auto manager = std::dynamic_pointer_cast<IRpcManager>(rpc);
    ASSERT_NE(manager, nullptr) << "the RPC manager is served to the plug-in processes";
    int32_t status = 0;
    EXPECT_EQ(manager->getStableStatus(status).getCode(), ZTError::eNotInitialized)
        << "the process's manager, whose link is not configured yet";
  }
  application.stop();
}

}  // namespace
