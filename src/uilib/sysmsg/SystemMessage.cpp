/*
 * Prepares, sizes, shows and times out a one-line popup. init creates the hidden window and the
 * fonts; setMessage cleans the texts, picks the icon, measures everything and hides the old
 * message. The caller then sets a position, calls startTimer and finally showMessage, which shows
 * the window only if startTimer has raised the shown_ flag. The widths stored by measure are used
 * again by paintText to centre the line, so texts, fonts and measurements have to change together.
 */
#include "uilib/sysmsg/SystemMessage.h"

#include <algorithm>
#include <string>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTResult.h"
#include "uilib/draw/AntiAliasedShapes.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/GdiSelection.h"
#include "uilib/draw/MemoryDC.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr uint32_t kSysMsgNoActivate = 0x08000000u;  // WS_EX_NOACTIVATE
constexpr pal::Color kSysMsgText = pal::rgb(204, 204, 204);
constexpr pal::Color kSysMsgOutline = pal::rgb(128, 128, 128);

// Line breaks and tabs become blanks.
std::u16string sysMsgFlatten(const ZTString& text) {
  std::u16string s(text.c_str());
  std::replace_if(
      s.begin(), s.end(), [](char16_t c) { return c == u'\n' || c == u'\r' || c == u'\t'; }, u' ');
  return s;
}

// DT_CALCRECT only measures and draws nothing, so the screen's device context will do. DT_NOPREFIX
// counts an ampersand as an ordinary character, as in painting. The earlier font is selected back
// before the context is released.
pal::Size sysMsgExtent(pal::FontHandle font, const std::u16string& text) {
  const pal::DcHandle dc = pal::getDC(0);
  const pal::GdiObject previous = pal::selectObject(dc, font);
  pal::Rect r{0, 0, 0, 0};
  pal::drawText(dc, text.c_str(), static_cast<int32_t>(text.size()), r, DT_CALCRECT_ | DT_SINGLELINE_ | DT_NOPREFIX_);
  pal::selectObject(dc, previous);
  pal::releaseDC(0, dc);
  return pal::Size{r.width(), r.height()};
}

}  // namespace

// icon_ is not destroyed here because it is loaded with LR_SHARED, which leaves its lifetime to
// the system.
SystemMessage::~SystemMessage() {
  if (normalFont_) pal::deleteObject(normalFont_);
  if (boldFont_) pal::deleteObject(boldFont_);
  if (getHwnd()) {
    pal::killTimer(getHwnd(), kTimer);
    pal::destroyWindow(getHwnd());
  }
}

// The resource numbers don't follow the order of the types: 3 gives 900 and 2 gives 901. For other
// types the 0 makes setMessage go without an icon.
uint32_t SystemMessage::iconResource(int32_t iconType) {
  switch (iconType) {
    case 2: return 901;
    case 3: return 900;
    case 4: return 902;
    case 5: return 904;
    case 6: return 903;
    default: return 0;
  }
}

bool SystemMessage::init(ModuleInstance module, pal::WindowHandle parent, int32_t style, uint8_t alpha) {
  WindowCreateParams p;
  p.customFrame = true;
  p.module = module;
  p.parent = parent;
  p.exStyle = kSysMsgNoActivate | WS_EX_TOOLWINDOW_;
  p.style = WS_POPUP_ | WS_CLIPSIBLINGS_;
  p.width = scaleX(100);
  p.height = scaleY(16);
  p.minTrackSize = pal::Size{-1, -1};
  p.maxTrackSize = pal::Size{-1, -1};
  p.className = u"QEL.PQT.SystemMessage";
  p.styleValue = 0;
  p.background = 0x999999;
  p.layered = true;
  p.alpha = alpha;
  p.showCommand = SW_HIDE_;
  if (!create(p)) {
    ztLogResultAt(ZTLogLevel::eWarning,
                  ztResultFromWin32(u"SystemMessage::init()", static_cast<int32_t>(pal::lastError())), ZT_HERE);
    return false;
  }
  const auto ex = static_cast<uint32_t>(pal::getWindowLongPtr(getHwnd(), GWL_EXSTYLE_));
  pal::setWindowLongPtr(getHwnd(), GWL_EXSTYLE_, ex | WS_EX_TRANSPARENT_);
  // Until this point style_ is -1, which makes setMessage return at once.
  style_ = style;
  const int32_t fontHeight = style == 1 ? 13 : 14;
  normalFont_ = createUIFont(fontHeight, 400);
  boldFont_ = createUIFont(fontHeight, 700);
  if (!normalFont_ || !boldFont_) return false;
  lineHeight_ = sysMsgExtent(normalFont_, u"H").cy;
  boldLineHeight_ = sysMsgExtent(boldFont_, u"H").cy;
  const int32_t line = (lineHeight_ > scaleY(16) || boldLineHeight_ > scaleY(16)) ? lineHeight_ : scaleY(16);
  // With scaleY returning its argument and fonts 15 high, the line counts as 16 and the box
  // becomes 24 high; style 1 raises that to 26.
  height_ = line + scaleY(8);
  if (style == 1) height_ = std::max(height_, 26);
  width_ = 100;
  setBounds(pal::Rect{0, 0, 100, height_});
  pal::enableWindow(getHwnd(), true);
  return true;
}

// Leaves the window hidden with shown_ cleared, so each new message needs startTimer and
// showMessage again. Trailing blanks are cut from the heading before the suffix is compared, so
// with a colon as suffix "Error", "Error " and "Error:" all end up as "Error: ".
void SystemMessage::setMessage(int32_t iconType, const ZTString& heading, const ZTString& message) {
  if (style_ == -1) return;
  iconType_ = iconType;
  const uint32_t resource = iconResource(iconType);
  icon_ = resource ? pal::loadIconResource(getModule(), resource, 16, 16, LR_SHARED_) : 0;
  iconWidth_ = icon_ ? 16 : 0;
  iconHeight_ = icon_ ? 16 : 0;
  message_ = sysMsgFlatten(message).c_str();
  pal::setWindowText(getHwnd(), message_.c_str());
  std::u16string head = sysMsgFlatten(heading);
  while (!head.empty() && head.back() == u' ') head.pop_back();
  ZTString suffix;
  suffix.fromRes(kHeadingSuffix, u":");
  const std::u16string tail(suffix.c_str());
  if (!head.empty() && !tail.empty() &&
      (head.size() < tail.size() || head.compare(head.size() - tail.size(), tail.size(), tail) != 0))
    head += tail;
  head += u' ';
  heading_ = head.c_str();
  measure();
  hide();
}

// Adds padding, and the icon with its 16 pixel gap, to the text widths. Unscaled, a heading of 60
// and a message of 200 give 324, or 356 with an icon. If the parent is narrower than that, the box
// becomes 48 pixels narrower than the parent: a parent of 300 gives 252.
void SystemMessage::measure() {
  headingWidth_ = sysMsgExtent(boldFont_, heading_.c_str()).cx;
  messageWidth_ = sysMsgExtent(normalFont_, message_.c_str()).cx;
  width_ = (heading_.empty() ? messageWidth_ : headingWidth_ + messageWidth_) + scaleX(64);
  if (icon_) {
    width_ += iconWidth_ + 16;
    if (iconHeight_ >= height_) height_ = iconHeight_ + scaleY(8);
  }
  const pal::WindowHandle parent = pal::getParent(getHwnd());
  pal::Rect p;
  if (parent && pal::isIconic(parent)) {
    // The window rectangle of a minimised parent says nothing about its normal size, so a fixed
    // limit applies instead.
    width_ = std::min(width_, 650);
  } else if (parent && pal::getWindowRect(parent, p) && p.width() < width_) {
    width_ = p.width() - 48;
  }
}

// setPosition merely stores the coordinates; they and the measured size reach the window here,
// without changing focus or stacking order.
void SystemMessage::applyPosition() {
  pal::setWindowPos(getHwnd(), 0, x_, y_, width_, height_, SWP_NOACTIVATE_ | SWP_NOZORDER_);
}

// Setting a timer with the same id replaces the running one, so a new message gets its full four
// seconds.
void SystemMessage::startTimer() {
  pal::setTimer(getHwnd(), kTimer, kTimeoutMs);
  shown_ = true;
}

void SystemMessage::showMessage() {
  if (heading_.empty() && message_.empty()) return;
  // The size must be applied before updateRegion, which derives the shape from the window's
  // current rectangle.
  applyPosition();
  updateRegion();
  if (!pal::isWindowVisible(getHwnd()) && shown_) {
    // SW_SHOWNA shows the popup without activating it, so the user's window keeps the focus.
    pal::showWindow(getHwnd(), SW_SHOWNA_);
    pal::invalidateRect(getHwnd(), nullptr, true);
    pal::updateWindow(getHwnd());
  }
}

// The timer is left alone: a later startTimer replaces it, and otherwise onTimer finds the window
// already hidden and stops it.
void SystemMessage::hide() {
  shown_ = false;
  if (!pal::isWindowVisible(getHwnd())) return;
  pal::showWindow(getHwnd(), SW_HIDE_);
  pal::invalidateRect(getHwnd(), nullptr, true);
}

// Reads the size from the window itself. Style 1 joins a rectangle ending 14 pixels above the
// bottom with a full rounded one, which keeps the upper corners square; styles other than 0 and 1
// leave the window's shape unchanged.
void SystemMessage::updateRegion() {
  pal::Rect w;
  pal::getWindowRect(getHwnd(), w);
  const int32_t right = w.width() + 1, bottom = w.height() + 1;
  pal::RegionHandle region = 0;
  if (style_ == 0) {
    region = pal::createRoundRectRgn(0, 0, right, bottom, 19, 19);
  } else if (style_ == 1) {
    region = pal::createRectRgn(0, 0, right, bottom - 14);
    const pal::RegionHandle round = pal::createRoundRectRgn(0, 0, right, bottom, 13, 13);
    pal::combineRgn(region, region, round, RGN_OR_);
    pal::deleteObject(round);
  } else {
    return;
  }
  if (!pal::setWindowRgn(getHwnd(), region, true)) {
    // The window takes the region only when the call succeeds, so after a failure it is still ours
    // to free.
    pal::deleteObject(region);
    ztLogResultAt(ZTLogLevel::eWarning,
                  ztResultFromWin32(u"SystemMessage::updateRegion()", static_cast<int32_t>(pal::lastError())), ZT_HERE);
    return;
  }
  region_ = region;  // the window owns it
}

int64_t SystemMessage::onNcHitTest(uint64_t, int64_t) {
  // The window system here has no transparent-input style: the box lets clicks through itself.
  return HTTRANSPARENT_;
}

void SystemMessage::onTimer(uint64_t wParam, int64_t) {
  if (wParam != kTimer) return;
  shown_ = false;
  if (pal::isWindowVisible(getHwnd())) pal::showWindow(getHwnd(), SW_HIDE_);
  // A window timer repeats until killed; stopping it here makes the timeout fire once per
  // startTimer.
  pal::killTimer(getHwnd(), kTimer);
}

// Centres icon, heading and message as one group between margins of 24. In a client area 400 wide
// the text area is 352; with a heading of 60, a message of 200 and an icon the group takes 292, so
// it starts at 24 + 30 = 54, the heading at 86 and the message at 146. A group that doesn't fit
// starts at the left margin.
void SystemMessage::paintText(pal::DcHandle dc, const pal::Rect& client, int32_t textTop) {
  const int32_t line = std::max(lineHeight_, boldLineHeight_);
  pal::Rect text{client.left + 24, textTop, client.right - 24, textTop + line};
  pal::setTextColor(dc, kSysMsgText);
  // paint selects the opaque mode, so the text cells are filled with this colour; black matches
  // the ground.
  pal::setBkColor(dc, 0);
  const uint32_t format = DT_WORDBREAK_ | DT_WORD_ELLIPSIS_ | DT_NOPREFIX_;
  if (heading_.empty()) {
    const pal::GdiObject previous = pal::selectObject(dc, normalFont_);
    drawText(dc, message_, text, format | DT_CENTER_);
    pal::selectObject(dc, previous);
    return;
  }
  const int32_t group = headingWidth_ + messageWidth_ + (icon_ ? iconWidth_ + 16 : 0);
  if (group < text.width()) text.left += (text.width() - group) / 2;
  if (icon_) {
    const int32_t iconY = iconHeight_ < client.height() ? (client.height() - iconHeight_) / 2 : text.top;
    pal::drawIconEx(dc, text.left, iconY, icon_, 16, 16, 0, 0, DI_NORMAL_);
    text.left += iconWidth_ + 16;
    if (iconHeight_ >= line) {
      // Centres the line on the icon instead of using textTop: unscaled, an icon of 16 and a line
      // of 14 give 12 - 7 = 5.
      text.top = (scaleY(8) + iconHeight_) / 2 - line / 2;
      text.bottom = text.top + line;
    }
  }
  pal::GdiObject previous = pal::selectObject(dc, boldFont_);
  pal::Rect head = text;
  drawText(dc, heading_, head, format);
  pal::selectObject(dc, normalFont_);
  pal::Rect body = text;
  // heading_ is measured with the blank setMessage puts at its end, so the message needs no extra
  // gap.
  body.left += headingWidth_;
  drawText(dc, message_, body, format);
  // The font must not stay selected in the context, since the destructor deletes it.
  pal::selectObject(dc, previous);
}

void SystemMessage::paint(const pal::PaintInfo& info) {
  pal::Rect client;
  if (!info.dc || !pal::getClientRect(getHwnd(), client)) return;
  MemoryDC buffer(info.dc, client);
  const pal::DcHandle dc = buffer.dc();
  pal::fillRect(dc, client, pal::getStockObject(BLACK_BRUSH_));
  const int32_t textTop = client.top + scaleY(3);
  if (style_ == 1) {
    {
      GdiSelection pen = GdiSelection::pen(dc, kSysMsgOutline);
      GdiSelection brush = GdiSelection::brush(dc, kSysMsgOutline);
      drawRoundRectAA(dc, client.left, client.top, client.right, client.bottom, 13, 13, kSysMsgOutline);
    }
    // Style 1 first gets an outline rounded on all sides; its upper part is then blacked out and
    // only the straight sides are redrawn, leaving the top open. With a client height of 26 and
    // textTop 3, half is 11 rows.
    const int32_t half = (client.height() - textTop) / 2;
    pal::fillRect(dc, pal::Rect{client.left, client.top, client.right, client.top + half},
                  pal::getStockObject(BLACK_BRUSH_));
    GdiSelection pen = GdiSelection::pen(dc, kSysMsgOutline);
    drawLine(dc, client.left, client.top, client.left, client.top + half);
    // client.right lies just outside the area, so the last visible column is one to the left.
    drawLine(dc, client.right - 1, client.top, client.right - 1, client.top + half);
  }
  pal::setBkMode(dc, OPAQUE_);
  paintText(dc, client, textTop);
}

}  // namespace uilib
