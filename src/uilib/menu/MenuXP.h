// MenuXP: flat, custom-coloured popup menus for the toolkit's windows. A window that wants them
// carries the property "XPWndProp_MenuXP", calls subclass for each menu it is about to show and
// hands WM_MEASUREITEM, WM_DRAWITEM and WM_MENUCHAR of menus to measureItem, drawItem and
// menuChar. A per-thread hook catches the popup windows ("#32768") the thread creates while such a
// window is in the foreground and draws their frame. Process-wide state, UI thread only.
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiPaint.h"
#include "runtime/core/ZTString.h"

namespace uilib::CustomUI {

class ICustomMenuItem;

// One item as drawItem reads it for the painter and the custom item handlers.
struct MenuItemDescription {
  uint32_t type = 0;   // MFT_ bits
  uint32_t state = 0;  // MFS_ bits
  uint32_t id = 0;
  pal::MenuHandle subMenu = 0;
  ZTString caption;
  bool disabled() const;
  bool separator() const;
};

class MenuXP {
 public:
  static constexpr int32_t kColorCount = 10;
  enum ColorIndex : int32_t {
    kBorder = 0,
    kBarText = 1,
    kPopupText = 2,
    kBackground = 3,
    kSelection = 4,
    kDisabledText = 5,
    kInactiveText = 6,
    kBand = 7,
    kSelectedText = 8,
    kInnerBorder = 9,
  };
  static constexpr const char16_t* kWindowProperty = u"XPWndProp_MenuXP";
  static constexpr const char16_t* kOldProcProperty = u"XPWndProp_OldProc";

  static void initializeHook();
  static void uninitializeHook();
  static bool hookInstalled();
  static int32_t hookReferences();

  static void subclass(pal::MenuHandle menu, pal::WindowHandle owner);
  static void measureItem(pal::MeasureItemStruct* item);
  static void drawItem(pal::WindowHandle menuWindow, const pal::DrawItemStruct* item);
  static int64_t menuChar(pal::MenuHandle menu, char16_t character, uint32_t flags);

  // An index outside 0-9 is an assertion failure.
  static void setColor(int32_t index, pal::Color color);
  static void setHighlightColor(pal::Color color);
  static void clearColors();  // every entry and the override unset again
  static void setSideBandStyle(bool on);
  static bool sideBandStyle();
  // The entry when set, else its system fallback.
  static pal::Color color(int32_t index);
  static bool isColorSet(int32_t index);
  // The override, else entry 4, else the system highlight colour.
  static pal::Color selectionColor();
  static pal::Color menuBackColor(bool menuBarItem);

  static void addCustomItem(ICustomMenuItem* handler);
  static void removeCustomItem(ICustomMenuItem* handler);

  static uint32_t findParentItemId(pal::MenuHandle menu, uint32_t id);
  static bool setItemText(pal::MenuHandle menu, uint32_t id, const ZTString& text);
  static bool isMenuAnimationOn();
  static bool isMenuFadeOn();

  // The caption subclass recorded: by submenu for items that open one, else by command id.
  static ZTString caption(uint32_t id, pal::MenuHandle subMenu);
  // The font items are drawn in: the menu font when one is set, else the default GUI font.
  static pal::FontHandle menuFont();
  static void setMenuFont(pal::FontHandle font);
  // Where the menu-bar item whose popup is open was drawn (item coordinates until drawItem
  // converts them to the screen); empty when none.
  static pal::Rect& selectedMenuBarItem();
  static uint8_t drawnItemCount();
  static bool hasMenuWindowRecord(pal::WindowHandle window);

  // Item data packing of owner-drawn items.
  static uint32_t packItemData(int32_t height, int32_t acceleratorWidth, int32_t captionWidth);
  // The caption before its first tab and the accelerator text after it.
  static ZTString captionText(const ZTString& caption);
  static ZTString acceleratorText(const ZTString& caption);
};

}  // namespace uilib::CustomUI
