// The tray's context menu per tray state, session, busy flag and unattended-support flags, as the
// text ids it lists (| a separator, [..] the submenu, ~ greyed, * checked), and the same items in
// a real popup menu.
#include <gtest/gtest.h>

#include <string>

#include "customerui/launcher/LauncherMenu.h"
#include "customerui/launcher/tests/LauncherStage.h"
#include "uilib/tests/UilibGolden.h"
#include "customerui/launcher/TrayUI.h"
#include "pal/gui/PalGuiMouse.h"

namespace UICustomerLauncher {
namespace {

std::string describe(const std::vector<LauncherMenuItem>& items) {
  std::string out;
  for (const LauncherMenuItem& item : items) {
    if (!out.empty()) out += ' ';
    if (item.textId == LauncherMenuItem::kSeparator) {
      out += '|';
      continue;
    }
    out += std::to_string(item.textId);
    if (item.greyed) out += '~';
    if (item.checked) out += '*';
    if (!item.submenu.empty()) out += '[' + describe(item.submenu) + ']';
  }
  return out;
}

struct MenuCase {
  const char* what;
  LauncherMenuState state;
  const char* items;
};

TEST(LauncherMenuTest, TheItemsFollowStateSessionBusyAndUnattendedFlags) {
  // state, inSession, busy, usEnabled, usSetupOffered, usByManagementProduct, accessBlocked
  const MenuCase cases[] = {
      {"closing", {5, false, false, true, true, false, false}, "214 202 201 | 203"},
      {"online", {6, false, false, false, false, false, false}, "214 208 | 202 201 | 203"},
      {"online and busy", {6, false, true, false, false, false, false}, "214 208~ | 202 201 | 203"},
      {"set-up offered", {6, false, false, false, true, false, false}, "214 12002 | 208 | 202 201 | 203"},
      {"set-up offered in a session", {6, true, false, false, true, false, false}, "214 202 201 | 203"},
      {"unattended", {6, false, false, true, false, false, true},
       "214 3174[12003 16055 | 16074 | 12000* 16062] | 208 | 202 201 | 203"},
      {"unattended in a session", {6, true, true, true, false, false, false},
       "214 3174[12003 16055 | 16074 | 12000~ 16062~] | 202 201 | 203"},
      {"by the management product", {7, false, false, true, true, true, false},
       "214 3174[12003 | 16074 | 12000] | 208 | 202 201 | 203"},
  };
  for (const MenuCase& c : cases) EXPECT_EQ(describe(LauncherMenu::items(c.state)), c.items) << c.what;
}

TEST(LauncherMenuTest, TheTraysFlagsMakeTheMenuAndItsPopupCarriesTheTextIds) {
  TrayUI tray;
  tray.setInSession(true);
  tray.usEnabled = true;
  tray.accessBlocked = true;
  const std::vector<LauncherMenuItem> items = LauncherMenu::items(LauncherMenu::stateOf(tray));
  EXPECT_EQ(describe(items), "214 3174[12003 16055 | 16074 | 12000~* 16062~] | 202 201 | 203");

  const pal::MenuHandle menu = LauncherMenu::build(items);
  ASSERT_NE(menu, 0u);
  ASSERT_EQ(pal::getMenuItemCount(menu), int32_t(items.size()));
  EXPECT_EQ(pal::menuItemData(menu, 0, pal::win32::MF_BYPOSITION_), 0u) << "the banner has no text";
  EXPECT_NE(pal::getMenuState(menu, 0, pal::win32::MF_BYPOSITION_) & pal::win32::MF_DISABLED_, 0u);
  EXPECT_EQ(pal::menuItemData(menu, 1, pal::win32::MF_BYPOSITION_), 3174u);
  const pal::MenuHandle sub = pal::getSubMenu(menu, 1);
  ASSERT_NE(sub, 0u);
  const uint32_t blocked = pal::getMenuState(sub, LauncherMenu::kBlockAccess, pal::win32::MF_BYCOMMAND_);
  EXPECT_NE(blocked & pal::win32::MF_CHECKED_, 0u);
  EXPECT_NE(blocked & pal::win32::MF_GRAYED_, 0u);
  EXPECT_EQ(pal::menuItemData(menu, 6, pal::win32::MF_BYPOSITION_), 243u) << "exit's text, not its command";
  EXPECT_EQ(pal::menuItemData(sub, 0, pal::win32::MF_BYPOSITION_), 3172u);
  EXPECT_TRUE(pal::destroyMenu(menu));
}

TEST(LauncherMenuTest, TheMenuOpensTenPixelsAboveThePointOrTheCursor) {
  const pal::Point given = LauncherMenu::anchor(300, 200);
  EXPECT_EQ(given.x, 300);
  EXPECT_EQ(given.y, 190);
  pal::Point cursor{};
  ASSERT_TRUE(pal::getCursorPos(cursor));
  const pal::Point atCursor = LauncherMenu::anchor(-1, -1);
  EXPECT_EQ(atCursor.x, cursor.x);
  EXPECT_EQ(atCursor.y, cursor.y - 10);
}

TEST(LauncherMenuGoldenTest, TheTrayMenusLookAsTheirGoldenImages) {
  test::LauncherStage stage;
  ASSERT_TRUE(stage.open());
  for (const auto& [golden, configure] : test::trayMenuConfigurations()) {
    std::string verdict = "not shown";
    EXPECT_TRUE(test::showTrayMenuScene(configure, [&, name = golden](const std::vector<pal::WindowHandle>& windows) {
      verdict = uilibtest::golden::checkGolden(uilibtest::golden::composed(windows), name,
                                               TVQ_CUSTOMERUI_LAUNCHER_DATA, stage.strings(), true);
    })) << golden;
    EXPECT_EQ(verdict, "") << golden;
  }
  stage.close();
}

}  // namespace
}  // namespace UICustomerLauncher
