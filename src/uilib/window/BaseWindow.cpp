#include "uilib/window/BaseWindow.h"

#include <algorithm>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTResult.h"
#include "uilib/window/WindowHelpers.h"

namespace uilib {

BaseWindow::BaseWindow() = default;

BaseWindow::~BaseWindow() {
  if (hwnd_ && pal::isWindow(hwnd_)) {
    setWindowUserData(hwnd_, 0);  // late messages go to the default procedure
    pal::destroyWindow(hwnd_);
  }
}

void BaseWindow::setParent(pal::WindowHandle parent) { pal::setParent(hwnd_, parent); }

pal::WindowHandle BaseWindow::getParent() const { return pal::getParent(hwnd_); }

void BaseWindow::show(bool visible) { pal::showWindow(hwnd_, visible ? pal::win32::SW_SHOW_ : pal::win32::SW_HIDE_); }

bool BaseWindow::isVisible() const { return pal::isWindowVisible(hwnd_); }

bool BaseWindow::isMaximized() const { return pal::isZoomed(hwnd_); }

void BaseWindow::setBounds(const pal::Rect& bounds) {
  if (!hwnd_) return;
  bounds_ = bounds;
  if (!pal::setWindowPos(hwnd_, 0, bounds.left, bounds.top, bounds.width(), bounds.height(),
                         pal::win32::SWP_NOZORDER_ | pal::win32::SWP_DEFERERASE_))
    ztResultFromWin32(u"BaseWindow::setBounds()", static_cast<int32_t>(pal::lastError())).logError();
}

void BaseWindow::redraw() { redrawWindow(hwnd_, pal::win32::RDW_INVALIDATE_ | pal::win32::RDW_ALLCHILDREN_); }

int32_t BaseWindow::getId() const { return static_cast<int32_t>(pal::getWindowLongPtr(hwnd_, pal::win32::GWLP_ID_)); }

bool BaseWindow::isTabStop() const {
  return hwnd_ && pal::isWindow(hwnd_) &&
         (pal::getWindowLongPtr(hwnd_, pal::win32::GWL_STYLE_) & pal::win32::WS_TABSTOP_) != 0;
}

void BaseWindow::redrawAll() {
  using namespace pal::win32;
  redrawWindow(hwnd_, RDW_INVALIDATE_ | RDW_ERASE_ | RDW_ALLCHILDREN_ | RDW_UPDATENOW_ | RDW_ERASENOW_ | RDW_FRAME_);
}

void BaseWindow::onPaint() {
  pal::PaintInfo info;
  if (!pal::beginPaint(hwnd_, info)) return;
  paint(info);
  pal::endPaint(hwnd_, info);
}

void BaseWindow::onActivateApp(uint64_t wParam, int64_t lParam) {
  (void)lParam;
  appActive_ = wParam == 1;
  pal::invalidateRect(hwnd_, nullptr, false);
}

int64_t BaseWindow::onActivate(uint64_t wParam, int64_t lParam, bool& handled) {
  (void)wParam, (void)lParam;
  pal::invalidateRect(hwnd_, nullptr, false);
  handled = false;
  return 0;
}

bool BaseWindow::onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) {
  (void)window, (void)args;
  return true;
}

int64_t BaseWindow::onMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  (void)message, (void)wParam, (void)lParam;
  handled = false;
  return 0;
}

int64_t BaseWindow::filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  (void)message, (void)wParam, (void)lParam;
  handled = false;
  return 0;
}

bool BaseWindow::registerClass(intptr_t menuOrId, ModuleInstance module, const ZTString& className, int32_t iconId,
                               uint32_t classStyle, int32_t windowExtraBytes, pal::WindowProc procedure,
                               BaseWindow* window) {
  (void)menuOrId;  // class records carry no menu here: nothing shows one
  pal::WindowClassInfo info;
  info.name = className.c_str();
  info.procedure = procedure ? procedure : &BaseWindow::windowProc;
  info.style = classStyle;
  info.windowExtraBytes = windowExtraBytes;
  info.background = pal::getSysColor(pal::win32::COLOR_WINDOW_);
  info.iconId = iconId != 0 && module ? iconId : -1;
  if (window) window->onRegisterClass(info);
  if (pal::registerClass(info)) return true;
  const uint32_t error = pal::lastError();
  if (error == pal::win32::ERROR_CLASS_ALREADY_EXISTS_) return true;
  ztResultFromWin32(u"BaseWindow::registerClass()", static_cast<int32_t>(error)).logError();
  return false;
}

bool BaseWindow::create(const WindowCreateParams& params) {
  if (!params.module) return false;
  customFrame_ = params.customFrame;
  module_ = params.module;
  className_ = params.className;
  text_ = params.windowText;
  minTrack_ = params.minTrackSize;
  maxTrack_ = params.maxTrackSize;
  background_ = params.background;
  using namespace pal::win32;
  if (!registerClass(params.menuOrId, module_, className_, params.iconId, CS_VREDRAW_ | CS_HREDRAW_ | CS_DBLCLKS_, 0,
                     nullptr, this))
    return false;
  pal::CreateWindowArgs args;
  args.exStyle = params.exStyle;
  args.className = className_.c_str();
  args.text = text_.c_str();
  args.style = params.style;
  args.x = params.x;
  args.y = params.y;
  args.width = std::min(std::max(params.width, minTrack_.cx), maxTrack_.cx);
  args.height = std::min(std::max(params.height, minTrack_.cy), maxTrack_.cy);
  args.parent = params.parent;
  args.id = params.menuOrId;
  args.createParam = this;
  if (!pal::createWindowEx(args)) {
    hwnd_ = 0;
    return false;
  }
  alpha_ = params.alpha;
  if (params.layered) makeLayered();
  styleValue_ = params.styleValue;
  pal::showWindow(hwnd_, params.showCommand);
  pal::updateWindow(hwnd_);
  return true;
}

void BaseWindow::uiFillSolidRect(pal::DcHandle dc, const pal::Rect* rect, pal::Color color) {
  if (!rect) return;
  pal::setBkColor(dc, color);
  pal::fillOpaque(dc, *rect);
}

}  // namespace uilib
