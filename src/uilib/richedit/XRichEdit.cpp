#include "uilib/richedit/XRichEdit.h"

#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "runtime/platform/ZTLoadLibrary.h"

namespace uilib {

using namespace pal::win32;

bool XRichEdit::create(const CreateParams& p) {
  module_ = p.module;
  parent_ = p.parent;
  ZTString text = p.text;
  if (p.textId) text.fromRes(p.textId, u"");
  pal::ModuleHandle library;
  rich_ = !ZTLoadLibrary::loadLibrary(u"RICHED20.dll", ZTLoadLibrary::kSystemDirectory, &library).isError();
  pal::CreateWindowArgs args;
  args.exStyle = p.exStyle;
  args.className = rich_ ? u"RichEdit20W" : u"EDIT";
  args.style = p.style;
  args.x = p.rect.left;
  args.y = p.rect.top;
  args.width = p.rect.width();
  args.height = p.rect.height();
  args.parent = p.parent;
  args.id = p.controlId;
  hwnd_ = pal::createWindowEx(args);
  if (!hwnd_) return false;
  id_ = p.controlId;
  if (rich_) {
    pal::sendMessage(hwnd_, EM_SETBKGNDCOLOR_, 0, p.background);
    pal::sendMessage(hwnd_, EM_SETEVENTMASK_, 0, ENM_CHANGE_);
  }
  if (p.font) pal::sendMessage(hwnd_, WM_SETFONT_, p.font, 0);
  subclass(&XRichEdit::windowProc);
  pal::setWindowText(hwnd_, text.c_str());
  pal::enableWindow(hwnd_, true);
  pal::showWindow(hwnd_, p.show ? SW_SHOW_ : SW_HIDE_);
  return true;
}

int32_t XRichEdit::getWidth() const {
  pal::Rect r;
  return hwnd_ && pal::getWindowRect(hwnd_, r) ? r.width() : 0;
}

int32_t XRichEdit::getHeight() const {
  pal::Rect r;
  return hwnd_ && pal::getWindowRect(hwnd_, r) ? r.height() : 0;
}

int64_t XRichEdit::windowProc(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = fromWindow<XRichEdit>(window);
  if (!self) return pal::defWindowProc(window, message, wParam, lParam);
  int64_t result = 0;
  if (self->onMessage(window, message, wParam, lParam, result)) return result;
  return pal::defWindowProc(window, message, wParam, lParam);
}

bool XRichEdit::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                          int64_t& result) {
  if (message == WM_GETDLGCODE_) {
    if (!previous_) {
      result = DLGC_WANTCHARS_ | DLGC_WANTARROWS_;
      return true;
    }
    result = pal::callWindowProc(previous_, window, message, wParam, lParam);
    if (pal::getWindowLongPtr(window, GWL_STYLE_) & ES_READONLY_) result &= ~int64_t{0xE};
    return true;
  }
  if (message == WM_CONTEXTMENU_ && parentContextMenu_) {
    if (pal::isWindow(parent_) && hwnd_) pal::postWindowMessage(parent_, kContextMenu, 0, static_cast<int64_t>(hwnd_));
    return true;
  }
  if (message == WM_KEYUP_ && wParam == VK_RETURN_ && notifyOnEnter_ && pal::isWindow(parent_))
    pal::postWindowMessage(parent_, kEnterReleased, 0, 0);
  if (!previous_) return false;
  result = pal::callWindowProc(previous_, window, message, wParam, lParam);
  return true;
}

}  // namespace uilib
