// The join by meeting id and the login inside the user process: the launcher (a recording
// listener of the launcher UI plug-in) asks, the customer types into the dialog, the plug-in hands
// the answer to the launcher, whose verdicts end the waits and the dialogs. Timers of the dialogs'
// modal loops play the customer and the launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "customerui/launcher/CUICustomerLauncherPlugin.h"
#include "customerui/launcher/LoginFlow.h"
#include "customerui/launcher/MeetingIdFlow.h"
#include "ipc/customer/tests/CustomerFakes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiEditCommands.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "pal/window/PalWindow.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqEventually.h"
#include "testsupport/TvqTempFolder.h"
#include "uilib/dialog/DialogFrameFactory.h"

namespace UICustomerLauncher {
namespace {

namespace w = pal::win32;

struct Scene {
  MeetingIdFlow* flow = nullptr;
  custtest::RecordingLauncherListener* launcher = nullptr;
  int phase = 0;
  int ticks = 0;
  bool waitBoxSeen = false;
  ZTString heard;
};
Scene* gScene = nullptr;

// Passes the UI's events on to the plug-in and keeps the last container.
class TeeSink : public IUICustomerLauncherEventSink {
 public:
  explicit TeeSink(IUICustomerLauncherEventSink& next) : next_(next) {}
  ZTContainer last;
  ZTResult dispatchEvent(int32_t id, const ZTContainer& v) override {
    last = v;
    return next_.dispatchEvent(id, v);
  }
  ZTResult dispatchEvent(int32_t id, const std::set<int32_t>& v) override { return next_.dispatchEvent(id, v); }
  ZTResult dispatchEvent(int32_t id, const ZTString& v) override { return next_.dispatchEvent(id, v); }
  ZTResult dispatchEvent(int32_t id, bool v) override { return next_.dispatchEvent(id, v); }
  ZTResult dispatchEvent(int32_t id, int64_t v) override { return next_.dispatchEvent(id, v); }
  ZTResult dispatchEvent(int32_t id, int32_t v) override { return next_.dispatchEvent(id, v); }
  ZTResult dispatchEvent(int32_t id) override { return next_.dispatchEvent(id); }

 private:
  IUICustomerLauncherEventSink& next_;
};

int heardCount(custtest::RecordingLauncherListener& l) {
  std::lock_guard<std::mutex> guard(l.mutex);
  return l.heardCount;
}

void play(pal::WindowHandle window, uint32_t, uint64_t id, uint32_t) {
  Scene& s = *gScene;
  if (++s.ticks > 3000) {  // give up: end every dialog of the thread
    pal::killTimer(window, id);
    uilib::CDialog::closeAllOfThread();
    return;
  }
  switch (s.phase) {
    case 0: {  // the customer types the id and presses Join
      const pal::WindowHandle dialog = s.flow->dialogWindow();
      if (!dialog || !pal::isWindowVisible(dialog)) return;
      s.phase = 1;
      const pal::WindowHandle box = pal::getDlgItem(dialog, UIGetMeetingID::kMeetingIdControl);
      pal::setWindowText(box, u"123456789");
      pal::sendMessage(dialog, w::WM_COMMAND_,
                       (uint64_t(w::EN_CHANGE_) << 16) | uint64_t(UIGetMeetingID::kMeetingIdControl), int64_t(box));
      pal::sendMessage(dialog, w::WM_COMMAND_, uint64_t(w::IDOK_), 0);
      return;
    }
    case 1: {  // the launcher heard the id and answers: joining
      if (heardCount(*s.launcher) == 0) return;
      {
        std::lock_guard<std::mutex> guard(s.launcher->mutex);
        s.heard = s.launcher->last;
      }
      s.phase = 2;
      ZTContainer joining;
      joining.setInt32(u"Status", 0);
      s.flow->verifyMeetingIdStatus(joining);  // runs the wait box until the next verdict
      return;
    }
    case 2: {  // inside the wait box: the launcher joined
      if (!s.flow->waiting()) return;
      s.waitBoxSeen = true;
      s.phase = 3;
      ZTContainer joined;
      joined.setInt32(u"Status", 1);
      s.flow->verifyMeetingIdStatus(joined);
      return;
    }
    default:
      return;
  }
}

class LauncherFlowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code error;
    std::filesystem::copy_file(TVQ_APP_STRINGS, folder_.file("ui.strings"), error);
    std::filesystem::copy(std::filesystem::path(TVQ_APP_STRINGS).parent_path() / "res.dialogs",
                          folder_.file("ui.dialogs"), error);
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder_.file("ui.strings")).c_str()).isError());
    ZTString::setInstance(ZTResourceLibrary::getModuleHandle());
    uilib::CDialog::setDialogFactory(std::make_shared<uilib::DialogFrameFactory>(ZTResourceLibrary::getModuleHandle()));
  }
  void TearDown() override {
    pal::Message m;
    while (pal::peekMessage(m)) pal::dispatchMessage(m);
    uilib::CDialog::setDialogFactory(nullptr);
    ZTString::setInstance(nullptr);
    ZTResourceLibrary::unloadForTesting();
  }
  tvqtest::TempFolder folder_;
};

TEST_F(LauncherFlowsTest, VerifiedIdShowsTheWaitBoxThenJoinedClosesAll) {
  CUICustomerLauncherPluginOptions options;
  options.noFactory = true;
  options.executor = std::make_shared<ZTDynamicThreadPool>(u"LauncherFlowsTest", 1, 2, 30);
  auto plugin = std::make_shared<CUICustomerLauncherPlugin>(std::move(options));
  auto launcher = std::make_shared<custtest::RecordingLauncherListener>();
  ASSERT_FALSE(plugin->registerListener(launcher).isError());

  uilib::CDialog tray(17103, false, 0);  // stands for the tray window
  ASSERT_TRUE(tray.createModeless(0, 0));
  TeeSink sink(*plugin);
  MeetingIdFlow flow(sink, tray.getHandle());
  Scene scene;
  scene.flow = &flow;
  scene.launcher = launcher.get();
  gScene = &scene;
  pal::setTimer(tray.getHandle(), 4712, 10, &play);
  ZTContainer ask;
  ask.setString(u"CustomerName", u"Carla");
  flow.getMeetingId(ask);  // 27 from the launcher
  pal::killTimer(tray.getHandle(), 4712);
  gScene = nullptr;

  EXPECT_EQ(scene.phase, 3);
  EXPECT_TRUE(scene.waitBoxSeen);
  EXPECT_FALSE(flow.dialogOpen());
  EXPECT_FALSE(flow.waiting());
  // The launcher heard the id once and no cancel after it.
  EXPECT_EQ(scene.heard.startsWith(u"verifyMeetingIdEvent"), ZTStatus::eYes);
  EXPECT_EQ(heardCount(*launcher), 1);
  int64_t id = 0;
  ZTString name;
  sink.last.getInt64(u"MeetingID", id);
  sink.last.getString(u"CustomerName", name);
  EXPECT_EQ(id, 123456789);
  EXPECT_EQ(name, ZTString(u"Carla"));
  tray.closeWithResult(1);
}

// A key the launcher does not know: the customer is told with the formatted key, the dialog stays
// for a new try, and leaving it is the launcher's cancel of command 27.
TEST_F(LauncherFlowsTest, UnknownIdIsToldAndCancelReachesTheLauncher) {
  CUICustomerLauncherPluginOptions options;
  options.noFactory = true;
  options.executor = std::make_shared<ZTDynamicThreadPool>(u"LauncherFlowsTest", 1, 2, 30);
  auto plugin = std::make_shared<CUICustomerLauncherPlugin>(std::move(options));
  auto launcher = std::make_shared<custtest::RecordingLauncherListener>();
  ASSERT_FALSE(plugin->registerListener(launcher).isError());
  uilib::CDialog tray(17103, false, 0);
  ASSERT_TRUE(tray.createModeless(0, 0));
  MeetingIdFlow flow(*plugin, tray.getHandle());
  std::vector<std::pair<std::u16string, uint32_t>> told;
  flow.setMessageShower([&](pal::WindowHandle owner, const ZTString& text, uint32_t title) {
    EXPECT_EQ(owner, flow.dialogWindow());
    told.push_back({text.c_str(), title});
  });
  static MeetingIdFlow* current = nullptr;
  static bool answered = false;
  current = &flow;
  answered = false;
  pal::setTimer(tray.getHandle(), 4713, 10, [](pal::WindowHandle, uint32_t, uint64_t, uint32_t) {
    if (answered || !current->dialogWindow() || !pal::isWindowVisible(current->dialogWindow())) return;
    answered = true;
    ZTContainer unknown;
    unknown.setInt32(u"Status", 2);
    unknown.setInt64(u"MeetingID", 123456789);
    current->verifyMeetingIdStatus(unknown);
    EXPECT_TRUE(current->dialogOpen());
    pal::sendMessage(current->dialogWindow(), w::WM_COMMAND_, uint64_t(w::IDCANCEL_), 0);
  });
  flow.getMeetingId(ZTContainer());
  pal::killTimer(tray.getHandle(), 4713);
  current = nullptr;
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, u"There is no support session with the key 123-456-789.");
  EXPECT_EQ(told[0].second, 16046u);
  ASSERT_TRUE(tvqtest::eventually([&] { return heardCount(*launcher) == 1; }));
  std::lock_guard<std::mutex> guard(launcher->mutex);
  EXPECT_EQ(launcher->last, ZTString(u"actionCancelledEvent 27"));
  tray.closeWithResult(1);
}

// A login that the launcher locks out with no minutes given: the customer is told of five minutes,
// the wait ends and the dialog closes without a cancel.
TEST_F(LauncherFlowsTest, LockedOutLoginTellsFiveMinutesAndCloses) {
  CUICustomerLauncherPluginOptions options;
  options.noFactory = true;
  options.executor = std::make_shared<ZTDynamicThreadPool>(u"LoginFlowTest", 1, 2, 30);
  auto plugin = std::make_shared<CUICustomerLauncherPlugin>(std::move(options));
  auto launcher = std::make_shared<custtest::RecordingLauncherListener>();
  ASSERT_FALSE(plugin->registerListener(launcher).isError());
  uilib::CDialog tray(17103, false, 0);
  ASSERT_TRUE(tray.createModeless(0, 0));
  TeeSink sink(*plugin);
  LoginFlow flow(sink, tray.getHandle());
  std::vector<std::pair<std::u16string, uint32_t>> told;
  flow.setMessageShower([&](pal::WindowHandle, const ZTString& text, uint32_t title, int32_t) {
    told.push_back({text.c_str(), title});
  });
  struct Play {
    LoginFlow* flow;
    custtest::RecordingLauncherListener* launcher;
    int phase = 0;
    int ticks = 0;
  };
  static Play* play = nullptr;
  Play state{&flow, launcher.get()};
  play = &state;
  pal::setTimer(tray.getHandle(), 4714, 10, [](pal::WindowHandle window, uint32_t, uint64_t id, uint32_t) {
    Play& p = *play;
    if (++p.ticks > 3000) {
      pal::killTimer(window, id);
      uilib::CDialog::closeAllOfThread();
      return;
    }
    UILogin* dialog = p.flow->dialog();
    if (p.phase == 0 && dialog && dialog->getHandle() && pal::isWindowVisible(dialog->getHandle())) {
      p.phase = 1;
      pal::setWindowText(pal::getDlgItem(dialog->getHandle(), UILogin::kEmail), u"ann@example.com");
      pal::setWindowText(pal::getDlgItem(dialog->getHandle(), UILogin::kPassword), u"secret");
      pal::sendMessage(dialog->getHandle(), w::WM_COMMAND_, uint64_t(w::IDOK_), 0);  // runs the wait box
    } else if (p.phase == 1 && dialog && dialog->waiting() && heardCount(*p.launcher) == 1) {
      p.phase = 2;
      ZTContainer lockedOut;
      lockedOut.setInt32(u"LoginStatus", 1);
      lockedOut.setInt32(u"LockOutMinutes", 0);
      p.flow->verifyLoginStatus(lockedOut);
    }
  });
  flow.showLogin(ZTContainer());
  pal::killTimer(tray.getHandle(), 4714);
  play = nullptr;
  EXPECT_EQ(state.phase, 2);
  EXPECT_FALSE(flow.dialogOpen());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, u"Too many attempts. Try again in 5 minutes.");
  EXPECT_EQ(told[0].second, 16033u);
  ZTString email;
  sink.last.getString(u"Email", email);
  EXPECT_EQ(email, ZTString(u"ann@example.com"));
  EXPECT_EQ(heardCount(*launcher), 1);  // the login, and no cancel after it
  tray.closeWithResult(1);
}

}  // namespace
}  // namespace UICustomerLauncher
