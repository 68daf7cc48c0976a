// Desktop notifications against a real bus: a private dbus-daemon with a stand-in notification
// service that records what it is asked to show, and the same bus with no service on it.
#include "pal/gui/PalGuiDesktopNotification.h"

#include <gtest/gtest.h>

#include <limits>

#include "pal/tests/PalNotificationsStandIn.h"
#include "pal/text/PalText.h"
#include "testsupport/TvqTempFolder.h"

namespace pal {
namespace {

struct DesktopNotificationBus : ::testing::Test {
  void SetUp() override {
    if (!testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(bus.ready());
  }
  tvqtest::TempFolder folder;
  testing::PrivateBus bus{folder};
};

TEST_F(DesktopNotificationBus, TheServiceIsToldTheNoticeAndAnswersItsNumber) {
  testing::StandInNotifications service(bus.address());
  ASSERT_TRUE(service.ok());
  struct Case {
    DesktopNotification notice;
    const char* icon;
  };
  const Case cases[] = {
      {{u"Tessaly Ondrel Customer", u"Unattended support", u"Set up \u00e9t\u00e9 100 %s", 0, 8000},
       "dialog-information"},
      {{u"App", u"Password", u"Update it", 1, 30000}, "dialog-warning"},
      {{u"App", u"Other", u"Text", 7, std::numeric_limits<int32_t>::max()}, ""},
  };
  uint32_t id = 0;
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
  uint32_t id = 77;
  EXPECT_FALSE(showDesktopNotification(bus.address(), {u"App", u"Title", u"Text", 0, 5000}, &id));
  EXPECT_FALSE(showDesktopNotification("unix:path=" + folder.file("none"), {u"App", u"Title", u"Text", 0, 5000}, &id));
  EXPECT_EQ(id, 77u);
}

}  // namespace
}  // namespace pal
