#include "uilib/edit/EditMenuRenderer.h"

#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiEditCommands.h"
#include "pal/gui/PalGuiMenuResource.h"
#include "pal/gui/PalGuiNotifyIcon.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiWindow.h"
#include "runtime/core/ZTResult.h"
#include "runtime/platform/ZTResourceLibrary.h"
#include "uilib/menu/MenuXP.h"

namespace uilib {

using namespace pal::win32;

namespace {

int32_t editTextLength(pal::WindowHandle edit) {
  std::vector<char16_t> buffer(2);
  return pal::getWindowText(edit, buffer.data(), static_cast<int32_t>(buffer.size()));
}

bool editHasSelection(pal::WindowHandle edit) {
  uint32_t start = 0, end = 0;
  pal::sendMessage(edit, EM_GETSEL_, reinterpret_cast<uint64_t>(&start), reinterpret_cast<int64_t>(&end));
  return start < end && editTextLength(edit) > 0;
}

void enableCommand(pal::MenuHandle menu, uint32_t command, bool enabled) {
  pal::enableMenuItem(menu, command, MF_BYCOMMAND_ | (enabled ? MF_ENABLED_ : MF_GRAYED_));
}

}  // namespace

void EditMenuRenderer::applyEditState(pal::MenuHandle menu, pal::WindowHandle edit) {
  const auto style = static_cast<uint32_t>(pal::getWindowLongPtr(edit, GWL_STYLE_));
  const bool password = (style & ES_PASSWORD_) != 0, readOnly = (style & ES_READONLY_) != 0;
  const bool selection = editHasSelection(edit);
  enableCommand(menu, kUndo, pal::sendMessage(edit, EM_CANUNDO_, 0, 0) != 0);
  enableCommand(menu, kCut, !password && selection);
  enableCommand(menu, kCopy, !password && selection);
  enableCommand(menu, kPaste, !readOnly && pal::isClipboardFormatAvailable(CF_UNICODETEXT_));
  enableCommand(menu, kDelete, !readOnly && selection);
  enableCommand(menu, kSelectAll, editTextLength(edit) > 0);
}

bool EditMenuRenderer::commandMessage(uint32_t command, uint32_t& message, uint64_t& wParam, int64_t& lParam) {
  wParam = 0;
  lParam = 0;
  switch (command) {
    case kUndo: message = WM_UNDO_; return true;
    case kCut: message = WM_CUT_; return true;
    case kCopy: message = WM_COPY_; return true;
    case kPaste: message = WM_PASTE_; return true;
    case kDelete: message = WM_CLEAR_; return true;
    case kSelectAll:
      message = EM_SETSEL_;
      lParam = -1;
      return true;
    default: return false;
  }
}

bool EditMenuRenderer::onContextMenu(int32_t x, int32_t y) {
  const pal::MenuHandle menu = pal::loadMenuResource(ZTResourceLibrary::getModuleHandle(), kMenuResource);
  const pal::MenuHandle popup = menu ? pal::getSubMenu(menu, 0) : 0;
  if (!popup) {
    ztResultFromWin32(u"EditMenuRenderer::onContextMenu()", static_cast<int32_t>(pal::lastError())).logError();
    if (menu) pal::destroyMenu(menu);
    return false;
  }
  const int32_t command = pal::trackPopupMenu(popup, TPM_RETURNCMD_, x, y, 0, edit_, nullptr);
  pal::destroyMenu(menu);
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  if (command > 0 && commandMessage(static_cast<uint32_t>(command), message, wParam, lParam))
    pal::sendMessage(edit_, message, wParam, lParam);
  return true;
}

bool EditMenuRenderer::filterMessage(pal::WindowHandle, uint32_t message, uint64_t wParam, int64_t lParam,
                                     int64_t* out) {
  int64_t ignored = 0;
  int64_t& result = out ? *out : ignored;
  const bool attached = edit_ && pal::isWindow(edit_);
  switch (message) {
    case WM_DRAWITEM_: {
      if (wParam != 0) return false;
      const auto* item = reinterpret_cast<const pal::DrawItemStruct*>(lParam);
      CustomUI::MenuXP::drawItem(item ? pal::menuWindow(static_cast<pal::MenuHandle>(item->item)) : 0, item);
      result = 1;
      return true;
    }
    case WM_MEASUREITEM_:
      if (wParam != 0) return false;
      CustomUI::MenuXP::measureItem(reinterpret_cast<pal::MeasureItemStruct*>(lParam));
      result = 1;
      return true;
    case WM_CONTEXTMENU_:
      if (!attached) return false;
      result = 0;
      return onContextMenu(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
    case WM_INITMENU_:
      if (!attached) return false;
      applyEditState(static_cast<pal::MenuHandle>(wParam), edit_);
      CustomUI::MenuXP::subclass(static_cast<pal::MenuHandle>(wParam), edit_);
      result = 0;
      return true;
    case WM_MENUCHAR_:
      // The engine's answer is the menu's: mnemonics of owner-drawn items rest on it.
      result = CustomUI::MenuXP::menuChar(static_cast<pal::MenuHandle>(lParam), static_cast<char16_t>(wParam & 0xFFFF),
                                          static_cast<uint32_t>(wParam >> 16));
      return true;
    default: return false;
  }
}

}  // namespace uilib
