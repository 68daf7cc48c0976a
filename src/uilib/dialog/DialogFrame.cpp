// The dialog frame's class, window procedure, messages and creation.
#include "uilib/dialog/DialogFrame.h"

#include "pal/base/PalLastError.h"
#include "pal/exception/PalException.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTResult.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/desktop/ZTWin32Utils.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/theme/ZTThemeLibrary.h"

namespace uilib {

using namespace pal::win32;

namespace {

constexpr uint32_t ETDT_ENABLE_ = 0x00000002;

uint32_t styleOf(pal::WindowHandle window) { return static_cast<uint32_t>(pal::getWindowLongPtr(window, GWL_STYLE_)); }

bool menuItemEnabled(pal::MenuHandle menu, uint32_t id) {
  return menu && (pal::getMenuState(menu, id, MF_BYCOMMAND_) & (MF_GRAYED_ | MF_DISABLED_)) == 0;
}

}  // namespace

DialogFrame::DialogFrame(IMessageDispatcher* controller, int32_t templateId, bool iconKind)
    : captionBar_(iconKind), controller_(controller), templateId_(templateId) {
  if (!controller_) {
    ztAssertFailed(ZT_LOC);
    pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
  }
}

DialogFrame::~DialogFrame() {
  const pal::WindowHandle window = getHwnd();
  controller_ = nullptr;
  if (window && pal::isWindow(window)) {
    pal::setWindowLongPtr(window, GWLP_USERDATA_, 0);
    bindHandle(0);
    pal::destroyWindow(window);
  }
}

bool DialogFrame::registerDialogClass(ModuleInstance module) {
  pal::WindowClassInfo info;
  info.name = kClassName;
  info.procedure = &DialogFrame::windowProc;
  info.style = CS_DBLCLKS_ | CS_HREDRAW_ | CS_VREDRAW_;  // CS_GLOBALCLASS: every class is global here
  info.windowExtraBytes = DLGWINDOWEXTRA_;
  (void)module;
  if (pal::registerClass(info) || pal::lastError() == ERROR_CLASS_ALREADY_EXISTS_) return true;
  ztLog(ZTLogLevel::eError, u"", u"", u"%s - Failed to register dialog frame [%s]",
        u"DialogFrame::registerDialogClass()", ZTString::formatFromString(u"error %u", pal::lastError()).c_str());
  return false;
}

pal::WindowHandle DialogFrame::createDialog(pal::WindowHandle owner) {
  owner_ = owner;
  // The frame's window procedure is what runs the dialog: a window of the template's class (the
  // system's dialog class when it names none) would be left unpainted, its controller deaf.
  pal::DialogTemplate made;
  pal::WindowHandle window = 0;
  if (pal::loadDialogTemplate(ZTResourceLibrary::getModuleHandle(), static_cast<uint32_t>(templateId_), made)) {
    made.className = kClassName;
    window = pal::createDialogIndirectParam(made, owner, nullptr, reinterpret_cast<intptr_t>(this));
  }
  if (!window)
    ztLog(ZTLogLevel::eError, u"", u"", u"%s - Failed to create dialog ID=%d [%s]", u"DialogFrame::createDialog()",
          templateId_, ZTString::formatFromString(u"error %u", pal::lastError()).c_str());
  return window;
}

int64_t DialogFrame::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == WM_NCCREATE_) {
    const auto* args = reinterpret_cast<const pal::CreateWindowArgs*>(lParam);
    auto* self = args ? static_cast<DialogFrame*>(args->createParam) : nullptr;
    if (!self) return pal::defDlgProc(window, message, wParam, lParam);
    self->bindHandle(window);
    pal::setWindowLongPtr(window, GWLP_USERDATA_, reinterpret_cast<intptr_t>(self));
    if (self->controller_) self->controller_->attachWindow(window);
    self->initMenuXP();
    return dispatch(self, window, message, wParam, lParam);
  }
  auto* self = reinterpret_cast<DialogFrame*>(pal::getWindowLongPtr(window, GWLP_USERDATA_));
  if (!self && message == WM_NCACTIVATE_) {
    if (pal::isWindowVisible(window)) {
      pal::setWindowPos(window, 0, 0, 0, 0, 0,
                        SWP_HIDEWINDOW_ | SWP_NOACTIVATE_ | SWP_NOZORDER_ | SWP_NOMOVE_ | SWP_NOSIZE_);
      pal::setProp(window, u"QEL.PQT.HiddenFrame", 1);  // the list of hidden frames
    }
    return 0;
  }
  if (!self) return pal::defDlgProc(window, message, wParam, lParam);
  const int64_t result = dispatch(self, window, message, wParam, lParam);
  if (pal::isWindow(window)) pal::setWindowLongPtr(window, DWLP_MSGRESULT_, static_cast<intptr_t>(result));
  if (message == WM_NCDESTROY_ && self->getHwnd() == window) self->unbind();
  return result;
}

void DialogFrame::recoverVisibility(pal::WindowHandle window, bool force) {
  const bool hidden = pal::removeProp(window, u"QEL.PQT.HiddenFrame") != 0;
  if (!hidden && !force) return;
  pal::setWindowPos(window, 0, 0, 0, 0, 0, SWP_SHOWWINDOW_ | SWP_NOMOVE_ | SWP_NOSIZE_);
  pal::updateWindow(window);
  if (!ZTWin32Utils::forceForegroundWindow(window, true))
    ztResultFromWin32(u"DialogFrame::recoverVisibility()", static_cast<int32_t>(pal::lastError())).logError();
}

void DialogFrame::bind(pal::WindowHandle window) {
  pal::setWindowLongPtr(window, GWLP_USERDATA_, reinterpret_cast<intptr_t>(this));
  bindHandle(window);
  onCreate(window, nullptr);
  if (controller_) controller_->attachWindow(window);
  initMenuXP();
  updateCaptionButtons();
}

void DialogFrame::unbind() {
  const pal::WindowHandle window = getHwnd();
  if (window && pal::isWindow(window)) pal::setWindowLongPtr(window, GWLP_USERDATA_, 0);
  bindHandle(0);
}

void DialogFrame::updateCaptionButtons() {
  const pal::WindowHandle window = getHwnd();
  const pal::MenuHandle menu = pal::getSystemMenu(window, false);
  const uint32_t style = styleOf(window);
  const auto set = [](BitmapButtonBase& button, bool enabled) {
    if (enabled)
      button.enable();
    else
      button.disable();
    button.redraw();
  };
  set(captionBar_.closeButton(), menuItemEnabled(menu, SC_CLOSE_));
  if (style & (WS_MINIMIZEBOX_ | WS_MAXIMIZEBOX_)) {
    set(captionBar_.minimizeButton(), (style & WS_MINIMIZEBOX_) && menuItemEnabled(menu, SC_MINIMIZE_));
    set(captionBar_.maximizeButton(),
        (style & WS_MAXIMIZEBOX_) && menuItemEnabled(menu, isMaximized() ? SC_RESTORE_ : SC_MAXIMIZE_));
  }
}

void DialogFrame::layoutCaptionBar() {
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  const pal::Rect bar{client.left + frameBorderWidth(), client.top + frameBorderHeight(),
                      client.right - frameBorderWidth(),
                      client.top + frameBorderHeight() + captionBar_.getCaptionHeight()};
  captionBar_.setBoundsAndLayout(bar);
}

bool DialogFrame::onCreate(pal::WindowHandle window, const pal::CreateWindowArgs* args) {
  (void)args;
  setCustomFrame(true);
  const bool boxes = (styleOf(window) & (WS_MINIMIZEBOX_ | WS_MAXIMIZEBOX_)) != 0;
  captionBar_.setShowMinimize(boxes);
  captionBar_.setShowMaximize(boxes);
  pal::Rect client, outer;
  pal::getClientRect(window, client);
  pal::getWindowRect(window, outer);
  // What the window system put around the template's client area; the frame replaces it with
  // its own caption bar and borders.
  const pal::Size nonClient{outer.width() - client.width(), outer.height() - client.height()};
  const bool created = captionBar_.create(ZTResourceLibrary::getModuleHandle(), window, frameBorderWidth(),
                                          frameBorderHeight(), client.width(), client.height(), ZTString(), true);
  if (!created) ztResultFromWin32(u"DialogFrame::onCreate()", static_cast<int32_t>(pal::lastError())).logWarning();
  pal::setWindowLongPtr(window, GWL_STYLE_, (styleOf(window) & ~WS_CAPTION_) | WS_CLIPSIBLINGS_ | WS_CLIPCHILDREN_);
  ZTThemeLibrary themes;
  if (themes.isAvailable()) themes.enableThemeDialogTexture(window, ETDT_ENABLE_);
  const uint32_t exStyle = pal::windowExStyle(window), style = styleOf(window);
  const bool modal = exStyle & WS_EX_DLGMODALFRAME_, thick = style & WS_THICKFRAME_;
  borderX_ = pal::getSystemMetrics(modal ? SM_CXDLGFRAME_ : thick ? SM_CXFRAME_ : SM_CXBORDER_);
  borderY_ = pal::getSystemMetrics(modal ? SM_CYDLGFRAME_ : thick ? SM_CYFRAME_ : SM_CYBORDER_);
  for (pal::WindowHandle child : pal::childWindows(window)) {
    if (child == captionBar_.getHwnd()) continue;
    pal::Rect r;
    pal::getWindowRect(child, r);
    pal::Point at{r.left, r.top};
    pal::screenToClient(window, at);
    pal::setWindowPos(child, 0, at.x + borderX_, at.y + captionBar_.getCaptionHeight() + borderY_, 0, 0,
                      SWP_NOREDRAW_ | SWP_NOZORDER_ | SWP_NOSIZE_);
  }
  redraw();
  layoutCaptionBar();
  // Every control of the template keeps its place below the caption bar and inside the borders.
  pal::setWindowPos(window, 0, 0, 0, outer.width() - nonClient.cx + 2 * borderX_,
                    outer.height() - nonClient.cy + captionBar_.getCaptionHeight() + 2 * borderY_,
                    SWP_NOZORDER_ | SWP_NOMOVE_);
  const std::shared_ptr<BaseWindow> main = mainWindow();
  if (main && pal::isWindow(main->getHwnd()) && main->isMaximized() &&
      !pal::setWindowPos(window, HWND_TOPMOST_, 0, 0, 0, 0, SWP_NOMOVE_ | SWP_NOSIZE_))
    ztResultFromWin32(u"DialogFrame::onCreate()", static_cast<int32_t>(pal::lastError())).logError();
  updateWindowRegion(window);
  pal::postWindowMessage(window, kInitialFocusMessage, 0, 0);
  return created;
}

void DialogFrame::onCommand(uint64_t wParam, int64_t lParam) {
  const auto post = [&](uint32_t command) { pal::postWindowMessage(getHwnd(), WM_SYSCOMMAND_, command, 0); };
  switch (static_cast<int32_t>(wParam & 0xFFFF)) {
    case VistaStyleCaptionBar::kMinimizeId: post(SC_MINIMIZE_); break;
    case VistaStyleCaptionBar::kMaximizeCommand: post(SC_MAXIMIZE_); break;
    case VistaStyleCaptionBar::kRestoreCommand: post(SC_RESTORE_); break;
    case VistaStyleCaptionBar::kCloseId: post(SC_CLOSE_); break;
    case VistaStyleCaptionBar::kMaximizeId: captionBar_.onMaximizeToggle(wParam, lParam); break;
    default: break;
  }
}

int64_t DialogFrame::onActivate(uint64_t wParam, int64_t lParam, bool& handled) {
  captionBar_.setActive(wParam == WA_ACTIVE_ || wParam == WA_CLICKACTIVE_);
  const int64_t result = pal::defWindowProc(getHwnd(), WM_ACTIVATE_, wParam, lParam);
  handled = true;
  redraw();
  return result;
}

int64_t DialogFrame::onNcHitTest(uint64_t wParam, int64_t lParam) {
  const pal::WindowHandle window = getHwnd();
  if (!window || !pal::isWindow(window)) return 0;
  pal::Rect bar;
  const int32_t x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  if (captionBar_.isVisible() && pal::getWindowRect(captionBar_.getHwnd(), bar) && bar.contains(x, y))
    return HTCAPTION_;
  const int64_t zone = (styleOf(window) & WS_THICKFRAME_) ? FrameWindow::onNcHitTest(wParam, lParam) : HTCAPTION_;
  return zone == HTCAPTION_ ? pal::defWindowProc(window, WM_NCHITTEST_, wParam, lParam) : zone;
}

std::shared_ptr<pal::BitmapHandle> DialogFrame::getFrameBitmap(pal::DcHandle dc) {
  std::shared_ptr<pal::BitmapHandle>& cache =
      cachedFrameBitmap(dialogBackground_ ? Cache::DialogBackground : Cache::DialogGradient);
  if (!cache) cache = createFrameBitmap(frameBorderWidth(), frameBorderHeight(), dc, dialogBackground_, getHwnd());
  return cache;
}

int64_t DialogFrame::filterMessage(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled) {
  const int64_t framed = FrameWindow::filterMessage(message, wParam, lParam, handled);
  if (handled) return framed;
  bool toController = true;
  const int64_t result = filterDialog(message, wParam, lParam, handled, toController);
  if (handled || !toController || !controller_) return result;
  int64_t answer = 0;
  handled = controller_->dispatchMessage(getHwnd(), message, wParam, lParam, answer);
  return handled ? answer : 0;
}

int64_t DialogFrame::filterDialog(uint32_t message, uint64_t wParam, int64_t lParam, bool& handled,
                                  bool& toController) {
  handled = false;
  const pal::WindowHandle window = getHwnd();
  switch (message) {
    case WM_DESTROY_: closed_ = true; return 0;
    case WM_SIZE_: updateWindowRegion(window); [[fallthrough]];
    case WM_SIZING_:
      layoutCaptionBar();
      redraw();
      return 0;
    case WM_PAINT_: {
      if (!dialogBackground_) return 0;
      pal::PaintInfo info;
      if (pal::beginPaint(window, info)) {
        clientPaint(info.dc);
        pal::endPaint(window, info);
      }
      handled = true;
      return 0;
    }
    case WM_NCCALCSIZE_: handled = true; return 0;
    case WM_ERASEBKGND_:
      if (dialogBackground_ && wParam) clientPaint(static_cast<pal::DcHandle>(wParam));
      handled = true;
      return 1;
    case WM_SETTINGCHANGE_:
    case WM_THEMECHANGED_:
      cachedFrameBitmap(Cache::DialogBackground).reset();
      cachedFrameBitmap(Cache::DialogGradient).reset();
      pal::setWindowPos(window, 0, 0, 0, 0, 0, SWP_FRAMECHANGED_ | SWP_NOZORDER_ | SWP_NOMOVE_ | SWP_NOSIZE_);
      redraw();
      return 0;
    case WM_NCPAINT_: redraw(); return 0;
    case WM_NCACTIVATE_: captionBar_.setActive(wParam != 0); return 0;
    case WM_PRINTCLIENT_:
      if (!dialogBackground_ || !wParam) return 0;
      clientPaint(static_cast<pal::DcHandle>(wParam));
      handled = true;
      return 0;
    case kInitialFocusMessage:
      initialFocus();
      handled = true;
      return 0;
    default: toController = true; return 0;
  }
}

void DialogFrame::clientPaint(pal::DcHandle dc) {
  pal::Rect client;
  pal::getClientRect(getHwnd(), client);
  const pal::DcHandle memory = pal::createCompatibleDC(dc);
  const pal::BitmapHandle bitmap = pal::createCompatibleBitmap(dc, client.width(), client.height());
  const pal::GdiObject old = pal::selectObject(memory, bitmap);
  drawDialogFace(client, memory, getHwnd(), u"DialogFrame::clientPaint()");
  drawCustomBorders(memory);
  pal::bitBlt(dc, 0, 0, client.width(), client.height(), memory, 0, 0, SRCCOPY_);
  pal::selectObject(memory, old);
  pal::deleteObject(bitmap);
  pal::deleteDC(memory);
}

}  // namespace uilib
