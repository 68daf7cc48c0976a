// The customer's session-control plug-in SESSIONCONTROLCUSTOMER, made by name as the system
// process makes it and driven as the launcher drives it, in an unattended session on the loopback
// multicast stand-in (servers/mcast) with an expert stand-in in a process of its own (a
// session-control core of its own). The customer initiates the keys and serves with the SRP
// verifier stored for unattended support; the expert authenticates to it with the access code;
// each reads the other's published record, and the expert's commands and settings reach the
// plug-in's handlers. The feature plug-ins the customer starts are recording fakes of this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "combined/app/SessionControlCustomerHost.h"
#include "ipc/customer/ClipboardIpc.h"
#include "ipc/customer/FileTransferIpc.h"
#include "ipc/customer/SessionControlCustomerIpc.h"
#include "ipc/customer/tests/CustomerFeatureFakes.h"
#include "ipc/screenshare/tests/ScreenshareFakes.h"
#include "processes/plugins/CPluginApplication.h"
#include "processes/plugins/CServicesManagerPlugin.h"
#include "processes/plugins/PluginProvider.h"
#include "sessioncontrol/plugin/AuthenticationManager.h"
#include "sessioncontrol/records/CommandPayloads.h"
#include "sessioncontrol/records/SessionRecords.h"
#include "testsupport/TvqChild.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqSysRoot.h"
#include "testsupport/TvqTempFolder.h"
#include "SessionControlPeers.h"

namespace {

using namespace scpeers;

// What the fakes below were asked, one line per call.
class Lines {
 public:
  ZTResult add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    return ZTError::eNoError;
  }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
  }
  std::string all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const std::string& line : lines_) out += line + "; ";
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingFileTransfer : public CRemotableObject<IFileTransferControl>, public Lines {
 public:
  ZTResult initialize(const std::shared_ptr<comm::mcapi::IMSession>& session) override {
    return add(session ? "initialize" : "initialize null");
  }
  ZTResult connectTo(int32_t participant) override { return add("connectTo " + std::to_string(participant)); }
  ZTResult participantLeft(int32_t participant) override { return add("left " + std::to_string(participant)); }
};

// The launcher's listener: every event as "<name> <value>".
class LauncherListener : public CRemotableObject<ISessionControlCustomerListener>, public Lines {
 public:
  ZTResult setRejoinSecretEvent(const CMemBlockContainer& v) override {
    ZTMemBlock block;
    v.getMemBlock(kZttlValueMember, block);
    return add("setRejoinSecret " + std::to_string(block.size()));
  }
  ZTResult chatRequestedEvent(int32_t v) override { return add("chatRequested " + std::to_string(v)); }
  ZTResult appleQuitEvent() override { return add("appleQuit"); }
  ZTResult leaveEvent() override { return add("leave"); }
  ZTResult stopUiEvent() override { return add("stopUi"); }
  ZTResult settingsUpdateEvent(const ZTContainer&) override { return add("settingsUpdate"); }
  ZTResult sessionEndedEvent() override { return add("sessionEnded"); }
  ZTResult endpointSecurityEvent(int32_t v) override { return add("endpointSecurity " + std::to_string(v)); }
  ZTResult rebootEvent(bool v) override { return add("reboot " + std::to_string(v)); }
  ZTResult logonVerificationNeededEvent(bool v) override { return add("logonVerificationNeeded " + std::to_string(v)); }
  ZTResult logonWithCredentialsFailedEvent() override { return add("logonWithCredentialsFailed"); }
  ZTResult startSASEvent() override { return add("startSAS"); }
  ZTResult setupUnattendedEvent(const ZTContainer&) override { return add("setupUnattended"); }
  ZTResult screenPlaybackBlockedEvent(bool v) override { return add("screenPlaybackBlocked " + std::to_string(v)); }
  ZTResult upgradeToServiceEvent() override { return add("upgradeToService"); }
  ZTResult remoteUIEvent(const ZTContainer&) override { return add("remoteUI"); }
  ZTResult cancelUnattendedSetupRequestEvent() override { return add("cancelUnattendedSetupRequest"); }
  ZTResult cancelPasswordPrivacyUpdateEvent() override { return add("cancelPasswordPrivacyUpdate"); }
};

// The feature plug-ins' sides, kept for the whole test program.
struct Fakes {
  std::shared_ptr<sstest::RecordingHost> host = std::make_shared<sstest::RecordingHost>();
  std::shared_ptr<sstest::IdleSubject> idle = std::make_shared<sstest::IdleSubject>();
  std::shared_ptr<sstest::FakeChat> chat = std::make_shared<sstest::FakeChat>();
  std::shared_ptr<custtest::FakeClipboard> clipboard = std::make_shared<custtest::FakeClipboard>();
  std::shared_ptr<RecordingFileTransfer> fileTransfer = std::make_shared<RecordingFileTransfer>();
};
Fakes& fakes() {
  static Fakes made;
  return made;
}

// A plug-in answering the sides it was given.
class SidesPlugin : public CRemotableObject<IPlugin> {
 public:
  explicit SidesPlugin(std::map<pal::GUID, std::shared_ptr<IRemotable>> sides) : sides_(std::move(sides)) {}
  ZTResult queryInterface(const pal::GUID& interfaceId, std::shared_ptr<IRemotable>& out) override {
    out.reset();
    const auto at = sides_.find(interfaceId);
    if (at == sides_.end()) return ztErrorAt(ZTError::eInvalidType, ZT_HERE);
    out = at->second;
    return ZTError::eNoError;
  }

 private:
  std::map<pal::GUID, std::shared_ptr<IRemotable>> sides_;
};
struct HostPlugin : SidesPlugin {
  HostPlugin() : SidesPlugin({{kHostInterfaceId, fakes().host}, {kActivitySubjectExInterfaceId, fakes().idle}}) {}
};
struct ChatPlugin : SidesPlugin {
  ChatPlugin() : SidesPlugin({{kChatInterfaceId, fakes().chat}}) {}
};
struct ClipboardPlugin : SidesPlugin {
  ClipboardPlugin() : SidesPlugin({{ClipboardIpc::kInterfaceId, fakes().clipboard}}) {}
};
struct FileTransferPlugin : SidesPlugin {
  FileTransferPlugin()
      : SidesPlugin({{FileTransferControlIpc::kInterfaceId, fakes().fileTransfer},
                     {kActivitySubjectExInterfaceId, fakes().idle}}) {}
};

template <class T>
std::shared_ptr<IPluginFactory> factory(const char16_t* name) {
  return std::make_shared<CPluginFactory<T>>(name, PluginFactoryFlags::eTracked);
}

// The system process's plug-in application with its services manager, the comm side's session
// provider and the plug-ins' factories, made once for the whole program as the process makes it
// once: the process's one core session keeps the executor of the application it first met, and a
// second application would leave it one that its predecessor stopped (no core event came then).
CPluginApplication* customerApplication() {
  static CPluginApplication* const made = []() -> CPluginApplication* {
    auto app = std::make_unique<CPluginApplication>(u"tvq_system_customer Index=0");
    for (const std::shared_ptr<IPluginFactory>& f :
         {std::static_pointer_cast<IPluginFactory>(std::make_shared<ServicesManagerPluginFactory>()),
          factory<HostPlugin>(u"Host"), factory<ChatPlugin>(kChatPluginName), factory<ClipboardPlugin>(u"CLIPBOARD"),
          factory<FileTransferPlugin>(u"FILETRANSFER"), makeSessionControlCustomerPluginFactory()})
      if (app->registerPluginFactory(f).isError()) return nullptr;
    // Held for the program: the plug-ins come and go with the tests, the process stays.
    if (app->start().isError() || app->addRef().isError()) return nullptr;
    // The services manager holds the provider weakly: the program keeps it.
    static const std::shared_ptr<comm::mcapi::IMSessionProvider> provider = loopbackProvider();
    std::shared_ptr<IServicesManager> services;
    if (ServicesManagerProvider::getManager(services).isError() ||
        services->addService(comm::mcapi::kMSessionProviderInterfaceId, provider).isError())
      return nullptr;
    return app.release();
  }();
  return made;
}

// No user display in this process: the customer UI is not started.
class NoDisplay {
 public:
  NoDisplay() {
    if (const char* display = std::getenv("DISPLAY")) saved_ = display;
    unsetenv("DISPLAY");
  }
  ~NoDisplay() {
    if (!saved_.empty()) setenv("DISPLAY", saved_.c_str(), 1);
  }

 private:
  std::string saved_;
};

class SessionControlAcrossProcessesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    scpeers::writeText(folder_.file("done"), "1");
    if (expert_ > 0) {
      if (HasFailure()) tvqtest::shellRun("kill -KILL " + std::to_string(expert_) + " 2>/dev/null");
      tvqtest::reapChild(expert_);
    }
    if (server_ > 0) {
      tvqtest::shellRun("kill -KILL " + std::to_string(server_) + " 2>/dev/null");
      tvqtest::reapChild(server_);
    }
  }
  uint16_t startServer() {
    std::ofstream(control_).flush();
    const std::string ready = folder_.file("server-ready");
    server_ = tvqtest::spawnProgram(TVQ_SC_MCAST_STANDIN, {"--port", "0", "--server-id", std::to_string(kServerId),
                                                           "--session", std::to_string(kSession), "--ready-file", ready,
                                                           "--control", control_})
                  .pid;
    const std::string port = server_ > 0 ? awaitText(ready, 60) : "";
    return static_cast<uint16_t>(std::atoi(port.c_str()));
  }
  // Session control made by its factory in the system process's application, with the
  // launcher's listener registered.
  void startCustomer() {
    CPluginApplication* app = customerApplication();
    ASSERT_NE(app, nullptr) << "the plug-in application did not start";
    ASSERT_FALSE(app->host().getPlugin(u"SESSIONCONTROLCUSTOMER", plugin_).isError());
    ASSERT_FALSE(pluginQueryInterface(plugin_, SessionControlCustomerIpc::kInterfaceId, sessionControl_).isError());
    ASSERT_FALSE(sessionControl_->registerListener(launcher_).isError());
  }
  // The customer leaves, and lets the plug-in go.
  void leave() {
    EXPECT_FALSE(sessionControl_->dispatchCommand(4).isError());
    EXPECT_TRUE(launcher_->has("leave")) << launcher_->all();
    sessionControl_->unregisterListener(launcher_);
    sessionControl_.reset();
    plugin_.reset();
  }
  ZTContainer startParameters(bool unattended = true) {
    ZTContainer start;
    SessionControlCustomerCommands::setUnattendedSession(start, unattended);
    SessionControlCustomerCommands::setIsService(start, unattended);
    SessionControlCustomerCommands::setRemainingAuthAttempts(start, 3);
    SessionControlCustomerCommands::setRestartReason(start, 0);
    return start;
  }
  ZTContainer sessionParameters(uint16_t port, const std::string& secret = "unattended-session") {
    ZTContainer parameters = joinParameters(port);
    SessionParameters::setSessionSecret(parameters, ZTMemBlock(secret.data(), static_cast<uint32_t>(secret.size())));
    SessionParameters::setCustomerName(parameters, u"Kim");
    parameters.setString(u"RoleId", u"attendee");
    parameters.setMemBlock(u"RoleToken", ZTMemBlock("t", 1));
    return parameters;
  }

  tvqtest::SysRoot root_;
  tvqtest::TempFolder folder_{"tvq-sc-peers"};
  std::string control_ = folder_.file("control");
  NoDisplay noDisplay_;
  int32_t server_ = -1;
  int32_t expert_ = -1;
  std::shared_ptr<IPlugin> plugin_;
  std::shared_ptr<ISessionControlCustomer> sessionControl_;
  std::shared_ptr<LauncherListener> launcher_ = std::make_shared<LauncherListener>();
};

TEST_F(SessionControlAcrossProcessesTest, UnattendedCustomerAndExpertAuthenticateAndAnswerEachOther) {
  ASSERT_FALSE(AuthenticationManager::setPassword(kAccessCode).isError());
  const uint16_t port = startServer();
  ASSERT_NE(port, 0) << "the multicast stand-in did not start";
  expert_ = tvqtest::spawnProgram(TVQ_SC_EXPERT_CHILD, {std::to_string(port), folder_.path(), control_}).pid;
  ASSERT_GT(expert_, 0);
  const int32_t expertId = std::atoi(awaitText(folder_.file("expert-id")).c_str());
  ASSERT_GT(expertId, 0) << "the expert did not join";

  ASSERT_NO_FATAL_FAILURE(startCustomer());
  const auto& control = sessionControl_;
  const auto& launcher = launcher_;

  // The launcher's commands: the core, the start parameters, then join, authenticate, set up.
  ASSERT_FALSE(control->dispatchCommand(1).isError());
  ASSERT_FALSE(control->dispatchCommand(2, startParameters()).isError());
  const ZTResult joined = control->dispatchCommand(3, sessionParameters(port));
  ASSERT_FALSE(joined.isError()) << joined.getCode();
  int32_t me = 0;
  ASSERT_FALSE(control->dispatchQuery(5, me).isError());
  // A user's desktop is there (no customer UI can run in this process, so the answer is that
  // start's failure): the customer leaves the logon screen.
  control->dispatchCommand(6);
  EXPECT_TRUE(launcher->has("setRejoinSecret 16")) << launcher->all();

  // The expert proved the access code to the customer's stored verifier.
  EXPECT_EQ(awaitText(folder_.file("auth")), std::to_string(ZTError::eNoError));
  // Each side sees the other's record.
  const std::string info = awaitText(folder_.file("customer-info"));
  EXPECT_EQ(info.substr(0, info.find('|')), "Kim") << info;
  EXPECT_NE(info.find("|1|"), std::string::npos) << "running as the service: " << info;
  EXPECT_EQ(info.substr(info.rfind('|') + 1), "0") << "a service customer disables capability 9: " << info;
  EXPECT_NE(info.find("|0|"), 0u);
  ZTContainer expert;
  ASSERT_TRUE(tvqtest::eventually([&] { return !control->dispatchQuery(21, expertId, expert).isError(); }));
  EXPECT_EQ(CExpertInfo(expert).getFirstName(), ZTString(u"Eve"));
  // Unattended: the customer shares its screen at once, through the Host.
  EXPECT_EQ(awaitText(folder_.file("sharing")), "5 " + std::to_string(me));
  const std::vector<ZTString> hostCalls = fakes().host->all();
  EXPECT_NE(std::find(hostCalls.begin(), hostCalls.end(), ZTString(u"startScreenCapture")), hostCalls.end());

  // The expert's commands and settings reached their handlers.
  EXPECT_TRUE(tvqtest::eventually([&] { return launcher->has("reboot 1"); })) << launcher->all();
  EXPECT_TRUE(tvqtest::eventually([&] { return launcher->has("cancelPasswordPrivacyUpdate"); })) << launcher->all();
  EXPECT_TRUE(tvqtest::eventually([&] { return launcher->has("chatRequested " + std::to_string(expertId)); }))
      << launcher->all();
  EXPECT_TRUE(tvqtest::eventually([&] { return fakes().chat->channel(22) != nullptr; })) << "chat channel 22";
  EXPECT_TRUE(tvqtest::eventually([&] { return fakes().fileTransfer->has("connectTo " + std::to_string(expertId)); }))
      << fakes().fileTransfer->all();
  EXPECT_EQ(awaitText(folder_.file("answered")), "2 16");

  scpeers::writeText(folder_.file("done"), "1");
  EXPECT_EQ(tvqtest::reapChild(expert_), 0) << "the expert stand-in failed a step";
  expert_ = -1;
  leave();
}

TEST_F(SessionControlAcrossProcessesTest, AnAttendedCustomerProvesTheSessionSecretToTheExpertWhoInitiates) {
  const uint16_t port = startServer();
  ASSERT_NE(port, 0) << "the multicast stand-in did not start";
  const std::string secret = "attended-session-secret";
  expert_ = tvqtest::spawnProgram(TVQ_SC_EXPERT_CHILD, {std::to_string(port), folder_.path(), control_, "attended", secret})
                .pid;
  ASSERT_GT(expert_, 0);
  const int32_t expertId = std::atoi(awaitText(folder_.file("expert-id")).c_str());
  ASSERT_GT(expertId, 0) << "the expert did not join";
  ASSERT_NO_FATAL_FAILURE(startCustomer());

  // Attended: the customer is no service and has no stored verifier; it authenticates to the
  // initiator the servers name, the expert, with the session's secret the broker gave it.
  ASSERT_FALSE(sessionControl_->dispatchCommand(1).isError());
  ASSERT_FALSE(sessionControl_->dispatchCommand(2, startParameters(false)).isError());
  const ZTResult joined = sessionControl_->dispatchCommand(3, sessionParameters(port, secret));
  ASSERT_FALSE(joined.isError()) << joined.getCode();
  EXPECT_EQ(awaitText(folder_.file("auth")), std::to_string(ZTError::eNoError)) << "the expert saw no proof";
  const std::string info = awaitText(folder_.file("customer-info"));
  EXPECT_EQ(info.substr(0, info.find('|')), "Kim") << info;
  EXPECT_NE(info.find("|0|"), std::string::npos) << "not running as the service: " << info;
  ZTContainer expert;
  ASSERT_TRUE(tvqtest::eventually([&] { return !sessionControl_->dispatchQuery(21, expertId, expert).isError(); }));
  EXPECT_EQ(CExpertInfo(expert).getFirstName(), ZTString(u"Eve"));

  scpeers::writeText(folder_.file("done"), "1");
  EXPECT_EQ(tvqtest::reapChild(expert_), 0) << "the expert stand-in failed a step";
  expert_ = -1;
  leave();
}

}  // namespace
