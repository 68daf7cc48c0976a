// Remote diagnostics across processes over the loopback multicast stand-in (servers/mcast): an
// expert stand-in (a process of its own, its plug-in in the client role) asks for a report; in
// this process the DIAGNOSTICS plug-in as the medium process hosts it serves the customer, and
// a fake of the customer UI hears the request on the plug-in's server side and gives the
// customer's consent; the report of this machine arrives on the expert's side intact.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "combined/app/DiagnosticsPlugin.h"
#include "combined/mains/ProcessMains.h"
#include "diagnostics/records/DiagnosticsNotification.h"
#include "diagnostics/tests/DiagnosticsTestSupport.h"
#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTMemReader.h"
#include "screenshare/tests/channels/ChannelsPeer.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using namespace channelpeer;

// What the customer UI does with the plug-in's server side: it hears the expert's requests and
// the reports shown to the customer; the consent is the test's to give.
class CustomerUiFake : public CRemotableObject<IDiagnosticsListener> {
 public:
  ZTResult diagnosticsStartedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsStoppedEvent() override { return ZTError::eNoError; }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult diagnosticsRequestedEvent(const ZTContainer& c) override {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(c);
    return ZTError::eNoError;
  }
  ZTResult diagnosticsShowEvent(const ZTContainer& c) override {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_.push_back(c);
    return ZTError::eNoError;
  }
  ZTResult diagnosticsPostedEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsRemovedEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsAvailableEvent(const ZTContainer&) override { return ZTError::eNoError; }
  ZTResult diagnosticsFailedEvent(int32_t) override { return ZTError::eNoError; }
  ZTResult diagnosticsTooBigEvent(const ZTContainer&) override { return ZTError::eNoError; }
  std::vector<ZTContainer> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  std::vector<ZTContainer> shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }

 private:
  std::mutex mutex_;
  std::vector<ZTContainer> requests_;
  std::vector<ZTContainer> shown_;
};

class DiagnosticsAcrossProcessesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int32_t pid : {expert_, server_})
      if (pid > 0) {
        tvqtest::shellRun("kill -KILL " + std::to_string(pid) + " 2>/dev/null");
        tvqtest::reapChild(pid);
      }
  }
  tvqtest::SysRoot root_;
  tvqtest::TempFolder folder_{"tvq-diagnostics-peers"};
  int32_t server_ = -1;
  int32_t expert_ = -1;
};

TEST_F(DiagnosticsAcrossProcessesTest, ExpertsRequestWithConsentBringsThisMachinesReport) {
  const std::string ready = folder_.file("server-ready");
  server_ = tvqtest::spawnProgram(TVQ_DIAGNOSTICS_MCAST_STANDIN, {"--port", "0", "--server-id", std::to_string(kServerId),
                                                                  "--session", std::to_string(kSession), "--ready-file", ready})
                .pid;
  int64_t port = 0;
  ASSERT_TRUE(server_ > 0 && awaitValue(ready, port)) << "the multicast stand-in did not start";
  expert_ = tvqtest::spawnProgram(TVQ_DIAGNOSTICS_EXPERT_CHILD, {std::to_string(port), folder_.path()}).pid;
  ASSERT_GT(expert_, 0);
  std::shared_ptr<comm::mcapi::IMSession> session;
  int32_t own = 0;
  ASSERT_FALSE(join(static_cast<uint16_t>(port), session, own).isError());
  int64_t expertId = 0;
  ASSERT_TRUE(awaitValue(folder_.file("expert-id"), expertId)) << "the expert did not join";

  // The customer's plug-in, made by name as its process's host makes it.
  CPluginApplication app{u"tvq_user_medium_customer Index=0"};
  registerUserMediumPlugins(app);
  ASSERT_FALSE(app.start().isError());
  ASSERT_FALSE(app.addRef().isError());
  std::shared_ptr<IPlugin> plugin;
  std::shared_ptr<IDiagnosticsControl> control;
  std::shared_ptr<IDiagnosticsServer> server;
  ASSERT_FALSE(app.host().getPlugin(kDiagnosticsPluginName, plugin).isError());
  ASSERT_FALSE(pluginQueryInterface(plugin, DiagnosticsControlIpc::kInterfaceId, control).isError());
  ASSERT_FALSE(pluginQueryInterface(plugin, DiagnosticsServerIpc::kInterfaceId, server).isError());
  auto ui = std::make_shared<CustomerUiFake>();
  ASSERT_FALSE(server->registerListener(ui).isError());
  ASSERT_FALSE(control->initialize(session).isError());
  ASSERT_FALSE(control->connect(static_cast<int32_t>(expertId), kSession, CDiagnosticsPlugin::kServerRole).isError());
  writeValue(folder_.file("customer-ready"), own);

  ASSERT_TRUE(tvqtest::eventually([&] { return !ui->requests().empty(); })) << "the expert's request did not arrive";
  ZTString expertName;
  ui->requests().front().getString(u"ExpertName", expertName);
  EXPECT_EQ(diagtest::u16(expertName), u"Eve");
  EXPECT_TRUE(ui->shown().empty()) << "collected before the customer's consent";
  ASSERT_FALSE(server->processExpertRequest(0, u"ReqGatherAndSend").isError());

  EXPECT_EQ(tvqtest::reapChild(expert_), 0) << "the expert got no report";
  expert_ = -1;
  ASSERT_EQ(ui->shown().size(), 1u);
  const ZTMemBlock raw = CRemoteDiagnosticsRawData::getData(ui->shown().front());
  ZTMemReader reader(&raw);
  ZTString sent;
  ASSERT_FALSE(reader.readString(sent).isError());
  const std::vector<uint8_t> bytes = folder_.read("expert-report");
  const std::u16string arrived(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  EXPECT_EQ(arrived, diagtest::u16(sent)) << "the report changed on its way";
  EXPECT_EQ(diagtest::xmllintComplaint(arrived), "");
  std::string host;
  ASSERT_TRUE(tvqtest::shellOutput("uname -n | tr -d '\\n'", host));
  EXPECT_NE(diagtest::utf8(arrived).find(host), std::string::npos) << "this machine's name is not in the report";

  ASSERT_FALSE(server->unregisterListener(ui).isError());
  control.reset();
  server.reset();
  plugin.reset();
  session->leave();
}

}  // namespace
