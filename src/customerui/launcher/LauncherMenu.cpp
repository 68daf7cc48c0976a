#include "customerui/launcher/LauncherMenu.h"

#include "customerui/launcher/TrayUI.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/desktop/ZTWin32Utils.h"

namespace UICustomerLauncher {

namespace {

constexpr int32_t kAbove = 10;

LauncherMenuItem item(uint32_t textId, bool greyed = false, bool checked = false) {
  return LauncherMenuItem{textId, greyed, checked, {}};
}

LauncherMenuItem separator() { return LauncherMenuItem{}; }

// The unattended-support part; empty when neither the submenu nor the set-up item applies.
std::vector<LauncherMenuItem> unattendedPart(const LauncherMenuState& s) {
  std::vector<LauncherMenuItem> part;
  if (s.usEnabled) {
    LauncherMenuItem sub = item(3174);
    sub.submenu.push_back(item(12003));
    if (!s.usByManagementProduct) sub.submenu.push_back(item(16055));
    sub.submenu.push_back(separator());
    sub.submenu.push_back(item(16074));
    sub.submenu.push_back(separator());
    sub.submenu.push_back(item(LauncherMenu::kBlockAccess, s.inSession, s.accessBlocked));
    if (!s.usByManagementProduct) sub.submenu.push_back(item(16062, s.inSession));
    part.push_back(std::move(sub));
  } else if (s.usSetupOffered && !s.inSession) {
    part.push_back(item(12002));
  } else {
    return part;
  }
  part.push_back(separator());
  return part;
}

bool append(pal::MenuHandle menu, const LauncherMenuItem& entry) {
  if (entry.textId == LauncherMenuItem::kSeparator)
    return pal::appendMenu(menu, pal::win32::MF_SEPARATOR_ | pal::win32::MF_OWNERDRAW_, 0, nullptr);
  uint32_t flags = pal::win32::MF_OWNERDRAW_;
  if (entry.greyed) flags |= pal::win32::MF_GRAYED_;
  if (entry.checked) flags |= pal::win32::MF_CHECKED_;
  if (entry.textId == LauncherMenu::kBanner) flags |= pal::win32::MF_DISABLED_;
  if (!entry.submenu.empty()) {
    const pal::MenuHandle sub = LauncherMenu::build(entry.submenu);
    if (!sub) return false;
    if (!pal::appendMenu(menu, flags | pal::win32::MF_POPUP_, sub, nullptr)) return false;
  } else if (!pal::appendMenu(menu, flags, entry.textId, nullptr)) {
    return false;
  }
  // The banner draws a picture: it carries no text id.
  const uint32_t position = uint32_t(pal::getMenuItemCount(menu) - 1);
  return pal::setMenuItemData(menu, position, pal::win32::MF_BYPOSITION_,
                              entry.textId == LauncherMenu::kBanner ? 0 : entry.textId);
}

}  // namespace

LauncherMenuState LauncherMenu::stateOf(TrayUI& tray) {
  LauncherMenuState s;
  s.state = tray.getState();
  s.inSession = tray.inSession();
  s.busy = tray.busy();
  s.usEnabled = tray.usEnabled;
  s.usSetupOffered = tray.usSetupOffered;
  s.usByManagementProduct = tray.usByManagementProduct;
  s.accessBlocked = tray.accessBlocked;
  return s;
}

std::vector<LauncherMenuItem> LauncherMenu::items(const LauncherMenuState& s) {
  std::vector<LauncherMenuItem> menu{item(kBanner, false)};
  if (s.state > 5) {
    for (LauncherMenuItem& entry : unattendedPart(s)) menu.push_back(std::move(entry));
    if (!s.inSession) {
      menu.push_back(item(kJoin, s.busy));
      menu.push_back(separator());
    }
  }
  menu.push_back(item(202));
  menu.push_back(item(201));
  menu.push_back(separator());
  menu.push_back(item(203));
  return menu;
}

pal::MenuHandle LauncherMenu::build(const std::vector<LauncherMenuItem>& items) {
  const pal::MenuHandle menu = pal::createPopupMenu();
  if (!menu) return 0;
  for (const LauncherMenuItem& entry : items) {
    if (!append(menu, entry)) {
      pal::destroyMenu(menu);
      return 0;
    }
  }
  return menu;
}

pal::Point LauncherMenu::anchor(int32_t x, int32_t y) {
  pal::Point point{x, y};
  if (x == -1 && y == -1) pal::getCursorPos(point);
  point.y -= kAbove;
  return point;
}

ZTResult LauncherMenu::show(pal::WindowHandle window, TrayUI& tray, int32_t x, int32_t y) {
  const pal::MenuHandle menu = build(items(stateOf(tray)));
  if (!menu) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  ZTWin32Utils::forceForegroundWindow(window, false);
  const pal::Point point = anchor(x, y);
  // Tracked with the left button (no right-button flag).
  pal::trackPopupMenu(menu, pal::win32::TPM_LEFTALIGN_, point.x, point.y, 0, window, nullptr);
  pal::postWindowMessage(window, pal::win32::WM_NULL_, 0, 0);
  pal::destroyMenu(menu);
  return ZTError::eNoError;
}

}  // namespace UICustomerLauncher
