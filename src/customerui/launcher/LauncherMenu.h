// The tray's context menu: which items it offers follows the tray's state, the session, the busy
// flag and the unattended-support flags. Every item is owner-drawn; its item data is the resource
// id of its text, and the banner carries none.
#pragma once

#include <cstdint>
#include <vector>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiMenu.h"
#include "runtime/core/ZTResult.h"

namespace UICustomerLauncher {

class TrayUI;

struct LauncherMenuState {
  int32_t state = 0;
  bool inSession = false;
  bool busy = false;
  bool usEnabled = false;
  bool usSetupOffered = false;
  bool usByManagementProduct = false;
  bool accessBlocked = false;
};

struct LauncherMenuItem {
  static constexpr uint32_t kSeparator = 0;
  uint32_t textId = kSeparator;
  bool greyed = false;
  bool checked = false;
  std::vector<LauncherMenuItem> submenu;
};

class LauncherMenu {
 public:
  static constexpr uint32_t kBanner = 214;
  static constexpr uint32_t kJoin = 208;
  static constexpr uint32_t kBlockAccess = 12000;

  static LauncherMenuState stateOf(TrayUI& tray);
  static std::vector<LauncherMenuItem> items(const LauncherMenuState& state);
  // A popup menu of the items (0 when it cannot be made); the caller destroys it.
  static pal::MenuHandle build(const std::vector<LauncherMenuItem>& items);
  // Where the menu opens: the cursor for (-1, -1), and always 10 pixels higher.
  static pal::Point anchor(int32_t x, int32_t y);
  // Builds the tray's menu and tracks it over `window`.
  static ZTResult show(pal::WindowHandle window, TrayUI& tray, int32_t x, int32_t y);
  // The owner-drawn items of an open menu: the tray hands its WM_MEASUREITEM and WM_DRAWITEM here.
  // The banner and the text renderer live while the menu is open.
  static ZTResult measureItem(pal::MeasureItemStruct& item);
  static ZTResult drawItem(const pal::DrawItemStruct& item);
};

}  // namespace UICustomerLauncher
