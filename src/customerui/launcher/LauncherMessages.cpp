#include "customerui/launcher/LauncherMessages.h"

#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/window/PalWindow.h"

namespace UICustomerLauncher {

namespace {
// The title of the kinds without a title text of their own.
constexpr uint32_t kFallbackTitle = 36804;
constexpr uint32_t kErrorTitle = 16038;
}  // namespace

LauncherErrorMessage launcherErrorMessage(int32_t kind, bool usByManagementProduct) {
  LauncherErrorMessage m;
  m.titleId = kind == 0 || kind == 1 || kind == 11 ? kErrorTitle : kFallbackTitle;
  switch (kind) {
    case 0: m.textId = 16039; break;
    case 1: m.textId = 16073; break;
    case 2: m.dialogId = 258; break;
    case 3: m.dialogId = 261; break;
    case 7: m.dialogId = 242; break;
    case 8: m.dialogId = 245; break;
    case 4:
    case 5: m.connectionError = kind; break;
    case 9: m.textId = 38169; break;
    case 10: m.textId = 38173; break;
    case 11: m.textId = usByManagementProduct ? 38196 : 38174; break;
    case 13: m.textId = 3192; break;
    case 14: m.textId = 3194; break;
    case 15:
      m.templateId = 16080;
      m.textId = 3195;
      m.logged = false;
      break;
    case 16:
      m.titleId = 16067;
      m.textId = 16068;
      break;
    default: break;  // resource 0: no text, nothing shown
  }
  return m;
}

OneButtonMessage::OneButtonMessage(bool captionOption, const ZTString& title, const ZTString& text, bool focus)
    : CDialog(kTemplate, captionOption, 0), title_(title), text_(text), focus_(focus) {}

bool OneButtonMessage::onInitialize() {
  const pal::WindowHandle window = getHandle();
  if (!title_.empty()) setTitle(title_);
  pal::setWindowText(pal::getDlgItem(window, kTextControl), text_.c_str());
  const pal::WindowHandle ok = pal::getDlgItem(window, pal::win32::IDOK_);
  const pal::WindowHandle cancel = pal::getDlgItem(window, pal::win32::IDCANCEL_);
  pal::Rect place;
  if (ok && cancel && pal::getWindowRect(cancel, place)) {
    pal::Point corner{place.left, place.top};
    pal::screenToClient(window, corner);
    pal::moveWindow(ok, corner.x, corner.y, place.width(), place.height(), true);
  }
  if (cancel) pal::showWindow(cancel, pal::win32::SW_HIDE_);
  if (focus_) pal::setTimer(window, kFocusTimer, kFocusDelayMs);
  return true;
}

bool OneButtonMessage::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code != pal::win32::BN_CLICKED_) return CDialog::onCommand(code, id, control);
  closeWithResult(id);
  return true;
}

bool OneButtonMessage::onTimer(uint64_t timerId) {
  if (timerId != kFocusTimer) return CDialog::onTimer(timerId);
  pal::killTimer(getHandle(), kFocusTimer);
  pal::setFocus(pal::getDlgItem(getHandle(), pal::win32::IDCANCEL_));
  return true;
}

}  // namespace UICustomerLauncher
