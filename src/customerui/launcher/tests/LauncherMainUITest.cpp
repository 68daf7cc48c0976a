// The launcher main UI on its own UI thread: a fake launcher (a recording sink) sends the
// commands and queries that the plug-in forwards and hears the customer's answers as events; the
// base window's connection notices and state under the window's own loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "customerui/launcher/CUICustomerLauncherPlugin.h"
#include "customerui/launcher/MainUI.h"
#include "customerui/launcher/tests/LauncherStage.h"
#include "pal/gui/PalGuiSession.h"
#include "runtime/core/ZTResultCodes.h"
#include "testsupport/TvqEventually.h"

namespace UICustomerLauncher {
namespace {

// The launcher's side: every event as "id" or "id:value", in arrival order.
class FakeLauncher : public IUICustomerLauncherEventSink {
 public:
  std::vector<std::string> heard() {
    std::lock_guard<std::mutex> guard(mutex_);
    return heard_;
  }
  bool heardEvent(const std::string& what) {
    for (const std::string& h : heard())
      if (h == what) return true;
    return false;
  }
  ZTResult dispatchEvent(int32_t id, const ZTContainer&) override { return add(std::to_string(id) + ":container"); }
  ZTResult dispatchEvent(int32_t id, const std::set<int32_t>&) override { return add(std::to_string(id) + ":set"); }
  ZTResult dispatchEvent(int32_t id, const ZTString&) override { return add(std::to_string(id) + ":string"); }
  ZTResult dispatchEvent(int32_t id, bool v) override { return add(std::to_string(id) + (v ? ":true" : ":false")); }
  ZTResult dispatchEvent(int32_t id, int64_t v) override { return add(std::to_string(id) + ":" + std::to_string(v)); }
  ZTResult dispatchEvent(int32_t id, int32_t v) override { return add(std::to_string(id) + ":" + std::to_string(v)); }
  ZTResult dispatchEvent(int32_t id) override { return add(std::to_string(id)); }

 private:
  ZTResult add(const std::string& what) {
    std::lock_guard<std::mutex> guard(mutex_);
    heard_.push_back(what);
    return ZTError::eNoError;
  }
  std::mutex mutex_;
  std::vector<std::string> heard_;
};

class LauncherMainUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage_.open());
    ui_ = std::make_shared<MainUI>(pool_);
    ASSERT_FALSE(ui_->registerListener(launcher_, sinkId_).isError());
  }
  void TearDown() override {
    ui_.reset();
    stage_.close();
  }
  int32_t connectionStatus() {
    int32_t status = -1;
    EXPECT_FALSE(ui_->dispatchQuery(33, status).isError());
    return status;
  }
  bool joinDialogVisible() {
    bool visible = false;
    EXPECT_FALSE(ui_->dispatchQuery(48, visible).isError());
    return visible;
  }
  // A posted command whose event shows that everything the UI thread had before it is done.
  void drain() {
    const size_t before = launcher_->heard().size();
    ASSERT_FALSE(ui_->dispatchCommand(50, ++marks_ % 2 == 1).isError());
    const std::string mark = marks_ % 2 == 1 ? "48:true" : "48:false";
    // Events the UI thread raises later (a closing dialog's) may follow the mark.
    ASSERT_TRUE(tvqtest::eventually([&] {
      const std::vector<std::string> heard = launcher_->heard();
      return std::find(heard.begin() + std::min(before, heard.size()), heard.end(), mark) != heard.end();
    }));
  }

  test::LauncherStage stage_;
  std::shared_ptr<ZTDynamicThreadPool> pool_ = std::make_shared<ZTDynamicThreadPool>(u"MainUITest", 1, 2, 30);
  std::shared_ptr<FakeLauncher> launcher_ = std::make_shared<FakeLauncher>();
  std::shared_ptr<MainUI> ui_;
  int32_t sinkId_ = 0;
  int marks_ = 0;
};

TEST_F(LauncherMainUITest, CommandsNeedTheTrayWindowThatStartMakesAndStopEnds) {
  int32_t status = 0;
  EXPECT_EQ(ui_->dispatchCommand(32, int32_t(6)).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(ui_->dispatchCommand(27, ZTContainer()).getCode(), ZTError::eNotInitialized);
  EXPECT_EQ(ui_->dispatchQuery(33, status).getCode(), ZTError::eNotInitialized);

  ASSERT_EQ(ui_->start(ZTString()).getCode(), ZTError::eNoError);
  EXPECT_NE(ui_->trayWindow(), 0u);
  EXPECT_EQ(ui_->start(ZTString()).getCode(), ZTError::eNoError) << "already running";
  EXPECT_EQ(ui_->dispatchCommand(32, int32_t(6)).getCode(), ZTError::eNoError);

  EXPECT_EQ(ui_->stop().getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->trayWindow() == 0; }));
  EXPECT_EQ(ui_->dispatchCommand(32, int32_t(6)).getCode(), ZTError::eNotInitialized);
  // A stopped UI starts again.
  ASSERT_EQ(ui_->start(ZTString()).getCode(), ZTError::eNoError);
  EXPECT_NE(ui_->trayWindow(), 0u);
}

TEST_F(LauncherMainUITest, OverloadsAndQueriesOutsideTheTableAreRefused) {
  ASSERT_FALSE(ui_->start(ZTString()).isError());
  int32_t out = 0;
  bool flag = false;
  ZTContainer box;
  EXPECT_EQ(ui_->dispatchQuery(34, out).getCode(), ZTError::eUnexpected) << "only 33 is answered";
  EXPECT_EQ(ui_->dispatchQuery(50, flag).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(ui_->dispatchQuery(33, box).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(ui_->dispatchCommand(32, int64_t(6)).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(ui_->dispatchCommand(32, ZTString(u"6")).getCode(), ZTError::eBadIndex);
  EXPECT_EQ(ui_->dispatchCommand(32, std::set<int32_t>{6}).getCode(), ZTError::eBadIndex);
  EXPECT_FALSE(ui_->dispatchQuery(47, flag).isError());
  EXPECT_TRUE(flag) << "the one input desktop is the default one";
  EXPECT_FALSE(joinDialogVisible());
}

TEST_F(LauncherMainUITest, ListenerIdsReuseTheFreedEntry) {
  auto second = std::make_shared<FakeLauncher>();
  int32_t id = 0;
  EXPECT_EQ(sinkId_, 1);
  EXPECT_EQ(ui_->registerListener(nullptr, id).getCode(), ZTError::ePreconditionFailed);
  ASSERT_FALSE(ui_->registerListener(second, id).isError());
  EXPECT_EQ(id, 2);
  ASSERT_FALSE(ui_->unregisterListener(1).isError());
  ASSERT_FALSE(ui_->registerListener(launcher_, id).isError());
  EXPECT_EQ(id, 1);
  EXPECT_EQ(ui_->unregisterListener(9).getCode(), ZTError::eNotFound);
}

// The connection state as the launcher sets and asks it: 7 marks the session (asked back as 7,
// joined once), any other state leaves the session.
TEST_F(LauncherMainUITest, ConnectionStatusMarksTheSessionAndJoinsOnce) {
  ASSERT_FALSE(ui_->start(ZTString()).isError());
  struct Step {
    int32_t set;
    int32_t asked;
  };
  const Step steps[] = {{6, 6}, {7, 7}, {7, 7}, {3, 3}, {6, 6}};
  for (const Step& step : steps) {
    ASSERT_FALSE(ui_->dispatchCommand(32, step.set).isError());
    drain();
    EXPECT_EQ(connectionStatus(), step.asked) << "after " << step.set;
  }
  int joins = 0;
  for (const std::string& h : launcher_->heard()) joins += h == "49";
  EXPECT_EQ(joins, 1);
}

// 27 opens the join dialog modally on the UI thread, yet the launcher's call returns at once;
// 49 ends it as cancelled (22 with 27), a joined verdict (29, status 1) ends it without a cancel.
TEST_F(LauncherMainUITest, TheJoinDialogReleasesTheLauncherAndEndsByCancelOrVerdict) {
  ASSERT_FALSE(ui_->start(ZTString()).isError());
  ZTContainer ask;
  ask.setString(u"CustomerName", u"Carla");
  ASSERT_EQ(ui_->dispatchCommand(27, ask).getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return joinDialogVisible(); }));
  ASSERT_FALSE(ui_->dispatchCommand(49).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher_->heardEvent("22:27"); }));
  EXPECT_FALSE(joinDialogVisible());

  ASSERT_EQ(ui_->dispatchCommand(27, ask).getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return joinDialogVisible(); }));
  ZTContainer joined;
  joined.setInt32(u"Status", 1);
  ASSERT_FALSE(ui_->dispatchCommand(29, joined).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return !joinDialogVisible(); }));
  drain();
  int cancels = 0;
  for (const std::string& h : launcher_->heard()) cancels += h == "22:27";
  EXPECT_EQ(cancels, 1) << "the verdict is no cancel";
}

// Counts one message of the tray window (it runs on the UI thread; the test reads the count).
class MessageCount : public IMessageWindowListener {
 public:
  explicit MessageCount(uint32_t message) : message_(message) {}
  std::atomic<int> count{0};
  ZTResult onCreate(pal::WindowHandle) override { return ZTError::eNoError; }
  ZTResult onMessage(pal::WindowHandle, uint32_t message, uint64_t, int64_t, int64_t*) override {
    if (message == message_) ++count;
    return ZTError::eNotImplemented;
  }

 private:
  uint32_t message_;
};

// A verified id (status 0) is announced to the UI thread's windows before the join wait box.
TEST_F(LauncherMainUITest, AVerifiedIdIsAnnouncedBeforeTheWaitBox) {
  MessageCount verifying(MainUI::kJoinVerifying);
  ui_->setTrayHook([&](TrayUI& tray) { tray.messageWindow().addListener(&verifying); });
  ASSERT_FALSE(ui_->start(ZTString()).isError());
  ASSERT_EQ(ui_->dispatchCommand(27, ZTContainer()).getCode(), ZTError::eNoError);
  ASSERT_TRUE(tvqtest::eventually([&] { return joinDialogVisible(); }));
  ZTContainer status;
  status.setInt32(u"Status", 0);
  ASSERT_FALSE(ui_->dispatchCommand(29, status).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return verifying.count.load() == 1; }));
  status.setInt32(u"Status", 1);
  ASSERT_FALSE(ui_->dispatchCommand(29, status).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return !joinDialogVisible(); }));
  EXPECT_FALSE(ui_->stop().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->trayWindow() == 0; }));
}

TEST_F(LauncherMainUITest, TheProcessFactoryMakesTheMainUISoThatEStartSucceeds) {
  CUICustomerLauncherPluginOptions options;
  options.executor = pool_;
  auto plugin = std::make_shared<CUICustomerLauncherPlugin>(std::move(options));
  ASSERT_EQ(plugin->dispatchCommand(28).getCode(), ZTError::eNoError);
  ASSERT_FALSE(plugin->dispatchCommand(32, int32_t(6)).isError());
  ASSERT_TRUE(tvqtest::eventually([&] {
    int32_t status = 0;
    return !plugin->dispatchQuery(33, status).isError() && status == 6;
  }));
  plugin.reset();  // stops and joins the UI thread
}

// The error kinds the launcher shows: a dialog of its own, a title and text in the message
// template, nothing for a kind without a text; kind 11 follows the management-product flag.
TEST_F(LauncherMainUITest, ErrorMessagesByKindAndTheManagementProductFlag) {
  std::mutex mutex;
  std::vector<std::string> shown;
  ui_->setMessageShower([&](pal::WindowHandle owner, const LauncherErrorMessage& m, const ZTString& text) {
    EXPECT_EQ(owner, ui_->trayWindow());
    EXPECT_EQ(m.icon, 4);
    std::lock_guard<std::mutex> guard(mutex);
    shown.push_back(m.dialogId ? "dialog " + std::to_string(m.dialogId)
                               : std::to_string(m.templateId) + " " + std::to_string(m.titleId) + " " +
                                     std::to_string(m.textId) + (text.empty() ? " empty" : ""));
    return 1;
  });
  ASSERT_FALSE(ui_->start(ZTString()).isError());
  for (int32_t kind : {0, 3, 11, 15, 16, 99}) ASSERT_FALSE(ui_->dispatchCommand(40, kind).isError());
  ASSERT_FALSE(ui_->dispatchCommand(51, true).isError());
  ASSERT_FALSE(ui_->dispatchCommand(40, int32_t(11)).isError());
  ASSERT_FALSE(ui_->dispatchCommand(70).isError());
  drain();
  std::lock_guard<std::mutex> guard(mutex);
  const std::vector<std::string> expected = {"16071 16038 16039", "dialog 261",         "16071 16038 38174",
                                             "16080 36804 3195",  "16071 16067 16068",  "16071 16038 38196",
                                             "16071 36804 38169"};
  EXPECT_EQ(shown, expected);
}

// The update question answers the launcher with Yes only for the Yes button; information kinds 4
// and 5 are message dialogs of their own.
TEST_F(LauncherMainUITest, TheUpdateQuestionAndTheInformationDialogs) {
  std::mutex mutex;
  std::vector<std::string> shown;
  int32_t answer = 6;
  ui_->setMessageShower([&](pal::WindowHandle, const LauncherErrorMessage& m, const ZTString&) {
    std::lock_guard<std::mutex> guard(mutex);
    shown.push_back(std::to_string(m.dialogId) + " icon " + std::to_string(m.icon));
    return answer;
  });
  ASSERT_FALSE(ui_->start(ZTString()).isError());
  ASSERT_FALSE(ui_->dispatchCommand(35).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher_->heardEvent("26:true"); }));
  {
    std::lock_guard<std::mutex> guard(mutex);
    answer = 7;  // No
  }
  ASSERT_FALSE(ui_->dispatchCommand(35).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher_->heardEvent("26:false"); }));
  for (int32_t kind : {4, 5, 0}) ASSERT_FALSE(ui_->dispatchCommand(41, kind).isError());
  drain();
  std::lock_guard<std::mutex> guard(mutex);
  const std::vector<std::string> expected = {"107 icon 5", "107 icon 5", "246 icon 2", "247 icon 2"};
  EXPECT_EQ(shown, expected);
}

// The launcher's own closing of the modeless dialogs (and their replacement by a new one) is no
// customer's answer: no cancel of 42 and no session-ended event reach the launcher.
TEST_F(LauncherMainUITest, DialogsTheLauncherClosesOrReplacesRaiseNoEvent) {
  ASSERT_FALSE(ui_->start(ZTString()).isError());
  const std::pair<int32_t, int32_t> commands[] = {{42, 1}, {43, 150}, {42, 1}, {43, -5}, {42, 0},
                                                  {44, 1}, {44, 1},   {44, 0}, {44, 1}};
  for (const auto& [id, value] : commands) {
    ASSERT_FALSE(ui_->dispatchCommand(id, value).isError());
    drain();
  }
  for (const std::string& h : launcher_->heard()) {
    EXPECT_NE(h, "22:42");
    EXPECT_NE(h.rfind("28:", 0), 0u) << h;
  }
  // The session-ended notice is still open when the launcher stops the UI.
  EXPECT_FALSE(ui_->stop().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->trayWindow() == 0; }));
}

// The unattended-support commands reach their flows on the UI thread: the register dialog
// appears modeless and its Cancel raises 22 with 52; the connection prompt runs until the
// launcher removes unattended support, which ends it as unanswered (45 with 2).
TEST_F(LauncherMainUITest, UnattendedCommandsOpenTheirDialogsOnTheUIThread) {
  ASSERT_FALSE(ui_->start(ZTString()).isError());
  // The log-off watcher makes its window on its own thread after start: it must not pass for
  // the dialog.
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->logoffWindow() != 0; }));
  const auto before = pal::topLevelWindows();
  ZTContainer request;
  request.setString(u"NickName", u"Front desk");
  ASSERT_FALSE(ui_->dispatchCommand(52, request).isError());
  drain();
  pal::WindowHandle dialog = 0;
  for (const pal::WindowHandle w : pal::topLevelWindows())
    if (std::find(before.begin(), before.end(), w) == before.end() && pal::isWindowVisible(w)) dialog = w;
  ASSERT_NE(dialog, 0u);
  ASSERT_FALSE(ui_->dispatchCommand(52, request).isError());  // the open one comes to the front
  drain();
  pal::sendMessage(dialog, pal::win32::WM_COMMAND_, uint64_t(pal::win32::IDCANCEL_), 0);
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher_->heardEvent("22:52"); }));
  const std::vector<std::string> heard = launcher_->heard();
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "22:52"), 1);

  ZTContainer prompt;
  prompt.setString(u"Name", u"Dana");
  ASSERT_FALSE(ui_->dispatchCommand(65, prompt).isError());
  drain();
  ASSERT_FALSE(ui_->dispatchCommand(71).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher_->heardEvent("45:2"); }));
}

// The user logging off or the machine shutting down both reach the launcher as 47; the end of
// the session is held back only until the launcher UI stops.
TEST_F(LauncherMainUITest, TheEndOfTheUsersSessionRaisesLogoff) {
  ASSERT_FALSE(ui_->start(ZTString()).isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->logoffWindow() != 0; }));
  pal::postWindowMessage(ui_->logoffWindow(), pal::win32::WM_ENDSESSION_, 1, pal::win32::ENDSESSION_LOGOFF_);
  ASSERT_TRUE(tvqtest::eventually([&] { return launcher_->heardEvent("47"); }));
  EXPECT_FALSE(ui_->stop().isError());
  ASSERT_TRUE(tvqtest::eventually([&] { return ui_->trayWindow() == 0; }));
}

// ---- the base window ----

// Counts the state notices that reach the window's later listeners.
class StateNotices : public IMessageWindowListener {
 public:
  int count = 0;
  ZTResult onCreate(pal::WindowHandle) override { return ZTError::eNoError; }
  ZTResult onMessage(pal::WindowHandle, uint32_t message, uint64_t, int64_t, int64_t*) override {
    if (message == BaseUI::kStateChanged) ++count;
    return ZTError::eNotImplemented;
  }
};

class LauncherBaseUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stage_.open());
    tray_.setMessageShower([this](pal::WindowHandle owner, int32_t templateId) {
      EXPECT_EQ(owner, tray_.window());
      shown_.push_back(templateId);
    });
    ASSERT_TRUE(tray_.create());
    tray_.messageWindow().addListener(&notices_);
  }
  void TearDown() override {
    if (pal::isWindow(tray_.window())) {
      tray_.quit();
      tray_.run();
    }
    tray_.messageWindow().removeListener(&notices_);
    stage_.close();
  }

  test::LauncherStage stage_;
  TrayUI tray_;
  StateNotices notices_;
  std::vector<int32_t> shown_;
};

TEST_F(LauncherBaseUITest, CertificateFailuresAreToldThenTheLoopEnds) {
  struct Case {
    int32_t code;
    std::vector<int32_t> shown;
  };
  const Case cases[] = {{ZTSecurityError::eCertificateExpired, {261}}, {ZTSecurityError::eBadCertificate, {258}},
                        {ZTError::eSomeError, {}}};
  for (const Case& c : cases) {
    TrayUI tray;
    std::vector<int32_t> shown;
    tray.setMessageShower([&](pal::WindowHandle, int32_t templateId) { shown.push_back(templateId); });
    ASSERT_TRUE(tray.create());
    ASSERT_FALSE(tray.handleUICommand(31, uint64_t(c.code), 0).isError());
    EXPECT_TRUE(tray.run()) << "the quit after the notice ends the loop";
    EXPECT_EQ(shown, c.shown) << c.code;
    EXPECT_EQ(tray.getState(), BaseUI::kClosing);
    EXPECT_FALSE(pal::isWindow(tray.window()));
  }
}

TEST_F(LauncherBaseUITest, ASuccessfulEndOnlyStopsTheConnectTimer) {
  ASSERT_FALSE(tray_.handleUICommand(29, 0, 0).isError());
  ASSERT_FALSE(tray_.handleUICommand(31, uint64_t(ZTError::eNoError), 0).isError());
  test::LauncherStage::pump();
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(pal::isWindow(tray_.window())) << "no quit";
  EXPECT_EQ(tray_.handleUICommand(33, 0, 0).getCode(), ZTError::eNotFound);
}

TEST_F(LauncherBaseUITest, EnteringTheSessionSetsOnlineOnce) {
  tray_.setState(3, false);
  test::LauncherStage::pump();
  const int before = notices_.count;
  tray_.setInSession(true);
  tray_.setInSession(true);
  test::LauncherStage::pump();
  EXPECT_EQ(tray_.getState(), BaseUI::kOnline);
  EXPECT_EQ(notices_.count, before + 1);
  tray_.setInSession(false);
  test::LauncherStage::pump();
  EXPECT_EQ(tray_.getState(), BaseUI::kOnline) << "leaving sets no state";
  EXPECT_FALSE(tray_.inSession());
}

}  // namespace
}  // namespace UICustomerLauncher
