// The system's trackbar class (PalGuiTrackbar.h).
#include "pal/gui/PalGuiTrackbar.h"

#include <algorithm>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiInternal.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiPopupMenu.h"  // the arrow keys
#include "pal/gui/PalGuiSystem.h"

namespace pal {
namespace trackbarclass {
namespace {

// Extra bytes, 8 a value.
constexpr int32_t kPosSlot = 0;
constexpr int32_t kMinSlot = 8;
constexpr int32_t kMaxSlot = 16;
// The -1 stays until TBM_SETPAGESIZE_ stores a size, so until then the page follows each change of
// range.
constexpr int32_t kPageSlot = 24;  // -1: a fifth of the range
constexpr int32_t kLineSlot = 32;
constexpr int32_t kTicSlot = 40;
constexpr int32_t kDragSlot = 48;    // kNoDrag, kThumbDrag or kChannelPress
constexpr int32_t kOffsetSlot = 56;  // dragging: the press's distance from the thumb's centre; else the page code
// Eight slots of 8 bytes, the last at 56. A further slot needs this raised, as
// registerTrackbarClass reserves just this much for each window.
constexpr int32_t kTrackbarBytes = 64;

constexpr intptr_t kNoDrag = 0;
constexpr intptr_t kThumbDrag = 1;
constexpr intptr_t kChannelPress = 2;

constexpr int32_t kChannelInset = 8;  // from each end to where the thumb's centre can go
constexpr int32_t kThumbHalf = 5;     // the thumb is 11 pixels along the channel
constexpr int32_t kThumbReach = 9;    // and 19 across it, around the channel's middle

// Holding the press on the channel pages on until the thumb reaches the pointer.
constexpr uint64_t kRepeatTimer = 1;
constexpr uint32_t kRepeatFirstMs = 400;
constexpr uint32_t kRepeatMs = 100;

int32_t slot(WindowHandle w, int32_t index) { return static_cast<int32_t>(getWindowLongPtr(w, index)); }
bool vertical(WindowHandle w) { return (getWindowLongPtr(w, win32::GWL_STYLE_) & win32::TBS_VERT_) != 0; }

// A range of 0..100 gives 20, and 0..3 gives 1, because 3 / 5 is 0 and paging would then stand
// still. A stored 0 is kept as it is and makes the page keys move nothing.
int32_t pageSize(WindowHandle w) {
  const int32_t page = slot(w, kPageSlot);
  return page >= 0 ? page : std::max(1, (slot(w, kMaxSlot) - slot(w, kMinSlot)) / 5);
}

// A rectangle given along and across the channel, in client coordinates.
Rect oriented(WindowHandle w, int32_t along0, int32_t across0, int32_t along1, int32_t across1) {
  return vertical(w) ? Rect{across0, along0, across1, along1} : Rect{along0, across0, along1, across1};
}

// Painting, hit testing and dragging all take their geometry from here, so the thumb is drawn
// where it can be grabbed. The values are worked out again from the client size on each call,
// which leaves nothing to update when the window is resized.
struct Axis {
  int32_t start;  // the thumb centre's first and last place along the channel
  int32_t end;
  int32_t middle;  // the channel's middle across
};

Axis axisOf(WindowHandle w) {
  Rect client;
  getClientRect(w, client);
  const bool v = vertical(w);
  const int32_t length = v ? client.height() : client.width();
  const int32_t across = v ? client.width() : client.height();
  // A client 200 pixels long gives 8..192. One of 10 pixels would give 8..2, so the end is raised
  // to 8 and the thumb has a single place; pixelOf and positionAt both rely on end never being
  // below start.
  return Axis{kChannelInset, std::max(kChannelInset, length - kChannelInset), across / 2};
}

// Maps a position to the thumb centre's pixel, rounded to the nearest by adding half the span
// before the division. With a 200 pixel client and 0..100, position 33 gives (33 * 184 + 50) / 100
// = 61, so pixel 69.
int32_t pixelOf(WindowHandle w, int32_t pos) {
  const Axis a = axisOf(w);
  const int64_t span = int64_t{slot(w, kMaxSlot)} - slot(w, kMinSlot);
  // An empty range would divide by zero, so the thumb rests at the start.
  if (span <= 0) return a.start;
  return a.start + static_cast<int32_t>(((pos - slot(w, kMinSlot)) * int64_t{a.end - a.start} + span / 2) / span);
}

// The inverse of pixelOf, also rounded to the nearest: pixel 69 in the same 200 pixel client gives
// (61 * 100 + 92) / 184 = 33 again. A pixel beyond either end is clamped first, so dragging past
// the window gives the minimum or maximum.
int32_t positionAt(WindowHandle w, int32_t pixel) {
  const Axis a = axisOf(w);
  const int32_t low = slot(w, kMinSlot), high = slot(w, kMaxSlot);
  if (a.end <= a.start || high <= low) return low;
  const int64_t along = std::clamp(pixel, a.start, a.end) - a.start;
  const int64_t length = a.end - a.start;
  return low + static_cast<int32_t>((along * (int64_t{high} - low) + length / 2) / length);
}

// The far edges are exclusive, hence the + 1: a centre at 100 covers 95 to 105 and is stored as
// 95..106.
Rect thumbRect(WindowHandle w) {
  const Axis a = axisOf(w);
  const int32_t centre = pixelOf(w, slot(w, kPosSlot));
  return oriented(w, centre - kThumbHalf, a.middle - kThumbReach, centre + kThumbHalf + 1, a.middle + kThumbReach + 1);
}

// The channel runs two pixels past the thumb centre's extreme places on both sides: centres of
// 8..192 give 6..195, the far edge being exclusive. It is 4 pixels across.
Rect channelRect(WindowHandle w) {
  const Axis a = axisOf(w);
  return oriented(w, a.start - 2, a.middle - 2, a.end + 3, a.middle + 2);
}

// Stores a clamped position; answers whether it changed.
bool storePosition(WindowHandle w, int64_t pos, bool redraw) {
  // The position comes in as 64 bits so that a sum of position and step is clamped before it is
  // narrowed; in 32 bits a step near the limit could wrap to the other end.
  const int32_t clamped = static_cast<int32_t>(std::clamp<int64_t>(pos, slot(w, kMinSlot), slot(w, kMaxSlot)));
  if (clamped == slot(w, kPosSlot)) return false;
  setWindowLongPtr(w, kPosSlot, clamped);
  if (redraw) invalidateRect(w, nullptr, true);
  return true;
}

// A maximum below the minimum is raised to it, so low <= high holds for the clamp in
// storePosition. Raising the minimum of 0..100 to 150 gives 150..150 and moves the position to
// 150.
void storeRange(WindowHandle w, int32_t low, int32_t high, bool redraw) {
  setWindowLongPtr(w, kMinSlot, low);
  setWindowLongPtr(w, kMaxSlot, std::max(low, high));
  // This must follow both bounds, since the clamp reads them from the slots. It passes no redraw
  // because the line below repaints for the range even when the position stays.
  storePosition(w, slot(w, kPosSlot), false);
  if (redraw) invalidateRect(w, nullptr, true);
}

// The message is sent, not posted, so the parent's handler runs before this returns. Callers
// therefore store the new position first, and a parent that asks with TBM_GETPOS_ gets it.
void notify(WindowHandle w, uint32_t code) {
  const WindowHandle parent = getParent(w);
  if (!parent) return;
  uint64_t wParam = code;
  // Only the low 16 bits of the position fit here: 300 while dragging gives 0x012C0005. A parent
  // with a range beyond 16 bits has to read the position with TBM_GETPOS_.
  if (code == win32::TB_THUMBTRACK_ || code == win32::TB_THUMBPOSITION_)
    wParam |= (static_cast<uint64_t>(slot(w, kPosSlot)) & 0xFFFF) << 16;
  sendMessage(parent, vertical(w) ? win32::WM_VSCROLL_ : win32::WM_HSCROLL_, wParam, static_cast<int64_t>(w));
}

// The common path of the keys, the channel press and its repeat. The parent gets the code even
// when the clamp left the position where it was, as with TB_LINEDOWN_ at the maximum.
void moveBy(WindowHandle w, uint32_t code) {
  const int64_t pos = slot(w, kPosSlot);
  switch (code) {
    case win32::TB_LINEUP_: storePosition(w, pos - slot(w, kLineSlot), true); break;
    case win32::TB_LINEDOWN_: storePosition(w, pos + slot(w, kLineSlot), true); break;
    case win32::TB_PAGEUP_: storePosition(w, pos - pageSize(w), true); break;
    case win32::TB_PAGEDOWN_: storePosition(w, pos + pageSize(w), true); break;
    case win32::TB_TOP_: storePosition(w, slot(w, kMinSlot), true); break;
    case win32::TB_BOTTOM_: storePosition(w, slot(w, kMaxSlot), true); break;
    default: break;
  }
  notify(w, code);
}

// The TB_ code a key moves by; -1 for keys the trackbar leaves alone.
int32_t keyCode(uint64_t vk) {
  switch (vk) {
    case win32::VK_LEFT_:
    case win32::VK_UP_: return win32::TB_LINEUP_;
    case win32::VK_RIGHT_:
    case win32::VK_DOWN_: return win32::TB_LINEDOWN_;
    case win32::VK_PRIOR_: return win32::TB_PAGEUP_;
    case win32::VK_NEXT_: return win32::TB_PAGEDOWN_;
    case win32::VK_HOME_: return win32::TB_TOP_;
    case win32::VK_END_: return win32::TB_BOTTOM_;
    default: return -1;
  }
}

// The halves are read as signed 16 bits, because a captured pointer can be left of or above the
// client: 0xFFF6 is -10, not 65526.
int32_t alongOf(WindowHandle w, int64_t lParam) {
  return vertical(w) ? static_cast<int16_t>((lParam >> 16) & 0xFFFF) : static_cast<int16_t>(lParam & 0xFFFF);
}

// Starts one of two gestures, kept in kDragSlot until the release or the loss of the capture. The
// capture lets the drag go on, and the release arrive, with the pointer outside the window.
void pressTrackbar(WindowHandle w, int64_t lParam) {
  setFocus(w);
  setCapture(w);
  const Point p{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
  const int32_t along = alongOf(w, lParam), centre = pixelOf(w, slot(w, kPosSlot));
  if (thumbRect(w).contains(p.x, p.y)) {
    setWindowLongPtr(w, kDragSlot, kThumbDrag);
    // Keeps the thumb from jumping under the pointer. With the centre at 100 and a press at 103
    // the offset is 3, so moving to 110 places the centre by pixel 107.
    setWindowLongPtr(w, kOffsetSlot, along - centre);
    invalidateRect(w, nullptr, true);
    return;
  }
  // The gesture and its direction are stored before moveBy, whose notification runs the parent's
  // code. If that code takes the capture away, WM_CAPTURECHANGED_ resets the gesture and the timer
  // started below ends itself in repeatPage.
  setWindowLongPtr(w, kDragSlot, kChannelPress);
  setWindowLongPtr(w, kOffsetSlot, along < centre ? win32::TB_PAGEUP_ : win32::TB_PAGEDOWN_);
  moveBy(w, along < centre ? win32::TB_PAGEUP_ : win32::TB_PAGEDOWN_);
  setTimer(w, kRepeatTimer, kRepeatFirstMs);
}

// Another page towards the pointer while the channel is held and the thumb has not reached it.
void repeatPage(WindowHandle w) {
  // The loss of the capture resets the gesture without stopping the timer, so the next tick does
  // it here.
  if (getWindowLongPtr(w, kDragSlot) != kChannelPress) {
    killTimer(w, kRepeatTimer);
    return;
  }
  // Setting the same timer id again replaces the long first delay with the short one.
  setTimer(w, kRepeatTimer, kRepeatMs);
  Point p;
  getCursorPos(p);
  screenToClient(w, p);
  const int32_t along = vertical(w) ? p.y : p.x, centre = pixelOf(w, slot(w, kPosSlot));
  const uint32_t code = static_cast<uint32_t>(slot(w, kOffsetSlot));
  // The direction is the one fixed at the press, so a pointer that crosses to the other side does
  // not turn the paging round. With the centre at 100, paging down goes on only while the pointer
  // is beyond 105. The timer keeps running meanwhile, so moving the pointer further away resumes
  // it.
  if (code == win32::TB_PAGEUP_ ? along < centre - kThumbHalf : along > centre + kThumbHalf) moveBy(w, code);
}

int64_t trackbarMouse(WindowHandle w, uint32_t message, int64_t lParam) {
  // Read before the switch because the release clears the slot and still has to know which gesture
  // ended.
  const intptr_t drag = getWindowLongPtr(w, kDragSlot);
  switch (message) {
    case win32::WM_LBUTTONDOWN_: pressTrackbar(w, lParam); return 0;
    case win32::WM_MOUSEMOVE_:
      // The parent hears only of moves that change the position; several pixels can map to the
      // same one.
      if (drag == kThumbDrag && getCapture() == w &&
          storePosition(w, positionAt(w, alongOf(w, lParam) - slot(w, kOffsetSlot)), true))
        notify(w, win32::TB_THUMBTRACK_);
      return 0;
    case win32::WM_LBUTTONUP_:
      // The gesture may already have ended through a lost capture; the release then tells the
      // parent nothing.
      if (drag == kNoDrag) return 0;
      killTimer(w, kRepeatTimer);
      setWindowLongPtr(w, kDragSlot, kNoDrag);  // first: releasing the capture looks at it
      if (getCapture() == w) releaseCapture();
      invalidateRect(w, nullptr, true);
      if (drag == kThumbDrag) notify(w, win32::TB_THUMBPOSITION_);
      notify(w, win32::TB_ENDTRACK_);
      return 0;
    default: return 0;
  }
}

void paintTics(WindowHandle w, DcHandle dc, const Axis& a) {
  const uint32_t style = static_cast<uint32_t>(getWindowLongPtr(w, win32::GWL_STYLE_));
  if (style & win32::TBS_NOTICKS_) return;
  const GdiObject pen = getSysColorBrush(win32::COLOR_BTNTEXT_);
  const int32_t low = slot(w, kMinSlot), high = slot(w, kMaxSlot);
  // At least 1, as a step of 0 would keep the loop below from ending.
  const int32_t step = std::max(1, slot(w, kTicSlot));
  // The tics begin just beyond the thumb's edge and are 3 pixels long, so the thumb never covers
  // them.
  const int32_t across = a.middle + kThumbReach + 2;
  auto tic = [&](int32_t pos) {
    fillRect(dc, oriented(w, pixelOf(w, pos), across, pixelOf(w, pos) + 1, across + 3), pen);
  };
  tic(low);
  tic(high);
  // The ends are already drawn, so this fills in what lies between: 0..10 with a step of 4 adds 4
  // and 8. The counter has 64 bits so that it cannot wrap when the maximum is near the 32-bit
  // limit.
  if (style & win32::TBS_AUTOTICKS_)
    for (int64_t pos = int64_t{low} + step; pos < high; pos += step) tic(static_cast<int32_t>(pos));
}

// Paints from back to front: the thumb must come after the channel it covers, and the focus frame
// last so that nothing hides it.
void paintTrackbar(WindowHandle w) {
  PaintInfo paint;
  const DcHandle dc = beginPaint(w, paint);
  if (!dc) return;
  Rect client;
  getClientRect(w, client);
  fillRect(dc, client, getSysColorBrush(win32::COLOR_BTNFACE_));
  const Axis a = axisOf(w);
  const Rect channel = channelRect(w);
  fillRect(dc, channel, getSysColorBrush(win32::COLOR_WINDOW_));
  frameRect(dc, channel, getSysColorBrush(win32::COLOR_BTNSHADOW_));
  paintTics(w, dc, a);
  const Rect thumb = thumbRect(w);
  const bool pressed = getWindowLongPtr(w, kDragSlot) == kThumbDrag;
  fillRect(dc, thumb, getSysColorBrush(pressed ? win32::COLOR_BTNHIGHLIGHT_ : win32::COLOR_BTNFACE_));
  frameRect(dc, thumb, getSysColorBrush(isWindowEnabled(w) ? win32::COLOR_3DDKSHADOW_ : win32::COLOR_BTNSHADOW_));
  if (getFocus() == w) frameRect(dc, client, getSysColorBrush(win32::COLOR_HIGHLIGHT_));
  endPaint(w, paint);
}

// Writes through the sender's pointer, which must point to a Rect in this process. A null one is
// left alone.
bool copyRect(int64_t lParam, const Rect& r) {
  if (!lParam) return false;
  *reinterpret_cast<Rect*>(lParam) = r;
  return true;
}

// The TBM_ messages; false for others.
bool trackbarMessage(WindowHandle w, uint32_t message, uint64_t wParam, int64_t lParam, int64_t& result) {
  result = 0;
  switch (message) {
    case win32::TBM_GETPOS_: result = slot(w, kPosSlot); return true;
    case win32::TBM_GETRANGEMIN_: result = slot(w, kMinSlot); return true;
    case win32::TBM_GETRANGEMAX_: result = slot(w, kMaxSlot); return true;
    case win32::TBM_SETPOS_: storePosition(w, static_cast<int32_t>(lParam), wParam != 0); return true;
    case win32::TBM_SETRANGE_:
      // Both bounds are unsigned 16-bit halves: 0x0064000A sets 10..100. Negative or larger bounds
      // have to come through TBM_SETRANGEMIN_ and TBM_SETRANGEMAX_.
      storeRange(w, static_cast<int32_t>(lParam & 0xFFFF), static_cast<int32_t>((lParam >> 16) & 0xFFFF), wParam);
      return true;
    case win32::TBM_SETRANGEMIN_: storeRange(w, static_cast<int32_t>(lParam), slot(w, kMaxSlot), wParam); return true;
    case win32::TBM_SETRANGEMAX_: storeRange(w, slot(w, kMinSlot), static_cast<int32_t>(lParam), wParam); return true;
    case win32::TBM_SETTICFREQ_:
      setWindowLongPtr(w, kTicSlot, std::max<int64_t>(1, static_cast<int32_t>(wParam)));
      invalidateRect(w, nullptr, true);
      return true;
    case win32::TBM_SETPAGESIZE_:
      // Taken before the store, so the first call on a 0..100 range answers 20. A negative size is
      // stored as 0, so no message brings back the fifth of the range.
      result = pageSize(w);
      setWindowLongPtr(w, kPageSlot, std::max(0, static_cast<int32_t>(lParam)));
      return true;
    case win32::TBM_GETPAGESIZE_: result = pageSize(w); return true;
    case win32::TBM_SETLINESIZE_:
      result = setWindowLongPtr(w, kLineSlot, std::max(0, static_cast<int32_t>(lParam)));
      return true;
    case win32::TBM_GETLINESIZE_: result = slot(w, kLineSlot); return true;
    case win32::TBM_GETTHUMBRECT_: copyRect(lParam, thumbRect(w)); return true;
    case win32::TBM_GETCHANNELRECT_: copyRect(lParam, channelRect(w)); return true;
    default: return false;
  }
}

// The class's own messages are tried first; what they leave goes to the switch, and the rest to
// defWindowProc.
int64_t trackbarProc(WindowHandle w, uint32_t message, uint64_t wParam, int64_t lParam) {
  int64_t result = 0;
  if (trackbarMessage(w, message, wParam, lParam, result)) return result;
  switch (message) {
    case win32::WM_CREATE_:
      // The slots not set here, the minimum, position and gesture, start as the zeros of fresh
      // extra bytes, and kNoDrag is 0 to match.
      setWindowLongPtr(w, kMaxSlot, 100);
      setWindowLongPtr(w, kPageSlot, -1);
      setWindowLongPtr(w, kLineSlot, 1);
      setWindowLongPtr(w, kTicSlot, 1);
      return 0;
    case win32::WM_PAINT_: paintTrackbar(w); return 0;
    case win32::WM_ERASEBKGND_: return 1;  // painting fills it
    case win32::WM_LBUTTONDOWN_:
    case win32::WM_MOUSEMOVE_:
    case win32::WM_LBUTTONUP_: return trackbarMouse(w, message, lParam);
    case win32::WM_TIMER_:
      if (wParam == kRepeatTimer) repeatPage(w);
      return 0;
    case win32::WM_CAPTURECHANGED_:
      // The release clears the gesture before it gives up the capture, so this finds one only when
      // the capture was lost in some other way.
      if (getWindowLongPtr(w, kDragSlot) != kNoDrag) {
        setWindowLongPtr(w, kDragSlot, kNoDrag);
        invalidateRect(w, nullptr, true);
      }
      return 0;
    case win32::WM_KEYDOWN_:
      // The test is for >= 0 because TB_LINEUP_ is 0 and a valid code.
      if (keyCode(wParam) >= 0) moveBy(w, static_cast<uint32_t>(keyCode(wParam)));
      return 0;
    case win32::WM_KEYUP_:
      if (keyCode(wParam) >= 0) notify(w, win32::TB_ENDTRACK_);
      return 0;
    case win32::WM_SETFOCUS_:
    case win32::WM_KILLFOCUS_:
    // The focus frame and the colour of the thumb's frame depend on these states.
    case win32::WM_ENABLE_: invalidateRect(w, nullptr, true); return 0;
    case win32::WM_GETDLGCODE_: return win32::DLGC_WANTARROWS_;
    default: return defWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace
}  // namespace trackbarclass

namespace gui {

// Has to run before a window of this class is created. The extra bytes hold all of a trackbar's
// state, so there is nothing to free when it is destroyed.
void registerTrackbarClass() {
  WindowClassInfo info;
  info.name = kTrackbarClass;
  info.procedure = &trackbarclass::trackbarProc;
  info.windowExtraBytes = trackbarclass::kTrackbarBytes;
  registerClass(info);
}

}  // namespace gui
}  // namespace pal
