// System colours, metrics and parameters. The colours are the standard scheme of the emulated
// workstation; the screen metrics come from the display backend (PalGuiDisplay.h).
#pragma once

#include <cstdint>

#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiTypes.h"

namespace pal {

namespace win32 {
inline constexpr int32_t COLOR_SCROLLBAR_ = 0;
inline constexpr int32_t COLOR_BACKGROUND_ = 1;
inline constexpr int32_t COLOR_ACTIVECAPTION_ = 2;
inline constexpr int32_t COLOR_INACTIVECAPTION_ = 3;
inline constexpr int32_t COLOR_MENU_ = 4;
inline constexpr int32_t COLOR_WINDOW_ = 5;
inline constexpr int32_t COLOR_WINDOWFRAME_ = 6;
inline constexpr int32_t COLOR_MENUTEXT_ = 7;
inline constexpr int32_t COLOR_WINDOWTEXT_ = 8;
inline constexpr int32_t COLOR_CAPTIONTEXT_ = 9;
inline constexpr int32_t COLOR_ACTIVEBORDER_ = 10;
inline constexpr int32_t COLOR_INACTIVEBORDER_ = 11;
inline constexpr int32_t COLOR_APPWORKSPACE_ = 12;
inline constexpr int32_t COLOR_HIGHLIGHT_ = 13;
inline constexpr int32_t COLOR_HIGHLIGHTTEXT_ = 14;
inline constexpr int32_t COLOR_BTNFACE_ = 15;
inline constexpr int32_t COLOR_BTNSHADOW_ = 16;
inline constexpr int32_t COLOR_GRAYTEXT_ = 17;
inline constexpr int32_t COLOR_BTNTEXT_ = 18;
inline constexpr int32_t COLOR_INACTIVECAPTIONTEXT_ = 19;
inline constexpr int32_t COLOR_BTNHIGHLIGHT_ = 20;
inline constexpr int32_t COLOR_3DDKSHADOW_ = 21;
inline constexpr int32_t COLOR_3DLIGHT_ = 22;
inline constexpr int32_t COLOR_INFOTEXT_ = 23;
inline constexpr int32_t COLOR_INFOBK_ = 24;
inline constexpr int32_t COLOR_HOTLIGHT_ = 26;
inline constexpr int32_t COLOR_GRADIENTACTIVECAPTION_ = 27;
inline constexpr int32_t COLOR_GRADIENTINACTIVECAPTION_ = 28;
inline constexpr int32_t COLOR_MENUHILIGHT_ = 29;
inline constexpr int32_t COLOR_MENUBAR_ = 30;

inline constexpr int32_t SM_CXSCREEN_ = 0;
inline constexpr int32_t SM_CYSCREEN_ = 1;
inline constexpr int32_t SM_CXVSCROLL_ = 2;
inline constexpr int32_t SM_CYHSCROLL_ = 3;
inline constexpr int32_t SM_CYCAPTION_ = 4;
inline constexpr int32_t SM_CXBORDER_ = 5;
inline constexpr int32_t SM_CYBORDER_ = 6;
inline constexpr int32_t SM_CXICON_ = 11;
inline constexpr int32_t SM_CYICON_ = 12;
inline constexpr int32_t SM_CYMENU_ = 15;
inline constexpr int32_t SM_SWAPBUTTON_ = 23;
inline constexpr int32_t SM_CXDLGFRAME_ = 7;
inline constexpr int32_t SM_CYDLGFRAME_ = 8;
inline constexpr int32_t SM_CXFRAME_ = 32;
inline constexpr int32_t SM_CYFRAME_ = 33;
inline constexpr int32_t SM_CXDOUBLECLK_ = 36;
inline constexpr int32_t SM_CYDOUBLECLK_ = 37;
inline constexpr int32_t SM_CXEDGE_ = 45;
inline constexpr int32_t SM_CYEDGE_ = 46;
inline constexpr int32_t SM_CXSMICON_ = 49;
inline constexpr int32_t SM_CYSMICON_ = 50;
inline constexpr int32_t SM_CXDRAG_ = 68;
inline constexpr int32_t SM_CYDRAG_ = 69;
inline constexpr int32_t SM_CXMENUCHECK_ = 71;
inline constexpr int32_t SM_CYMENUCHECK_ = 72;
inline constexpr int32_t SM_XVIRTUALSCREEN_ = 76;
inline constexpr int32_t SM_YVIRTUALSCREEN_ = 77;
inline constexpr int32_t SM_CXVIRTUALSCREEN_ = 78;
inline constexpr int32_t SM_CYVIRTUALSCREEN_ = 79;
inline constexpr int32_t SM_CMONITORS_ = 80;
inline constexpr int32_t SM_REMOTESESSION_ = 0x1000;

inline constexpr uint32_t SPI_GETICONTITLELOGFONT_ = 0x001F;
inline constexpr uint32_t SPI_GETNONCLIENTMETRICS_ = 0x0029;

inline constexpr int32_t HORZRES_ = 8;
inline constexpr int32_t VERTRES_ = 10;
inline constexpr int32_t BITSPIXEL_ = 12;
inline constexpr int32_t LOGPIXELSX_ = 88;
inline constexpr int32_t LOGPIXELSY_ = 90;
}  // namespace win32

Color getSysColor(int32_t index);  // 0 for an unknown index
// A stock brush of that colour, never deleted; 0 for an unknown index.
GdiObject getSysColorBrush(int32_t index);
int32_t getSystemMetrics(int32_t index);  // 0 for an unknown index
int32_t getDeviceCaps(DcHandle dc, int32_t index);
// The icon-title font (the user interface font): "DejaVu Sans", 12-pixel characters, weight 400.
bool getIconTitleLogFont(LogFont& out);

// SPI_GETNONCLIENTMETRICS_: the fonts and sizes of window frames and menus. `size` is the size
// the caller's structure has in Windows (NONCLIENTMETRICS: 500, or 504 with the padded border);
// any other size fails with ERROR_INVALID_PARAMETER_. Every font is the user interface face.
struct NonClientMetrics {
  int32_t borderWidth = 1;
  int32_t scrollWidth = 17;
  int32_t scrollHeight = 17;
  int32_t captionWidth = 22;
  int32_t captionHeight = 22;
  LogFont captionFont;
  int32_t smCaptionWidth = 22;
  int32_t smCaptionHeight = 22;
  LogFont smCaptionFont;
  int32_t menuWidth = 19;
  int32_t menuHeight = 19;
  LogFont menuFont;
  LogFont statusFont;
  LogFont messageFont;
};
bool getNonClientMetrics(uint32_t size, NonClientMetrics& out);

}  // namespace pal
