// The launcher's tray icon in the window system's record of notification-area icons: the state
// sets the icon, the tip and the timers; clicks arrive as the shell sends them. Timers are driven
// by the test (a WM_TIMER sent is a period gone by), so a double click "within the second" is one
// that comes before the test lets the click timer fire.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "customerui/launcher/LauncherDialogs.h"
#include "customerui/launcher/LauncherUIInterfaces.h"
#include "customerui/launcher/TrayUI.h"
#include "customerui/launcher/tests/LauncherStage.h"
#include "uilib/tests/UilibGolden.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/tests/PalNotificationsStandIn.h"
#include "pal/text/PalText.h"
#include "runtime/tests/TestSupport.h"
#include "testsupport/TvqTempFolder.h"

namespace UICustomerLauncher {
namespace {

namespace w = pal::win32;

// Builds a real TrayUI and checks what leaves it: the events it dispatches, the messages its
// window sees, and its icon, tip and timers. The fixture puts a recorder on these outlets:
// RecordingEvents turns events into strings, MessageCounter listens on the tray's message window,
// and a replaced menu opener stores the point where a menu would open. Posted messages arrive only
// when the stage is pumped, so tests pump before they count them. Tests that close the tray or
// need its real dialogs and menu build a TrayUI of their own on the same event recorder.
class RecordingEvents : public IUICustomerLauncherEventSink {
 public:
  std::vector<std::string> events;
  ZTResult dispatchEvent(int32_t id, const ZTContainer&) override { return add(std::to_string(id)); }
  ZTResult dispatchEvent(int32_t id, const std::set<int32_t>&) override { return add(std::to_string(id)); }
  ZTResult dispatchEvent(int32_t id, const ZTString&) override { return add(std::to_string(id)); }
  // The bool is the one payload that is kept, so "32(true)" and "32(false)" can be told apart. The
  // other overloads record the bare id, and a test cannot see from the string what came with it.
  ZTResult dispatchEvent(int32_t id, bool v) override {
    return add(std::to_string(id) + (v ? "(true)" : "(false)"));
  }
  ZTResult dispatchEvent(int32_t id, int64_t) override { return add(std::to_string(id)); }
  ZTResult dispatchEvent(int32_t id, int32_t) override { return add(std::to_string(id)); }
  ZTResult dispatchEvent(int32_t id) override { return add(std::to_string(id)); }

 private:
  ZTResult add(std::string what) {
    events.push_back(std::move(what));
    return ZTError::eNoError;
  }
};

// Counts the tray window's messages that the tray leaves to its other listeners.
class MessageCounter : public IMessageWindowListener {
 public:
  // In order of arrival, and never emptied by the class itself: a test that wants a fresh count
  // clears it.
  std::vector<uint32_t> seen;
  ZTResult onCreate(pal::WindowHandle) override { return ZTError::eNoError; }
  ZTResult onMessage(pal::WindowHandle, uint32_t message, uint64_t, int64_t, int64_t*) override {
    seen.push_back(message);
    return ZTError::eNoError;
  }
  size_t count(uint32_t message) const { return size_t(std::count(seen.begin(), seen.end(), message)); }
};

struct LauncherTrayTest : ::testing::Test {
  // The order matters: the bus and the menu opener are set before create(), and the counter can
  // only be added once create() has made the message window. A failed ASSERT here skips the test's
  // body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(stage.open());
    // The desktop's bus is one that does not exist, unless a test gives a bus of its own.
    tray.icon().setDesktopBus("unix:path=" + busFolder.file("no-bus"));
    // Takes the place of the real menu, so a click leaves a point in menus and the test goes on.
    tray.setMenuOpener([this](pal::WindowHandle, TrayUI&, int32_t x, int32_t y) { menus.push_back({x, y}); });
    ASSERT_TRUE(tray.create());
    tray.messageWindow().addListener(&counter);
    // Delivers what create() posted, so that the clear below drops it and the counts of a test
    // start at zero.
    test::LauncherStage::pump();
    counter.seen.clear();
  }
  void TearDown() override {
    // The counter is declared after the tray and so is destroyed before it. It has to be taken off
    // while both still exist.
    tray.messageWindow().removeListener(&counter);
    (void)tray.messageWindow().destroy();
    stage.close();
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With no icon the
  // test is marked failed and goes on with a default record.
  pal::NotifyIconRecord record() {
    pal::NotifyIconRecord r;
    EXPECT_TRUE(pal::notifyIconRecord(tray.window(), TrayUI::kIconId, r));
    return r;
  }
  // Builds the title, the version and, unless textId is 0, a dash with the state's text. Zero is
  // for state 6 outside a session, whose tip ends after the version. The version is written out
  // here and in the about dialog's test, so both must follow a change of it.
  std::u16string tipOf(uint32_t textId) {
    std::u16string tip = std::u16string(resourceText(193).c_str()) + u" 1.6 Build 309";
    if (textId) tip += u" - " + std::u16string(resourceText(textId).c_str());
    return tip;
  }
  // The message is sent, not posted, so the tray has handled it when this returns; only what the
  // handler posts still needs a pump. It works for a timer that is not running too, which tests
  // use to play a late tick.
  void tick(uint64_t timerId) { pal::sendMessage(tray.window(), w::WM_TIMER_, timerId, 0); }
  // An ASSERT that fails here leaves only this helper: the calling test is marked failed but
  // continues.
  void iconEvent(uint32_t event) {
    ASSERT_TRUE(pal::notifyIconEvent(tray.window(), TrayUI::kIconId, event, pal::Point{}));
    test::LauncherStage::pump();
  }

  // Members are built in this order and destroyed in reverse. The tray is given the address of
  // events, so events must stay declared before it.
  tvqtest::TempFolder busFolder;
  test::LauncherStage stage;
  RecordingEvents events;
  TrayUI tray{&events, true};
  MessageCounter counter;
  std::vector<pal::Point> menus;
};

// Text 280 is the one that state 0 has in the table of the next test: a tray that was never given
// a state shows itself as in state 0.
TEST_F(LauncherTrayTest, TheIconIsInTheNotificationAreaWithTheTitleAsTip) {
  const pal::NotifyIconRecord r = record();
  EXPECT_EQ(r.callbackMessage, uilib::ZTSysTrayIcon::kCallbackMessage);
  EXPECT_EQ(r.tip, tipOf(280));
  EXPECT_EQ(tray.iconResource(), TrayUI::kIconResource);
}

// Only state 6 depends on the session: outside one it shows icon 1413 with no state text, inside
// one icon 1411 with text 287. The session flag is therefore set before the state.
TEST_F(LauncherTrayTest, EachStateShowsItsIconTipAndTimers) {
  struct Case {
    int32_t state;
    bool inSession;
    uint32_t icon;
    uint32_t text;
    bool animation;
    bool refresh;
  };
  const Case cases[] = {
      {0, false, 1400, 280, false, false}, {1, false, 1400, 281, true, false},
      {2, false, 1410, 284, false, false}, {3, false, 1412, 282, false, false},
      {4, false, 1410, 286, false, false}, {5, false, 1400, 283, false, false},
      {6, false, 1413, 0, false, true},    {6, true, 1411, 287, false, true},
  };
  for (const Case& c : cases) {
    tray.setInSession(c.inSession);
    // Forced, because the first case may ask for the state the tray is already in.
    tray.setState(c.state, true);
    EXPECT_EQ(tray.iconResource(), c.icon) << c.state << " " << c.inSession;
    EXPECT_EQ(record().tip, tipOf(c.text)) << c.state << " " << c.inSession;
    EXPECT_EQ(tray.timerRunning(TrayUI::kAnimationTimer), c.animation) << c.state;
    EXPECT_EQ(tray.timerRunning(TrayUI::kStatusRefreshTimer), c.refresh) << c.state;
    // State 0 runs neither timer. Without this step the refresh timer from the first state 6 case
    // would still be running in the second, and that case would prove nothing about starting it.
    tray.setState(0, true);
  }
}

// The count runs on through the test: 1 after the first forced state, still 1 after the unforced
// repeat, 2 after the forced repeat, 3 after state 4.
TEST_F(LauncherTrayTest, TheSameStateWithoutForcePostsNothing) {
  tray.setState(3, true);
  test::LauncherStage::pump();
  EXPECT_EQ(counter.count(BaseUI::kStateChanged), 1u);
  tray.setState(3, false);
  test::LauncherStage::pump();
  EXPECT_EQ(counter.count(BaseUI::kStateChanged), 1u) << "nothing new";
  tray.setState(3, true);
  test::LauncherStage::pump();
  EXPECT_EQ(counter.count(BaseUI::kStateChanged), 2u) << "forced";
  tray.setState(4, false);
  test::LauncherStage::pump();
  EXPECT_EQ(counter.count(BaseUI::kStateChanged), 3u) << "a new state";
}

TEST_F(LauncherTrayTest, TheRefreshTimerOutlivesOnlyStatesThreeAndFour) {
  // States 3 and 4 keep a refresh timer that state 6 has started but do not start one themselves:
  // in the table test above, where they are entered from state 0, it is not running.
  for (const auto& [next, keeps] : {std::pair{3, true}, std::pair{4, true}, std::pair{0, false},
                                    std::pair{1, false}, std::pair{2, false}, std::pair{5, false}}) {
    tray.setState(6, true);
    ASSERT_TRUE(tray.timerRunning(TrayUI::kStatusRefreshTimer));
    tray.setState(next, false);
    EXPECT_EQ(tray.timerRunning(TrayUI::kStatusRefreshTimer), keeps) << next;
  }
  tray.setState(6, true);
  counter.seen.clear();
  tick(TrayUI::kStatusRefreshTimer);
  test::LauncherStage::pump();
  EXPECT_EQ(counter.count(TrayUI::kStatusRefresh), 1u) << "each tick asks for a refresh";
}

TEST_F(LauncherTrayTest, AnUnknownStateIsStoredAndPostedButChangesNoIconOrTip) {
  // State 2 comes first because its icon, 1410, differs from the 1400 of state 0. A tray that fell
  // back to its initial look on an unknown state would be noticed.
  tray.setState(2, true);
  const std::u16string tip = record().tip;
  tray.setState(9, false);
  test::LauncherStage::pump();
  EXPECT_EQ(tray.getState(), 9);
  EXPECT_EQ(counter.count(BaseUI::kStateChanged), 2u);
  EXPECT_EQ(tray.iconResource(), 1410u);
  EXPECT_EQ(record().tip, tip);
}

TEST_F(LauncherTrayTest, ConnectingAnimatesTheIconThroughTenFramesAndStopsAfter) {
  tray.setState(1, true);
  std::vector<uint32_t> frames;
  // State 1 starts on 1400, so the first tick shows 1401 and the ninth 1409. The tenth must return
  // to 1400, as 1410 already belongs to states 2 and 4; the eleventh shows that the cycle goes on.
  for (int i = 0; i < 11; ++i) {
    tick(TrayUI::kAnimationTimer);
    frames.push_back(tray.iconResource());
  }
  EXPECT_EQ(frames, (std::vector<uint32_t>{1401, 1402, 1403, 1404, 1405, 1406, 1407, 1408, 1409, 1400, 1401}));
  tray.setState(2, false);
  EXPECT_FALSE(tray.timerRunning(TrayUI::kAnimationTimer));
}

TEST_F(LauncherTrayTest, AClickOpensTheMenuWhenTheClickTimerFiresAtThePressPoint) {
  // Read before the press, since the event itself carries the point 0, 0 and the menu is expected
  // at the cursor.
  pal::Point cursor{};
  ASSERT_TRUE(pal::getCursorPos(cursor));
  iconEvent(w::WM_LBUTTONDOWN_);
  EXPECT_TRUE(menus.empty()) << "not before the second is over";
  EXPECT_TRUE(tray.timerRunning(TrayUI::kClickTimer));
  tick(TrayUI::kClickTimer);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].x, cursor.x);
  EXPECT_EQ(menus[0].y, cursor.y);
  EXPECT_FALSE(tray.timerRunning(TrayUI::kClickTimer));
  // A further tick after the timer has ended: the click was used up by the first one, so no second
  // menu may open.
  tick(TrayUI::kClickTimer);
  EXPECT_EQ(menus.size(), 1u) << "one menu per click";
  EXPECT_TRUE(events.events.empty());
}

TEST_F(LauncherTrayTest, ADoubleClickWithinTheSecondJoinsAndOpensNoMenu) {
  iconEvent(w::WM_LBUTTONDOWN_);
  iconEvent(w::WM_LBUTTONDBLCLK_);
  EXPECT_FALSE(tray.timerRunning(TrayUI::kClickTimer));
  // Plays a tick that was already on its way when the double click came. The press that began the
  // double click must be forgotten, not just its timer stopped.
  tick(TrayUI::kClickTimer);
  EXPECT_TRUE(menus.empty());
  EXPECT_EQ(events.events, std::vector<std::string>{"25"});
}

TEST_F(LauncherTrayTest, ARightClickOpensTheMenuAtTheCursor) {
  // No timer tick is needed here, unlike for a left click: the menu opens at once, and the opener
  // gets -1, -1 instead of a point.
  iconEvent(w::WM_CONTEXTMENU_);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0].x, -1);
  EXPECT_EQ(menus[0].y, -1);
}

TEST_F(LauncherTrayTest, MenuCommandsBecomeLauncherEvents) {
  // A null event means that the command must dispatch nothing to the launcher, as with 212. The
  // list is cleared for each command, so an extra event fails the comparison as well as a missing
  // one.
  const std::pair<uint32_t, const char*> cases[] = {
      {12003, "34"}, {16055, "38"}, {16074, "42"}, {12000, "32(true)"}, {12002, "29"},
      {208, "25"},   {12001, "33"}, {16064, "41"}, {212, nullptr},
  };
  for (const auto& [command, event] : cases) {
    events.events.clear();
    pal::sendMessage(tray.window(), w::WM_COMMAND_, command, 0);
    EXPECT_EQ(events.events, event ? std::vector<std::string>{event} : std::vector<std::string>{}) << command;
  }
  // Command 12000 is a toggle: it dispatches event 32 with true while access is not blocked, and
  // with false once it is.
  tray.accessBlocked = true;
  events.events.clear();
  pal::sendMessage(tray.window(), w::WM_COMMAND_, 12000, 0);
  EXPECT_EQ(events.events, std::vector<std::string>{"32(false)"}) << "unblocking";
}

TEST_F(LauncherTrayTest, ABalloonClickOpensThePasswordUpdateOnlyAfterAWarning) {
  // Set for the whole test, so the two clicks differ only in the balloon before them: first
  // argument 0 for information, 1 for a warning. Event 42 is also what menu command 16074 gives.
  tray.storedPasswordUpdatePending = true;
  EXPECT_FALSE(tray.showBalloonInfo(1, 30000, u"", u"text")) << "no title";
  ASSERT_TRUE(tray.showBalloonInfo(0, 8000, u"Title", u"Information"));
  iconEvent(0x0405);
  EXPECT_TRUE(events.events.empty()) << "after an information balloon";
  ASSERT_TRUE(tray.showBalloonInfo(1, 30000, u"Title", u"Warning"));
  iconEvent(0x0405);
  EXPECT_EQ(events.events, std::vector<std::string>{"42"});
}

// Where the desktop runs a notification service the balloon is its notification under the
// product's title; without one the balloon is logged, title and text.
TEST_F(LauncherTrayTest, BalloonsAreDesktopNotificationsElseTheyAreLogged) {
  if (!pal::testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  pal::testing::PrivateBus bus(busFolder);
  ASSERT_TRUE(bus.ready());
  tray.icon().setDesktopBus(bus.address());
  zttest::LogCaptureScope log;
  ASSERT_TRUE(tray.showBalloonInfo(0, 8000, u"Unattended support", u"Set up."));
  EXPECT_TRUE(log.capture->contains(u"no notification service, the balloon: Unattended support - Set up."));
  // The "queued message" line carries the text alone and is written in both cases, with a service
  // and without; only the line above it tells the two apart.
  EXPECT_TRUE(log.capture->contains(u"UICustomerLauncher::TrayUI - queued message: Set up."));
  // Emptied so that the later check for "no notification service" speaks of the second balloon
  // only.
  log.capture->clear();
  pal::testing::StandInNotifications service(bus.address());
  ASSERT_TRUE(service.ok());
  ASSERT_TRUE(tray.showBalloonInfo(1, 30000, u"Password", u"Update the stored password."));
  // A refused balloon must not reach the service either, which is why exactly one call is expected
  // below.
  EXPECT_FALSE(tray.showBalloonInfo(0, 5000, u"Title", u"")) << "no text";
  const auto calls = service.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].appName, pal::utf16ToUtf8(resourceText(193).c_str()));
  EXPECT_EQ(calls[0].summary, "Password");
  EXPECT_EQ(calls[0].body, "Update the stored password.");
  EXPECT_EQ(calls[0].timeoutMs, 30000);
  EXPECT_FALSE(log.capture->contains(u"no notification service"));
  EXPECT_TRUE(log.capture->contains(u"queued message: Update the stored password."));
  // The customer clicks the warning on the desktop: the password update opens.
  tray.storedPasswordUpdatePending = true;
  events.events.clear();
  ASSERT_TRUE(service.invoke(1));
  // The click comes back over the bus at a time of its own, so the loop pumps until the first
  // event, for at least two seconds (400 times 5 ms) before it gives up.
  for (int i = 0; i < 400 && events.events.empty(); ++i) {
    test::LauncherStage::pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(events.events, std::vector<std::string>{"42"});
}

TEST_F(LauncherTrayTest, ClosingAsksOnlyWhileASessionRunsOrUnattendedSupportIsSetUp) {
  struct Case {
    const char* what;
    bool inSession;
    bool usEnabled;
    bool force;
    int32_t answer;
    bool asks;
    bool closes;
  };
  // Answer 6 is Yes; 7 and 2 both keep the tray open. The first and the last case hold a 7 that
  // must not be used, as they close without asking.
  const Case cases[] = {
      {"nothing to lose", false, false, false, 7, false, true},
      {"in a session, No", true, false, false, 7, true, false},
      {"in a session, Yes", true, false, false, 6, true, true},
      {"unattended, No", false, true, false, 2, true, false},
      {"unattended, Yes", false, true, false, 6, true, true},
      {"forced in a session", true, true, true, 7, false, true},
  };
  for (const Case& c : cases) {
    // A tray for each case, because one that has closed stays in kClosing.
    TrayUI closing{&events, true};
    MessageCounter seen;
    std::vector<std::u16string> asked;
    closing.setAsker([&](pal::WindowHandle, int32_t templateId, const ZTString& first, const ZTString& second) {
      EXPECT_EQ(templateId, 104);
      EXPECT_TRUE(first.empty());
      asked.push_back(second.c_str());
      return c.answer;
    });
    ASSERT_TRUE(closing.create());
    closing.messageWindow().addListener(&seen);
    closing.setInSession(c.inSession);
    closing.usEnabled = c.usEnabled;
    const pal::WindowHandle window = closing.window();
    // A last argument other than 0 forces the close without the question.
    pal::sendMessage(window, w::WM_CLOSE_, 0, c.force ? 1 : 0);
    EXPECT_EQ(asked.size(), c.asks ? 1u : 0u) << c.what;
    if (c.asks && !asked.empty()) {
      // In a session the question starts with text 38047. Otherwise the opening is empty and the
      // comparison below holds for any text.
      const std::u16string opening = (c.inSession ? resourceText(38047) : ZTString()).c_str();
      EXPECT_EQ(asked[0].substr(0, opening.size()), opening) << c.what;
    }
    // Counted without a pump: the quit request has to reach the listeners while WM_CLOSE is still
    // being handled.
    EXPECT_EQ(seen.count(TrayUI::kQuitRequested), c.closes ? 1u : 0u) << c.what;
    EXPECT_EQ(closing.getState() == BaseUI::kClosing, c.closes) << c.what << ": shut down";
    closing.messageWindow().removeListener(&seen);
    (void)closing.messageWindow().destroy();
    test::LauncherStage::pump();
  }
}

TEST_F(LauncherTrayTest, CommandsShowTheirMessagesAndTheExitQuestionNeedsYes) {
  std::vector<int32_t> shown;
  int32_t answer = 7;
  // Plain messages and the exit question go through the same asker, so shown holds them in the
  // order they appear. The answer is captured by reference and changes with each case.
  tray.setAsker([&](pal::WindowHandle, int32_t templateId, const ZTString&, const ZTString&) {
    shown.push_back(templateId);
    return answer;
  });
  struct Case {
    int32_t command;
    int32_t answer;
    int32_t code;
    std::vector<int32_t> shown;
  };
  // Command 38 asks with 106 first. On 6 it goes on to message 243 and returns 2000; on 7 or 2 it
  // stops there and returns 2028. For 36, 41 and 42 the answer 7 does not hinder success.
  const Case cases[] = {
      {36, 7, 2000, {241}},      {41, 7, 2000, {243}}, {42, 7, 2000, {239}},
      {38, 6, 2000, {106, 243}}, {38, 7, 2028, {106}}, {38, 2, 2028, {106}},
  };
  for (const Case& c : cases) {
    shown.clear();
    answer = c.answer;
    EXPECT_EQ(tray.handleUICommand(c.command, 0, 0).getCode(), c.code) << c.command << " " << c.answer;
    EXPECT_EQ(shown, c.shown) << c.command << " " << c.answer;
  }
  // Comes last, since it removes the icon that the fixture's record() expects to find.
  EXPECT_EQ(tray.handleUICommand(35, 0, 0).getCode(), 2000);
  pal::NotifyIconRecord r;
  EXPECT_FALSE(pal::notifyIconRecord(tray.window(), TrayUI::kIconId, r)) << "the icon is gone";
}

// With No both ways out must stay silent, the event sink and the window message 40970; with Yes
// each carries exactly one notice.
TEST_F(LauncherTrayTest, RemovingUnattendedSupportAsksAndOnlyYesTellsTheLauncher) {
  std::vector<std::string> asked;
  int32_t answer = 7;
  tray.setAsker([&](pal::WindowHandle, int32_t templateId, const ZTString& title, const ZTString& text) {
    asked.push_back(std::to_string(templateId) + " " + test::utf8(title) + " | " + test::utf8(text));
    return answer;
  });
  pal::sendMessage(tray.window(), w::WM_COMMAND_, 16062, 0);
  test::LauncherStage::pump();
  EXPECT_TRUE(events.events.empty());
  EXPECT_EQ(counter.count(40970), 0u);
  answer = 6;
  pal::sendMessage(tray.window(), w::WM_COMMAND_, 16062, 0);
  test::LauncherStage::pump();
  EXPECT_EQ(events.events, std::vector<std::string>{"46"});
  EXPECT_EQ(counter.count(40970), 1u) << "the main UI ends the stored-password dialog";
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], "17101 " + test::utf8(resourceText(16036)) + " | " + test::utf8(resourceText(36952)) +
                          test::utf8(resourceText(38195)));
}

// Each gateway on its own indented line; without any, the text for none.
TEST_F(LauncherTrayTest, TheAboutDialogShowsTheStateAndEveryGateway) {
  EXPECT_EQ(test::utf8(CAboutDialog::detailsText(u"", false, u"Online", u"")),
            "Status: not connected\nStart at logon: no\nVersion: 1.6 Build 309\nState: Online\nGateways: none");
  ZTContainer parameters;
  // The gateways are one string separated by commas. The dialog puts the first behind "Gateways: "
  // and each further one on a new line after seven spaces and two tabs.
  parameters.setString(u"RDLDNS", u"gw1.example.org,gw2.example.org");
  tray.setStartParameters(parameters);
  tray.setState(TrayUI::kOnline, true);
  // The dialog is found as the visible top-level window that was not there before. The same
  // comparison shows that the second command opened no second one.
  const auto before = pal::topLevelWindows();
  pal::sendMessage(tray.window(), w::WM_COMMAND_, 201, 0);
  pal::sendMessage(tray.window(), w::WM_COMMAND_, 201, 0);  // the open one comes to the front
  pal::WindowHandle about = 0;
  int opened = 0;
  for (const pal::WindowHandle window : pal::topLevelWindows())
    if (std::find(before.begin(), before.end(), window) == before.end() && pal::isWindowVisible(window)) {
      about = window;
      ++opened;
    }
  ASSERT_EQ(opened, 1);
  char16_t details[512] = {};
  pal::getWindowText(pal::getDlgItem(about, CAboutDialog::kDetails), details, 512);
  const std::string text = pal::utf16ToUtf8(details);
  EXPECT_NE(text.find("State: Online\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Gateways: gw1.example.org\n       \t\tgw2.example.org"), std::string::npos) << text;
  char16_t heading[128] = {};
  pal::getWindowText(pal::getDlgItem(about, CAboutDialog::kHeading), heading, 128);
  EXPECT_EQ(std::u16string(heading), u"About " + std::u16string(resourceText(193).c_str()));
  pal::sendMessage(about, w::WM_COMMAND_, uint64_t(w::IDOK_), 0);
  test::LauncherStage::pump();
  EXPECT_FALSE(pal::isWindow(about));
}

// The close question as the customer sees it: its owner-drawn text is drawn (dark pixels in the
// text's control), and No keeps the tray.
TEST_F(LauncherTrayTest, TheCloseQuestionShowsItsText) {
  // No asker is set, so queryClose opens the real dialog and waits for its answer.
  TrayUI real{&events, true};
  ASSERT_TRUE(real.create());
  real.setInSession(true);
  // Static, because the timer callback captures nothing and could not reach a local variable. The
  // -1 stays if the dialog is never found, as opposed to 0 for a dialog without dark pixels.
  static int darkPixels;
  darkPixels = -1;
  // Has to be set before queryClose, which blocks: the callback runs inside the dialog's message
  // loop, looks at the dialog and then answers it.
  pal::setTimer(real.window(), 4791, 20, [](pal::WindowHandle window, uint32_t, uint64_t id, uint32_t) {
    for (const pal::WindowHandle w : pal::topLevelWindows()) {
      const pal::WindowHandle text = pal::getDlgItem(w, 2009);
      // The question is known by having both controls, 2009 with the text and 7 for No. Until such
      // a window is visible the timer keeps trying every 20 ms.
      if (!text || !pal::isWindowVisible(w) || !pal::getDlgItem(w, 7)) continue;
      pal::killTimer(window, id);
      uilib::redrawWindow(w, w::RDW_UPDATENOW_ | w::RDW_ALLCHILDREN_);
      const uilibtest::golden::Image shot = uilibtest::golden::composed({w});
      pal::Rect dialog, box;
      pal::getWindowRect(w, dialog);
      pal::getWindowRect(text, box);
      darkPixels = 0;
      for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
          // The image holds the dialog row by row from its top left corner, so screen coordinates
          // are made relative to it. In a dialog 300 wide, a pixel 20 right and 50 down is at 50 *
          // 300 + 20 = 15020.
          const uint32_t p = shot.pixels[size_t(y - dialog.top) * size_t(shot.size.cx) + size_t(x - dialog.left)];
          darkPixels += ((p & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100) ? 1 : 0;
        }
      pal::sendMessage(w, w::WM_COMMAND_, 7, 0);
      return;
    }
  });
  // Starts as true, so the false expected below can only come from queryClose.
  bool allow = true;
  EXPECT_TRUE(real.queryClose(allow) || !allow);
  EXPECT_FALSE(allow);
  EXPECT_GT(darkPixels, 50) << "the question's text is drawn";
  (void)real.messageWindow().destroy();
}

TEST_F(LauncherTrayTest, TheLauncherMenuOpenedByAClickChoosesJoin) {
  // Without a menu opener of the test's own, the click leads to the tray's real menu.
  TrayUI real{&events, true};
  ASSERT_TRUE(real.create());
  real.setState(BaseUI::kOnline, true);
  test::LauncherStage::pump();
  ASSERT_TRUE(pal::notifyIconEvent(real.window(), TrayUI::kIconId, w::WM_LBUTTONDOWN_, pal::Point{}));
  // Keys queued before the menu opens are the menu's: past the banner to the join item.
  for (uint64_t key : {w::VK_DOWN_, w::VK_DOWN_, w::VK_RETURN_})
    pal::postWindowMessage(real.window(), w::WM_KEYDOWN_, key, 0);
  pal::sendMessage(real.window(), w::WM_TIMER_, TrayUI::kClickTimer, 0);
  test::LauncherStage::pump();
  // The same event as a double click on the icon and menu command 208.
  EXPECT_EQ(events.events, std::vector<std::string>{"25"});
  (void)real.messageWindow().destroy();
}

}  // namespace
}  // namespace UICustomerLauncher
