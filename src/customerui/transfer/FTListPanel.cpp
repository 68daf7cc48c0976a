/*
 * Shows the transfer rows in a panel with a scroll bar drawn by its own window class. The bar
 * turns mouse input into WM_VSCROLL messages to its parent; the panel applies each one to the
 * bar's FTScrollState and passes a changed position to the list as a percentage that picks the top
 * row. layout() is where the bar gets the row count and page size and is shown or hidden, so rows
 * changed through list() are reflected in the bar only after a call to it.
 */
#include "customerui/transfer/FTListPanel.h"

#include <algorithm>

#include "customerui/transfer/ChildClipping.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiTrackbar.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/draw/DrawingHelpers.h"
#include "uilib/draw/MemoryDC.h"
#include "uilib/window/WindowHelpers.h"

namespace {

using namespace pal::win32;

// The numbers are those of the Win32 SB_ codes. Code 4, SB_THUMBPOSITION, is left out, so scroll()
// treats it like an unknown code and leaves the position alone.
enum : int32_t { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbTrack = 5, kTop = 6, kBottom = 7 };
constexpr int32_t kBandHeight = 140;

int16_t lowWord(int64_t v) { return static_cast<int16_t>(v & 0xFFFF); }
// The result is signed because a captured mouse reports negative coordinates when it is above the
// window.
int16_t highWord(int64_t v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

}  // namespace

// ---- the scroll bar ----

void FTScrollState::scroll(int32_t code, int32_t track) {
  switch (code) {
    case kLineUp: position -= 1; break;
    case kLineDown: position += 1; break;
    case kPageUp: position -= page; break;
    case kPageDown: position += page; break;
    case kThumbTrack: position = track; break;
    case kTop: position = 0; break;
    case kBottom: position = maximum; break;
    default: break;
  }
  // With maximum 10 and page 4 the limit is 7, so kBottom first sets 10 and ends at 7. The inner
  // max() is needed because limit() turns negative when the page exceeds the range, and std::clamp
  // needs its bounds in order.
  position = std::clamp(position, 0, std::max(0, limit()));
}

bool FTScrollBar::createBar(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& rect) {
  uilib::WindowCreateParams params;
  params.module = module;
  params.parent = parent;
  params.style = WS_CHILD_ | WS_VISIBLE_;
  params.x = rect.left;
  params.y = rect.top;
  params.width = rect.width();
  params.height = rect.height();
  params.className = u"QEL.PQT.FTScrollBar";
  return create(params);
}

// The length is the page's share of the range, but at least 12 pixels, and the top is the position
// scaled to the travel that is left. With height 220, maximum 10 and page 4, the length is 220 * 4
// / 11 = 80 and the travel 140; position 7, the limit, puts the top at 140.
pal::Rect FTScrollBar::thumb() const {
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  const int32_t span = std::max(1, state_.maximum + 1);
  const int32_t length = std::max(12, client.height() * std::max(1, state_.page) / span);
  const int32_t travel = std::max(0, client.height() - length);
  const int32_t top = state_.limit() > 0 ? travel * state_.position / state_.limit() : 0;
  return pal::Rect{client.left + 3, top, client.right - 3, top + length};
}

void FTScrollBar::paint(const pal::PaintInfo& info) {
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  uilib::MemoryDC buffer(info.dc, client);
  uiFillSolidRect(buffer.dc(), &client, pal::rgb(24, 24, 24));
  const pal::Rect t = thumb();
  uiFillSolidRect(buffer.dc(), &t, pal::rgb(96, 96, 96));
}

int64_t FTScrollBar::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  const pal::WindowHandle parent = pal::getParent(getHwnd());
  // Sent, not posted, so the parent has already handled the code when this returns. The code is in
  // the low word and the track position in the high word, and lParam carries the bar's handle, by
  // which the panel recognises the sender.
  const auto send = [&](int32_t code, int32_t track) {
    pal::sendMessage(parent, WM_VSCROLL_, static_cast<uint64_t>((track & 0xFFFF) << 16 | code),
                     static_cast<int64_t>(getHwnd()));
  };
  switch (message) {
    case WM_LBUTTONDOWN_: {
      const pal::Rect t = thumb();
      const int32_t y = highWord(lParam);
      if (y < t.top) {
        send(kPageUp, 0);
      } else if (y >= t.bottom) {
        send(kPageDown, 0);
      } else {
        // Remembering where the thumb was grabbed keeps it from jumping to the pointer on the
        // first move.
        dragOffset_ = y - t.top;
        // With the capture, moves and the button release still arrive when the pointer leaves the
        // narrow bar.
        pal::setCapture(getHwnd());
      }
      handled = true;
      return 0;
    }
    case WM_MOUSEMOVE_:
      // -1 means no drag is going on; 0 is a valid offset, the thumb's top line.
      if (dragOffset_ >= 0) {
        pal::Rect client;
        pal::getClientRect(getHwnd(), client);
        const pal::Rect t = thumb();
        // The reverse of thumb(): with travel 140 and limit 7, a thumb top of 100 gives position
        // 5. The minimum of 1 avoids a division by zero when the thumb fills the bar.
        const int32_t travel = std::max(1, client.height() - t.height());
        send(kThumbTrack, (highWord(lParam) - dragOffset_) * state_.limit() / travel);
        handled = true;
      }
      return 0;
    case WM_LBUTTONUP_:
      if (dragOffset_ >= 0) pal::releaseCapture();
      dragOffset_ = -1;
      handled = true;
      return 0;
    default:
      (void)lowWord;
      return 0;
  }
}

// ---- the panel ----

FTListPanel::FTListPanel() { panelClassName_ = u"QEL.PQT.FTListPanel"; }

FTListPanel::~FTListPanel() {
  list_.clear();
  if (font_) pal::deleteObject(font_);
}

bool FTListPanel::create(uilib::ModuleInstance module, pal::WindowHandle parent, const pal::Rect& bounds) {
  if (!Panel::create(module, parent, kPanelId, bounds)) return false;
  font_ = uilib::createUIFont(16, 400);
  emptyText_.fromRes(37663, u"");
  const pal::Rect bar{bounds.width() - kScrollBarWidth, 0, bounds.width(), bounds.height()};
  if (!bar_.createBar(module, getHwnd(), bar)) return false;
  pal::showWindow(bar_.getHwnd(), SW_SHOW_);
  return true;
}

void FTListPanel::setBounds(const pal::Rect& bounds) {
  Panel::setBounds(bounds);
  // layout() measures the client area, so the window must have its new size before it runs.
  pal::moveWindow(getHwnd(), bounds.left, bounds.top, bounds.width(), bounds.height(), true);
  layout();
}

bool FTListPanel::isScrollBarShown() const { return bar_.getHwnd() && pal::isWindowVisible(bar_.getHwnd()); }

void FTListPanel::layout() {
  pal::Rect client;
  if (!pal::getClientRect(getHwnd(), client)) return;
  if (list_.totalHeight() > client.height()) {
    pal::moveWindow(bar_.getHwnd(), client.right - kScrollBarWidth, 0, kScrollBarWidth, client.height(), true);
    pal::showWindow(bar_.getHwnd(), SW_SHOW_);
    FTScrollState& s = bar_.state();
    s.maximum = static_cast<int32_t>(list_.size());
    const int32_t rowHeight = list_.rowHeight();
    // A panel 300 pixels high with rows of 60 has a page of 5; with 8 rows the limit is then 4,
    // and a position of 6 is pulled back to it below. Without a usable row height the page is 0
    // and limit() is the maximum.
    s.page = rowHeight < 1 ? 0 : client.height() / rowHeight;
    s.position = std::clamp(s.position, 0, std::max(0, s.limit()));
    list_.layout(pal::Rect{client.left, client.top, client.right - kScrollBarWidth, client.bottom});
  } else {
    if (isScrollBarShown()) pal::showWindow(bar_.getHwnd(), SW_HIDE_);
    bar_.state().position = 0;
    lastPosition_ = 0;
    // This lays the rows out in the area of the previous layout, so the call with the new client
    // area has to come after it.
    list_.setScrollPercent(0);
    list_.layout(client);
  }
  repaint();
}

void FTListPanel::onScroll(int32_t code, int32_t track) {
  FTScrollState& s = bar_.state();
  s.scroll(code, track);
  // Codes that move nothing, such as line up at the top, end here and spare the list a new layout.
  if (s.position == lastPosition_) return;
  lastPosition_ = s.position;
  list_.setScrollPercent(s.maximum > 0 ? static_cast<int32_t>(static_cast<double>(s.position) / s.maximum * 100.0) : 0);
  uilib::redrawWindow(bar_.getHwnd(), RDW_INVALIDATE_);
}

bool FTListPanel::addRowWindow(FTTransferItem* row) {
  const bool made = list_.createRowWindow(row, getModule(), getHwnd());
  // createRowWindow() placed the rows in the old area. This decides afresh whether the bar is
  // needed and narrows the rows to make room for it.
  layout();
  return made;
}

void FTListPanel::clear() {
  list_.clear();
  layout();
  repaint();
}

void FTListPanel::reloadTexts() {
  emptyText_.fromRes(37663, u"");
  list_.reloadTexts();
  repaint();
}

void FTListPanel::repaint() { uilib::redrawWindow(getHwnd(), RDW_INVALIDATE_ | RDW_ALLCHILDREN_); }

int64_t FTListPanel::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  // The sender is compared so that a WM_VSCROLL from elsewhere still reaches the base class.
  if (message == WM_VSCROLL_ && static_cast<pal::WindowHandle>(lParam) == bar_.getHwnd()) {
    onScroll(static_cast<int32_t>(wParam & 0xFFFF), static_cast<int32_t>((wParam >> 16) & 0xFFFF));
    handled = true;
    return 0;
  }
  return Panel::onMessage(message, wParam, lParam, handled);
}

void FTListPanel::paint(const pal::PaintInfo& info) {
  customerui::excludeShownChildren(info.dc, getHwnd());
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  uilib::MemoryDC buffer(info.dc, client);
  const pal::DcHandle dc = buffer.dc();
  // The gradient over the top kBandHeight pixels ends in black, so it runs into this fill without
  // a visible edge.
  uiFillSolidRect(dc, &client, pal::rgb(0, 0, 0));
  const pal::Rect band{client.left, client.top, client.right, client.top + kBandHeight};
  uilib::gradientFill(dc, band, pal::rgb(43, 43, 43), pal::rgb(0, 0, 0), false);
  if (!list_.empty()) return;
  const pal::GdiObject old = pal::selectObject(dc, font_);
  pal::setBkMode(dc, TRANSPARENT_);
  pal::setTextColor(dc, pal::rgb(128, 128, 128));
  pal::Rect text{client.left, client.top + 85, client.right, client.bottom};
  pal::drawText(dc, emptyText_.c_str(), emptyText_.length(), text, DT_CENTER_ | DT_SINGLELINE_ | DT_NOPREFIX_);
  pal::selectObject(dc, old);
}
