#include "uilib/uiobj/CUIObj.h"

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiMouse.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "runtime/core/ZTResult.h"

namespace uilib {

using namespace pal::win32;

CUIObj::~CUIObj() {
  if (!hwnd_ || !pal::isWindow(hwnd_)) return;
  if (previous_) {
    pal::setWindowProcedure(hwnd_, previous_);
    pal::setWindowLongPtr(hwnd_, GWLP_USERDATA_, 0);
  }
  // A top-level window is left to its owner.
  if (pal::getWindowLongPtr(hwnd_, GWL_STYLE_) & WS_CHILD_) pal::destroyWindow(hwnd_);
}

void CUIObj::setParent(pal::WindowHandle parent) {
  pal::setParent(hwnd_, parent);
  parent_ = pal::getParent(hwnd_);
}

void CUIObj::show(bool visible) { pal::showWindow(hwnd_, visible ? SW_SHOW_ : SW_HIDE_); }

void CUIObj::setBounds(const pal::Rect& bounds) {
  if (!pal::setWindowPos(hwnd_, 0, bounds.left, bounds.top, bounds.width(), bounds.height(),
                         SWP_NOZORDER_ | SWP_DEFERERASE_))
    ztResultFromWin32(u"CUIObj::setBounds()", static_cast<int32_t>(pal::lastError())).logError();
  bounds_ = bounds;
}

void CUIObj::redraw() {
  if (hwnd_ && pal::isWindow(hwnd_)) pal::invalidateRect(hwnd_, nullptr, false);
}

bool CUIObj::isTabStop() const { return isTabStopWindow(hwnd_); }

bool CUIObj::isTabStopWindow(pal::WindowHandle window) const {
  return window && (pal::getWindowLongPtr(window, GWL_STYLE_) & WS_TABSTOP_) != 0;
}

int64_t CUIObj::callPrevious(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) const {
  if (previous_) return pal::callWindowProc(previous_, window, message, wParam, lParam);
  return pal::defWindowProc(window, message, wParam, lParam);
}

const pal::DrawItemStruct* CUIObj::ownDrawItem(pal::WindowHandle window, int64_t lParam) {
  const auto* item = reinterpret_cast<const pal::DrawItemStruct*>(lParam);
  return item && item->item == window ? item : nullptr;
}

bool CUIObj::contextMenuToRoot(pal::WindowHandle window, uint64_t wParam, int64_t lParam) {
  const pal::WindowHandle top = BaseWindow::getRootParent(window);
  return top && pal::sendMessage(top, WM_CONTEXTMENU_, wParam, lParam) != 0;
}

void CUIObj::trackHoverAndLeave(pal::WindowHandle window) {
  pal::TrackMouseEventInfo track{TME_HOVER_ | TME_LEAVE_, window, 1};
  pal::trackMouseEvent(track);
}

bool CUIObj::subclass(pal::WindowProc procedure) {
  const pal::WindowProc previous = pal::windowProcedure(hwnd_);
  if (!previous) return false;
  previous_ = previous;
  pal::setWindowLongPtr(hwnd_, GWLP_USERDATA_, reinterpret_cast<intptr_t>(this));
  pal::setWindowProcedure(hwnd_, procedure);
  return true;
}

}  // namespace uilib
