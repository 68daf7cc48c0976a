#include "uilib/dialog/CMessageDialog.h"

#include <atomic>

#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiMenuItem.h"
#include "pal/gui/PalGuiText.h"
#include "runtime/core/ZTLog.h"
#include "uilib/frame/FrameWindow.h"
#include "uilib/html/CDrawHtml.h"

namespace uilib {

using namespace pal::win32;

namespace {

// CMessageDialog's texts are process-wide: one message dialog at a time.
ZTString& sharedTitle() {
  static auto* t = new ZTString;
  return *t;
}
ZTString& sharedMessage() {
  static auto* m = new ZTString;
  return *m;
}

CMessageDialogEx::AutomationQuery& automationQuery() {
  static auto* q = new CMessageDialogEx::AutomationQuery;
  return *q;
}
std::atomic<bool> gAutoAnswer{false};

}  // namespace

void CMessageDialog::initializeTexts(const ZTString& title, const ZTString& message) {
  const pal::WindowHandle window = getHandle();
  pal::enableMenuItem(pal::getSystemMenu(window, false), SC_CLOSE_, MF_BYCOMMAND_ | MF_GRAYED_);
  if (!title.empty()) CDialog::setTitle(title);
  if (!message.empty())
    if (const pal::WindowHandle text = pal::getDlgItem(window, kMessageControl))
      pal::setWindowText(text, message.c_str());
  formatItemText(kMessageControl);
  formatItemText(kSecondTextControl);
  setForegroundWindow();
}

bool CMessageDialog::onInitialize() {
  initializeTexts(sharedTitle(), sharedMessage());
  return true;
}

bool CMessageDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  (void)control;
  if (code != 0) return false;
  setResult(id);
  close();
  return true;
}

int32_t CMessageDialog::show(pal::WindowHandle owner, int32_t templateId, int32_t creationFlag, bool titleOption,
                             int32_t iconType) {
  sharedTitle().clear();
  sharedMessage().clear();
  CMessageDialog dialog(templateId, titleOption, iconType);
  return dialog.runModal(owner, creationFlag);
}

int32_t CMessageDialog::show(pal::WindowHandle owner, int32_t templateId, const ZTString& title,
                             const ZTString& message, int32_t creationFlag, bool titleOption, int32_t iconType) {
  sharedTitle() = title;
  sharedMessage() = message;
  CMessageDialog dialog(templateId, titleOption, iconType);
  return dialog.runModal(owner, creationFlag);
}

void CMessageDialogEx::setAutomationQuery(AutomationQuery query) { automationQuery() = std::move(query); }

void CMessageDialogEx::enableAutoAnswerForTests(bool enabled) { gAutoAnswer = enabled; }

bool CMessageDialogEx::onInitialize() {
  initializeTexts(title_, message_);
  if (!gAutoAnswer || !automationQuery()) return true;
  const int32_t code = automationQuery()(kAutomationApplication, kAutomationModule);
  if (code <= 2000 && getCreationParameter() != 0) {
    ztLog(ZTLogLevel::eDebug, u"", u"", u"CMessageDialogEx::onInitialize(): Setting dialog response");
    onCommand(0, getCreationParameter(), 0);
  }
  return true;
}

bool CMessageDialogEx::onDrawItem(int32_t id, const pal::DrawItemStruct* item) {
  if (id != kMessageControl || !item) return false;
  FrameWindow::drawDialogFace(item->itemRect, item->dc, getHandle(), u"CMessageDialogEx::onDrawItem()");
  pal::Rect box = item->itemRect;
  CDrawHtml::drawHtml(message_, &box, DT_WORDBREAK_ | DT_NOPREFIX_, item->dc);
  return true;
}

void CMessageDialogEx::setMessage(const ZTString& message) {
  message_ = message;
  const pal::WindowHandle window = getHandle();
  if (!window || message_.empty()) return;
  if (const pal::WindowHandle text = pal::getDlgItem(window, kMessageControl))
    pal::setWindowText(text, message_.c_str());
  formatItemText(kMessageControl);
}

void CMessageDialogEx::setTitle(const ZTString& title) {
  title_ = title;
  if (!title_.empty()) CDialog::setTitle(title_);
}

int32_t showMessageEx(pal::WindowHandle owner, int32_t templateId, const ZTString& title, const ZTString& message,
                      int32_t creationFlag, bool titleOption, int32_t iconType) {
  CMessageDialogEx dialog(templateId, titleOption, iconType);
  if (!title.empty()) dialog.setTitle(title);
  dialog.setMessage(message);
  return dialog.runModal(owner, creationFlag);
}

}  // namespace uilib
