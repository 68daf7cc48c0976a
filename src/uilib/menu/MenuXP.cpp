#include "uilib/menu/MenuXP.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiClassStyle.h"
#include "pal/gui/PalGuiHook.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiSettings.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/crash/ZTDebug.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/GdiSelection.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/menu/CustomMenuItem.h"
#include "uilib/menu/MenuItemPainter.h"

namespace uilib::CustomUI {

using namespace pal::win32;

namespace {

struct MenuWindowRecord {
  pal::WindowHandle window = 0;
  pal::Rect rect;
  int32_t x = -65535;
  int32_t y = -65535;
};

struct MenuXpState {
  pal::Color colors[MenuXP::kColorCount] = {};
  bool colorSet[MenuXP::kColorCount] = {};
  pal::Color highlight = 0;
  bool highlightSet = false;
  pal::FontHandle font = 0;
  bool sideBand = false;
  std::map<pal::MenuHandle, std::u16string> subMenuCaptions;
  std::map<uint32_t, std::u16string> idCaptions;
  std::map<pal::WindowHandle, MenuWindowRecord> records;
  std::vector<ICustomMenuItem*> handlers;
  pal::HookHandle hook = 0;
  int32_t hookCount = 0;
  pal::Rect selectedBarItem;
  uint8_t drawn = 0;
  bool arrowKeys = false;
};

MenuXpState& menuXpState() {
  static MenuXpState state;
  return state;
}

constexpr uint32_t kMenuSizeMessage = 0x01E2;
constexpr uint32_t kPrintMessage = 0x0317;
constexpr uint32_t kSystemMenuFlag = 0x2000;

int64_t menuXpWindowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);

void releaseMenuWindow(pal::WindowHandle window) {
  MenuXpState& s = menuXpState();
  const auto old = pal::getProp(window, MenuXP::kOldProcProperty);
  if (old) {
    pal::setWindowLongPtr(window, GWLP_WNDPROC_, old);
    pal::removeProp(window, MenuXP::kOldProcProperty);
  }
  s.records.erase(window);
}

void hookMenuWindow(pal::WindowHandle window) {
  MenuXpState& s = menuXpState();
  if (s.records.find(window) == s.records.end()) s.records[window].window = window;
  if (pal::getProp(window, MenuXP::kOldProcProperty)) return;
  const intptr_t previous = pal::setWindowLongPtr(window, GWLP_WNDPROC_, reinterpret_cast<intptr_t>(&menuXpWindowProc));
  if (!previous || !pal::setProp(window, MenuXP::kOldProcProperty, previous)) {
    if (previous) pal::setWindowLongPtr(window, GWLP_WNDPROC_, previous);
    pal::removeProp(window, MenuXP::kOldProcProperty);
  }
}

int64_t menuXpHookProc(int32_t code, uint64_t wParam, int64_t lParam) {
  if (code == HC_ACTION_ && lParam) {
    const auto* call = reinterpret_cast<const pal::CallWndProcRecord*>(lParam);
    if (call->message == pal::win32::WM_CREATE_ || call->message == kMenuSizeMessage) {
      const pal::WindowHandle foreground = pal::foregroundWindow();
      if (foreground && pal::getProp(foreground, MenuXP::kWindowProperty) &&
          pal::getClassName(call->window) == u"#32768")
        hookMenuWindow(call->window);
    }
  }
  return pal::callNextHookEx(menuXpState().hook, code, wParam, lParam);
}

void outlineMenuRect(pal::DcHandle dc, const pal::Rect& r, pal::Color color) {
  GdiSelection pen = GdiSelection::pen(dc, color);
  GdiSelection brush = GdiSelection::brush(dc, GdiSelection::kNone);
  pal::rectangle(dc, r.left, r.top, r.right, r.bottom);
}

pal::Rect shrunk(const pal::Rect& r, int32_t by) {
  return pal::Rect{r.left + by, r.top + by, r.right - by, r.bottom - by};
}

void drawMenuFrame(pal::DcHandle dc, const pal::Rect& frame) {
  const int32_t border = std::max(1, pal::getSystemMetrics(SM_CXBORDER_));
  outlineMenuRect(dc, frame, MenuXP::color(MenuXP::kBorder));
  if (!MenuXP::sideBandStyle()) {
    const pal::Rect inner = shrunk(frame, border);
    outlineMenuRect(dc, inner, MenuXP::color(MenuXP::kBackground));
    outlineMenuRect(dc, shrunk(inner, border), MenuXP::color(MenuXP::kBackground));
    return;
  }
  const pal::Rect ring = shrunk(frame, border);
  outlineMenuRect(dc, ring, MenuXP::color(MenuXP::kInnerBorder));
  const pal::Rect inner = shrunk(ring, border);
  pal::Rect band = inner;
  band.right = inner.left + scaleX(6) + pal::getSystemMetrics(SM_CXMENUCHECK_) + border;
  outlineMenuRect(dc, band, MenuXP::color(MenuXP::kBand));
  outlineMenuRect(dc, shrunk(band, border), MenuXP::color(MenuXP::kBand));
  const pal::Rect rest{band.right, inner.top, inner.right, inner.bottom};
  outlineMenuRect(dc, rest, MenuXP::color(MenuXP::kBackground));
  outlineMenuRect(dc, shrunk(rest, border), MenuXP::color(MenuXP::kBackground));
}

// The line that joins a popup to the menu-bar item it hangs from.
void drawJoiningLine(pal::DcHandle dc, const MenuWindowRecord& record, int32_t left, int32_t right) {
  const pal::Rect& bar = MenuXP::selectedMenuBarItem();
  if (bar.left >= bar.right || bar.top >= bar.bottom || bar.bottom != record.y + 1) return;
  const uint32_t hls = rgbToHls(pal::getSysColor(COLOR_MENU_));
  const uint32_t l = (hls >> 8) & 0xFF;
  const pal::Color joined = hlsToRgb((hls & ~0xFF00u) | ((l + (255 - l) * 75 / 100) << 8));
  GdiSelection pen = GdiSelection::pen(dc, joined);
  drawLine(dc, left, 0, right, 0);
}

void paintFrame(pal::WindowHandle window, MenuWindowRecord& record, pal::DcHandle given) {
  pal::Rect screen;
  pal::getWindowRect(window, screen);
  record.x = screen.left;
  record.y = screen.top;
  record.rect = pal::Rect{0, 0, screen.width(), screen.height()};
  const pal::DcHandle dc = given ? given : pal::getDC(window);
  drawMenuFrame(dc, record.rect);
  const pal::Rect& bar = MenuXP::selectedMenuBarItem();
  drawJoiningLine(dc, record, bar.left - screen.left, bar.right - 2 - screen.left);
  if (!given) pal::releaseDC(window, dc);
}

int64_t menuXpWindowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  MenuXpState& s = menuXpState();
  const auto previous = reinterpret_cast<pal::WindowProc>(pal::getProp(window, MenuXP::kOldProcProperty));
  if (!previous) return pal::defWindowProc(window, message, wParam, lParam);
  const auto found = s.records.find(window);
  MenuWindowRecord* record = found == s.records.end() ? nullptr : &found->second;
  switch (message) {
    case WM_SHOWWINDOW_:
      if (wParam) break;
      [[fallthrough]];
    case WM_NCDESTROY_:
      releaseMenuWindow(window);
      return pal::callWindowProc(previous, window, message, wParam, lParam);
    case WM_KEYDOWN_:
      if (wParam == VK_LEFT_ || wParam == VK_RIGHT_) s.arrowKeys = true;
      break;
    case WM_NCPAINT_:
      if (!record) break;
      paintFrame(window, *record, 0);
      s.arrowKeys = false;
      return 0;
    case WM_PAINT_: {
      // The window system paints a menu's border with its items: the frame goes over it.
      const int64_t answer = pal::callWindowProc(previous, window, message, wParam, lParam);
      if (record) paintFrame(window, *record, 0);
      return answer;
    }
    case kPrintMessage: {
      const uint8_t before = s.drawn;
      const int64_t answer = pal::callWindowProc(previous, window, message, wParam, lParam);
      if (record && wParam) {
        const auto dc = static_cast<pal::DcHandle>(wParam);
        paintFrame(window, *record, dc);
        if (before != s.drawn) {
          const pal::Rect& bar = MenuXP::selectedMenuBarItem();
          drawJoiningLine(dc, *record, 1, bar.right - bar.left - 1);
        }
      }
      return answer;
    }
    default: break;
  }
  return pal::callWindowProc(previous, window, message, wParam, lParam);
}

std::u16string textBeforeTab(const std::u16string& caption) { return caption.substr(0, caption.find(u'\t')); }
std::u16string textAfterTab(const std::u16string& caption) {
  const size_t tab = caption.find(u'\t');
  return tab == std::u16string::npos ? std::u16string() : caption.substr(tab + 1);
}

int32_t extentOf(pal::DcHandle dc, const std::u16string& text, bool bold) {
  GdiSelection weight = GdiSelection::boldFont(dc, bold);
  pal::Size size;
  pal::getTextExtentPoint(dc, text.c_str(), static_cast<int32_t>(text.size()), size);
  return size.cx;
}

std::u16string captionOf(pal::MenuHandle subMenu, uint32_t id) {
  const MenuXpState& s = menuXpState();
  if (subMenu) {
    const auto it = s.subMenuCaptions.find(subMenu);
    return it == s.subMenuCaptions.end() ? std::u16string() : it->second;
  }
  const auto it = s.idCaptions.find(id);
  return it == s.idCaptions.end() ? std::u16string() : it->second;
}

// Marks the item owner-drawn and records its caption; answers whether it is owner-drawn now.
bool recordItem(pal::MenuHandle menu, uint32_t position, pal::MenuItemInfo& info) {
  MenuXpState& s = menuXpState();
  info.mask = MIIM_FTYPE_ | MIIM_ID_ | MIIM_SUBMENU_ | MIIM_STRING_ | MIIM_STATE_;
  if (!pal::getMenuItemInfo(menu, position, true, info)) return false;
  const bool separator = (info.type & MFT_SEPARATOR_) != 0;
  if (!(info.type & MFT_OWNERDRAW_)) {
    pal::MenuItemInfo change;
    change.mask = MIIM_FTYPE_;
    change.type = info.type | MFT_OWNERDRAW_;
    if (pal::setMenuItemInfo(menu, position, true, change)) info.type = change.type;
  }
  if (info.text.empty() && !separator) {
    info.text = pal::menuItemText(menu, position, MF_BYPOSITION_);
    const std::u16string recovered = info.text;
    ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - recovering caption: %s, id: 0x%x, hSubmenu: 0x%x",
          u"CustomUI::MenuXP::subclass()", recovered.c_str(), info.id, static_cast<uint32_t>(info.subMenu));
  }
  if (!info.text.empty() && !separator) {
    if (info.subMenu)
      s.subMenuCaptions[info.subMenu] = info.text;
    else
      s.idCaptions[info.id] = info.text;
  }
  return (info.type & MFT_OWNERDRAW_) != 0;
}

}  // namespace

bool MenuItemDescription::disabled() const { return (state & (MF_GRAYED_ | MF_DISABLED_)) != 0; }
bool MenuItemDescription::separator() const { return (type & MFT_SEPARATOR_) != 0; }

void MenuXP::initializeHook() {
  MenuXpState& s = menuXpState();
  ++s.hookCount;
  ztLog(ZTLogLevel::eDebug, u"", u"", u"MenuXP::initializeHook refcount %d", s.hookCount);
  if (s.hook) return;
  ztLog(ZTLogLevel::eDebug, u"", u"", u"MenuXP::initializeHook ThID %d", static_cast<int32_t>(pal::currentThreadId()));
  s.hook = pal::setWindowsHookEx(WH_CALLWNDPROC_, &menuXpHookProc, pal::currentThreadId());
  if (!s.hook)
    ztLog(ZTLogLevel::eWarning, u"", u"", u"%s - Error: %d, Unable to initialize WNDPROC hook",
          u"CustomUI::MenuXP::initializeHook()", static_cast<int32_t>(pal::lastError()));
}

void MenuXP::uninitializeHook() {
  MenuXpState& s = menuXpState();
  if (s.hookCount == 0) return;
  if (--s.hookCount > 0) return;
  while (!s.records.empty()) releaseMenuWindow(s.records.begin()->first);
  if (s.hook) pal::unhookWindowsHookEx(s.hook);
  s.hook = 0;
}

bool MenuXP::hookInstalled() { return menuXpState().hook != 0; }
int32_t MenuXP::hookReferences() { return menuXpState().hookCount; }
bool MenuXP::hasMenuWindowRecord(pal::WindowHandle window) { return menuXpState().records.count(window) != 0; }

uint32_t MenuXP::packItemData(int32_t height, int32_t acceleratorWidth, int32_t captionWidth) {
  return (static_cast<uint32_t>(height) & 0xFF) | ((static_cast<uint32_t>(acceleratorWidth) & 0xFF) << 8) |
         ((static_cast<uint32_t>(captionWidth) & 0xFFFF) << 16);
}

void MenuXP::subclass(pal::MenuHandle menu, pal::WindowHandle owner) {
  MenuXpState& s = menuXpState();
  for (auto it = s.subMenuCaptions.begin(); it != s.subMenuCaptions.end();)
    it = pal::isMenu(it->first) ? std::next(it) : s.subMenuCaptions.erase(it);
  const pal::DcHandle dc = pal::getDC(owner);
  const pal::GdiObject previousFont = pal::selectObject(dc, menuFont());
  pal::TextMetrics metrics;
  pal::getTextMetrics(dc, metrics);
  const int32_t itemHeight =
      scaleX(4) + std::max(metrics.height + scaleX(4) / 2, pal::getSystemMetrics(SM_CYMENUCHECK_));
  const int32_t separatorHeight = scaleX(4) / 2 + metrics.height / 2;
  const int32_t count = std::max(0, pal::getMenuItemCount(menu));
  std::vector<pal::MenuItemInfo> items(static_cast<size_t>(count));
  std::vector<bool> ownerDrawn(static_cast<size_t>(count));
  int32_t captionWidth = 0, acceleratorWidth = 0;
  for (int32_t i = 0; i < count; ++i) {
    pal::MenuItemInfo& info = items[static_cast<size_t>(i)];
    ownerDrawn[static_cast<size_t>(i)] = recordItem(menu, static_cast<uint32_t>(i), info);
    if (info.type & MFT_SEPARATOR_) continue;
    std::u16string text = textBeforeTab(captionOf(info.subMenu, info.id));
    const size_t amp = text.find(u'&');
    if (amp != std::u16string::npos) text.erase(amp, 1);
    const bool bold = (info.state & MFS_DEFAULT_) != 0;
    captionWidth = std::max(captionWidth, extentOf(dc, text, bold));
    acceleratorWidth = std::max(acceleratorWidth, extentOf(dc, textAfterTab(captionOf(info.subMenu, info.id)), bold));
  }
  pal::selectObject(dc, previousFont);
  pal::releaseDC(owner, dc);
  for (int32_t i = 0; i < count; ++i) {
    const pal::MenuItemInfo& info = items[static_cast<size_t>(i)];
    if (!ownerDrawn[static_cast<size_t>(i)]) {
      ztLog(ZTLogLevel::eWarning, u"", u"", u"%s - non owner-draw item in MenuXP, item:  %d",
            u"CustomUI::MenuXP::subclass()", static_cast<int32_t>(info.id));
      continue;
    }
    const uint32_t data = (info.type & MFT_SEPARATOR_) ? static_cast<uint32_t>(separatorHeight)
                                                       : packItemData(itemHeight, acceleratorWidth, captionWidth);
    pal::setMenuItemData(menu, static_cast<uint32_t>(i), MF_BYPOSITION_, data);
  }
}

void MenuXP::measureItem(pal::MeasureItemStruct* item) {
  if (!item || item->controlType != ODT_MENU_) return;
  for (ICustomMenuItem* handler : menuXpState().handlers)
    if (handler->measureItem(item)) return;
  const auto data = static_cast<uint32_t>(item->itemData);
  item->itemHeight = data & 0xFF;
  if (item->itemHeight != 0)
    item->itemWidth =
        static_cast<uint32_t>(static_cast<int32_t>(data >> 16) + static_cast<int32_t>((data >> 8) & 0xFF) + scaleX(6) +
                              2 * scaleX(8) + pal::getSystemMetrics(SM_CXMENUCHECK_) + scaleX(4));
  else
    item->itemWidth = (data >> 16) + 4;
}

namespace {

// The item the structure names: by command id, or for items that open a submenu (which all
// carry the same id) the one drawn at that place.
int32_t menuXpItemPosition(pal::MenuHandle menu, const pal::DrawItemStruct* item, pal::WindowHandle menuWindow) {
  const int32_t count = std::max(0, pal::getMenuItemCount(menu));
  int32_t first = -1;
  for (int32_t i = 0; i < count; ++i) {
    if (pal::getMenuItemID(menu, i) != item->itemId) continue;
    if (item->itemId != 0xFFFFFFFFu) return i;
    if (first < 0) first = i;
    pal::Rect r;
    pal::Point origin{item->itemRect.left, item->itemRect.top};
    if (menuWindow && pal::clientToScreen(menuWindow, origin) &&
        pal::getMenuItemRect(menuWindow, menu, static_cast<uint32_t>(i), r) && r.left == origin.x && r.top == origin.y)
      return i;
  }
  return first;
}

MenuItemDescription describeItem(pal::MenuHandle menu, int32_t position) {
  MenuItemDescription d;
  pal::MenuItemInfo info;
  info.mask = MIIM_FTYPE_ | MIIM_ID_ | MIIM_SUBMENU_ | MIIM_STATE_;
  if (position < 0 || !pal::getMenuItemInfo(menu, static_cast<uint32_t>(position), true, info)) return d;
  d.type = info.type;
  d.state = info.state;
  d.id = info.id;
  d.subMenu = info.subMenu;
  if (!d.separator()) d.caption = captionOf(d.subMenu, d.id).c_str();
  return d;
}

}  // namespace

void MenuXP::drawItem(pal::WindowHandle menuWindow, const pal::DrawItemStruct* item) {
  if (!item) return;
  MenuXpState& s = menuXpState();
  const auto menu = static_cast<pal::MenuHandle>(item->item);
  MemoryDC buffer(item->dc, item->itemRect);
  pal::DrawItemStruct buffered = *item;
  buffered.dc = buffer.dc();
  const MenuItemDescription description = describeItem(menu, menuXpItemPosition(menu, item, menuWindow));
  const pal::GdiObject previousFont = pal::selectObject(buffer.dc(), menuFont());
  bool drawn = false;
  for (ICustomMenuItem* handler : s.handlers) {
    if (handler->drawItem(menuWindow, &buffered, description, buffer, nullptr)) {
      drawn = true;
      break;
    }
  }
  bool openBarItem = false;
  if (!drawn) {
    const uint32_t state = item->itemState;
    openBarItem =
        paintMenuItem(buffer.dc(), description, item->itemRect, (state & ODS_SELECTED_) != 0, item->itemData == 0,
                      (state & ODS_HOTLIGHT_) != 0, (state & ODS_INACTIVE_) != 0, (state & ODS_NOACCEL_) != 0);
  }
  if ((drawn || openBarItem) && menuWindow) {
    pal::Rect& bar = s.selectedBarItem;
    pal::Point topLeft{bar.left, bar.top}, bottomRight{bar.right, bar.bottom};
    pal::clientToScreen(menuWindow, topLeft);
    pal::clientToScreen(menuWindow, bottomRight);
    bar = pal::Rect{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    pal::Rect first;
    if (pal::getMenuItemRect(menuWindow, menu, 0, first)) {
      bar.top = first.top;
      bar.bottom = first.bottom;
    }
  }
  ++s.drawn;
  pal::selectObject(buffer.dc(), previousFont);
  buffer.flush();
  pal::excludeClipRect(item->dc, item->itemRect.left, item->itemRect.top, item->itemRect.right, item->itemRect.bottom);
}

int64_t MenuXP::menuChar(pal::MenuHandle menu, char16_t character, uint32_t flags) {
  if (flags != 0 && (!(flags & MF_POPUP_) || (flags & kSystemMenuFlag))) return 0;
  ZTString upper(character, 1);
  upper.toUpper();
  const char16_t wanted = upper.c_str()[0];
  const int32_t count = std::max(0, pal::getMenuItemCount(menu));
  for (int32_t i = 0; i < count; ++i) {
    const MenuItemDescription d = describeItem(menu, i);
    ZTString text(textBeforeTab(d.caption.empty() ? pal::menuItemText(menu, static_cast<uint32_t>(i), MF_BYPOSITION_)
                                                  : std::u16string(d.caption.c_str()))
                      .c_str());
    text.toUpper();
    const char16_t* t = text.c_str();
    for (int32_t k = text.length() - 2; k >= 0; --k) {
      if (t[k] == u'&' && t[k + 1] == wanted && (k == 0 || t[k - 1] != u'&')) return 0x00020000 + i;
    }
  }
  return 0;
}

void MenuXP::setColor(int32_t index, pal::Color color) {
  if (index < 0 || index >= kColorCount) {
    ztAssertFailed(ZT_LOC);
    return;
  }
  menuXpState().colors[index] = color;
  menuXpState().colorSet[index] = true;
}

void MenuXP::setHighlightColor(pal::Color color) {
  menuXpState().highlight = color;
  menuXpState().highlightSet = true;
}

void MenuXP::clearColors() {
  MenuXpState& s = menuXpState();
  std::fill(std::begin(s.colorSet), std::end(s.colorSet), false);
  s.highlightSet = false;
}

void MenuXP::setSideBandStyle(bool on) { menuXpState().sideBand = on; }
bool MenuXP::sideBandStyle() { return menuXpState().sideBand; }
bool MenuXP::isColorSet(int32_t index) { return index >= 0 && index < kColorCount && menuXpState().colorSet[index]; }

pal::Color MenuXP::color(int32_t index) {
  if (isColorSet(index)) return menuXpState().colors[index];
  switch (index) {
    case kBorder:
    case kInnerBorder: return pal::getSysColor(COLOR_3DDKSHADOW_);
    case kBarText:
    case kPopupText: return pal::getSysColor(COLOR_MENUTEXT_);
    case kBackground: return pal::getSysColor(COLOR_MENU_);
    case kSelection: return pal::getSysColor(COLOR_HIGHLIGHT_);
    case kDisabledText: {
      const uint32_t hls = rgbToHls(pal::getSysColor(COLOR_MENU_));
      const uint32_t l = ((hls >> 8) & 0xFF) * 82 / 100;
      return hlsToRgb((hls & ~0xFF00u) | (l << 8));
    }
    case kInactiveText: return pal::getSysColor(COLOR_BTNSHADOW_);
    case kBand: return shadeColor(pal::getSysColor(COLOR_BTNFACE_), 20, 0);
    case kSelectedText: return pal::getSysColor(COLOR_HIGHLIGHTTEXT_);
    default: return 0;
  }
}

pal::Color MenuXP::selectionColor() {
  if (menuXpState().highlightSet) return menuXpState().highlight;
  return color(kSelection);
}

pal::Color MenuXP::menuBackColor(bool menuBarItem) {
  if (menuBarItem) return pal::getSysColor(COLOR_MENUBAR_);
  return color(kBackground);
}

void MenuXP::addCustomItem(ICustomMenuItem* handler) {
  if (handler) menuXpState().handlers.push_back(handler);
}

void MenuXP::removeCustomItem(ICustomMenuItem* handler) {
  auto& list = menuXpState().handlers;
  const auto it = std::find(list.begin(), list.end(), handler);
  if (it != list.end()) list.erase(it);
}

namespace {

// Whether `id` is in `menu` at any depth.
bool menuXpHolds(pal::MenuHandle menu, uint32_t id, uint32_t& parent) {
  const int32_t count = std::max(0, pal::getMenuItemCount(menu));
  for (int32_t i = 0; i < count; ++i) {
    pal::MenuItemInfo info;
    info.mask = MIIM_ID_ | MIIM_SUBMENU_;
    if (!pal::getMenuItemInfo(menu, static_cast<uint32_t>(i), true, info)) continue;
    if (!info.subMenu) {
      if (info.id == id) return true;
      continue;
    }
    uint32_t inner = 0;
    if (menuXpHolds(info.subMenu, id, inner)) {
      parent = inner ? inner : info.id;
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t MenuXP::findParentItemId(pal::MenuHandle menu, uint32_t id) {
  if (!pal::isMenu(menu)) return 0;
  uint32_t parent = 0;
  return menuXpHolds(menu, id, parent) ? parent : 0;
}

bool MenuXP::setItemText(pal::MenuHandle menu, uint32_t id, const ZTString& text) {
  pal::MenuItemInfo info;
  info.mask = MIIM_FTYPE_;
  if (!pal::getMenuItemInfo(menu, id, false, info)) return false;
  info.mask = MIIM_FTYPE_ | MIIM_STRING_;
  info.type &= ~MFT_OWNERDRAW_;
  info.text = std::u16string(text.c_str()).substr(0, 1023);
  return pal::setMenuItemInfo(menu, id, false, info);
}

bool MenuXP::isMenuAnimationOn() {
  int32_t on = 0;
  return pal::systemParametersInfo(SPI_GETMENUANIMATION_, 0, &on, 0) && on != 0;
}

bool MenuXP::isMenuFadeOn() {
  int32_t fade = 0;
  return isMenuAnimationOn() && pal::systemParametersInfo(SPI_GETMENUFADE_, 0, &fade, 0) && fade != 0;
}

ZTString MenuXP::caption(uint32_t id, pal::MenuHandle subMenu) { return ZTString(captionOf(subMenu, id).c_str()); }

pal::FontHandle MenuXP::menuFont() {
  const pal::FontHandle font = menuXpState().font;
  return font ? font : static_cast<pal::FontHandle>(pal::getStockObject(DEFAULT_GUI_FONT_));
}

void MenuXP::setMenuFont(pal::FontHandle font) { menuXpState().font = font; }
pal::Rect& MenuXP::selectedMenuBarItem() { return menuXpState().selectedBarItem; }
uint8_t MenuXP::drawnItemCount() { return menuXpState().drawn; }

ZTString MenuXP::captionText(const ZTString& caption) {
  return ZTString(textBeforeTab(std::u16string(caption.c_str())).c_str());
}
ZTString MenuXP::acceleratorText(const ZTString& caption) {
  return ZTString(textAfterTab(std::u16string(caption.c_str())).c_str());
}

}  // namespace uilib::CustomUI
