/*
 * Implements the static control, which shows text or an icon or lets its parent draw it, and
 * registers the built-in window classes. Messages arrive in staticProc; the icon lives in the
 * window's extra bytes, where setting it triggers a repaint and paintStatic reads it back.
 * registerSystemClasses must have run before a window of these classes can be created.
 */
#include "pal/gui/PalGuiStatic.h"

#include <mutex>
#include <string>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiIcon.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"

namespace pal {
namespace {

constexpr int32_t kIconSlot = 0;  // extra bytes: the icon

// The owner draws the whole control.
void askOwnerToDraw(WindowHandle window, DcHandle dc, const Rect& client) {
  DrawItemStruct item;
  item.controlType = win32::ODT_STATIC_;
  item.controlId = static_cast<uint32_t>(getWindowLongPtr(window, win32::GWLP_ID_));
  item.itemAction = win32::ODA_DRAWENTIRE_;
  if (!isWindowEnabled(window)) item.itemState |= win32::ODS_DISABLED_;
  item.item = window;
  item.dc = dc;
  item.itemRect = client;
  // The record lives on this stack frame, which works because sendMessage returns only after the
  // parent has handled it. Without a parent nothing is drawn.
  if (const WindowHandle parent = getParent(window))
    sendMessage(parent, win32::WM_DRAWITEM_, item.controlId, reinterpret_cast<intptr_t>(&item));
}

void paintStatic(WindowHandle window) {
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  if (!dc) return;
  Rect client;
  getClientRect(window, client);
  const uint32_t type = static_cast<uint32_t>(getWindowLongPtr(window, win32::GWL_STYLE_)) & win32::SS_TYPEMASK_;
  // Decided before the background fill, so the owner gets the area unfilled; this path needs its
  // own endPaint to match beginPaint.
  if (type == win32::SS_OWNERDRAW_) {
    askOwnerToDraw(window, dc, client);
    endPaint(window, paint);
    return;
  }
  fillRect(dc, client, getSysColorBrush(win32::COLOR_BTNFACE_));
  if (type == win32::SS_ICON_) {
    if (const auto icon = static_cast<IconHandle>(getWindowLongPtr(window, kIconSlot)))
      drawIconEx(dc, 0, 0, icon, 0, 0, 0, 0, win32::DI_NORMAL_);
  } else {
    std::u16string text;
    // The text is copied out first, so the drawing below works on its own string and not on the
    // window's.
    gui::withWindow(window, [&](gui::Window& w) { text = w.text; });
    const uint32_t align = type == win32::SS_CENTER_ ? win32::DT_CENTER_ : type == win32::SS_RIGHT_ ? win32::DT_RIGHT_ : 0;
    // Keeps the background filled above visible behind the letters.
    setBkMode(dc, win32::TRANSPARENT_);
    setTextColor(dc, getSysColor(win32::COLOR_BTNTEXT_));
    // Length -1 makes drawText read up to the terminating zero.
    drawText(dc, text.c_str(), -1, client, align | win32::DT_WORDBREAK_);
  }
  endPaint(window, paint);
}

int64_t staticProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case win32::STM_SETICON_: {
      // The previous icon goes back to the sender and is not destroyed here.
      const intptr_t previous = setWindowLongPtr(window, kIconSlot, static_cast<intptr_t>(wParam));
      invalidateRect(window, nullptr, true);
      return previous;
    }
    case win32::STM_GETICON_: return getWindowLongPtr(window, kIconSlot);
    case win32::WM_PAINT_: paintStatic(window); return 0;
    case win32::WM_ERASEBKGND_: return 1;  // painting fills it
    default: return defWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

namespace gui {

void registerSystemClasses() {
  static std::once_flag once;
  // Later calls do nothing, and concurrent callers wait until the first has finished registering.
  std::call_once(once, [] {
    WindowClassInfo info;
    info.name = kStaticClass;
    info.procedure = &staticProc;
    // Room for the one 64-bit value at kIconSlot; another slot would need more bytes here.
    info.windowExtraBytes = 8;
    registerClass(info);
    registerControlClasses();
    registerDialogClass();
    registerTrackbarClass();
    registerListViewClass();
    registerTreeViewClass();
    registerRichEditClass();
  });
}

}  // namespace gui
}  // namespace pal
