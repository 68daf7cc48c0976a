#include "uilib/frame/FrameWindow.h"

#include <algorithm>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "uilib/menu/MenuXP.h"

namespace uilib {

using namespace pal::win32;

namespace {

std::weak_ptr<BaseWindow>& mainWindowRef() {
  static auto* ref = new std::weak_ptr<BaseWindow>;
  return *ref;
}

constexpr const char16_t* kMenuProperty = u"XPWndProp_MenuXP";

}  // namespace

void FrameWindow::setMainWindow(const std::shared_ptr<BaseWindow>& window) { mainWindowRef() = window; }

std::shared_ptr<BaseWindow> FrameWindow::mainWindow() { return mainWindowRef().lock(); }

int32_t FrameWindow::frameBorderWidth() const {
  const pal::WindowHandle w = getHwnd();
  if (w && pal::isWindow(w) && (isMaximized() || !isCustomFrame())) return 0;
  return std::max(pal::getSystemMetrics(SM_CXFRAME_), 4);
}

int32_t FrameWindow::frameBorderHeight() const {
  const pal::WindowHandle w = getHwnd();
  if (w && pal::isWindow(w) && (isMaximized() || !isCustomFrame())) return 0;
  return std::max(pal::getSystemMetrics(SM_CYFRAME_), 4);
}

void FrameWindow::bringToFront() {
  const pal::WindowHandle w = getHwnd();
  pal::setWindowPos(w, HWND_TOP_, 0, 0, 0, 0, SWP_NOMOVE_ | SWP_NOSIZE_);
  const std::shared_ptr<BaseWindow> main = mainWindow();
  if (!main || !pal::isWindow(main->getHwnd()) || !main->isMaximized()) return;
  if (!pal::setWindowPos(w, HWND_TOPMOST_, 0, 0, 0, 0, SWP_NOMOVE_ | SWP_NOSIZE_))
    ztResultFromWin32(u"FrameWindow::bringToFront()", static_cast<int32_t>(pal::lastError())).logError();
}

bool FrameWindow::initMenuXP() {
  const pal::WindowHandle w = getHwnd();
  if (!w || !pal::isWindow(w)) {
    ztLog(ZTLogLevel::eWarning, u"", u"", u"%s - Invalid Window: 0x%X", u"FrameWindow::initMenuXP()",
          static_cast<uint32_t>(w));
    return false;
  }
  if (pal::getProp(w, kMenuProperty)) return true;
  ztLog(ZTLogLevel::eDebug, u"", u"", u"MenuXP::subclass");
  pal::setProp(w, kMenuProperty, 1);
  if (const pal::MenuHandle windowMenu = pal::getSystemMenu(w, false)) CustomUI::MenuXP::subclass(windowMenu, w);
  return true;
}

void FrameWindow::showWindowMenu(int32_t x, int32_t y) {
  const pal::WindowHandle w = getHwnd();
  const pal::MenuHandle menu = pal::getSystemMenu(w, false);
  if (!menu) return;
  updateWindowMenu(menu);
  const int32_t command = pal::trackPopupMenu(menu, TPM_RETURNCMD_ | TPM_RIGHTBUTTON_, x, y, 0, w, nullptr);
  if (command) pal::sendMessage(w, WM_SYSCOMMAND_, static_cast<uint64_t>(command), 0);
}

void FrameWindow::updateWindowMenu(pal::MenuHandle menu) {
  const pal::WindowHandle w = getHwnd();
  const bool maximized = isMaximized();
  const bool minimized = pal::isIconic(w);
  const auto style = static_cast<uint32_t>(pal::getWindowLongPtr(w, GWL_STYLE_));
  const auto enable = [&](uint32_t id, bool on) { pal::enableMenuItem(menu, id, on ? MF_ENABLED_ : MF_GRAYED_); };
  enable(SC_RESTORE_, maximized || minimized);
  enable(SC_MOVE_, !maximized && !minimized);
  enable(SC_SIZE_, !maximized && !minimized);
  enable(SC_MINIMIZE_, !minimized && (style & WS_MINIMIZEBOX_));
  enable(SC_MAXIMIZE_, !maximized && (style & WS_MAXIMIZEBOX_));
  enable(SC_CLOSE_, true);
}

void FrameWindow::onSettingsChanged() {
  dropFrameBitmapCache();
  pal::setWindowPos(getHwnd(), 0, 0, 0, 0, 0, SWP_FRAMECHANGED_ | SWP_NOZORDER_ | SWP_NOMOVE_ | SWP_NOSIZE_);
  redraw();
}

int64_t FrameWindow::filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  handled = false;
  const pal::WindowHandle w = getHwnd();
  switch (message) {
    case WM_CREATE_: initMenuXP(); return 0;
    case WM_SHOWWINDOW_:
      if (wParam) bringToFront();
      return 0;
    case WM_SETTINGCHANGE_:
      if (wParam > 1) onSettingsChanged();
      return 0;
    case WM_THEMECHANGED_: onSettingsChanged(); return 0;
    case WM_DRAWITEM_: {
      if (wParam != 0) return 0;  // a control's: the owner's
      const auto* item = reinterpret_cast<const pal::DrawItemStruct*>(lParam);
      CustomUI::MenuXP::drawItem(item ? pal::menuWindow(static_cast<pal::MenuHandle>(item->item)) : 0, item);
      handled = true;
      return 1;
    }
    case WM_MEASUREITEM_:
      if (wParam != 0) return 0;
      CustomUI::MenuXP::measureItem(reinterpret_cast<pal::MeasureItemStruct*>(lParam));
      handled = true;
      return 1;
    case WM_INITMENU_: {
      const auto menu = static_cast<pal::MenuHandle>(wParam);
      if (w != pal::foregroundWindow()) ZTWin32Utils::forceForegroundWindow(w, false);
      if (menu == pal::getSystemMenu(w, false)) return 0;
      onInitMenu(menu);
      CustomUI::MenuXP::subclass(menu, w);
      handled = true;
      return 0;
    }
    case WM_INITMENUPOPUP_: {
      const auto menu = static_cast<pal::MenuHandle>(wParam);
      if (menu != pal::getSystemMenu(w, false) && ((lParam >> 16) & 0xFFFF) == 0) {
        CustomUI::MenuXP::subclass(menu, w);
        return 0;
      }
      updateWindowMenu(menu);
      handled = true;
      return 0;
    }
    case WM_MENUCHAR_:
      // The engine's answer is the menu's: mnemonics of owner-drawn items rest on it.
      handled = true;
      return CustomUI::MenuXP::menuChar(static_cast<pal::MenuHandle>(lParam), static_cast<char16_t>(wParam & 0xFFFF),
                                        static_cast<uint32_t>(wParam >> 16));
    case kShellWindowMenu:
      if (pal::inSendMessage()) pal::replyMessage(0);
      showWindowMenu(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
      handled = true;
      return 0;
    case kGetPlacementPending: handled = true; return placementPending_ ? 1 : 0;
    case kSetPlacementPending: placementPending_ = wParam != 0; return 0;
    default: return 0;
  }
}

int64_t FrameWindow::onNcHitTest(uint64_t wParam, int64_t lParam) {
  (void)wParam;
  const pal::WindowHandle w = getHwnd();
  pal::Rect r;
  if (!w || !pal::isWindow(w) || !pal::getWindowRect(w, r)) return 0;
  if (!(pal::getWindowLongPtr(w, GWL_STYLE_) & WS_THICKFRAME_)) return HTCAPTION_;
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF) - r.left,
                y = static_cast<int16_t>((lParam >> 16) & 0xFFFF) - r.top;
  const int32_t W = r.width(), H = r.height(), fw = frameBorderWidth(), fh = frameBorderHeight();
  const auto in = [&](int32_t l, int32_t t, int32_t rt, int32_t b) { return x >= l && x < rt && y >= t && y < b; };
  int64_t hit = HTCAPTION_;
  if (in(fw, H - fh, W - fw, H)) hit = HTBOTTOM_;
  if (in(fw, 0, W - fw, fh)) hit = HTTOP_;
  if (in(0, fh, fw, H - fh)) hit = HTLEFT_;
  if (in(W - fw, fh, W, H - fh)) hit = HTRIGHT_;
  if (fw && fh) {
    const int32_t cw = fw + 4, ch = fh + 4;
    if (in(W - cw, H - ch, W, H)) hit = HTBOTTOMRIGHT_;
    if (in(0, 0, cw, ch)) hit = HTTOPLEFT_;
    if (in(W - cw, 0, W, ch)) hit = HTTOPRIGHT_;
    if (in(0, H - ch, cw, H)) hit = HTBOTTOMLEFT_;
  }
  return hit;
}

}  // namespace uilib
