// The launcher plug-in following the course of a session: the join and its failure, the
// workstation lock, a cancelled join, the soft lockout, the removal of unattended support, the
// management product's request, diagnostics, and what the service hears; driven through the
// plug-in with the fixture's stand-ins.
#include <gtest/gtest.h>

#include "launcher/action/CAction.h"
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/tests/plugin/LauncherNoticesFixture.h"
#include "launcher/tests/plugin/ServiceFakes.h"
#include "testsupport/TvqEventually.h"

namespace {

using launchertest::FakeLauncherUI;
using launchertest::kNoticeJoinLine;
using launchertest::kNoticeStartLine;
using launchertest::LauncherNoticesTest;
using launchertest::LauncherSessionEventsTest;

// An unattended session that nobody watches locks the workstation when it starts; one rejoined
// after a reboot (or one whose endpoint authenticated) locks it when it ends, with lock on
// disconnect set. An attended join only keeps the customer's name.
TEST_F(LauncherSessionEventsTest, AnUnattendedSessionLocksTheWorkstationAsItsSettingsSay) {
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeStartLine));
  startReady(launcher);
  launcher.sessionJoinedEvent(joinReply(false, 0));
  EXPECT_EQ(ui_->count(37), 0) << "an attended session";
  ZTString name;
  Preferences::getCustomerName(name);
  EXPECT_EQ(name, u"Anna");

  markUnattendedSession(launcher);
  launcher.sessionJoinedEvent(joinReply(false, 1));
  EXPECT_EQ(ui_->count(37), 1) << "nobody at the computer";
  ZTContainer settings;
  settings.setBool(u"LockOnDisconnect", true);
  settings.setBool(u"UninstallCustomer", false);
  launcher.settingsUpdateEvent(settings);
  EXPECT_TRUE(launcher.lockOnDisconnect());
  EXPECT_EQ(launcher.uninstallAtSessionEnd(), 2);
  launcher.sessionLeaveEvent(0);
  EXPECT_EQ(ui_->count(37), 2) << "the rejoined session ends";
  launcher.sessionErrorEvent(0, u"token", ZTResult(ZTError::eNotFound));
  EXPECT_EQ(ui_->count(37), 2) << "the mark lasts for one end";

  launcher.sessionJoinedEvent(joinReply(true, 0));
  EXPECT_EQ(ui_->count(37), 2) << "the customer is there";
  launcher.endpointSecurityEvent(0);
  launcher.sessionLeaveEvent(0);
  EXPECT_EQ(ui_->count(37), 3) << "after a good endpoint authentication";
  stop(launcher);
}

// A failed rejoin after a restart shows the customer that the session is over, a failed join
// without one shows nothing; either way the unattended session is over. During an unattended
// session the session-ended message is not shown.
TEST_F(LauncherSessionEventsTest, AFailedJoinShowsTheEndOnlyAfterARestart) {
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeStartLine));
  startReady(launcher);
  markUnattendedSession(launcher);
  launcher.sessionEndedEvent();
  EXPECT_EQ(ui_->count(44), 0) << "an unattended session";
  ZTContainer reply;
  reply.setInt32(u"RestartReason", 0);
  launcher.sessionJoinErrorEvent(reply);
  EXPECT_FALSE(launcher.unattendedSession());
  EXPECT_EQ(ui_->count(44), 0);
  reply.setInt32(u"RestartReason", 1);
  launcher.sessionJoinErrorEvent(reply);
  EXPECT_EQ(ui_->count(44), 1);
  EXPECT_TRUE(uiBool(44));
  stop(launcher);
}

// A cancelled join ends a launcher that no unattended support keeps, its launcher UI running or
// not; stored unattended support keeps it.
TEST_F(LauncherSessionEventsTest, ACancelledJoinEndsTheLauncherUnlessUnattendedSupportKeepsIt) {
  for (bool stored : {false, true}) {
    SCOPED_TRACE(stored);
    launchertest::FakeBrokerScope scope;
    if (stored) {
      Preferences::setMachineKey(77);
      Preferences::setMachineSecret(u"secret");
    }
    CLauncherCustomerPlugin launcher(noticeServices(kNoticeStartLine));
    startReady(launcher, scope.broker.get());
    launcher.actionCancelledEvent(CAction::eJoin);
    EXPECT_EQ(launcher.stoppedItself().wait(stored ? 300 : tvqtest::kLongMs).isError(), stored);
    stop(launcher);
  }
}

// Five bad endpoint authentications lock unattended access: the launcher UI shows the lockout.
TEST_F(LauncherSessionEventsTest, BadEndpointAuthenticationsShowTheSoftLockout) {
  CLauncherCustomerPlugin launcher(noticeServices(kNoticeStartLine));
  startReady(launcher);
  for (int i = 0; i < 5; ++i) launcher.endpointSecurityEvent(1);
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->count(69) == 1; }));
  EXPECT_TRUE(uiBool(69));
  stop(launcher);
}

// The server removes unattended support: the access code, the credentials and the settings go,
// the launcher UI shows support off, and a launcher without a session ends.
TEST_F(LauncherSessionEventsTest, RemovingUnattendedSupportForgetsItAndEndsTheLauncher) {
  Preferences::setMachineKey(77);
  Preferences::setMachineSecret(u"secret");
  PasswordPrivacyManager::storePasswordPrivacy(u"key-1", u"wrapped");
  int removed = 0;
  LauncherServices s = noticeServices(kNoticeStartLine);
  s.removeAccessCode = [&] {
    ++removed;
    return ZTResult(ZTError::eNoError);
  };
  CLauncherCustomerPlugin launcher(s);
  startReady(launcher);
  const int shown = ui_->count(50);  // the ready launcher's initialisation tells it too
  launcher.setUnattendedStatus(3, false, false);
  ZTContainer record;
  record.setString(u"Name", u"removeUnattendedSupport");
  launcher.rpcEvent(record);
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(Preferences::hasUnattendedSetup());
  EXPECT_EQ(PasswordPrivacyManager::hasPasswordPrivacy().getCode(), ZTStatus::eNo);
  EXPECT_FALSE(launcher.unattendedSetUp());
  EXPECT_EQ(ui_->count(50), shown + 1);
  EXPECT_FALSE(uiBool(50));
  ASSERT_FALSE(launcher.stoppedItself().wait(tvqtest::kLongMs).isError());
  stop(launcher);
}

// A request from the management product marks the setup as its own on the launcher UI, and its
// public access code is not installed.
TEST_F(LauncherSessionEventsTest, AManagementRequestDoesNotInstallItsPublicAccessCode) {
  std::vector<ZTString> codes;
  LauncherServices s = noticeServices(kNoticeStartLine);
  s.storeAccessCode = [&](const ZTString& code) {
    codes.push_back(code);
    return ZTResult(ZTError::eNoError);
  };
  Preferences::setIsKdrn(false);
  CLauncherCustomerPlugin launcher(s);
  startReady(launcher);
  ZTContainer params, record;
  params.setBool(u"UseAccessCode", false);
  record.setString(u"Name", u"requestUnattendedSupport");
  record.setContainer(u"Parameters", params);
  launcher.rpcEvent(record);
  bool kdrn = false;
  Preferences::getIsKdrn(kdrn);
  EXPECT_TRUE(kdrn);
  EXPECT_TRUE(uiBool(51));
  EXPECT_TRUE(codes.empty());
  stop(launcher);
}

class FakeMonitoring final : public CRemotableObject<IMonitoring> {
 public:
  ZTResult collectData(const ZTContainer& params) override {
    std::lock_guard<std::mutex> lock(mutex);
    collected.push_back(params);
    return ZTError::eNoError;
  }
  ZTResult registerListener(const std::shared_ptr<IMonitoringListener>& l) override {
    std::lock_guard<std::mutex> lock(mutex);
    listener = l;
    ++registrations;
    return ZTError::eNoError;
  }
  ZTResult unregisterListener(const std::shared_ptr<IMonitoringListener>&) override {
    std::lock_guard<std::mutex> lock(mutex);
    listener.reset();
    return ZTError::eNoError;
  }
  std::mutex mutex;
  std::vector<ZTContainer> collected;
  std::shared_ptr<IMonitoringListener> listener;
  int registrations = 0;
};

class FakeMonitoringPlugin final : public CRemotableObject<IPlugin> {
 public:
  ZTResult queryInterface(const pal::GUID& id, std::shared_ptr<IRemotable>& out) override {
    if (id != MonitoringIpc::kInterfaceId) return ZTError::eInvalidType;
    out = monitoring;
    return ZTError::eNoError;
  }
  std::shared_ptr<FakeMonitoring> monitoring = std::make_shared<FakeMonitoring>();
};

// A diagnostics request goes to the monitoring plug-in as its control record; the launcher
// listens to the plug-in from the first request until its stop. Without the plug-in it fails.
TEST_F(LauncherSessionEventsTest, ADiagnosticsRequestGoesToTheMonitoringPlugin) {
  auto plugin = std::make_shared<FakeMonitoringPlugin>();
  bool available = false;
  LauncherServices s = noticeServices(kNoticeStartLine);
  s.getPlugin = [&](const ZTString& name, std::shared_ptr<IPlugin>& out) {
    if (!available || name.compare(u"MONITORING").getCode() != ZTStatus::eEqualTo) return ZTResult(ZTError::eNotFound);
    out = plugin;
    return ZTResult(ZTError::eNoError);
  };
  Preferences::setSharedUuid(u"uuid-1");
  CLauncherCustomerPlugin launcher(s);
  startReady(launcher);
  ZTContainer params;
  params.setString(u"DiagnosticPostUrl", u"https://diag.example.org/post");
  params.setString(u"ApiToken", u"token-1");
  params.setStringArray(u"DiagnosticCategories", {ZTString(u"Hardware"), ZTString(u"Software")});
  EXPECT_TRUE(launcher.requestDiagnostics(params).isError());
  available = true;
  ZTContainer record;
  record.setString(u"Name", u"requestDiagnostics");
  record.setContainer(u"Parameters", params);
  launcher.rpcEvent(record);
  launcher.rpcEvent(record);
  ASSERT_EQ(plugin->monitoring->collected.size(), 2u);
  EXPECT_EQ(plugin->monitoring->registrations, 1);
  const ZTContainer& sent = plugin->monitoring->collected[0];
  std::vector<ZTString> categories;
  sent.getStringArray(u"Categories", categories);
  EXPECT_EQ(text(sent, u"PostUrl"), u"https://diag.example.org/post");
  EXPECT_EQ(text(sent, u"ApiToken"), u"token-1");
  EXPECT_EQ(text(sent, u"UUID"), u"uuid-1");
  EXPECT_EQ(categories, (std::vector<ZTString>{ZTString(u"Hardware"), ZTString(u"Software")}));
  EXPECT_NE(plugin->monitoring->listener, nullptr);
  stop(launcher);
  EXPECT_EQ(plugin->monitoring->listener, nullptr);
}

}  // namespace

namespace {

// Started by the service, the launcher tells it when unattended support comes and goes, asks it
// to record the console user of a new session (not of one rejoined after a reboot), passes on
// what a session said of uninstalling at its end, and asks for the uninstall when the server
// removes unattended support.
TEST_F(LauncherSessionEventsTest, TheServiceHearsOfUnattendedSupportSessionsAndTheUninstall) {
  launchertest::FakeConnectionPoint service;
  const launchertest::RegisteredClass registered(&service);
  const std::string line = "StartID=" + launchertest::narrow(registered.startId()) + "&RDLAddress=127.0.0.1&RDLPort=443";
  CLauncherCustomerPlugin launcher(noticeServices(line.c_str()));
  startReady(launcher);
  ASSERT_TRUE(launcher.serviceListenerRegistered());
  launcher.setUnattendedStatus(3, false, false);
  launcher.sessionJoinedEvent(joinReply(true, 0));
  launcher.sessionJoinedEvent(joinReply(true, 1));
  ZTContainer settings;
  settings.setBool(u"UninstallCustomer", true);
  launcher.settingsUpdateEvent(settings);
  launcher.sessionLeaveEvent(0);
  ZTContainer record;
  record.setString(u"Name", u"removeUnattendedSupport");
  launcher.rpcEvent(record);
  const std::vector<std::string> expected = {"unattended support 1", "capture initial user", "uninstall mode 1",
                                             "unattended support 0", "uninstall requested 1"};
  EXPECT_EQ(service.notices, expected);
  stop(launcher);
}

}  // namespace
