// The launcher plug-in's unattended setups, its self-update and the expert's reboot, driven through
// the plug-in with the fixture's stand-ins: a fake launcher UI, a stand-in download service with
// files signed by a key the openssl tool makes, and a fake boot layer and reboot.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>

#include "launcher/action/CAction.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/tests/broker/BrokerSrpServer.h"
#include "launcher/tests/matchmaking/MatchMakingFakes.h"
#include "launcher/tests/plugin/LauncherPluginFixture.h"
#include "pal/process/PalPinnedImage.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTMemBlock.h"
#include "runtime/tests/LogLines.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqShell.h"
#include "testsupport/TvqTempFolder.h"

namespace {

using launchertest::FakeLauncherUI;
using launchertest::LauncherPluginTest;

constexpr const char* kStartLine = "RDLAddress=127.0.0.1&RDLPort=443";

class LauncherSetupTest : public LauncherPluginTest {
 protected:
  void startReady(CLauncherCustomerPlugin& launcher, launchertest::FakeBroker* broker = nullptr) {
    scriptBroker(309, broker);
    launcher.setUIClient(ui_);
    ASSERT_FALSE(launcher.start(ZTContainer()).isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
  }
  void stop(CLauncherCustomerPlugin& launcher) {
    launcher.setUIClient(nullptr);
    launcher.stop(ZTContainer());
  }
  std::shared_ptr<FakeLauncherUI> ui_ = std::make_shared<FakeLauncherUI>();
};

// Outside the service only a setup with prompts starts (its login goes to the launcher UI), never
// a second one while it runs; cancelling it ends a launcher that nothing else keeps.
TEST_F(LauncherSetupTest, TheSetupChoiceRefusesAndACancelledSetupEndsTheLauncher) {
  CLauncherCustomerPlugin launcher(services(kStartLine));
  startReady(launcher);
  for (int32_t kind : {2, 3}) {
    SCOPED_TRACE(kind);
    EXPECT_TRUE(launcher.doSetupUnattended(ZTContainer(), kind).isError());
    EXPECT_FALSE(launcher.setupRunning());
  }
  EXPECT_EQ(ui_->count(30), 0);
  static_cast<IInSessionListener&>(launcher).setupUnattendedEvent(ZTContainer());
  EXPECT_TRUE(launcher.setupRunning());
  EXPECT_EQ(ui_->count(30), 1) << "the login prompt";
  EXPECT_TRUE(launcher.doSetupUnattended(ZTContainer(), 1).isError());
  EXPECT_EQ(ui_->count(30), 1);

  static_cast<IInSessionListener&>(launcher).cancelUnattendedSetupRequestEvent();
  EXPECT_FALSE(launcher.setupRunning());
  ASSERT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
  stop(launcher);
}

// The user cancels a setup prompt on the launcher UI: the login or registration ends the setup as
// cancelled (which ends a launcher that nothing keeps), the expert's approval as denied.
TEST_F(LauncherSetupTest, ACancelledPromptEndsTheSetupByItsKind) {
  struct Case {
    int32_t command;
    bool launcherEnds;
  } cases[] = {{30, true}, {52, true}, {57, false}, {59, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    launchertest::FakeBrokerScope scope;
    ui_ = std::make_shared<FakeLauncherUI>();
    CLauncherCustomerPlugin launcher(services(kStartLine));
    startReady(launcher, scope.broker.get());
    ASSERT_FALSE(launcher.doSetupUnattended(ZTContainer(), 1).isError());
    launcher.uiActionCancelledEvent(c.command);
    EXPECT_FALSE(launcher.setupRunning());
    if (c.launcherEnds) {
      EXPECT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
    } else {
      int32_t status = -1;
      launcher.getStatus(status);
      EXPECT_EQ(status, PluginStatus::ePS_Started);
    }
    stop(launcher);
  }
}

// A setup begun on the launcher UI outside a session goes through the UI's prompts: its login,
// the customer's approval and the registration answer through the launcher UI's events, and the
// broker's setup reply finishes it (the login's answer reached nobody before).
TEST_F(LauncherSetupTest, ASetupOnTheLauncherUIGoesFromItsLoginToTheFinish) {
  auto plugin = std::make_shared<launchertest::FakeUIPlugin>();
  ui_ = plugin->ui;
  LauncherServices s = services(kStartLine);
  s.getPlugin = [plugin](const ZTString&, std::shared_ptr<IPlugin>& out) {
    out = plugin;
    return ZTResult(ZTError::eNoError);
  };
  s.unattendedSetup.consoleUser = [] { return ZTString(u"anna"); };
  s.unattendedSetup.computerName = [](ZTString& name) {
    name = u"ANNA-PC";
    return ZTResult(ZTError::eNoError);
  };
  launchertest::BrokerSrpServer server("right");
  launchertest::FakeBroker& broker = *scope_.broker;
  for (const char16_t* step : {u"createBAT", u"initBAT", u"finishBAT"})
    broker.on(step, [&server, step](const ZTContainer& in, ZTContainer& out, ZTMemBlock&) {
      const bool last = ZTString(step).equals(u"finishBAT") == ZTStatus::eYes;
      const ZTResult r = server.step(ZTString(step).equals(u"createBAT") == ZTStatus::eYes, in, out);
      if (!last) out.setInt64(u"BATKey", 77);
      if (last && !r.isError()) out.setString(u"BAT", u"bat-1");
      return r;
    });
  broker.on(u"getOptions", [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
  broker.on(u"getCompanies", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
    ZTContainer company;
    company.setString(u"CompanyKey", u"c-1");
    company.setString(u"CompanyName", u"Acme");
    r.setContainerArray(u"Companies", std::vector<ZTContainer>{company});
    return ZTResult(ZTError::eNoError);
  });
  broker.on(u"getMachineCount", [](const ZTContainer&, ZTContainer& r, ZTMemBlock&) {
    r.setInt32(u"Count", 2);
    return ZTResult(ZTError::eNoError);
  });
  std::mutex mutex;
  ZTString nickname, bat;
  broker.on(u"setup", [&](const ZTContainer& in, ZTContainer& r, ZTMemBlock&) {
    std::lock_guard<std::mutex> lock(mutex);
    in.getString(u"Nickname", nickname);
    in.getString(u"BAT", bat);
    r.setInt64(u"MachineKey", 77);
    r.setString(u"MachineSecret", u"secret");
    r.setString(u"ExpertName", u"Ed");
    r.setString(u"ExpertEmail", u"ed@example.org");
    r.setString(u"HAT", u"hat-new");
    return ZTResult(ZTError::eNoError);
  });
  CLauncherCustomerPlugin launcher(s);
  scriptBroker();
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());  // the launcher UI is started through the plug-in
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
  const std::shared_ptr<IUICustomerLauncherListener> ui = ui_->registeredListener();
  ASSERT_TRUE(ui);
  ASSERT_FALSE(ui->USSetupEvent().isError());
  ASSERT_EQ(ui_->count(30), 1) << "the login prompt";

  ZTContainer login;
  login.setString(u"Email", u"ed@example.org");
  login.setString(u"Password", u"right");
  ASSERT_FALSE(ui->verifyLoginEvent(login).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->count(57) == 1; })) << "the customer's approval";
  int32_t loginStatus = -1;
  for (const launchertest::UICommand& c : ui_->commands())
    if (c.id == 31) c.payload.getInt32(u"LoginStatus", loginStatus);
  EXPECT_EQ(loginStatus, 0);

  ZTContainer approval;
  approval.setBool(u"Authorized", true);
  ASSERT_FALSE(ui->USRepRequestToInstallEvent(approval).isError());
  ASSERT_EQ(ui_->count(52), 1) << "the registration";
  ZTContainer registration;
  registration.setString(u"NickName", u"Anna's PC");
  registration.setString(u"AccessCode", u"1234");
  ASSERT_FALSE(ui->USVerifyRegisterEvent(registration).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return !launcher.setupRunning() && ui_->count(53) == 1; }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(nickname, u"Anna's PC");
    EXPECT_EQ(bat, u"bat-1");
  }
  int32_t status = -1;
  for (const launchertest::UICommand& c : ui_->commands())
    if (c.id == 53) c.payload.getInt32(u"Status", status);
  EXPECT_EQ(status, 0) << "set up";
  int64_t machineKey = 0;
  EXPECT_FALSE(Preferences::getMachineKey(machineKey).isError());
  EXPECT_EQ(machineKey, 77);
  stop(launcher);
}

// The launcher UI answers the install question with its dialog's result: Allow (6) goes on to the
// registration, Deny (2) ends the setup as denied (an Allow was read as a refusal before), and the
// yes or no of a session's answer keeps working.
TEST_F(LauncherSetupTest, TheInstallAnswerOfTheLauncherUIIsReadAsTheDialogsResult) {
  struct Case {
    const char* name;
    std::function<void(ZTContainer&)> answer;
    bool registers;
  } cases[] = {
      {"Allow", [](ZTContainer& a) { a.setInt32(u"Authorized", 6); }, true},
      {"Deny", [](ZTContainer& a) { a.setInt32(u"Authorized", 2); }, false},
      {"yes", [](ZTContainer& a) { a.setBool(u"Authorized", true); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launchertest::FakeBrokerScope scope;
    auto plugin = std::make_shared<launchertest::FakeUIPlugin>();
    ui_ = plugin->ui;
    LauncherServices s = services(kStartLine);
    s.getPlugin = [plugin](const ZTString&, std::shared_ptr<IPlugin>& out) {
      out = plugin;
      return ZTResult(ZTError::eNoError);
    };
    s.unattendedSetup.computerName = [](ZTString& name) {
      name = u"ANNA-PC";
      return ZTResult(ZTError::eNoError);
    };
    CLauncherCustomerPlugin launcher(s);
    scriptBroker(309, scope.broker.get());
    ASSERT_FALSE(launcher.start(ZTContainer()).isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
    const std::shared_ptr<IUICustomerLauncherListener> ui = ui_->registeredListener();
    ASSERT_TRUE(ui);
    ASSERT_FALSE(ui->USSetupEvent().isError());
    ZTContainer answer;
    c.answer(answer);
    answer.setString(u"UserName", ZTString(true));
    ASSERT_FALSE(ui->USRepRequestToInstallEvent(answer).isError());
    EXPECT_EQ(ui_->count(52), c.registers ? 1 : 0) << "the registration";
    EXPECT_EQ(launcher.setupRunning(), c.registers);
    stop(launcher);
  }
}

// In the service a silent setup starts; its failure ends the launcher when nothing is stored.
TEST_F(LauncherSetupTest, AFailedSilentSetupInTheServiceEndsTheLauncher) {
  LauncherServices s = services(kStartLine);
  s.isRunningAsService = [] { return true; };
  CLauncherCustomerPlugin launcher(s);
  startReady(launcher);
  ASSERT_FALSE(launcher.doSetupUnattended(ZTContainer(), 2).isError());
  EXPECT_TRUE(launcher.setupRunning());
  UnattendedSetupInfo failed;
  failed.setSetupState(eSetupAccountLimit);
  launcher.unattendedSetupDoneEvent(failed, true);
  EXPECT_FALSE(launcher.setupRunning());
  ASSERT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
  stop(launcher);
}

// A finished setup's machine, expert and access code are kept, and the launcher UI learns that
// unattended support is enabled.
TEST_F(LauncherSetupTest, AFinishedSetupKeepsWhatItProduced) {
  std::vector<ZTString> codes;
  LauncherServices s = services(kStartLine);
  s.storeAccessCode = [&](const ZTString& code) {
    codes.push_back(code);
    return ZTResult(ZTError::eNoError);
  };
  CLauncherCustomerPlugin launcher(s);
  startReady(launcher);
  const int shown = ui_->count(50);  // the ready launcher's initialisation tells it too
  UnattendedSetupInfo done;
  done.setSetupState(eSetupDone);
  done.setMachineKey(int64_t{91});
  done.setMachineSecret(ZTString(u"machine-secret"));
  done.setExpertKey(int64_t{17});
  done.setExpertEmail(ZTString(u"expert@example.org"));
  done.setExpertName(ZTString(u"Expert"));
  done.setAccessCode(ZTString(u"code-1"));
  launcher.unattendedSetupDoneEvent(done, true);
  int64_t machineKey = 0, expertKey = 0;
  ZTString secret, email;
  EXPECT_FALSE(Preferences::getMachineKey(machineKey).isError());
  EXPECT_FALSE(Preferences::getExpertKey(expertKey).isError());
  Preferences::getMachineSecret(secret);
  Preferences::getExpertEmail(email);
  EXPECT_EQ(machineKey, 91);
  EXPECT_EQ(expertKey, 17);
  EXPECT_EQ(secret, u"machine-secret");
  EXPECT_EQ(email, u"expert@example.org");
  EXPECT_EQ(codes, std::vector<ZTString>{ZTString(u"code-1")});
  EXPECT_EQ(ui_->count(50), shown + 1);
  stop(launcher);
}

// An expert's request while the customer is at the computer asks the customer first: when the
// question cannot be put on the screen the request is refused, and only a launcher UI that says
// nobody can answer (a locked screen) lets the session start unasked.
TEST_F(LauncherSetupTest, AnUnattendedRequestWhosePromptFailsIsNotAccepted) {
  struct Case {
    const char* what;
    bool canShow, promptFails, accepted;
  } cases[] = {{"the prompt fails", true, true, false}, {"nobody can answer", false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    launchertest::FakeBrokerScope scope;
    ui_ = std::make_shared<FakeLauncherUI>();
    ui_->canShowApproval = c.canShow;
    if (c.promptFails) ui_->failing.insert(65);
    scriptBroker(309, scope.broker.get());
    for (const char16_t* method : {u"acceptConnection", u"setStatus", u"getSessionInfoForUS"})
      scope.broker->on(method, [](const ZTContainer&, ZTContainer&, ZTMemBlock&) { return ZTResult(ZTError::eNoError); });
    CLauncherCustomerPlugin launcher(services(kStartLine));
    launcher.setUIClient(ui_);
    ASSERT_FALSE(launcher.start(ZTContainer()).isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady(); }));
    UnattendedSetupInfo authenticated;
    authenticated.setSetupState(eSetupHostAuthenticated);
    authenticated.setHAT(ZTString(u"hat-3"));
    launcher.unattendedSetupEvent(authenticated);
    ZTContainer params, record;
    params.setString(u"ExpertEmail", u"expert@example.org");
    params.setInt64(u"ExpertKey", 55);
    record.setString(u"Name", u"requestUnattendedSupport");
    record.setContainer(u"Parameters", params);
    launcher.rpcEvent(record);
    const launchertest::BrokerRequest* accept = nullptr;
    std::vector<launchertest::BrokerRequest> requests;
    ASSERT_TRUE(tvqtest::eventually([&] {
      requests = scope.broker->requests();
      for (const launchertest::BrokerRequest& r : requests)
        if (r.method == u"acceptConnection") accept = &r;
      return accept != nullptr;
    }));
    bool accepted = !c.accepted;
    accept->params.getBool(u"Accepted", accepted);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(ui_->count(65), c.canShow ? 1 : 0);
    stop(launcher);
  }
}

// The broker's download service for build 310, its files checked by MD5 and signed.
class StandInDownloads : public IUpdateSource {
 public:
  std::map<std::string, std::string> files;
  ZTResult getFileInfo(const ZTString& path, ZTContainer& reply) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files.find(pal::utf16ToUtf8(path.c_str()));
    if (it == files.end()) return ZTError::eNotFound;
    reply.setInt32(u"FileSize", static_cast<int32_t>(it->second.size()));
    tvqtest::TempFolder folder("tvq-md5");
    folder.write("f", std::vector<uint8_t>(it->second.begin(), it->second.end()));
    const std::string md5 = tvqtest::shellFirstLine("openssl dgst -md5 -r " + folder.file("f") + " | cut -d' ' -f1").value_or("");
    reply.setString(u"FileChecksum", pal::utf8ToUtf16(md5).c_str());
    return ZTError::eNoError;
  }
  ZTResult getFile(const ZTString& path, int64_t offset, int32_t length, ZTMemBlock& data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string chunk = files.at(pal::utf16ToUtf8(path.c_str())).substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    return data.assign(chunk.data(), static_cast<uint32_t>(chunk.size()));
  }

 private:
  std::mutex mutex_;
};

class LauncherUpdateTest : public LauncherSetupTest {
 protected:
  static constexpr const char* kTarget = "/tvq/310/tvq_customer_combined_dll_core_win32_x86.exe";
  static constexpr const char* kResource = "/tvq/310/tvq_customer_resource_win32_x86_en_US.dl_";

  void SetUp() override {
    const std::string k = keys_.path();
    ASSERT_TRUE(tvqtest::shellRun("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + k +
                                  "/key.pem 2>/dev/null && openssl pkey -in " + k + "/key.pem -pubout -out " + k + "/pub.pem"));
    for (const auto& [name, path] : {std::pair{"launcher", kTarget}, std::pair{"resource", kResource}}) {
      const std::string bytes = std::string("#!/bin/sh\n# ") + name + "\n";
      keys_.write(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
      ASSERT_TRUE(tvqtest::shellRun("openssl dgst -sha256 -sign " + k + "/key.pem -out " + keys_.file(name) + ".sig " +
                                    keys_.file(name)));
      source_->files[path] = bytes;
      const std::vector<uint8_t> sig = keys_.read(std::string(name) + ".sig");
      source_->files[std::string(path) + ".sig"] = std::string(sig.begin(), sig.end());
    }
  }
  LauncherServices updating() {
    LauncherServices s = services(kStartLine);
    s.makeUpdateThread = [this] {
      UpdateEnvironment e = UpdateEnvironment::defaults();
      e.runningAsServiceChild = [] { return false; };
      e.consoleUserPresent = [] { return true; };
      e.tempFolder = [] { return ZTString(u"C:\\tmp\\"); };
      const std::vector<uint8_t> pem = keys_.read("pub.pem");
      const std::string key(pem.begin(), pem.end());
      e.publicKey = [key] { return key; };
      e.downloadFolders = [](ZTContainer& out) {
        out.setString(u"LocalAppData", u"C:\\local\\");
        return ZTResult(ZTError::eNoError);
      };
      e.startImage = [this](pal::PinnedImage&, const std::vector<std::u16string>&) {
        ++started_;
        return true;
      };
      return std::make_unique<CLaunchUpdateCustomerThread>(source_, e);
    };
    return s;
  }

  tvqtest::TempFolder keys_{"tvq-launcher-update"};
  std::shared_ptr<StandInDownloads> source_ = std::make_shared<StandInDownloads>();
  std::atomic<int> started_{0};
};

// The broker asks for build 310: its signed launcher is started and the launcher ends for it.
TEST_F(LauncherUpdateTest, ASignedBuildFromTheBrokerIsStartedAndTheLauncherEnds) {
  scriptBroker(310);
  CLauncherCustomerPlugin launcher(updating());
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
  EXPECT_EQ(started_, 1);
  launcher.stop(ZTContainer());
}

// A build whose signature does not match is never started: the download fails as a download does
// (error 7 on the launcher UI) and the launcher becomes ready instead.
TEST_F(LauncherUpdateTest, AnUnsignedBuildIsNeverStarted) {
  source_->files[std::string(kTarget) + ".sig"] = source_->files[std::string(kResource) + ".sig"];
  scriptBroker(310);
  CLauncherCustomerPlugin launcher(updating());
  launcher.setUIClient(ui_);
  ASSERT_FALSE(launcher.start(ZTContainer()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.isReady() && ui_->count(40) == 1; }));
  int32_t error = 0;
  for (const launchertest::UICommand& c : ui_->commands())
    if (c.id == 40) c.payload.getInt32(u"Value", error);
  EXPECT_EQ(error, 7);
  EXPECT_EQ(started_, 0);
  stop(launcher);
}

// The expert's reboot from session control keeps the rejoin record, sets the boot up for safe
// mode and reboots through the platform; a reboot that fails leaves nothing behind.
TEST_F(LauncherPluginTest, TheExpertsRebootGoesThroughThePlatformWithSafeMode) {
  struct Case {
    bool rebootWorks;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rebootWorks);
    std::vector<bool> boots;
    int reboots = 0, restores = 0;
    LauncherServices s = services(kStartLine);
    PlatformServices& p = s.platform;
    p.isLocalSystem = [] { return true; };
    p.startedByService = [] { return true; };
    p.commandLineValue = [](const char16_t*, ZTString&) { return false; };
    p.executableFolder = [] { return ZTString(u"/opt/tvq/"); };
    p.setServiceStartType = [](int32_t) { return ZTResult(ZTError::eNoError); };
    p.bootSetup = [&](bool safeMode) {
      boots.push_back(safeMode);
      return ZTResult(ZTError::eNoError);
    };
    p.bootRestore = [&] {
      ++restores;
      return ZTResult(ZTError::eNoError);
    };
    p.reboot = [&] {
      ++reboots;
      return c.rebootWorks;
    };
    CLauncherCustomerPlugin launcher(s);
    ZTContainer request;
    request.setInt32(u"ParticipantId", 4711);
    request.setBool(u"SafeMode", true);
    static_cast<IInSessionListener&>(launcher).rebootEvent(request);
    EXPECT_EQ(boots, std::vector<bool>{true});
    EXPECT_EQ(reboots, 1);
    EXPECT_EQ(restores, c.rebootWorks ? 0 : 1);
    launcher.loadRejoinRecord();
    EXPECT_EQ(launcher.customerId(), c.rebootWorks ? 4711 : 0) << "the rejoin record stays only for a reboot made";
    CLauncherCustomerPlugin::deleteRejoinRecord();
  }
}

}  // namespace

namespace {

constexpr const char* kJoinBySupportKey = "Action=Join&MeetingID=123-456-789&RDLAddress=127.0.0.1&RDLPort=443";

class LauncherExitTest : public LauncherPluginTest {
 protected:
  void joinSession(CLauncherCustomerPlugin& launcher) {
    scriptBroker();
    ASSERT_FALSE(launcher.start(ZTContainer()).isError());
    ASSERT_TRUE(tvqtest::eventually([&] { return sessionPlugin_->control->listener() != nullptr; }));
    ASSERT_TRUE(tvqtest::eventually([&] { return launcher.actionManager()->inSession(); }));
  }
  bool stopped(CLauncherCustomerPlugin& launcher) { return !launcher.stoppedItself().wait(0).isError(); }
};

// The user leaves the launcher during a session: the session goes on, and the launcher stops once
// session control has left.
TEST_F(LauncherExitTest, AnExitDuringASessionWaitsForTheSession) {
  CLauncherCustomerPlugin launcher(services(kJoinBySupportKey));
  joinSession(launcher);
  launcher.uiExitEvent();
  EXPECT_FALSE(stopped(launcher));
  EXPECT_NE(sessionPlugin_->control->listener(), nullptr);
  sessionPlugin_->control->listener()->leaveEvent();
  ASSERT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
  launcher.stop(ZTContainer());
}

// The launcher's own stop and the host's each end with the closing line.
TEST_F(LauncherExitTest, EachStopEndsWithTheClosingLine) {
  zttest::LogLines log;
  CLauncherCustomerPlugin launcher(services(kJoinBySupportKey));
  joinSession(launcher);
  sessionPlugin_->control->listener()->leaveEvent();
  ASSERT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
  EXPECT_EQ(log.count(u"CLauncherCustomerPluginBase::stop() - Launcher Plugin ended"), 1);
  EXPECT_FALSE(launcher.stop(ZTContainer()).isError());
  EXPECT_EQ(log.count(u"CLauncherCustomerPluginBase::stop() - Launcher Plugin ended"), 2);
}

// With unattended support stored the launcher stays up between sessions, until something that
// outranks it (here the service's stop) ends it.
TEST_F(LauncherExitTest, StoredUnattendedSupportKeepsTheLauncherAfterTheSession) {
  Preferences::setMachineKey(77);
  Preferences::setMachineSecret(u"secret");
  CLauncherCustomerPlugin launcher(services(kJoinBySupportKey));
  joinSession(launcher);
  sessionPlugin_->control->listener()->leaveEvent();
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher.actionManager()->sessionCount() == 0; }));
  EXPECT_FALSE(stopped(launcher));
  int32_t status = -1;
  launcher.getStatus(status);
  EXPECT_EQ(status, PluginStatus::ePS_Started);
  launcher.serviceStop();
  ASSERT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
  launcher.stop(ZTContainer());
}

}  // namespace
