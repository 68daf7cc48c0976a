/*
 * Checks a ZTSysTrayIcon against the record the window system keeps for it, and its balloons
 * against a notification service on a private D-Bus. An icon needs an initialised record and a
 * window before it can be shown, and later changes of tip or picture must reach the stored record
 * as well. Most tests that show an icon point it at a bus that does not exist, which keeps the
 * desktop of the machine out of the result.
 */
#include "uilib/tray/ZTSysTrayIcon.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/tests/PalNotificationsStandIn.h"
#include "pal/text/PalText.h"
#include "runtime/core/ZTResultCodes.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/tests/UilibTestSupport.h"

namespace uilib {
namespace {

struct TrayIcon : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(folder.writeSolid(7101, 16, 16, {255, 0, 0, 255}));
    ASSERT_TRUE(folder.writeSolid(7102, 16, 16, {0, 255, 0, 255}));
    // Icons are PNG files as bitmaps are, in a folder of their own.
    const std::filesystem::path base = std::filesystem::path(folder.stringsPath()).parent_path();
    // writeSolid has put the pictures into ui.bitmaps, so they are copied across under the same
    // ids before the library is loaded.
    std::filesystem::create_directories(base / "ui.icons");
    for (const char* id : {"7101", "7102"})
      std::filesystem::copy_file(base / "ui.bitmaps" / (std::string(id) + ".png"),
                                 base / "ui.icons" / (std::string(id) + ".png"));
    ASSERT_FALSE(ZTResourceLibrary::load(pal::utf8ToUtf16(folder.stringsPath()).c_str()).isError());
    ASSERT_TRUE(owner.make(0, 0, 20, 20));
  }
  void TearDown() override { ZTResourceLibrary::unloadForTesting(); }
  // No desktop bus in tests: the item's bus is one that does not exist.
  void noBus(ZTSysTrayIcon& icon) { icon.setDesktopBus("unix:path=" + folder.stringsPath() + ".no-bus"); }

  uilibtest::ResourceFolder folder;
  uilibtest::TopWindow owner;
};

TEST_F(TrayIcon, TheTipIsCutToWhatTheShellGenerationHolds) {
  // Longer than both limits. The tip fields hold 128 and 64 characters including the terminating
  // zero, which leaves 127 and 63.
  const std::u16string tip(200, u't');
  for (const auto& [newShell, kept] : {std::pair{true, 127u}, std::pair{false, 63u}}) {
    ZTSysTrayIcon icon(newShell);
    ASSERT_FALSE(icon.initialize(1, 7101, tip.c_str()).isError());
    EXPECT_EQ(std::u16string(icon.record().tip), tip.substr(0, kept)) << newShell;
    // The size field tells the shell which layout of the record it is given, so it has to match
    // the generation chosen.
    EXPECT_EQ(icon.record().size, newShell ? pal::win32::kNotifyIconDataSize_ : pal::win32::kNotifyIconDataSizeV1_);
  }
}

TEST_F(TrayIcon, ItIsShownOnlyWithAWindowAndHiddenOnce) {
  ZTSysTrayIcon icon;
  noBus(icon);
  ASSERT_FALSE(icon.initialize(2, 7101, u"Support").isError());
  // initialize alone is not enough: without a window there is nobody to receive the callback
  // message.
  EXPECT_EQ(icon.show().getCode(), ZTError::eNotInitialized);
  pal::NotifyIconRecord record;
  EXPECT_FALSE(pal::notifyIconRecord(owner.getHwnd(), 2, record)) << "nothing was added";
  icon.setWindow(owner.getHwnd());
  ASSERT_FALSE(icon.show().isError());
  ASSERT_TRUE(pal::notifyIconRecord(owner.getHwnd(), 2, record));
  EXPECT_EQ(record.callbackMessage, ZTSysTrayIcon::kCallbackMessage);
  EXPECT_EQ(record.tip, u"Support");
  EXPECT_EQ(record.version, pal::win32::NOTIFYICON_VERSION_);
  EXPECT_FALSE(icon.publishedOnStatusNotifier()) << "no StatusNotifierItem host here";
  ASSERT_FALSE(icon.setTip(u"Connected", true).isError());
  // `record` is a copy filled by the call, so it is fetched again after each change.
  ASSERT_TRUE(pal::notifyIconRecord(owner.getHwnd(), 2, record));
  EXPECT_EQ(record.tip, u"Connected");
  EXPECT_FALSE(icon.hide().isError());
  EXPECT_FALSE(pal::notifyIconRecord(owner.getHwnd(), 2, record));
  EXPECT_FALSE(icon.hide().isError()) << "a second hide does nothing";
}

TEST_F(TrayIcon, SettingTheSameIconAgainChangesNothing) {
  ZTSysTrayIcon icon;
  noBus(icon);
  // Here the window is set before initialize and in the test above after it; either order works as
  // long as both precede show.
  icon.setWindow(owner.getHwnd());
  ASSERT_FALSE(icon.initialize(3, 7101, u"").isError());
  ASSERT_FALSE(icon.show().isError());
  ASSERT_FALSE(icon.setIcon(7102).isError());
  const pal::IconHandle first = icon.record().icon;
  ASSERT_FALSE(icon.setIcon(7102).isError());
  // An equal handle shows that the icon was not loaded anew for an id already in use.
  EXPECT_EQ(icon.record().icon, first);
  ASSERT_FALSE(icon.setIcon(7101).isError());
  EXPECT_NE(icon.record().icon, first);
  pal::NotifyIconRecord record;
  ASSERT_TRUE(pal::notifyIconRecord(owner.getHwnd(), 3, record));
  // Compares the shell's copy with the object's own record, since updating only the latter would
  // leave the old picture on screen.
  EXPECT_EQ(record.icon, icon.record().icon) << "the shell was told";
  icon.hide();
}

// The balloon goes to the desktop's notification service with the application's name, the title
// as the summary and the time-out as given (a longer one than the wire carries is the longest).
TEST_F(TrayIcon, BalloonsGoToTheNotificationServiceWhereOneRuns) {
  if (!pal::testing::PrivateBus::available()) GTEST_SKIP() << "dbus-daemon is not installed";
  // The folder is declared before the bus that uses it, so it is removed only after the bus has
  // gone.
  tvqtest::TempFolder busFolder;
  pal::testing::PrivateBus bus(busFolder);
  ASSERT_TRUE(bus.ready());
  ZTSysTrayIcon icon;
  icon.setDesktopBus(bus.address());
  // The bus is running but nobody owns the notification service yet, so the call reports failure
  // instead of waiting for one.
  EXPECT_FALSE(icon.showBalloon(u"Support", 0, 8000, u"Title", u"Text")) << "no service on the bus";
  pal::testing::StandInNotifications service(bus.address());
  ASSERT_TRUE(service.ok());
  ASSERT_TRUE(icon.showBalloon(u"Support", 1, 30000, u"Password", u"Update it"));
  ASSERT_TRUE(icon.showBalloon(u"Support", 0, 0xFFFFFFFFu, u"Long", u"Stays"));
  const auto calls = service.calls();
  // The failed balloon from before the service started is not among them: nothing was queued for
  // later delivery.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].appName, "Support");
  EXPECT_EQ(calls[0].summary, "Password");
  EXPECT_EQ(calls[0].body, "Update it");
  EXPECT_EQ(calls[0].timeoutMs, 30000);
  // Icon type 1, the second argument of the first successful call, is sent as the warning icon.
  EXPECT_EQ(calls[0].icon, "dialog-warning");
  // The wire carries a signed 32-bit time-out, in which 0xFFFFFFFF would read as -1 and leave the
  // choice to the service. It is therefore cut to the largest positive value.
  EXPECT_EQ(calls[1].timeoutMs, 0x7FFFFFFF);
}

}  // namespace
}  // namespace uilib
