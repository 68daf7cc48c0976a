/*
 * Answers queries for system colours, metrics, device capabilities and default fonts with the
 * fixed values of a single 96 dpi, 32-bit screen. Only the screen size is looked up, from the
 * display backend on each call that needs metrics or capabilities. Colour brushes are created
 * together on first use and then shared by all callers.
 */
#include "pal/gui/PalGuiSystem.h"

#include <array>
#include <mutex>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiObjectsInternal.h"
#include "pal/gui/PalGuiPaint.h"

namespace pal {
namespace {

constexpr int32_t kColorCount = 31;

// The standard scheme, by COLOR_ index; unused indexes hold 0.
constexpr std::array<Color, kColorCount> kColors = {
    rgb(200, 200, 200), rgb(0, 0, 0),       rgb(153, 180, 209), rgb(191, 205, 219), rgb(240, 240, 240),
    rgb(255, 255, 255), rgb(100, 100, 100), rgb(0, 0, 0),       rgb(0, 0, 0),       rgb(0, 0, 0),
    rgb(180, 180, 180), rgb(244, 247, 252), rgb(171, 171, 171), rgb(51, 153, 255),  rgb(255, 255, 255),
    rgb(240, 240, 240), rgb(160, 160, 160), rgb(109, 109, 109), rgb(0, 0, 0),       rgb(67, 78, 84),
    rgb(255, 255, 255), rgb(105, 105, 105), rgb(227, 227, 227), rgb(0, 0, 0),       rgb(255, 255, 225),
    0,                  rgb(0, 102, 204),   rgb(185, 209, 234), rgb(215, 228, 242), rgb(51, 153, 255),
    rgb(240, 240, 240),
};

// Index 25 lies inside the table but names no colour, so it is refused like -1 or 31. kColors and
// the brushes are indexed only after this check.
bool known(int32_t index) { return index >= 0 && index < kColorCount && index != 25; }

}  // namespace

Color getSysColor(int32_t index) { return known(index) ? kColors[static_cast<size_t>(index)] : 0; }

GdiObject getSysColorBrush(int32_t index) {
  static std::array<GdiObject, kColorCount> brushes{};
  static std::once_flag made;
  // The first call, even one with an unknown index, makes all 30 brushes; call_once holds back
  // concurrent callers until the array is complete, so later reads need no lock.
  std::call_once(made, [] {
    for (int32_t i = 0; i < kColorCount; ++i) {
      if (!known(i)) continue;
      brushes[static_cast<size_t>(i)] = createSolidBrush(kColors[static_cast<size_t>(i)]);
      // Taken only for the lookup and the mark, after createSolidBrush has returned.
      std::lock_guard lock(gui::objectLock());
      gui::findObject(brushes[static_cast<size_t>(i)], gui::ObjectKind::Brush)->stock = true;
    }
  });
  return known(index) ? brushes[static_cast<size_t>(index)] : 0;
}

// With one monitor the virtual screen equals the screen and starts at 0, 0. An answer of 0 can be
// a real value as well as an unknown index.
int32_t getSystemMetrics(int32_t index) {
  const Size screen = displayScreenSize();
  switch (index) {
    case win32::SM_CXSCREEN_:
    case win32::SM_CXVIRTUALSCREEN_: return screen.cx;
    case win32::SM_CYSCREEN_:
    case win32::SM_CYVIRTUALSCREEN_: return screen.cy;
    case win32::SM_XVIRTUALSCREEN_:
    case win32::SM_YVIRTUALSCREEN_: return 0;
    case win32::SM_CMONITORS_: return 1;
    case win32::SM_CXVSCROLL_:
    case win32::SM_CYHSCROLL_: return 17;
    case win32::SM_CYCAPTION_: return 22;
    case win32::SM_CXBORDER_:
    case win32::SM_CYBORDER_: return 1;
    case win32::SM_CXDLGFRAME_:
    case win32::SM_CYDLGFRAME_: return 3;
    case win32::SM_CXEDGE_:
    case win32::SM_CYEDGE_: return 2;
    case win32::SM_CXFRAME_:
    case win32::SM_CYFRAME_: return 8;
    case win32::SM_CXICON_:
    case win32::SM_CYICON_: return 32;
    case win32::SM_CXSMICON_:
    case win32::SM_CYSMICON_: return 16;
    case win32::SM_CYMENU_: return 20;
    case win32::SM_CXDOUBLECLK_:
    case win32::SM_CYDOUBLECLK_:
    case win32::SM_CXDRAG_:
    case win32::SM_CYDRAG_: return 4;
    case win32::SM_CXMENUCHECK_:
    case win32::SM_CYMENUCHECK_: return 13;
    case win32::SM_SWAPBUTTON_:
    case win32::SM_REMOTESESSION_: return 0;
    default: return 0;
  }
}

// The context is ignored: each one answers as the screen does.
int32_t getDeviceCaps(DcHandle dc, int32_t index) {
  (void)dc;
  const Size screen = displayScreenSize();
  switch (index) {
    case win32::HORZRES_: return screen.cx;
    case win32::VERTRES_: return screen.cy;
    case win32::BITSPIXEL_: return 32;
    case win32::LOGPIXELSX_:
    case win32::LOGPIXELSY_: return 96;
    default: return 0;
  }
}

bool getIconTitleLogFont(LogFont& out) {
  out = LogFont{};
  // Negative, so this is the character height: 12 pixels, or 9 points at 96 dpi (9 * 96 / 72).
  out.height = -12;
  out.weight = win32::FW_NORMAL_;
  out.faceName = u"DejaVu Sans";
  return true;
}

// A size such as 340 fails before out is touched.
bool getNonClientMetrics(uint32_t size, NonClientMetrics& out) {
  if (size != 500 && size != 504) {
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return false;
  }
  // The reset brings in the default widths and heights of the structure; only the fonts are filled
  // in below.
  out = NonClientMetrics{};
  LogFont ui;
  getIconTitleLogFont(ui);
  out.captionFont = out.smCaptionFont = out.menuFont = out.statusFont = out.messageFont = ui;
  // Set after the shared assignment, so the main caption alone is bold and the small caption stays
  // at normal weight.
  out.captionFont.weight = win32::FW_BOLD_;
  return true;
}

}  // namespace pal
