#include "uilib/dialog/CWinDialog.h"

#include <string>

#include "pal/base/PalLastError.h"
#include "pal/exception/PalException.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiSystem.h"
#include "runtime/core/ZTLog.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/platform/ZTResourceLibrary.h"

namespace uilib {

using namespace pal::win32;

CWinDialog::CWinDialog(IMessageDispatcher* controller, int32_t templateId)
    : controller_(controller), templateId_(templateId) {
  if (!controller_) {
    ztAssertFailed(ZT_LOC);
    pal::raiseException(ztex::kProgrammingError, pal::kExceptionNoncontinuable, 0, nullptr);
  }
}

CWinDialog::~CWinDialog() {
  if (hwnd_ && pal::isWindow(hwnd_)) {
    pal::setWindowLongPtr(hwnd_, GWLP_USERDATA_, 0);
    pal::destroyWindow(hwnd_);
  }
}

pal::WindowHandle CWinDialog::createDialog(pal::WindowHandle owner) {
  owner_ = owner;
  const pal::WindowHandle window =
      pal::createDialogParam(ZTResourceLibrary::getModuleHandle(), static_cast<uint32_t>(templateId_), owner,
                             &CWinDialog::dialogProc, reinterpret_cast<intptr_t>(this));
  if (!window) {
    const std::u16string error =
        u"error " + std::u16string(ZTString::formatFromString(u"%u", pal::lastError()).c_str());
    ztLog(ZTLogLevel::eError, u"", u"", u"%s - Failed to create dialog ID=%d [%s]", u"CWinDialog::createDialog()",
          templateId_, error.c_str());
  }
  return window;
}

int32_t CWinDialog::runModal(pal::WindowHandle owner) {
  owner_ = owner;
  modeless_ = false;
  const int64_t result = pal::dialogBoxParam(ZTResourceLibrary::getModuleHandle(), static_cast<uint32_t>(templateId_),
                                             owner, &CWinDialog::dialogProc, reinterpret_cast<intptr_t>(this));
  hwnd_ = 0;  // the dialog manager destroyed it
  return static_cast<int32_t>(result);
}

pal::WindowHandle CWinDialog::createModeless(pal::WindowHandle owner) {
  modeless_ = true;
  return createDialog(owner);
}

void CWinDialog::endDialog(int32_t result) { pal::endDialog(hwnd_, result); }

void CWinDialog::setTitle(const ZTString& title) { pal::setWindowText(hwnd_, title.c_str()); }

int32_t CWinDialog::borderMetric(bool vertical) const {
  if (pal::windowExStyle(hwnd_) & WS_EX_DLGMODALFRAME_)
    return pal::getSystemMetrics(vertical ? SM_CYDLGFRAME_ : SM_CXDLGFRAME_);
  if (pal::getWindowLongPtr(hwnd_, GWL_STYLE_) & WS_THICKFRAME_)
    return pal::getSystemMetrics(vertical ? SM_CYFRAME_ : SM_CXFRAME_);
  return pal::getSystemMetrics(vertical ? SM_CYBORDER_ : SM_CXBORDER_);
}

int32_t CWinDialog::getBorderWidth() const { return borderMetric(false); }
int32_t CWinDialog::getBorderHeight() const { return borderMetric(true); }
int32_t CWinDialog::getCaptionHeight() const { return pal::getSystemMetrics(SM_CYCAPTION_); }

int64_t CWinDialog::dialogProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == WM_INITDIALOG_) {
    auto* self = reinterpret_cast<CWinDialog*>(lParam);
    if (!self) return 0;
    pal::setWindowLongPtr(window, GWLP_USERDATA_, lParam);
    self->hwnd_ = window;
    if (self->controller_) self->controller_->attachWindow(window);
    return 1;
  }
  auto* self = reinterpret_cast<CWinDialog*>(pal::getWindowLongPtr(window, GWLP_USERDATA_));
  if (!self || !self->controller_) return 0;
  int64_t result = 0;
  if (!self->controller_->dispatchMessage(window, message, wParam, lParam, result)) return 0;
  pal::setWindowLongPtr(window, DWLP_MSGRESULT_, static_cast<intptr_t>(result));
  return 1;
}

}  // namespace uilib
