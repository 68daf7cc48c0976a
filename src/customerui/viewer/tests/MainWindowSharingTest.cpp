// The main window while this computer's screen is shared or the expert's screen is shown: the
// expert's host preferences held for the sharing, and the control notice over the viewer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include "customerui/session/MainWindow.h"
#include "customerui/viewer/tests/ViewerStage.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiSettings.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/text/PalText.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "testsupport/TvqSysRoot.h"
#include "uilib/effects/CDesktopControl.h"
#include "uilib/effects/DesktopPreferences.h"
#include "uilib/sysmsg/SystemMessage.h"

namespace customerui::viewertest {
namespace {

class MainWindowSharingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(stage.open(pal::Rect{0, 0, 1920, 1040})); }
  ViewerStage stage;
};

// While this computer's screen is shared the expert's host preferences switch the drop shadow
// off; a preferences change applies again, and the end of the sharing puts it back.
TEST_F(MainWindowSharingTest, SharingThisScreenAppliesTheHostPreferencesUntilItEnds) {
  tvqtest::SysRoot root;
  int32_t shadow = 1;
  std::vector<uint32_t> writes;
  uilib::CDesktopControl::setSettingsCall([&](uint32_t action, uint32_t, void* pv, uint32_t) {
    if (action == pal::win32::SPI_GETDROPSHADOW_) {
      *static_cast<int32_t*>(pv) = shadow;
      return true;
    }
    if (action != pal::win32::SPI_SETDROPSHADOW_) return false;  // every other effect unreadable
    writes.push_back(action);
    shadow = pv != nullptr;
    return true;
  });
  MainWindow main(nullptr, nullptr);
  ASSERT_TRUE(main.createWindow(ZTResourceLibrary::getModuleHandle(), 100, 100, MainWindow::preferredWidth(), 140));
  main.setScreenSharing(stage.ui_);
  stage.expertJoins();
  stage.ui_->updateHostPreferences(static_cast<int32_t>(uilib::DesktopPreferences::kDisplayEffects));
  EXPECT_FALSE(main.holdsDesktopPreferences()) << "not presenting: nothing applied";
  EXPECT_EQ(shadow, 1);
  stage.ui_->updateScreenSharingState(ViewerStage::record(5, ViewerStage::kLocal));
  pump();
  EXPECT_EQ(stage.ui_->getState(), 10);
  EXPECT_TRUE(main.holdsDesktopPreferences());
  EXPECT_EQ(shadow, 0) << "presenting: the display effects are off";
  EXPECT_TRUE(pal::isWindowEnabled(main.getHwnd() ? pal::getDlgItem(main.getHwnd(), MainWindow::kButtonIds[0]) : 0));
  stage.ui_->updateScreenSharingState(ViewerStage::record(1, ViewerStage::kLocal));
  pump();
  EXPECT_FALSE(main.holdsDesktopPreferences());
  EXPECT_EQ(shadow, 1) << "the sharing ended: the effect is back";
  uilib::CDesktopControl::revertAll();
  uilib::CDesktopControl::setSettingsCall(nullptr);
}

// A change of who controls the screen is told over the viewer: the expert, then the customer.
TEST_F(MainWindowSharingTest, AControlChangeIsToldInABalloonOverTheViewer) {
  MainWindow main(nullptr, nullptr);
  ASSERT_TRUE(main.createWindow(ZTResourceLibrary::getModuleHandle(), 100, 100, MainWindow::preferredWidth(), 140));
  main.setScreenSharing(stage.ui_);
  main.setFeatureWindows(nullptr, nullptr, stage.viewer_.get());
  stage.expertJoins();
  stage.viewing();
  stage.ui_->setController(ViewerStage::kExpert);
  pump();
  ASSERT_NE(main.controlNotice(), nullptr);
  const uilib::SystemMessage& notice = *main.controlNotice();
  EXPECT_EQ(pal::utf16ToUtf8(std::u16string_view(notice.message().c_str())), "The expert controls your computer. Press Pause to take back control.");
  EXPECT_TRUE(pal::isWindowVisible(notice.getHwnd()));
  pal::Rect viewer, balloon;
  pal::getWindowRect(stage.hwnd(), viewer);
  pal::getWindowRect(notice.getHwnd(), balloon);
  EXPECT_EQ(balloon.top, viewer.bottom - 72);
  EXPECT_LE(std::abs((balloon.left + balloon.right) - (viewer.left + viewer.right)), 1) << "centred over the viewer";
  stage.ui_->setController(ViewerStage::kLocal);
  pump();
  EXPECT_EQ(pal::utf16ToUtf8(std::u16string_view(notice.message().c_str())), "You control your computer. Press Pause to take back control.");
  main.setFeatureWindows(nullptr, nullptr, nullptr);
}

// Showing the chat, by the command or by a restore a line asked for, restores a minimised viewer.
TEST_F(MainWindowSharingTest, OpeningTheChatRestoresAMinimisedViewer) {
  MainWindow main(nullptr, nullptr);
  ASSERT_TRUE(main.createWindow(ZTResourceLibrary::getModuleHandle(), 100, 100, MainWindow::preferredWidth(), 140));
  main.setFeatureWindows(nullptr, nullptr, stage.viewer_.get());
  stage.viewer_->setVisible(true);
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"the chat command",
       [&] { pal::sendMessage(main.getHwnd(), pal::win32::WM_COMMAND_, MainWindow::kShowChatCommand, 0); }},
      {"a pending restore",
       [&] {
         pal::sendMessage(main.getHwnd(), MainWindow::kRestorePending, 0, 0);
         pal::sendMessage(main.getHwnd(), pal::win32::WM_SYSCOMMAND_, pal::win32::SC_RESTORE_, 0);
       }},
  };
  for (const auto& [name, open] : ways) {
    SCOPED_TRACE(name);
    pal::showWindow(stage.hwnd(), pal::win32::SW_MINIMIZE_);
    pump();
    ASSERT_TRUE(pal::isIconic(stage.hwnd()));
    open();
    pump();
    EXPECT_FALSE(pal::isIconic(stage.hwnd()));
    EXPECT_TRUE(pal::isWindowVisible(stage.hwnd()));
  }
  main.setFeatureWindows(nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace customerui::viewertest
