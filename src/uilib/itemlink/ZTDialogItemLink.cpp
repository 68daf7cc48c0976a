/*
 * Shows a dialog control's text as up to three parts divided by bars, the second being an
 * underlined link, and acts when it is clicked. onPaint() draws the parts and stores the link's
 * rectangle in linkRect_, which the cursor and mouse handlers test through isCursorOverLink(). A
 * click sends a command, opens a URL or navigates to the control's text. The createDialogItemLink
 * functions make the objects, which delete themselves when their control is destroyed.
 */
#include "uilib/itemlink/ZTDialogItemLink.h"

#include <new>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiCursor.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTBrowser.h"
#include "uilib/font/ZTGdiFont.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr uint32_t kSsCenter = 0x1;
constexpr uint32_t kSsRight = 0x2;
constexpr uint32_t kSsCenterImage = 0x200;

ZTString controlText(pal::WindowHandle window) {
  // The extra element holds the terminator, so longer text is cut at kTextCapacity characters. If
  // the call writes nothing, the zeroed buffer gives an empty string.
  char16_t buffer[ZTDialogItemLink::kTextCapacity + 1] = {};
  pal::getWindowText(window, buffer, ZTDialogItemLink::kTextCapacity + 1);
  return ZTString(buffer);
}

// Up to three parts: before the first bar, the link, after the second bar.
std::vector<ZTString> linkParts(const ZTString& text) {
  // "See |the terms| first" gives "See ", "the terms" and " first". Only two bars divide:
  // "a|b|c|d" gives "a", "b" and "c|d". Text without a bar comes back as one part.
  std::vector<ZTString> parts;
  int32_t at = 0;
  for (int i = 0; i < 2; ++i) {
    const int32_t bar = text.find(u"|", at);
    if (bar < 0) break;
    parts.push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  parts.push_back(text.substr(at));
  return parts;
}

uint32_t textFlags(pal::WindowHandle window) {
  const uint32_t style = static_cast<uint32_t>(pal::getWindowLongPtr(window, GWL_STYLE_));
  uint32_t flags = DT_SINGLELINE_;
  if (style & kSsCenter) flags |= DT_CENTER_;
  if (style & kSsRight) flags |= DT_RIGHT_;
  if (style & kSsCenterImage) flags |= DT_VCENTER_;
  return flags;
}

// Without its control a link would never see WM_NCDESTROY and never be freed.
ZTResult adopt(ZTDialogItemLink* link, pal::WindowHandle dialog, int32_t controlId) {
  if (!link) return ZTResultCode(ZTError::eNoMemory);
  // From here the link belongs to its control and is freed on WM_NCDESTROY, so the caller gets no
  // pointer.
  if (link->window()) return ZTResultCode(ZTError::eNoError);
  delete link;
  // A detached link means either that the control does not exist or that another item has it;
  // looking the control up again tells the two apart.
  return ZTResultCode(pal::getDlgItem(dialog, controlId) ? ZTError::eInUse : ZTError::eNotFound);
}

}  // namespace

ZTDialogItemLink::ZTDialogItemLink(pal::WindowHandle dialog, int32_t controlId, pal::WindowHandle commandTarget)
    : ZTDialogItem(dialog, controlId, true), commandTarget_(commandTarget) {
  prepareText();
}

ZTDialogItemLink::ZTDialogItemLink(pal::WindowHandle dialog, int32_t controlId, const ZTString& url)
    : ZTDialogItem(dialog, controlId, true), url_(url) {
  prepareText();
}

// Text without bars becomes a link as a whole: "Help" turns into "|Help|", whose parts are "",
// "Help" and "". Text with one bar stays as it is, so in "a|b" the link is "b". onPaint() draws
// from this copy, not from the control's current text.
void ZTDialogItemLink::prepareText() {
  linkText_ = controlText(window());
  if (linkText_.find(u"|") >= 0) return;
  linkText_.prepend(u"|");
  linkText_ += u"|";
}

bool ZTDialogItemLink::isCursorOverLink() const {
  pal::Point cursor;
  pal::Rect control;
  if (!pal::getCursorPos(cursor) || !pal::getWindowRect(window(), control)) return false;
  // The cursor is in screen coordinates and linkRect_ is relative to the control. With the
  // control's left edge at 300, a cursor at 340 is tested as 40.
  return linkRect_.contains(cursor.x - control.left, cursor.y - control.top);
}

ZTResult ZTDialogItemLink::onSetCursor() {
  // The system's hand cursor stands in for a hand of the program's own.
  cursor_ = isCursorOverLink() ? Cursor::eHand : Cursor::eArrow;
  const pal::CursorHandle shape = pal::loadSystemCursor(cursor_ == Cursor::eHand ? IDC_HAND_ : IDC_ARROW_);
  if (!shape) return ztResultFromWin32(u"ZTDialogItemLink::onSetCursor()", static_cast<int32_t>(pal::lastError()));
  pal::setCursor(shape);
  // eNoError ends the message here, so the control's own procedure does not set another cursor
  // over this one.
  return ZTResultCode(ZTError::eNoError);
}

ZTResult ZTDialogItemLink::onLeftMouseDown() {
  if (isCursorOverLink()) pressed_ = true;
  // The press is taken even beside the link, so the control's previous procedure does not see it.
  return ZTResultCode(ZTError::eNoError);
}

// A click counts only when both the press and the release are over the link; moving off it before
// the release cancels the click.
ZTResult ZTDialogItemLink::onLeftMouseUp() {
  if (!pressed_) return ZTResultCode(ZTError::eNoError);
  pressed_ = false;
  if (!isCursorOverLink()) return ZTResultCode(ZTError::eNoError);
  linkColor_ = kVisitedColor;
  // updateWindow paints at once, so the visited colour shows before the action below, which may
  // take a while.
  pal::invalidateRect(window(), nullptr, true);
  pal::updateWindow(window());
  // The command target comes first, then the URL. With neither, the control's text itself is the
  // address.
  if (commandTarget_) {
    ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - sending command message", u"ZTDialogItemLink::onLeftMouseUp()");
    // sendMessage returns after the target has handled the command. If that closes the dialog,
    // this object is already deleted, so no member may be used after the call.
    pal::sendMessage(commandTarget_, WM_COMMAND_, static_cast<uint64_t>(controlId()), 0);
  } else if (!url_.empty()) {
    ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - showing URL", u"ZTDialogItemLink::onLeftMouseUp()");
    ZTBrowser::showPage(url_);
  } else {
    ztLog(ZTLogLevel::eDebug, u"", u"", u"%s - executing link text", u"ZTDialogItemLink::onLeftMouseUp()");
    ZTBrowser::navigateTo(controlText(window()));
  }
  return ZTResultCode(ZTError::eNoError);
}

// Each way out after beginPaint must call endPaint first. An error answer makes handleMessage()
// pass WM_PAINT on to the control's previous procedure.
ZTResult ZTDialogItemLink::onPaint() {
  const pal::WindowHandle control = window();
  pal::PaintInfo paint;
  const pal::DcHandle dc = pal::beginPaint(control, paint);
  pal::Rect client;
  pal::getClientRect(control, client);
  const ZTResult background = drawBackground(dc, client);
  if (background.isError()) {
    pal::endPaint(control, paint);
    return ztResultAt(background, ZT_HERE);
  }
  ZTGdiFont plain(static_cast<pal::FontHandle>(pal::sendMessage(control, WM_GETFONT_, 0, 0)), true);
  ZTGdiFont link(plain.getHandle(), true);
  ZTFontSpec spec;
  spec.mask = ZTFontSpec::kStyle | ZTFontSpec::kWeight;
  spec.style = ZTFontSpec::kUnderline;
  spec.weight = 400;
  if (!link.modify(spec)) {
    pal::endPaint(control, paint);
    return ztErrorAt(ZTResultCode(ZTError::eNoMemory), ZT_HERE);
  }
  const uint32_t flags = textFlags(control);
  const bool enabled = pal::isWindowEnabled(control);
  const std::vector<ZTString> parts = linkParts(linkText_);
  ZTString whole;
  for (const ZTString& part : parts) whole += part;
  pal::Rect wholeRect = client;
  pal::selectObject(dc, plain.getHandle());
  // With DT_CALCRECT_ nothing is drawn; wholeRect shrinks from the client area to the extent of
  // all parts together, measured in the plain font.
  pal::drawText(dc, whole.c_str(), whole.length(), wholeRect, flags | DT_CALCRECT_);
  // dx and dy are the distance from the client area's corner to where the whole text starts once
  // aligned. In a client area 200 wide from 0, text 120 wide gives 100 - 60 = 40 when centred and
  // 200 - 120 = 80 at the right.
  const int32_t dx = (flags & DT_CENTER_)  ? client.left + client.width() / 2 - wholeRect.width() / 2
                     : (flags & DT_RIGHT_) ? client.right - wholeRect.width()
                                           : 0;
  const int32_t dy = (flags & DT_VCENTER_) ? client.top + client.height() / 2 - wholeRect.height() / 2 : 0;
  pal::Rect at = client;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool isLink = parts.size() > 1 && i == 1;
    // An empty part takes no room; "|Help|" has two of them around the link.
    if (parts[i].empty()) continue;
    pal::setTextColor(dc, !enabled ? pal::getSysColor(COLOR_GRAYTEXT_) : isLink ? linkColor_ : pal::rgb(0, 0, 0));
    pal::selectObject(dc, isLink ? link.getHandle() : plain.getHandle());
    // Drawing and measuring each get a copy, because drawText may change its rectangle and `at`
    // must keep the right edge of the client area.
    pal::Rect drawn = at;
    pal::drawText(dc, parts[i].c_str(), parts[i].length(), drawn, flags);
    pal::Rect measured = at;
    pal::drawText(dc, parts[i].c_str(), parts[i].length(), measured, flags | DT_CALCRECT_);
    if (isLink) linkRect_ = pal::Rect{measured.left + dx, measured.top + dy, measured.right + dx, measured.bottom + dy};
    // The next part starts where this one ends. In left-aligned text, a first part 40 wide puts
    // the link's left edge at 40.
    at.left = measured.right;
  }
  // Takes the fonts used above out of the context before their ZTGdiFont objects go, since a font
  // must not be deleted while it is selected.
  pal::selectObject(dc, pal::getStockObject(DEFAULT_GUI_FONT_));
  pal::endPaint(control, paint);
  return ZTResultCode(ZTError::eNoError);
}

ZTResult createDialogItemLink(pal::WindowHandle dialog, int32_t controlId, pal::WindowHandle commandTarget) {
  // The nothrow form gives null when memory runs out, which adopt() answers with eNoMemory.
  return adopt(new (std::nothrow) ZTDialogItemLink(dialog, controlId, commandTarget), dialog, controlId);
}

// With an empty url, a click navigates to the control's own text instead.
ZTResult createDialogItemLink(pal::WindowHandle dialog, int32_t controlId, const ZTString& url) {
  return adopt(new (std::nothrow) ZTDialogItemLink(dialog, controlId, url), dialog, controlId);
}

}  // namespace uilib
