// The system's progress-bar class (PalGuiProgress.h).
#include "pal/gui/PalGuiProgress.h"

#include <algorithm>
#include <mutex>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiRegion.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"

namespace pal {
namespace progressclass {
namespace {

// Extra bytes, 8 a value.
constexpr int32_t kPosSlot = 0;
constexpr int32_t kMinSlot = 8;
constexpr int32_t kMaxSlot = 16;
constexpr int32_t kStepSlot = 24;
// Covers the four 8-byte slots above; a new slot must raise it, since the class reserves exactly
// this many bytes per window.
constexpr int32_t kProgressBytes = 32;

int32_t slot(WindowHandle w, int32_t index) { return static_cast<int32_t>(getWindowLongPtr(w, index)); }

// Stores the clamped position and answers the previous one.
int64_t storePosition(WindowHandle w, int64_t position) {
  const int32_t low = slot(w, kMinSlot);
  // A range whose maximum is below its minimum collapses to the minimum here, because std::clamp
  // is undefined when its upper bound is the smaller.
  const int32_t high = std::max(low, slot(w, kMaxSlot));
  const int32_t previous = slot(w, kPosSlot);
  const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(position, low, high));
  // An unchanged position skips the repaint, so storeRange has to invalidate for itself.
  if (clamped != previous) {
    setWindowLongPtr(w, kPosSlot, clamped);
    invalidateRect(w, nullptr, true);
  }
  return previous;
}

int64_t storeRange(WindowHandle w, int32_t low, int32_t high) {
  // Packs the old limits into 16 bits each, as PBM_SETRANGE_ takes them: 0..100 answers
  // 0x00640000. Limits beyond 16 bits lose their high part in this answer only.
  const int64_t previous = (slot(w, kMinSlot) & 0xFFFF) | (static_cast<int64_t>(slot(w, kMaxSlot) & 0xFFFF) << 16);
  setWindowLongPtr(w, kMinSlot, low);
  setWindowLongPtr(w, kMaxSlot, high);
  // Storing the current position again clamps it to the new limits, so both must be written first:
  // position 80 becomes 50 when the range shrinks to 0..50.
  storePosition(w, slot(w, kPosSlot));
  invalidateRect(w, nullptr, true);
  return previous;
}

int64_t stepIt(WindowHandle w) {
  // Added in 64 bits so that a large step cannot overflow. With range 0..100 and step 10, 90 goes
  // to 100, and the next step gives 110 and wraps to 0. A negative step does not wrap;
  // storePosition stops it at the minimum.
  const int64_t next = static_cast<int64_t>(slot(w, kPosSlot)) + slot(w, kStepSlot);
  return storePosition(w, next > slot(w, kMaxSlot) ? slot(w, kMinSlot) : next);
}

void fillWith(DcHandle dc, const Rect& rect, Color color) {
  const GdiObject brush = createSolidBrush(color);
  fillRect(dc, rect, brush);
  deleteObject(brush);
}

void paintProgress(WindowHandle w) {
  PaintInfo paint;
  const DcHandle dc = beginPaint(w, paint);
  if (!dc) return;
  Rect client;
  getClientRect(w, client);
  fillWith(dc, client, getSysColor(win32::COLOR_BTNSHADOW_));
  Rect inner{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
  fillWith(dc, inner, getSysColor(win32::COLOR_BTNFACE_));
  // An empty or reversed range has no done part, and the check below also keeps the division from
  // dividing by zero.
  const int64_t span = static_cast<int64_t>(slot(w, kMaxSlot)) - slot(w, kMinSlot);
  if (span > 0 && inner.right > inner.left) {
    Rect done = inner;
    // The product is taken in 64 bits before dividing. In a client 102 wide, inner runs from 1 to
    // 101, so position 50 of 0..100 ends the bar at 1 + 100 * 50 / 100 = 51.
    done.right =
        inner.left + static_cast<int32_t>((inner.right - inner.left) *
                                          (static_cast<int64_t>(slot(w, kPosSlot)) - slot(w, kMinSlot)) / span);
    if (done.right > done.left) fillWith(dc, done, getSysColor(win32::COLOR_HIGHLIGHT_));
  }
  endPaint(w, paint);
}

int64_t progressProc(WindowHandle w, uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case win32::WM_CREATE_:
      // Position and minimum are not stored here; they rely on the extra bytes starting at zero.
      setWindowLongPtr(w, kMaxSlot, 100);
      setWindowLongPtr(w, kStepSlot, 10);
      return 0;
    case win32::PBM_SETRANGE_:
      // Both limits are read as unsigned 16-bit values, so negative ones need PBM_SETRANGE32_.
      return storeRange(w, static_cast<uint16_t>(lParam & 0xFFFF), static_cast<uint16_t>((lParam >> 16) & 0xFFFF));
    case win32::PBM_SETRANGE32_: return storeRange(w, static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
    case win32::PBM_GETRANGE_: return wParam ? slot(w, kMinSlot) : slot(w, kMaxSlot);
    case win32::PBM_SETPOS_: return storePosition(w, static_cast<int32_t>(wParam));
    case win32::PBM_DELTAPOS_:
      return storePosition(w, static_cast<int64_t>(slot(w, kPosSlot)) + static_cast<int32_t>(wParam));
    case win32::PBM_SETSTEP_: return setWindowLongPtr(w, kStepSlot, static_cast<int32_t>(wParam));
    case win32::PBM_STEPIT_: return stepIt(w);
    case win32::PBM_GETPOS_: return slot(w, kPosSlot);
    case win32::WM_PAINT_: paintProgress(w); return 0;
    case win32::WM_ERASEBKGND_: return 1;  // painting fills it
    default: return defWindowProc(w, message, wParam, lParam);
  }
}

}  // namespace
}  // namespace progressclass

bool initCommonControlsEx(uint32_t classes) {
  // Other class bits are ignored when the progress bit is present; without it nothing is
  // registered.
  if ((classes & win32::ICC_PROGRESS_CLASS_) == 0) return false;
  static std::once_flag once;
  std::call_once(once, [] {
    WindowClassInfo info;
    info.name = kProgressClass;
    info.procedure = &progressclass::progressProc;
    info.windowExtraBytes = progressclass::kProgressBytes;
    registerClass(info);
  });
  return true;
}

}  // namespace pal
