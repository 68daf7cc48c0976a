// Cursor shapes (PalGuiCursor.h).
#include "pal/gui/PalGuiCursor.h"

#include <atomic>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDisplayInternal.h"
#include "pal/gui/PalGuiImage.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace {

// A system cursor's handle is its id in a range of its own.
constexpr CursorHandle kSystemCursorBase = 0x5C000000ull;

struct Shape {
  uint32_t id;
  const char* name;
};
// Decides both which ids loadSystemCursor accepts and which handles cursorShapeName can name, so a
// further shape needs a row here besides its id.
constexpr Shape kShapes[] = {
    {win32::IDC_ARROW_, "left_ptr"},
    {win32::IDC_IBEAM_, "xterm"},
    {win32::IDC_WAIT_, "watch"},
    {win32::IDC_CROSS_, "crosshair"},
    {win32::IDC_SIZENWSE_, "bottom_right_corner"},
    {win32::IDC_SIZENESW_, "bottom_left_corner"},
    {win32::IDC_SIZEWE_, "sb_h_double_arrow"},
    {win32::IDC_SIZENS_, "sb_v_double_arrow"},
    {win32::IDC_SIZEALL_, "fleur"},
    {win32::IDC_NO_, "crossed_circle"},
    {win32::IDC_HAND_, "hand2"},
    {win32::IDC_APPSTARTING_, "left_ptr_watch"},
};

// Atomic, so the current shape needs no lock. It starts as the arrow: 0x5C000000 + 32512 is
// 0x5C007F00.
std::atomic<CursorHandle> gCurrent{kSystemCursorBase + win32::IDC_ARROW_};

// Climbs from the window under the pointer to the first one without WS_CHILD_; 0 when the climb
// finds none.
WindowHandle topLevelUnderPointer() {
  Point p;
  getCursorPos(p);
  for (WindowHandle up = windowFromPoint(p); up; up = getParent(up))
    if (!(getWindowLongPtr(up, win32::GWL_STYLE_) & win32::WS_CHILD_)) return up;
  return 0;
}

}  // namespace

CursorHandle loadSystemCursor(uint32_t id) {
  for (const Shape& s : kShapes)
    if (s.id == id) return kSystemCursorBase + id;
  setLastError(win32::ERROR_RESOURCE_NAME_NOT_FOUND_);
  return 0;
}

std::string cursorShapeName(CursorHandle cursor) {
  for (const Shape& s : kShapes)
    if (kSystemCursorBase + s.id == cursor) return s.name;
  return {};
}

CursorHandle setCursor(CursorHandle cursor) {
  const CursorHandle previous = gCurrent.exchange(cursor);
  // Repeating the current shape sends nothing to the display, which matters because the default
  // handling sets a cursor again on mouse moves.
  if (cursor && cursor != previous) gui::displayCursor(topLevelUnderPointer(), cursorShapeName(cursor));
  return previous;
}

CursorHandle getCursor() { return gCurrent.load(); }

namespace gui {

int64_t defaultSetCursor(WindowHandle window, uint64_t wParam, int64_t lParam) {
  if (getWindowLongPtr(window, win32::GWL_STYLE_) & win32::WS_CHILD_) {
    const WindowHandle parent = getParent(window);
    // A parent that also uses the default handling asks its own parent first, so the outermost
    // window gets the first say. When all of them answer 0, each level sets its own shape and the
    // child, being last, wins.
    if (parent && sendMessage(parent, win32::WM_SETCURSOR_, wParam, lParam)) return 1;
  }
  uint32_t id = win32::IDC_ARROW_;
  // The hit code is the low word, sign-extended so that negative codes stay negative; codes not
  // listed keep the arrow.
  switch (static_cast<int16_t>(lParam & 0xFFFF)) {
    case win32::HTLEFT_:
    case win32::HTRIGHT_: id = win32::IDC_SIZEWE_; break;
    case win32::HTTOP_:
    case win32::HTBOTTOM_: id = win32::IDC_SIZENS_; break;
    case win32::HTTOPLEFT_:
    case win32::HTBOTTOMRIGHT_: id = win32::IDC_SIZENWSE_; break;
    case win32::HTTOPRIGHT_:
    case win32::HTBOTTOMLEFT_: id = win32::IDC_SIZENESW_; break;
    default: break;
  }
  setCursor(loadSystemCursor(id));
  return 0;
}

void askForCursor(WindowHandle target, uint32_t message, int64_t clientPoint) {
  if (getCapture()) return;
  // Each half is a signed 16-bit coordinate: 0x0005FFFF is x = -1, y = 5, not x = 65535.
  Point p{static_cast<int16_t>(clientPoint & 0xFFFF), static_cast<int16_t>((clientPoint >> 16) & 0xFFFF)};
  clientToScreen(target, p);
  const int64_t hit = sendMessage(target, win32::WM_NCHITTEST_, 0, packPoint(p));
  // A hit on HTLEFT_ (10) during message 0x0200 gives 0x0200000A. The mask keeps the sign bits of
  // a negative hit code out of the message half.
  sendMessage(target, win32::WM_SETCURSOR_, target,
              (hit & 0xFFFF) | (static_cast<int64_t>(message & 0xFFFF) << 16));
}

}  // namespace gui
}  // namespace pal
