/*
 * Shows one line of text in a popup window that the constructor creates hidden and showAtCursor
 * places. The object's address is kept in the window's extra bytes, where windowProc finds it
 * again to paint; other messages get default handling. Text and size are set together by setText,
 * and the window takes the new size at the next showAtCursor.
 */
#include "uilib/tip/Tip.h"

#include <algorithm>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDisplay.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr const char16_t* kTipClass = u"Tip";
constexpr int32_t kTipObjectSlot = 0;

// The extent of the text in the default GUI font (DT_CALCRECT).
pal::Rect measureGuiText(const ZTString& text) {
  // drawText with DT_CALCRECT_ draws nothing and only grows the rectangle to fit. The font must
  // stay the one paintTip selects, or the window would not fit its text.
  pal::Rect r;
  const pal::DcHandle dc = pal::createCompatibleDC(0);
  pal::selectObject(dc, pal::getStockObject(DEFAULT_GUI_FONT_));
  pal::drawText(dc, text.c_str(), -1, r, DT_CALCRECT_);
  pal::deleteDC(dc);
  return r;
}

}  // namespace

Tip::Tip(ModuleInstance module, pal::WindowHandle owner, uint32_t textId) {
  module_ = module;
  parent_ = owner;
  pal::WindowClassInfo info;
  info.name = kTipClass;
  info.procedure = &Tip::windowProc;
  info.style = CS_DBLCLKS_;
  // Room for one pointer, the object's address written to slot 0 below.
  info.windowExtraBytes = 8;
  pal::registerClass(info);  // an existing class stays in use
  pal::CreateWindowArgs args;
  args.exStyle = WS_EX_TOOLWINDOW_;
  args.className = kTipClass;
  args.text = kTipClass;
  args.style = WS_POPUP_ | WS_CLIPSIBLINGS_;
  args.width = scaleX(100);
  args.height = scaleY(16);
  hwnd_ = pal::createWindowEx(args);
  // Without a window the sizes stay 0, and showAtCursor and hide do nothing.
  if (!hwnd_) return;
  pal::setWindowLongPtr(hwnd_, kTipObjectSlot, reinterpret_cast<intptr_t>(this));
  height_ = std::max(measureGuiText(u"H").height(), scaleY(16)) + scaleY(4);
  ZTString text;
  text.fromRes(textId, u"");  // a resource text is shown as it stands, never used as a format
  setText(text);
  pal::enableWindow(hwnd_, true);
}

Tip::~Tip() {
  // With the slot cleared first, messages sent during destroyWindow find no object and get default
  // handling.
  if (hwnd_ && pal::isWindow(hwnd_)) pal::setWindowLongPtr(hwnd_, kTipObjectSlot, 0);
  text_.clear();
  if (hwnd_ && pal::isWindow(hwnd_)) pal::destroyWindow(hwnd_);  // a popup: CUIObj leaves those
  hwnd_ = 0;
}

void Tip::setText(const ZTString& text) {
  text_ = text;
  // The extra width is twice the scaleX(4) at which paintTip starts the text, so both sides get a
  // margin.
  width_ = measureGuiText(text_).width() + scaleX(8);
}

void Tip::setTextRes(uint32_t textId) {
  if (!module_) return;
  ZTString text;
  text.fromRes(textId, u"");
  setText(text);
  // A visible tip would keep its old size and picture; hidden, it is sized and painted afresh when
  // next shown.
  hide();
}

void Tip::showAtCursor() {
  pal::Point cursor;
  if (!hwnd_ || !pal::isWindow(hwnd_) || !pal::getCursorPos(cursor)) return;
  int32_t x = cursor.x + scaleX(16), y = cursor.y + scaleY(16);
  const pal::Size screen = pal::displayScreenSize();  // the one monitor
  // At scale 1, cursor x 1900 gives 1916; a tip 100 wide would end at 2016 on a 1920 screen, so x
  // becomes 1820.
  if (x + width_ > screen.cx) x = screen.cx - width_;
  if (y + height_ > screen.cy) y = screen.cy - height_;
  pal::setWindowPos(hwnd_, HWND_TOPMOST_, x, y, width_, height_, SWP_NOACTIVATE_);
  // A tip already in view is only moved; painting is forced just when it appears.
  if (!pal::isWindowVisible(hwnd_)) {
    pal::showWindow(hwnd_, SW_SHOWNA_);
    pal::invalidateRect(hwnd_, nullptr, false);
    pal::updateWindow(hwnd_);
  }
}

void Tip::hide() {
  if (!hwnd_ || !pal::isWindowVisible(hwnd_)) return;
  pal::showWindow(hwnd_, SW_HIDE_);
  pal::invalidateRect(hwnd_, nullptr, false);
}

void Tip::followHover(bool hovering, bool disabled) {
  if (hovering && !disabled)
    showAtCursor();
  else
    hide();
}

void Tip::paintTip(pal::WindowHandle window) {
  pal::PaintInfo paint;
  const pal::DcHandle target = pal::beginPaint(window, paint);
  if (!target) return;
  pal::Rect client;
  pal::getClientRect(window, client);
  {
    MemoryDC buffer(target, client);
    const pal::DcHandle dc = buffer.dc();
    const pal::GdiObject brush = pal::createSolidBrush(pal::getSysColor(COLOR_INFOBK_));
    const pal::GdiObject oldBrush = pal::selectObject(dc, brush);
    pal::rectangle(dc, client.left, client.top, client.right, client.bottom);
    // A brush must not be deleted while selected into a DC, so the old one goes back first.
    pal::selectObject(dc, oldBrush);
    pal::deleteObject(brush);
    pal::setBkColor(dc, pal::getSysColor(COLOR_INFOBK_));
    pal::selectObject(dc, pal::getStockObject(DEFAULT_GUI_FONT_));
    pal::Rect text{client.left + scaleX(4), client.top + scaleY(4), client.right, client.bottom};
    pal::drawText(dc, text_.c_str(), -1, text, DT_WORDBREAK_);
  }
  pal::endPaint(window, paint);
}

int64_t Tip::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = reinterpret_cast<Tip*>(pal::getWindowLongPtr(window, kTipObjectSlot));
  // Messages sent while the window is being created arrive before the slot is filled, hence the
  // null check.
  if (!self || message != WM_PAINT_) return pal::defWindowProc(window, message, wParam, lParam);
  self->paintTip(window);
  return 0;
}

}  // namespace uilib
