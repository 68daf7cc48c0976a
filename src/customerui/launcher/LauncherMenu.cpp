#include "customerui/launcher/LauncherMenu.h"

#include <memory>
#include <utility>
#include <new>

#include "customerui/launcher/LauncherDialogs.h"
#include "customerui/launcher/TrayUI.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "uilib/menu/MenuBitmap.h"
#include "uilib/menu/MenuString.h"

namespace UICustomerLauncher {

namespace {

constexpr int32_t kAbove = 10;

LauncherMenuItem item(uint32_t textId, bool greyed = false, bool checked = false) {
  return LauncherMenuItem{textId, greyed, checked, {}};
}

LauncherMenuItem separator() { return LauncherMenuItem{}; }

// The text resource of each command (the unattended submenu is named by its text already).
uint32_t textOfCommand(uint32_t command) {
  static constexpr std::pair<uint32_t, uint32_t> kTexts[] = {
      {12003, 3172}, {16055, 16054}, {16074, 16075}, {12000, 3170}, {16062, 16061},
      {12002, 3173}, {208, 238},     {202, 241},     {201, 242},    {203, 243},
  };
  for (const auto& [id, text] : kTexts)
    if (id == command) return text;
  return command;
}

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
                              entry.textId == LauncherMenu::kBanner ? 0 : textOfCommand(entry.textId));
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

namespace {

constexpr int32_t kTextMargin = 32;
constexpr uint32_t kSeparatorHeight = 8;
constexpr uint32_t kPopupItem = 0xFFFFFFFFu;  // the id a submenu's item carries

// The banner and the text renderer of the open menu (the UI thread's one menu).
struct MenuPainter {
  std::unique_ptr<uilib::MenuBitmap> banner;
  std::unique_ptr<uilib::MenuString> renderer;
  bool bannerLoaded = false;
};

MenuPainter& painter() {
  static MenuPainter current;  // UI thread only
  return current;
}

ZTResult preparePainter() {
  MenuPainter& p = painter();
  if (!p.renderer) p.renderer.reset(new (std::nothrow) uilib::MenuString(kTextMargin));
  if (!p.banner) p.banner.reset(new (std::nothrow) uilib::MenuBitmap());
  if (!p.renderer || !p.banner) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  return ZTError::eNoError;
}

}  // namespace

ZTResult LauncherMenu::measureItem(pal::MeasureItemStruct& item) {
  const ZTResult ready = preparePainter();
  if (ready.isError()) return ztResultAt(ready, ZT_HERE);
  MenuPainter& p = painter();
  if (item.itemId == kBanner) {
    const ZTResult loaded = p.banner->load(721, 723);
    if (loaded.isError()) return ztResultAt(loaded, ZT_HERE);
    item.itemWidth = uint32_t(p.banner->width());
    item.itemHeight = uint32_t(p.banner->height());
    return ZTError::eNoError;
  }
  if (item.itemData == 0) {  // a separator
    item.itemWidth = 0;
    item.itemHeight = kSeparatorHeight;
    return ZTError::eNoError;
  }
  int32_t width = 0, height = 0;
  const ZTResult measured = p.renderer->measure(resourceText(uint32_t(item.itemData)), item.itemId == kJoin, width, height);
  if (measured.isError()) return ztResultAt(measured, ZT_HERE);
  item.itemWidth = uint32_t(kTextMargin + width);
  item.itemHeight = uint32_t(height);
  return ZTError::eNoError;
}

ZTResult LauncherMenu::drawItem(const pal::DrawItemStruct& item) {
  const ZTResult ready = preparePainter();
  if (ready.isError()) return ztResultAt(ready, ZT_HERE);
  MenuPainter& p = painter();
  if (item.itemId == kBanner) return p.banner->draw(item.dc, item.itemRect.left, item.itemRect.top);
  if (item.itemData == 0) {
    const pal::Rect& r = item.itemRect;
    const int32_t middle = r.top + r.height() / 2;
    pal::fillRect(item.dc, pal::Rect{r.left + 4, middle, r.right - 4, middle + 1},
                  pal::getSysColorBrush(pal::win32::COLOR_GRAYTEXT_));
    return ZTError::eNoError;
  }
  const ZTResult drawn = p.renderer->draw(&item, resourceText(uint32_t(item.itemData)), item.itemId == kJoin);
  if (item.itemId == kPopupItem) {  // the submenu's arrow, which an owner-drawn item draws itself
    pal::Rect arrow{item.itemRect.right - 18, item.itemRect.top, item.itemRect.right - 4, item.itemRect.bottom};
    pal::setBkMode(item.dc, pal::win32::TRANSPARENT_);
    pal::drawText(item.dc, u"\u25B8", 1, arrow, pal::win32::DT_CENTER_ | pal::win32::DT_VCENTER_ | pal::win32::DT_SINGLELINE_);
  }
  return drawn;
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
  painter() = MenuPainter();
  return ZTError::eNoError;
}

}  // namespace UICustomerLauncher
