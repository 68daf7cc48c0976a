// Desktop notifications against a real bus: a private dbus-daemon with a stand-in notification
// service that records what it is asked to show, and the same bus with no service on it.
#include "pal/gui/PalGuiDesktopNotification.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "pal/gui/PalGuiWindow.h"
#include "pal/tests/PalNotificationsStandIn.h"
#include "pal/text/PalText.h"
#include "testsupport/TvqTempFolder.h"

namespace pal {
namespace {

// Gives each test its own bus, and skips the tests on a machine without dbus-daemon. The folder is
// declared before the bus because the bus is built from it. Members are destroyed in reverse
// order, so the bus goes while its folder still exists.
struct DesktopNotificationBus : ::testing::Test {
  void SetUp() override {
    if (!testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(bus.ready());
  }
  tvqtest::TempFolder folder;
  testing::PrivateBus bus{folder};
};

TEST_F(DesktopNotificationBus, TheServiceIsToldTheNoticeAndAnswersItsNumber) {
  // The service joins the bus for this test only. Tests that leave it out see a working bus on
  // which nobody answers notification calls.
  testing::StandInNotifications service(bus.address());
  ASSERT_TRUE(service.ok());
  struct Case {
    DesktopNotification notice;
    const char* icon;
  };
  // The cases cover two known icon kinds and an unknown one, 7, which must still be shown. They
  // also carry text outside ASCII, a percent sign that a formatting call would take as a
  // directive, and the largest timeout, which has to arrive unchanged.
  const Case cases[] = {
      {{u"Tessaly Ondrel Customer", u"Unattended support", u"Set up \u00e9t\u00e9 100 %s", 0, 8000},
       "dialog-information"},
      {{u"App", u"Password", u"Update it", 1, 30000}, "dialog-warning"},
      {{u"App", u"Other", u"Text", 7, std::numeric_limits<int32_t>::max()}, ""},
  };
  uint32_t id = 0;
  // The same id variable is passed each time, so it ends with the answer to the last call. The
  // service counts from 1, which makes that 3.
  for (const Case& c : cases) ASSERT_TRUE(showDesktopNotification(bus.address(), c.notice, &id));
  EXPECT_EQ(id, 3u) << "the service's own number for the last notice";
  const std::vector<testing::NotifyCall> calls = service.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].appName, utf16ToUtf8(cases[i].notice.appName));
    EXPECT_EQ(calls[i].summary, utf16ToUtf8(cases[i].notice.summary));
    EXPECT_EQ(calls[i].body, utf16ToUtf8(cases[i].notice.body));
    EXPECT_EQ(calls[i].timeoutMs, cases[i].notice.timeoutMs);
    EXPECT_EQ(calls[i].icon, cases[i].icon);
    EXPECT_EQ(calls[i].replacesId, 0u) << "every notice is a new one";
  }
  EXPECT_EQ(calls[0].body, "Set up \xc3\xa9t\xc3\xa9 100 %s") << "UTF-8 on the wire, nothing formatted";
}

TEST_F(DesktopNotificationBus, WithoutAServiceOrABusNothingIsShown) {
  // An arbitrary start value. After both failures, one for a bus without a service and one for a
  // socket that does not exist, it must still be there: a failed call leaves the caller's number
  // alone.
  uint32_t id = 77;
  EXPECT_FALSE(showDesktopNotification(bus.address(), {u"App", u"Title", u"Text", 0, 5000}, &id));
  EXPECT_FALSE(showDesktopNotification("unix:path=" + folder.file("none"), {u"App", u"Title", u"Text", 0, 5000}, &id));
  EXPECT_EQ(id, 77u);
}

// The icon's window: what its callback message brought, in order.
struct IconWindow {
  static constexpr uint32_t kMessage = 0x8458;
  IconWindow() {
    WindowClassInfo info;
    info.name = u"PalDesktopNotifierTest";
    info.procedure = &proc;
    registerClass(info);
    CreateWindowArgs args;
    args.className = u"PalDesktopNotifierTest";
    window = createWindowEx(args);
  }
  ~IconWindow() { destroyWindow(window); }
  static int64_t proc(WindowHandle w, uint32_t message, uint64_t wParam, int64_t lParam) {
    // Events are noted as they are dispatched on the window's thread, so the list keeps their
    // order of arrival.
    if (message == kMessage) got().push_back({wParam, lParam});
    return defWindowProc(w, message, wParam, lParam);
  }
  // The list is shared by all windows of this type, because the window procedure is static and has
  // no object to write to. It keeps its contents between tests, so a test that reads events clears
  // it first.
  static std::vector<std::pair<uint64_t, int64_t>>& got() {
    static std::vector<std::pair<uint64_t, int64_t>> g;
    return g;
  }
  // Dispatches until `count` events came or two seconds passed, then `settleMs` longer.
  std::vector<int64_t> events(size_t count, int settleMs = 0) {
    // One deadline serves both phases. It first limits the wait for the events, then is moved to
    // settleMs from now, during which the loop goes on dispatching so that late, unwanted events
    // are caught too. If too few events arrive, the loop ends after about two seconds and the
    // caller's comparison fails instead of hanging.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    Message m;
    for (bool settling = false;;) {
      while (peekMessage(m)) dispatchMessage(m);
      const auto now = std::chrono::steady_clock::now();
      if (!settling && (got().size() >= count || now >= until)) {
        settling = true;
        until = now + std::chrono::milliseconds(settleMs);
      }
      if (settling && now >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<int64_t> e;
    // Returns what has been collected since the list was last cleared, not just what came during
    // this call. The list itself is left as it is.
    for (auto [wParam, lParam] : got()) {
      EXPECT_EQ(wParam, 7u) << "the icon's id";
      e.push_back(lParam);
    }
    return e;
  }
  WindowHandle window = 0;
};

TEST_F(DesktopNotificationBus, AClickOrTheCloseOfANoticeComesBackToTheIcon) {
  testing::StandInNotifications service(bus.address());
  ASSERT_TRUE(service.ok());
  IconWindow icon;
  IconWindow::got().clear();
  // The notifier is tied to one window, icon id and message number. What happens to its notices
  // comes back as that message, with the id 7 in wParam and the kind of event in lParam.
  auto notifier = DesktopNotifier::open(bus.address(), icon.window, 7, IconWindow::kMessage);
  ASSERT_TRUE(notifier);
  uint32_t first = 0, second = 0, third = 0;
  ASSERT_TRUE(notifier->show({u"App", u"Password", u"Update it", 1, 30000}, &first));
  ASSERT_TRUE(notifier->show({u"App", u"Info", u"Done", 0, 8000}, &second));
  ASSERT_TRUE(notifier->show({u"App", u"Info", u"Again", 0, 8000}, &third));
  const std::vector<testing::NotifyCall> calls = service.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].actions, (std::vector<std::string>{"default", ""})) << "a click invokes the default action";
  EXPECT_EQ(calls[0].body, "Update it");
  ASSERT_TRUE(service.invoke(first));
  ASSERT_TRUE(service.invoke(first, "other"));  // not the notice's own action: nothing
  // The second argument is the reason for the close. Reasons 1 and 2 both come back as a timeout,
  // while 3 comes back as a hide. The click before does not end the first notice, so its close is
  // still reported.
  ASSERT_TRUE(service.close(first, 2));
  ASSERT_TRUE(service.close(second, 1));
  ASSERT_TRUE(service.close(third, 3));
  ASSERT_TRUE(service.invoke(first));  // closed already: forgotten
  // Seven events are due: three notices shown, one click and three closes. The foreign action and
  // the click after the close add none, and either would upset the exact comparison.
  const std::vector<int64_t> e = icon.events(7);
  EXPECT_EQ(e, (std::vector<int64_t>{win32::NIN_BALLOONSHOW_, win32::NIN_BALLOONSHOW_, win32::NIN_BALLOONSHOW_,
                                     win32::NIN_BALLOONUSERCLICK_, win32::NIN_BALLOONTIMEOUT_,
                                     win32::NIN_BALLOONTIMEOUT_, win32::NIN_BALLOONHIDE_}));
}

TEST_F(DesktopNotificationBus, SignalsFromOtherProgramsOrAboutOtherNoticesAreIgnored) {
  testing::StandInNotifications service(bus.address());
  ASSERT_TRUE(service.ok());
  IconWindow icon;
  IconWindow::got().clear();
  auto notifier = DesktopNotifier::open(bus.address(), icon.window, 7, IconWindow::kMessage);
  ASSERT_TRUE(notifier);
  uint32_t id = 0;
  ASSERT_TRUE(notifier->show({u"App", u"Password", u"Update it", 1, 30000}, &id));
  ASSERT_TRUE(showDesktopNotification(bus.address(), {u"Other", u"T", u"B", 0, 100}));  // another sender's notice
  // A second connection sends the right signal with the right notice number and action. It differs
  // from the real one in its sender alone, so the notifier has to check who sent it.
  sd_bus* forger = testing::connectBus(bus.address());
  ASSERT_TRUE(forger);
  EXPECT_TRUE(testing::emitNoticeSignal(forger, "ActionInvoked", id, "default", 0, ""));
  // The service numbers its notices one after another, so id + 1 is the notice shown for the other
  // sender just above.
  EXPECT_TRUE(service.invoke(id + 1));  // the other sender's: told to that one only
  EXPECT_TRUE(service.invoke(id));
  sd_bus_flush_close_unref(forger);
  // Two events are wanted, but the wait goes on for 200 ms after they arrive. A forged or foreign
  // click that came late would otherwise be missed.
  EXPECT_EQ(icon.events(2, 200), (std::vector<int64_t>{win32::NIN_BALLOONSHOW_, win32::NIN_BALLOONUSERCLICK_}));
}

TEST_F(DesktopNotificationBus, ANotifierWithoutAServiceShowsNothing) {
  IconWindow icon;
  auto notifier = DesktopNotifier::open(bus.address(), icon.window, 7, IconWindow::kMessage);
  // Opening needs the bus alone, so a missing service shows up at the first notice. A bus that
  // cannot be reached makes the opening itself fail.
  ASSERT_TRUE(notifier) << "the bus is there";
  EXPECT_FALSE(notifier->show({u"App", u"Title", u"Text", 0, 5000}));
  EXPECT_FALSE(DesktopNotifier::open("unix:path=" + folder.file("none"), icon.window, 7, IconWindow::kMessage));
}

}  // namespace
}  // namespace pal
