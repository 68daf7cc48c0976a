/*
 * Puts itemProc in front of a control's own window procedure and finds the object through the
 * control's user data. itemProc offers each message to handleMessage(), which calls a virtual
 * handler, and forwards to the previous procedure what was not taken. release() takes the hook out
 * again, either from the destructor or when the control is destroyed.
 */
#include "uilib/itemlink/ZTDialogItem.h"

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTLog.h"
#include "uilib/theme/ZTThemeLibrary.h"

namespace uilib {

using namespace pal::win32;

ZTDialogItem::ZTDialogItem(pal::WindowHandle dialog, int32_t controlId, bool deleteOnDestroy)
    : controlId_(controlId), window_(pal::getDlgItem(dialog, controlId)), deleteOnDestroy_(deleteOnDestroy) {
  if (!window_) return;
  if (pal::windowProcedure(window_) == &ZTDialogItem::itemProc) {
    // Taken already: a second object would find itself through the user data at every level of
    // the chain and call itself for ever.
    ztLog(ZTLogLevel::eWarning, u"", u"", u"%s - control %d has an item already", u"ZTDialogItem::ZTDialogItem()",
          controlId);
    // With window_ at 0, release() does nothing for this object, so its destruction leaves the
    // first item's hook alone.
    window_ = 0;
    return;
  }
  // The pointer must be in place before the procedure is switched, because itemProc gives a
  // message without user data to defWindowProc and the control would miss it.
  pal::setWindowLongPtr(window_, GWLP_USERDATA_, reinterpret_cast<intptr_t>(this));
  previous_ = pal::setWindowProcedure(window_, &ZTDialogItem::itemProc);
}

ZTDialogItem::~ZTDialogItem() { release(); }

// May run twice: window_ becomes 0 at the end, so a second call returns at once. A control that is
// already gone is not touched.
void ZTDialogItem::release() {
  if (!window_) return;
  if (pal::isWindow(window_)) {
    pal::setWindowLongPtr(window_, GWLP_USERDATA_, 0);
    pal::setWindowProcedure(window_, previous_);
  }
  window_ = 0;
}

int64_t ZTDialogItem::itemProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = reinterpret_cast<ZTDialogItem*>(pal::getWindowLongPtr(window, GWLP_USERDATA_));
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  const pal::WindowProc previous = self->previous_;  // the object may delete itself below
  int64_t result = 0;
  // `self` may be deleted when this returns, so only locals are used from here on.
  if (self->handleMessage(window, message, wParam, lParam, result)) return result;
  return previous ? pal::callWindowProc(previous, window, message, wParam, lParam)
                  : pal::defWindowProc(window, message, wParam, lParam);
}

// True means the message is finished and `result` is its answer. A handler counts as having taken
// the message only with eNoError; any other code, a real error included, sends it on to the
// previous procedure.
bool ZTDialogItem::handleMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                 int64_t& result) {
  (void)wParam, (void)lParam;
  result = 0;
  ZTResult answer;
  switch (message) {
    // Repaints through onPaint() and keeps the control's own procedure from reacting to the
    // change.
    case WM_ENABLE_: pal::invalidateRect(window, nullptr, false); return true;
    case WM_PAINT_: answer = onPaint(); break;
    case WM_SETCURSOR_: answer = onSetCursor(); break;
    case WM_LBUTTONDOWN_: answer = onLeftMouseDown(); break;
    case WM_LBUTTONUP_: answer = onLeftMouseUp(); break;
    case WM_NCHITTEST_: result = HTCLIENT_; return true;  // a static control gets the mouse too
    case WM_NCDESTROY_: {
      // The object outlives its control here; its later release() finds with isWindow that there
      // is nothing to restore.
      if (!deleteOnDestroy_) return false;
      // Copied because the member is gone after `delete this`. release() runs first and clears
      // window_, so the destructor's release() has no work left. Returning true keeps itemProc
      // from forwarding the message a second time.
      const pal::WindowProc previous = previous_;
      release();
      delete this;
      // The control's own clean-up still runs.
      if (previous) pal::callWindowProc(previous, window, message, wParam, lParam);
      return true;
    }
    default: return false;
  }
  return answer.getCode() == ZTError::eNoError;
}

ZTResult ZTDialogItem::drawBackground(pal::DcHandle dc, const pal::Rect& rect) {
  // Text drawn later into this context then leaves the background visible between its letters.
  pal::setBkMode(dc, TRANSPARENT_);
  ZTThemeLibrary themes;
  if (themes.isThemedWithCommonControls6()) {
    const pal::HRESULT hr = themes.drawThemeParentBackground(window_, dc, &rect);
    // A failed theme call is only logged, and the plain button face below is drawn instead.
    if (hr >= 0) return ZTResultCode(ZTError::eNoError);
    ztLogResultAt(ZTLogLevel::eWarning, ztResultFromHRESULT(u"DrawThemeParentBackground", hr), ZT_HERE);
    ztLog(ZTLogLevel::eWarning, u"", u"", u"%s - experienced an error", u"ZTDialogItem::drawBackground()");
  }
  if (!pal::fillRect(dc, rect, pal::getSysColorBrush(COLOR_BTNFACE_)))
    return ztResultFromWin32(u"FillRect", static_cast<int32_t>(pal::lastError()));
  return ZTResultCode(ZTError::eNoError);
}

}  // namespace uilib
