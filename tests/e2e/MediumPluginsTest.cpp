// The user's medium process hosts FILETRANSFER and DIAGNOSTICS, the system-side process Chat and
// MONITORING: its host makes each plug-in by name, the plug-in answers its served sides and
// nothing else, and calls and notifications cross the sides to and from the plug-in's core.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "combined/app/CFileTransferPlugin.h"
#include "combined/app/SessionControlCustomerHost.h"
#include "combined/app/DiagnosticsPlugin.h"
#include "combined/app/FeaturePlugins.h"
#include "combined/mains/ProcessMains.h"
#include "diagnostics/monitoring/CMonitoringPlugin.h"
#include "ipc/customer/MonitoringIpc.h"
#include "processes/plugins/CPluginApplication.h"
#include "testsupport/TvqEventually.h"

namespace {

class RecordingListener : public CRemotableObject<IFileTransferListener> {
 public:
  ZTResult fileTransferSetDirectoryEvent(const ZTContainer& i) override { return add("directory", i); }
  ZTResult fileTransferAbortedEvent(const ZTContainer& i) override { return add("aborted", i); }
  ZTResult fileTransferErrorEvent(const ZTContainer& i) override { return add("error", i); }
  ZTResult fileTransferCanceledEvent(const ZTContainer& i) override { return add("canceled", i); }
  ZTResult fileTransferDoneEvent(const ZTContainer& i) override { return add("done", i); }
  ZTResult fileTransferStatusEvent(const ZTContainer& i) override { return add("status", i); }
  ZTResult fileTransferPrepareEvent(const ZTContainer& i) override { return add("prepare", i); }
  ZTResult fileTransferExistsEvent(const ZTContainer& i) override { return add("exists", i); }

  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  ZTResult add(const char* event, const ZTContainer& info) {
    int32_t cookie = 0;
    info.getInt32(u"SendCookie", cookie);
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(std::string(event) + " " + std::to_string(cookie));
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class MediumPluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerUserMediumPlugins(app_);
    ASSERT_FALSE(app_.start().isError());
    ASSERT_FALSE(app_.host().getPlugin(kFileTransferPluginName, plugin_).isError());
    ASSERT_TRUE(plugin_);
    ASSERT_FALSE(pluginQueryInterface(plugin_, FileTransferControlIpc::kInterfaceId, control_).isError());
    ASSERT_FALSE(pluginQueryInterface(plugin_, FileTransferIpc::kInterfaceId, transfer_).isError());
    ASSERT_TRUE(control_ && transfer_);
    // Keeps the count above 0, so that releasing the plug-in does not quit the application.
    ASSERT_FALSE(app_.addRef().isError());
  }

  CPluginApplication app_{u"tvq_user_medium_customer Index=0"};
  std::shared_ptr<IPlugin> plugin_;
  std::shared_ptr<IFileTransferControl> control_;
  std::shared_ptr<IFileTransfer> transfer_;
};

TEST_F(MediumPluginsTest, TheHostMakesOnePluginByNameWithTwoSidesOfTheirOwn) {
  std::shared_ptr<IPlugin> again;
  ASSERT_FALSE(app_.host().getPlugin(kFileTransferPluginName, again).isError());
  EXPECT_EQ(again, plugin_);
  EXPECT_EQ(app_.referenceCount(), 2) << "the living plug-in holds one reference";
  EXPECT_NE(control_->getObjectId(), plugin_->getObjectId());
  EXPECT_NE(transfer_->getObjectId(), plugin_->getObjectId());
  EXPECT_NE(control_->getObjectId(), transfer_->getObjectId());
}

TEST_F(MediumPluginsTest, AnyOtherInterfaceIdIsRefused) {
  const pal::GUID others[] = {kPluginInterfaceId, FileTransferListenerIpc::kComIid, FileTransferControlIpc::kComIid,
                              pal::GUID{}};
  for (const pal::GUID& id : others) {
    std::shared_ptr<IRemotable> out;
    EXPECT_EQ(plugin_->queryInterface(id, out).getCode(), ZTError::eInvalidType);
    EXPECT_FALSE(out);
  }
}

TEST_F(MediumPluginsTest, TheSidesKeepThePluginAlive) {
  std::weak_ptr<IPlugin> weak = plugin_;
  plugin_.reset();
  ASSERT_FALSE(weak.expired());
  EXPECT_FALSE(transfer_->abortTransfer(true).isError()) << "no manager: nothing to abort";
  control_.reset();
  transfer_.reset();
  EXPECT_TRUE(weak.expired());
}

// Session control's inactivity monitor polls the plug-in as an activity subject, found by name as
// its port finds it; the side keeps the plug-in alive as the others do.
TEST_F(MediumPluginsTest, TheActivitySubjectAnswersForThePartnersPipes) {
  std::shared_ptr<IActivitySubjectEx> subject;
  ASSERT_FALSE(makeCustomerPluginPorts()->getActivitySubject(kFileTransferPluginName, subject).isError());
  ASSERT_TRUE(subject);
  EXPECT_NE(subject->getObjectId(), plugin_->getObjectId());
  int32_t seconds = 0;
  EXPECT_FALSE(subject->getTimeSinceActivity(seconds).isError());
  EXPECT_EQ(seconds, 2147483647) << "no partner yet";
  std::weak_ptr<IPlugin> weak = plugin_;
  plugin_.reset();
  control_.reset();
  transfer_.reset();
  ASSERT_FALSE(weak.expired());
  subject.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(MediumPluginsTest, CallsReachTheCore) {
  auto* plugin = dynamic_cast<CFileTransferPlugin*>(plugin_.get());
  ASSERT_NE(plugin, nullptr);
  // Not initialised: the core refuses every call naming a partner.
  EXPECT_EQ(control_->connectTo(7).getCode(), ZTError::ePreconditionFailed);
  int32_t cookie = -1;
  EXPECT_EQ(transfer_->sendFiles({u"/tmp/a"}, 7, cookie).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(transfer_->cancelSend(7, 1).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(control_->initialize(nullptr).getCode(), ZTError::ePreconditionFailed);
  EXPECT_FALSE(control_->participantLeft(7).isError());
  EXPECT_EQ(plugin->core().managerCount(), 0u);
}

TEST_F(MediumPluginsTest, ListenersRegisterOnceAndHearTheCore) {
  auto* plugin = dynamic_cast<CFileTransferPlugin*>(plugin_.get());
  ASSERT_NE(plugin, nullptr);
  auto listener = std::make_shared<RecordingListener>();
  EXPECT_EQ(transfer_->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(transfer_->registerListener(listener).isError());
  EXPECT_EQ(transfer_->registerListener(listener).getCode(), ZTError::eExists);

  ZTContainer info;
  info.setInt32(u"SendCookie", 4);
  ASSERT_FALSE(plugin->core().fileTransferDoneEvent(info).isError());
  ASSERT_FALSE(plugin->core().fileTransferExistsEvent(info).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return listener->seen().size() == 2; }));

  ASSERT_FALSE(transfer_->unregisterListener(listener).isError());
  EXPECT_EQ(transfer_->unregisterListener(listener).getCode(), ZTError::eNotFound);
  EXPECT_FALSE(transfer_->registerListener(listener).isError()) << "free again once removed";
  std::vector<std::string> seen = listener->seen();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"done 4", "exists 4"}));
}

class DiagnosticsRecorder : public CRemotableObject<IDiagnosticsListener> {
 public:
  ZTResult diagnosticsStartedEvent() override { return add("started"); }
  ZTResult diagnosticsStoppedEvent() override { return add("stopped"); }
  ZTResult diagnosticsReceivedCommandsEvent(int32_t) override { return add("commands"); }
  ZTResult diagnosticsRequestedEvent(const ZTContainer&) override { return add("requested"); }
  ZTResult diagnosticsShowEvent(const ZTContainer&) override { return add("show"); }
  ZTResult diagnosticsPostedEvent(const ZTContainer&) override { return add("posted"); }
  ZTResult diagnosticsRemovedEvent(const ZTContainer&) override { return add("removed"); }
  ZTResult diagnosticsAvailableEvent(const ZTContainer&) override { return add("available"); }
  ZTResult diagnosticsFailedEvent(int32_t) override { return add("failed"); }
  ZTResult diagnosticsTooBigEvent(const ZTContainer&) override { return add("tooBig"); }

  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  ZTResult add(const char* event) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(event);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class MediumDiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerUserMediumPlugins(app_);
    ASSERT_FALSE(app_.start().isError());
    ASSERT_FALSE(app_.host().getPlugin(kDiagnosticsPluginName, plugin_).isError());
    ASSERT_FALSE(pluginQueryInterface(plugin_, DiagnosticsControlIpc::kInterfaceId, control_).isError());
    ASSERT_FALSE(pluginQueryInterface(plugin_, DiagnosticsServerIpc::kInterfaceId, server_).isError());
    ASSERT_FALSE(pluginQueryInterface(plugin_, DiagnosticsClientIpc::kInterfaceId, client_).isError());
    ASSERT_TRUE(control_ && server_ && client_);
    ASSERT_FALSE(app_.addRef().isError());
  }

  CPluginApplication app_{u"tvq_user_medium_customer Index=0"};
  std::shared_ptr<IPlugin> plugin_;
  std::shared_ptr<IDiagnosticsControl> control_;
  std::shared_ptr<IDiagnosticsServer> server_;
  std::shared_ptr<IDiagnosticsClient> client_;
};

TEST_F(MediumDiagnosticsTest, TheHostMakesThePluginByNameAndItAnswersOnlyItsThreeSides) {
  std::shared_ptr<IPlugin> again;
  ASSERT_FALSE(app_.host().getPlugin(kDiagnosticsPluginName, again).isError());
  EXPECT_EQ(again, plugin_);
  std::shared_ptr<IPlugin> transfer;
  ASSERT_FALSE(app_.host().getPlugin(kFileTransferPluginName, transfer).isError());
  EXPECT_NE(transfer, plugin_) << "the medium process hosts both plug-ins";
  const pal::GUID others[] = {FileTransferControlIpc::kInterfaceId, DiagnosticsListenerIpc::kComIid,
                              kPluginInterfaceId};
  for (const pal::GUID& id : others) {
    std::shared_ptr<IRemotable> out;
    EXPECT_EQ(plugin_->queryInterface(id, out).getCode(), ZTError::eInvalidType);
    EXPECT_FALSE(out);
  }
}

TEST_F(MediumDiagnosticsTest, CallsReachTheCore) {
  // No session yet, and the server role of a new plug-in.
  EXPECT_EQ(control_->connect(3, 77, 1).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(control_->refreshCustomerId(3).getCode(), ZTError::ePreconditionFailed);
  EXPECT_EQ(client_->collectDiagnostics(ZTContainer()).getCode(), ZTError::eVerifyFailed);
  EXPECT_EQ(server_->processExpertRequest(0, u"ReqGatherAndSend").getCode(), ZTError::ePreconditionFailed)
      << "nothing is pending";
}

TEST_F(MediumDiagnosticsTest, BothSidesShareOneListenerListThatHearsTheCore) {
  auto listener = std::make_shared<DiagnosticsRecorder>();
  EXPECT_EQ(server_->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(server_->registerListener(listener).isError());
  EXPECT_EQ(client_->registerListener(listener).getCode(), ZTError::eExists);
  ASSERT_FALSE(client_->unregisterListener(listener).isError());
  EXPECT_EQ(server_->unregisterListener(listener).getCode(), ZTError::eNotFound);
  ASSERT_FALSE(client_->registerListener(listener).isError());
  // The last reference gone, the plug-in tells its listeners that diagnostics stopped.
  plugin_.reset();
  control_.reset();
  server_.reset();
  client_.reset();
  ASSERT_TRUE(tvqtest::eventually([&] { return !listener->seen().empty(); }));
  EXPECT_EQ(listener->seen(), (std::vector<std::string>{"stopped"}));
}

class MonitoringRecorder : public CRemotableObject<IMonitoringListener> {
 public:
  ZTResult dataCollectionCompleteEvent(const ZTContainer&) override { return add("complete"); }
  ZTResult dataCollectionFailedEvent(const ZTContainer&) override { return add("failed"); }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  ZTResult add(const char* event) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(event);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class SystemMonitoringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerSystemFeaturePlugins(app_);
    ASSERT_FALSE(app_.start().isError());
    ASSERT_FALSE(app_.host().getPlugin(kMonitoringPluginName, plugin_).isError());
    ASSERT_FALSE(pluginQueryInterface(plugin_, MonitoringIpc::kInterfaceId, monitoring_).isError());
    ASSERT_TRUE(monitoring_);
    ASSERT_FALSE(app_.addRef().isError());
  }
  static ZTContainer request() {
    CMonitoringControlParams params;
    params.setUUID(u"4f1c");
    params.setPostUrl(u"https://upload.invalid/monitoring");
    params.setApiToken(u"token");
    params.setCategories({u"System Summary"});
    return params;
  }

  CPluginApplication app_{u"tvq_system_customer Index=0"};
  std::shared_ptr<IPlugin> plugin_;
  std::shared_ptr<IMonitoring> monitoring_;
};

TEST_F(SystemMonitoringTest, TheHostMakesThePluginByNameBesideChatAndItAnswersOnlyItsSide) {
  std::shared_ptr<IPlugin> again, chat;
  ASSERT_FALSE(app_.host().getPlugin(kMonitoringPluginName, again).isError());
  EXPECT_EQ(again, plugin_);
  ASSERT_FALSE(app_.host().getPlugin(u"Chat", chat).isError());
  EXPECT_NE(chat, plugin_) << "the system process hosts both plug-ins";
  EXPECT_NE(monitoring_->getObjectId(), plugin_->getObjectId());
  for (const pal::GUID& id : {MonitoringListenerIpc::kComIid, MonitoringIpc::kComIid, kPluginInterfaceId, pal::GUID{}}) {
    std::shared_ptr<IRemotable> out;
    EXPECT_EQ(plugin_->queryInterface(id, out).getCode(), ZTError::eInvalidType);
    EXPECT_FALSE(out);
  }
}

TEST_F(SystemMonitoringTest, ARequestIsCollectedAndItsEndReachesTheListener) {
  auto listener = std::make_shared<MonitoringRecorder>();
  EXPECT_EQ(monitoring_->registerListener(nullptr).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(monitoring_->registerListener(listener).isError());
  EXPECT_EQ(monitoring_->registerListener(listener).getCode(), ZTError::eExists);
  EXPECT_EQ(monitoring_->collectData(ZTContainer()).getCode(), ZTError::eBadParameter);
  ASSERT_FALSE(monitoring_->collectData(request()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return !listener->seen().empty(); }));
  EXPECT_EQ(listener->seen(), (std::vector<std::string>{"complete"}));
  ASSERT_FALSE(monitoring_->unregisterListener(listener).isError());
  EXPECT_EQ(monitoring_->unregisterListener(listener).getCode(), ZTError::eNotFound);
}

}  // namespace
