#include "uilib/edit/EditControl.h"

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTResult.h"
#include "uilib/window/WindowHelpers.h"

namespace uilib {

namespace {
// The subclass's object; the window keeps one subclass of this kind at a time.
constexpr const char16_t* kEditControlProperty = u"QEL.PQT.EditControl";
}  // namespace

EditControl::~EditControl() { detach(); }

void EditControl::attach(pal::WindowHandle edit, bool subclass, uint32_t subclassId) {
  detach();
  edit_ = edit;
  subclassId_ = subclassId;
  if (!subclass || !edit_ || !pal::isWindow(edit_) || subclassId_ == 0) return;
  if (pal::getProp(edit_, kEditControlProperty) ||
      !pal::setProp(edit_, kEditControlProperty, reinterpret_cast<intptr_t>(this))) {
    ztResultFromWin32(u"EditControl::attach()", static_cast<int32_t>(pal::lastError())).logError();
    return;
  }
  previous_ = pal::setWindowLongPtr(edit_, pal::win32::GWLP_WNDPROC_, reinterpret_cast<intptr_t>(&subclassProc));
  if (!previous_) {
    pal::removeProp(edit_, kEditControlProperty);
    ztResultFromWin32(u"EditControl::attach()", static_cast<int32_t>(pal::lastError())).logError();
  }
}

void EditControl::detach() {
  if (!previous_) return;
  if (edit_ && pal::isWindow(edit_) && subclassId_ != 0) {
    pal::setWindowLongPtr(edit_, pal::win32::GWLP_WNDPROC_, previous_);
    pal::removeProp(edit_, kEditControlProperty);
  }
  previous_ = 0;
}

bool EditControl::messageFilter(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                int64_t& result) {
  return handler_ && handler_->filterMessage(window, message, wParam, lParam, &result);
}

int64_t EditControl::subclassProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = reinterpret_cast<EditControl*>(pal::getProp(window, kEditControlProperty));
  if (!self || !self->previous_) return pal::defWindowProc(window, message, wParam, lParam);
  const auto previous = reinterpret_cast<pal::WindowProc>(self->previous_);
  if (message == pal::win32::WM_NCDESTROY_) {
    // The window goes first: its procedure is given back before it is told.
    self->detach();
    return pal::callWindowProc(previous, window, message, wParam, lParam);
  }
  int64_t result = 0;
  if (self->subclassId_ != 0 && self->messageFilter(window, message, wParam, lParam, result)) return result;
  return pal::callWindowProc(previous, window, message, wParam, lParam);
}

}  // namespace uilib
