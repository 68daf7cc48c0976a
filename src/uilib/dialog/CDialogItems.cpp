#include "uilib/dialog/CDialogItems.h"

#include <string>

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "uilib/window/WindowHelpers.h"

namespace uilib {

using namespace pal::win32;

pal::WindowHandle CDialogItems::item(int32_t id) const {
  const pal::WindowHandle dialog = getItemsWindow();
  return dialog ? findChildById(dialog, id) : 0;
}

bool CDialogItems::enableItem(int32_t id, bool enable) const {
  if (const pal::WindowHandle control = item(id)) pal::enableWindow(control, enable);
  return true;
}

bool CDialogItems::showItem(int32_t id, bool visible) const {
  if (const pal::WindowHandle control = item(id)) pal::showWindow(control, visible ? SW_SHOW_ : SW_HIDE_);
  return true;
}

bool CDialogItems::setItemText(int32_t id, const ZTString& text) const {
  const pal::WindowHandle control = item(id);
  return control && pal::setWindowText(control, text.c_str());
}

bool CDialogItems::getItemText(int32_t id, ZTString& out, int32_t maxChars) const {
  const pal::WindowHandle control = item(id);
  if (!control || maxChars <= 0) return false;
  std::u16string buffer(static_cast<size_t>(maxChars) + 1, u'\0');
  const int32_t read = pal::getWindowText(control, buffer.data(), maxChars + 1);
  out.assign(buffer.c_str());  // the length follows the terminator
  return read > 0;
}

bool CDialogItems::checkItem(int32_t id, bool checked) const {
  const pal::WindowHandle control = item(id);
  if (!control) return false;
  pal::sendMessage(control, BM_SETCHECK_, checked ? BST_CHECKED_ : BST_UNCHECKED_, 0);
  return true;
}

bool CDialogItems::isItemChecked(int32_t id) const {
  const pal::WindowHandle control = item(id);
  return control && pal::sendMessage(control, BM_GETCHECK_, 0, 0) == BST_CHECKED_;
}

bool CDialogItems::limitItemText(int32_t id, int32_t maxChars) const {
  if (const pal::WindowHandle control = item(id)) pal::sendMessage(control, EM_LIMITTEXT_, static_cast<uint64_t>(maxChars), 0);
  return true;
}

pal::WindowHandle CDialogItems::focusItem(int32_t id) const {
  const pal::WindowHandle control = item(id);
  return control ? pal::setFocus(control) : 0;
}

}  // namespace uilib
