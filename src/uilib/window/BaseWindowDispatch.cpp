// The base window procedure and the dispatch of one message to its handler.
#include "pal/gui/PalGuiCodes.h"
#include "uilib/window/BaseWindow.h"
#include "uilib/window/WindowHelpers.h"

namespace uilib {

using namespace pal::win32;

int64_t BaseWindow::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == WM_NCCREATE_) {
    const auto* args = reinterpret_cast<const pal::CreateWindowArgs*>(lParam);
    auto* self = args ? static_cast<BaseWindow*>(args->createParam) : nullptr;
    if (!self) return pal::defWindowProc(window, message, wParam, lParam);
    self->hwnd_ = window;
    setWindowUserData(window, reinterpret_cast<intptr_t>(self));
    return dispatch(self, window, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<BaseWindow*>(getWindowUserData(window));
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  const int64_t result = dispatch(self, window, message, wParam, lParam);
  if (message == WM_NCDESTROY_ && self->hwnd_ == window) {
    // Destroyed with its parent: the object must not destroy the handle again.
    setWindowUserData(window, 0);
    self->hwnd_ = 0;
  }
  return result;
}

int64_t BaseWindow::dispatch(BaseWindow* self, pal::WindowHandle window, uint32_t message, uint64_t wParam,
                             int64_t lParam) {
  bool handled = false;
  const int64_t filtered = self->filterMessage(message, wParam, lParam, handled);
  if (handled) return filtered;
  int64_t result = 0;
  if (self->dispatchAnswered(window, message, wParam, lParam, result)) return result;
  self->dispatchNotification(message, wParam, lParam);
  return self->defaultSteps(window, message, wParam, lParam);
}

bool BaseWindow::dispatchAnswered(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                  int64_t& result) {
  bool handled = false;
  switch (message) {
    case WM_CREATE_:
      result = onCreate(window, reinterpret_cast<const pal::CreateWindowArgs*>(lParam)) ? 0 : -1;
      return true;
    case WM_ACTIVATE_:
      result = onActivate(wParam, lParam, handled);
      return handled;
    case WM_PAINT_: onPaint(); result = 0; return true;
    case WM_ERASEBKGND_: result = -1; return true;
    case WM_DRAWITEM_: onDrawItem(wParam, lParam); result = 1; return true;
    case WM_NCCALCSIZE_:
    case WM_NCPAINT_: result = 0; return customFrame_;
    case WM_NCHITTEST_:
      if (!customFrame_) return false;
      result = onNcHitTest(wParam, lParam);
      return true;
    case WM_NCACTIVATE_: result = 1; return customFrame_;
    case WM_NCLBUTTONDBLCLK_: onNcLButtonDblClk(wParam, lParam); result = 0; return true;
    case WM_PRINTCLIENT_: printClient(wParam); result = 0; return true;
    default: return false;
  }
}

void BaseWindow::dispatchNotification(uint32_t message, uint64_t wParam, int64_t lParam) {
  switch (message) {
    case WM_MOVE_: onMove(wParam, lParam); break;
    case WM_SIZE_: onSize(wParam, lParam); break;
    case WM_SETFOCUS_: onSetFocus(wParam, lParam); break;
    case WM_KILLFOCUS_: onKillFocus(wParam, lParam); break;
    case WM_SETTINGCHANGE_:
    case WM_DEVMODECHANGE_:
    case WM_DISPLAYCHANGE_:
    case WM_DEVICECHANGE_: onSettingChange(wParam, lParam); break;
    case WM_ACTIVATEAPP_: onActivateApp(wParam, lParam); break;
    case WM_COMMAND_: onCommand(wParam, lParam); break;
    case WM_TIMER_: onTimer(wParam, lParam); break;
    case WM_LBUTTONUP_: onLButtonUp(wParam, lParam); break;
    case WM_SIZING_: onSizing(wParam, reinterpret_cast<pal::Rect*>(lParam)); break;
    case WM_MOVING_: onMoving(wParam, lParam); break;
    case WM_DROPFILES_: onDropFiles(wParam); break;
    default: break;
  }
}

int64_t BaseWindow::defaultSteps(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (pal::isWindow(window)) {
    bool handled = false;
    const int64_t result = onMessage(message, wParam, lParam, handled);
    if (handled) return result;
  }
  return pal::defWindowProc(window, message, wParam, lParam);
}

void BaseWindow::printClient(uint64_t dc) {
  if (!dc || !hwnd_ || !pal::isWindow(hwnd_)) return;
  pal::PaintInfo info;
  info.dc = static_cast<pal::DcHandle>(dc);
  pal::getClientRect(hwnd_, info.paint);
  paint(info);
}

}  // namespace uilib
