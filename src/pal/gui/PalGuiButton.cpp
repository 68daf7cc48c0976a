// The system's "Button" and "Edit" classes (PalGuiControls.h).
#include <mutex>
#include <string>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"

namespace pal {
namespace {

// Implements the window procedures of the push button and the single-line edit control and
// registers their classes. Both first offer a message to the shared text and font handler, then
// handle their own, and pass the rest to the default procedure. A control keeps its state with the
// window, in the extra bytes, the style and the window text, so painting rebuilds the picture from
// there. Input changes that state, invalidates the window and, where it amounts to a click or an
// edit, reports to the parent through WM_COMMAND_.
constexpr int32_t kStateSlot = 0;  // extra bytes: a button's BST_ bits
constexpr int32_t kFontSlot = 8;   // extra bytes: the WM_SETFONT_ font

uint32_t styleOf(WindowHandle window) { return static_cast<uint32_t>(getWindowLongPtr(window, win32::GWL_STYLE_)); }

// Returns a copy, which stays empty if withWindow does not run the callback.
std::u16string textOf(WindowHandle window) {
  std::u16string text;
  gui::withWindow(window, [&](gui::Window& w) { text = w.text; });
  return text;
}

// WM_SETTEXT_, WM_GETTEXT_ and WM_GETTEXTLENGTH_ on the window's own text; false for others.
bool textMessage(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result) {
  switch (message) {
    case win32::WM_SETTEXT_:
      result = setWindowText(window, reinterpret_cast<const char16_t*>(lParam)) ? 1 : 0;
      invalidateRect(window, nullptr, true);
      return true;
    case win32::WM_GETTEXT_:
      result = getWindowText(window, reinterpret_cast<char16_t*>(lParam), static_cast<int32_t>(wParam));
      return true;
    case win32::WM_GETTEXTLENGTH_: result = static_cast<int64_t>(textOf(window).size()); return true;
    case win32::WM_SETFONT_:
      // Only the handle is stored; nothing here deletes the font, so it has to outlive its use by
      // the control. A nonzero lParam asks for a repaint.
      setWindowLongPtr(window, kFontSlot, static_cast<intptr_t>(wParam));
      if (lParam) invalidateRect(window, nullptr, true);
      result = 0;
      return true;
    case win32::WM_GETFONT_: result = getWindowLongPtr(window, kFontSlot); return true;
    default: return false;
  }
}

void notifyParent(WindowHandle window, uint32_t code) {
  const WindowHandle parent = getParent(window);
  const uint64_t id = static_cast<uint64_t>(getWindowLongPtr(window, win32::GWLP_ID_)) & 0xFFFF;
  // The code goes in the high word and the id in the low one: code 0x300 with id 5 makes
  // 0x03000005. The parent runs its handler before this returns, so callers finish their own state
  // changes first.
  if (parent) sendMessage(parent, win32::WM_COMMAND_, (uint64_t{code} << 16) | id, static_cast<int64_t>(window));
}

void selectFont(WindowHandle window, DcHandle dc) { gui::selectControlFont(window, dc); }

bool pointInside(WindowHandle window, int64_t lParam) {
  Rect client;
  getClientRect(window, client);
  // The coordinates are signed 16-bit values. During capture the pointer may be left of or above
  // the window, and 0xFFFF must read as -1, not 65535.
  return client.contains(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
}

uint32_t buttonState(WindowHandle window) { return static_cast<uint32_t>(getWindowLongPtr(window, kStateSlot)); }

void setButtonState(WindowHandle window, uint32_t bits, bool on) {
  const uint32_t before = buttonState(window);
  const uint32_t after = on ? (before | bits) : (before & ~bits);
  // Unchanged bits cause no repaint, so a captured mouse moving about inside the button does not
  // keep invalidating it.
  if (after == before) return;
  setWindowLongPtr(window, kStateSlot, after);
  invalidateRect(window, nullptr, true);
}

void paintButton(WindowHandle window) {
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  if (!dc) return;
  Rect client;
  getClientRect(window, client);
  const uint32_t state = buttonState(window);
  const uint32_t style = styleOf(window);
  // An owner-drawn button is painted wholly by the parent. The item lives on this stack frame, so
  // its address is good only during the sendMessage call; without a parent nothing is drawn.
  if ((style & win32::BS_TYPEMASK_) == win32::BS_OWNERDRAW_) {
    DrawItemStruct item;
    item.controlType = win32::ODT_BUTTON_;
    item.controlId = static_cast<uint32_t>(getWindowLongPtr(window, win32::GWLP_ID_));
    item.itemAction = win32::ODA_DRAWENTIRE_;
    if (state & win32::BST_PUSHED_) item.itemState |= win32::ODS_SELECTED_;
    if (state & win32::BST_FOCUS_) item.itemState |= win32::ODS_FOCUS_;
    if (!isWindowEnabled(window)) item.itemState |= win32::ODS_DISABLED_;
    item.item = window;
    item.dc = dc;
    item.itemRect = client;
    if (const WindowHandle parent = getParent(window))
      sendMessage(parent, win32::WM_DRAWITEM_, item.controlId, reinterpret_cast<intptr_t>(&item));
  } else {
    const bool pushed = (state & win32::BST_PUSHED_) != 0;
    // Covers the whole client area, which is why WM_ERASEBKGND_ can report the background as done.
    fillRect(dc, client, getSysColorBrush(pushed ? win32::COLOR_BTNSHADOW_ : win32::COLOR_BTNFACE_));
    frameRect(dc, client, getStockObject(win32::BLACK_BRUSH_));
    // The default button gets a second frame one pixel further in, making its border two pixels
    // thick.
    if ((style & win32::BS_TYPEMASK_) == win32::BS_DEFPUSHBUTTON_) {
      Rect inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
      frameRect(dc, inner, getStockObject(win32::BLACK_BRUSH_));
    }
    selectFont(window, dc);
    setBkMode(dc, win32::TRANSPARENT_);
    setTextColor(dc, getSysColor(isWindowEnabled(window) ? win32::COLOR_BTNTEXT_ : win32::COLOR_GRAYTEXT_));
    const std::u16string text = textOf(window);
    drawText(dc, text.c_str(), -1, client, win32::DT_CENTER_ | win32::DT_VCENTER_ | win32::DT_SINGLELINE_);
  }
  endPaint(window, paint);
}

// Tells a dialog which buttons can carry the default mark. Owner-drawn ones answer like ordinary
// push buttons, and the remaining types just say they are buttons.
int64_t buttonCode(WindowHandle window) {
  const uint32_t type = styleOf(window) & win32::BS_TYPEMASK_;
  if (type == win32::BS_DEFPUSHBUTTON_) return win32::DLGC_BUTTON_ | win32::DLGC_DEFPUSHBUTTON_;
  if (type == win32::BS_PUSHBUTTON_ || type == win32::BS_OWNERDRAW_)
    return win32::DLGC_BUTTON_ | win32::DLGC_UNDEFPUSHBUTTON_;
  return win32::DLGC_BUTTON_;
}

int64_t buttonMouse(WindowHandle window, uint32_t message, int64_t lParam) {
  switch (message) {
    case win32::WM_LBUTTONDOWN_:
      // A button without the tab stop style can be clicked without taking the focus away from
      // another window.
      if (styleOf(window) & win32::WS_TABSTOP_) setFocus(window);
      setCapture(window);
      setButtonState(window, win32::BST_PUSHED_, true);
      return 0;
    case win32::WM_MOUSEMOVE_:
      // While captured, the pushed look follows the pointer: sliding off releases it and sliding
      // back presses it again.
      if (getCapture() == window) setButtonState(window, win32::BST_PUSHED_, pointInside(window, lParam));
      return 0;
    case win32::WM_LBUTTONUP_: {
      if (getCapture() != window) return 0;
      // Must be worked out before releaseCapture, because the WM_CAPTURECHANGED_ handler clears
      // the pushed bit and the click would be lost.
      const bool click = (buttonState(window) & win32::BST_PUSHED_) && pointInside(window, lParam);
      releaseCapture();
      setButtonState(window, win32::BST_PUSHED_, false);
      // Comes last, when capture and pushed state are already cleared, so the parent's handler
      // finds the button at rest.
      if (click) notifyParent(window, win32::BN_CLICKED_);
      return 0;
    }
    default: return 0;
  }
}

int64_t buttonProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  int64_t result = 0;
  if (textMessage(window, message, wParam, lParam, result)) return result;
  switch (message) {
    case win32::WM_PAINT_: paintButton(window); return 0;
    case win32::WM_ERASEBKGND_: return 1;  // painting fills it
    case win32::WM_LBUTTONDOWN_:
    case win32::WM_MOUSEMOVE_:
    case win32::WM_LBUTTONUP_: return buttonMouse(window, message, lParam);
    // Losing the capture midway cancels the press, and a later button release then reports no
    // click.
    case win32::WM_CAPTURECHANGED_: setButtonState(window, win32::BST_PUSHED_, false); return 0;
    case win32::WM_KEYDOWN_:
      if (wParam == win32::VK_SPACE_) setButtonState(window, win32::BST_PUSHED_, true);
      return 0;
    case win32::WM_KEYUP_:
      // The click comes on release, and only if the button is still pushed. Losing the focus with
      // the space bar down clears the bit, so that release does nothing.
      if (wParam == win32::VK_SPACE_ && (buttonState(window) & win32::BST_PUSHED_)) {
        setButtonState(window, win32::BST_PUSHED_, false);
        notifyParent(window, win32::BN_CLICKED_);
      }
      return 0;
    case win32::WM_SETFOCUS_: setButtonState(window, win32::BST_FOCUS_, true); return 0;
    case win32::WM_KILLFOCUS_: setButtonState(window, win32::BST_FOCUS_ | win32::BST_PUSHED_, false); return 0;
    case win32::WM_ENABLE_: invalidateRect(window, nullptr, true); return 0;
    case win32::WM_GETDLGCODE_: return buttonCode(window);
    // Reports a click directly, without passing through the pushed state or the capture.
    case win32::BM_CLICK_: notifyParent(window, win32::BN_CLICKED_); return 0;
    case win32::BM_GETSTATE_: return buttonState(window);
    case win32::BM_SETSTATE_: setButtonState(window, win32::BST_PUSHED_, wParam != 0); return 0;
    default: return defWindowProc(window, message, wParam, lParam);
  }
}

void paintEdit(WindowHandle window) {
  PaintInfo paint;
  const DcHandle dc = beginPaint(window, paint);
  if (!dc) return;
  Rect client;
  getClientRect(window, client);
  const GdiObject ground = createSolidBrush(gui::editGround(window));
  fillRect(dc, client, ground);
  // The brush is needed for the one fill alone; without this each repaint would leave another
  // brush behind.
  deleteObject(ground);
  frameRect(dc, client, getSysColorBrush(win32::COLOR_WINDOWFRAME_));
  // The font has to be selected before both drawing and measuring, or the caret would not line up
  // with the end of the text.
  selectFont(window, dc);
  setBkMode(dc, win32::TRANSPARENT_);
  setTextColor(dc, getSysColor(win32::COLOR_WINDOWTEXT_));
  const std::u16string text = textOf(window);
  Rect area{client.left + 3, client.top, client.right - 3, client.bottom};
  // DT_NOPREFIX_ shows an ampersand as typed instead of turning it into an underline.
  drawText(dc, text.c_str(), -1, area, win32::DT_VCENTER_ | win32::DT_SINGLELINE_ | win32::DT_NOPREFIX_);
  if (getFocus() == window) {  // the caret after the text
    Size extent;
    getTextExtentPoint(dc, text.c_str(), static_cast<int32_t>(text.size()), extent);
    // Text 40 wide in a client area starting at 0 puts the caret at x = 3 + 40 = 43. With a client
    // height of 24 and a text height of 16, it runs from 4 to 20.
    const int32_t x = area.left + extent.cx, top = (client.height() - extent.cy) / 2;
    Rect caret{x, top, x + 1, top + extent.cy};
    fillRect(dc, caret, getStockObject(win32::BLACK_BRUSH_));
  }
  endPaint(window, paint);
}

// Editing happens at the end of the text alone: a character is appended or the last one removed,
// matching the caret that paintEdit draws there.
void typeInto(WindowHandle window, char16_t unit) {
  if (styleOf(window) & win32::ES_READONLY_) return;
  std::u16string text = textOf(window);
  if (unit == u'\b') {
    if (text.empty()) return;
    text.pop_back();
    // A character outside the basic plane takes two units. After the low surrogate is gone, the
    // high one goes too, so that no half character remains.
    if (!text.empty() && text.back() >= 0xD800 && text.back() < 0xDC00) text.pop_back();
  } else if (unit >= 0x20 && unit != 0x7F) {
    text.push_back(unit);
  } else {
    return;
  }
  setWindowText(window, text.c_str());
  invalidateRect(window, nullptr, true);
  // Sent after the new text is set, so a parent that reads the control in its handler sees the
  // change.
  if (gui::editChangeNotified(window)) notifyParent(window, win32::EN_CHANGE_);
}

int64_t editProc(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  int64_t result = 0;
  // Asked before textMessage, so whatever editCommand handles takes precedence over the common
  // text handling and the cases below.
  if (gui::editCommand(window, message, wParam, lParam, result)) return result;
  if (textMessage(window, message, wParam, lParam, result)) return result;
  switch (message) {
    case win32::WM_PAINT_: paintEdit(window); return 0;
    case win32::WM_ERASEBKGND_: return 1;
    case win32::WM_LBUTTONDOWN_: setFocus(window); return 0;
    case win32::WM_SETFOCUS_:
    // The caret is part of the painting and depends on the focus, so gaining or losing it needs a
    // repaint.
    case win32::WM_KILLFOCUS_: invalidateRect(window, nullptr, true); return 0;
    case win32::WM_CHAR_: typeInto(window, static_cast<char16_t>(wParam)); return 0;
    case win32::WM_GETDLGCODE_: return win32::DLGC_WANTCHARS_ | win32::DLGC_HASSETSEL_ | win32::DLGC_WANTARROWS_;
    case win32::EM_SETREADONLY_: {
      const uint32_t style = styleOf(window);
      // typeInto reads this style bit on each keystroke, so the change applies from the next
      // character on. Setting the text by message is not affected.
      setWindowLongPtr(window, win32::GWL_STYLE_,
                       wParam ? (style | win32::ES_READONLY_) : (style & ~win32::ES_READONLY_));
      return 1;
    }
    default: return defWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace

namespace gui {

void selectControlFont(WindowHandle window, DcHandle dc) {
  GdiObject font = static_cast<GdiObject>(getWindowLongPtr(window, kFontSlot));
  // The slot is 0 until a font is set, or after WM_SETFONT_ with 0; the stock font then stands in.
  selectObject(dc, font ? font : getStockObject(win32::DEFAULT_GUI_FONT_));
}

void systemCommand(WindowHandle window, uint64_t command) {
  // The low four bits are not part of the command: 0xF063 is masked to 0xF060, which is SC_CLOSE_.
  switch (command & 0xFFF0) {
    case win32::SC_CLOSE_: sendMessage(window, win32::WM_CLOSE_, 0, 0); break;
    case win32::SC_MINIMIZE_: showWindow(window, win32::SW_MINIMIZE_); break;
    case win32::SC_MAXIMIZE_: showWindow(window, win32::SW_SHOWMAXIMIZED_); break;
    case win32::SC_RESTORE_: showWindow(window, win32::SW_RESTORE_); break;
    default: break;
  }
}

void registerControlClasses() {
  WindowClassInfo button;
  button.name = kButtonClass;
  button.procedure = &buttonProc;
  // Room for two 8-byte slots, kStateSlot at 0 and kFontSlot at 8; a further slot needs a larger
  // count here.
  button.windowExtraBytes = 16;
  registerClass(button);
  WindowClassInfo edit;
  edit.name = kEditClass;
  edit.procedure = &editProc;
  edit.windowExtraBytes = 16;
  registerClass(edit);
}

}  // namespace gui
}  // namespace pal
