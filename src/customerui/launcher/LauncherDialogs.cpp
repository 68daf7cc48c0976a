#include "customerui/launcher/LauncherDialogs.h"

#include <algorithm>
#include <vector>

#include "customerui/launcher/MeetingIdFormat.h"
#include "customerui/session/CustomerPresets.h"
#include "launcher/storage/Preferences.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiEditCommands.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiProgress.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTBrowser.h"
#include "runtime/core/ZTURLCoder.h"
#include "uilib/dialog/CMessageDialog.h"
#include "uilib/itemlink/ZTDialogItemLink.h"
#include "runtime/desktop/ZTWin32Utils.h"

namespace UICustomerLauncher {

namespace w = pal::win32;

// ---- pages ----

namespace {

void browse(const ZTString& url) {
  const ZTResult r = ZTBrowser::showPage(url);
  if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
}

PageOpener& pageOpener() {
  static PageOpener opener = browse;
  return opener;
}

}  // namespace

void setPageOpener(PageOpener opener) { pageOpener() = opener ? std::move(opener) : PageOpener(browse); }

void openPage(const ZTString& url) {
  if (!url.empty()) pageOpener()(url);
}

// ---- drawing ----

void drawCheckBox(const pal::DrawItemStruct& item, bool on) {
  const pal::Rect& r = item.itemRect;
  fillRect(item.dc, r, pal::getSysColorBrush(w::COLOR_BTNFACE_));
  const int32_t side = 13;
  const int32_t top = r.top + (r.bottom - r.top - side) / 2;
  const pal::Rect box{r.left + 1, top, r.left + 1 + side, top + side};
  fillRect(item.dc, box, pal::getStockObject(w::WHITE_BRUSH_));
  frameRect(item.dc, box, pal::getStockObject(w::BLACK_BRUSH_));
  const bool enabled = (item.itemState & w::ODS_DISABLED_) == 0;
  if (on) {
    const pal::Rect tick{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
    fillRect(item.dc, tick, pal::getSysColorBrush(enabled ? w::COLOR_BTNTEXT_ : w::COLOR_GRAYTEXT_));
  }
  char16_t text[256] = {};
  const int32_t n = pal::getWindowText(item.item, text, 256);
  pal::Rect label{box.right + 6, r.top, r.right, r.bottom};
  pal::setBkMode(item.dc, w::TRANSPARENT_);
  pal::setTextColor(item.dc, pal::getSysColor(enabled ? w::COLOR_BTNTEXT_ : w::COLOR_GRAYTEXT_));
  pal::drawText(item.dc, text, n, label, w::DT_LEFT_ | w::DT_VCENTER_ | w::DT_SINGLELINE_);
}

// ---- ForegroundDialog ----

bool ForegroundDialog::attachWindow(pal::WindowHandle window) {
  const bool attached = CDialog::attachWindow(window);
  pal::setWindowPos(window, w::HWND_TOP_, 0, 0, 0, 0, w::SWP_NOMOVE_ | w::SWP_NOSIZE_);
  ZTWin32Utils::forceForegroundWindow(window, false);
  return attached;
}

bool ForegroundDialog::onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                                 int64_t& result) {
  if (message == w::WM_ACTIVATE_ && (wParam & 0xFFFF) != 0) {
    pal::postWindowMessage(window, kRefocusMessage, 0, 0);
  } else if (message == kRefocusMessage) {
    const pal::WindowHandle focus = pal::getFocus();
    if (!focus || !pal::isChild(window, focus)) {
      if (const pal::WindowHandle first = pal::getNextDlgTabItem(window, 0, false)) pal::setFocus(first);
    }
    return true;
  }
  return CDialog::onMessage(window, message, wParam, lParam, result);
}

pal::WindowHandle ForegroundDialog::item(int32_t id) const { return pal::getDlgItem(getHandle(), id); }

void ForegroundDialog::pressOkWhenShown() {
  pal::postWindowMessage(getHandle(), w::WM_COMMAND_, static_cast<uint64_t>(w::IDOK_), 0);
}

ZTString ForegroundDialog::itemText(int32_t id, int32_t maxChars) const {
  std::vector<char16_t> buffer(static_cast<size_t>(maxChars) + 1, u'\0');
  const int32_t n = pal::getWindowText(item(id), buffer.data(), maxChars + 1);
  return ZTString(std::u16string(buffer.data(), static_cast<size_t>(std::max(n, 0))).c_str());
}

// ---- UIGetMeetingID ----

UIGetMeetingID::UIGetMeetingID(bool captionOption, Callback callback, const ZTString& name)
    : ForegroundDialog(kTemplate, captionOption, 0), callback_(std::move(callback)), name_(name) {}

bool UIGetMeetingID::onInitialize() {
  const pal::WindowHandle name = item(kNameControl);
  pal::sendMessage(name, w::EM_LIMITTEXT_, 512, 0);
  pal::sendMessage(item(kMeetingIdControl), w::EM_LIMITTEXT_, kMeetingIdLength, 0);
  pal::setWindowText(name, name_.c_str());
  pal::sendMessage(name, w::EM_SETSEL_, 0, -1);
  if (!name_.empty()) pal::setFocus(item(kMeetingIdControl));
  // An automation agent's answers fill the dialog and press OK once it is up; an id that is not
  // a whole one leaves the dialog to the customer.
  customerui::CustomerPresets presets;
  if (customerui::customerPresets(presets)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"UIGetMeetingID::onInitialize(): Retrieved QBN Configuration for TVQ Customer");
    pal::setWindowText(name, presets.nickname.c_str());
    formatted_ = formatMeetingId(presets.sessionId);
    pal::setWindowText(item(kMeetingIdControl), formatted_.c_str());
    pressOkWhenShown();
  }
  return name_.empty();
}

bool UIGetMeetingID::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (id == kMeetingIdControl && code == w::EN_CHANGE_) {
    reformat();
    return true;
  }
  if (code == w::BN_CLICKED_ && id == w::IDOK_) {
    accept();
    return true;
  }
  if (code == w::BN_CLICKED_ && id == w::IDCANCEL_) {
    closeWithResult(1);
    return true;
  }
  return CDialog::onCommand(code, id, control);
}

void UIGetMeetingID::reformat() {
  const ZTString now = itemText(kMeetingIdControl, 64);
  if (now == formatted_) return;
  const pal::WindowHandle box = item(kMeetingIdControl);
  uint32_t start = 0, end = 0;
  pal::sendMessage(box, w::EM_GETSEL_, reinterpret_cast<uint64_t>(&start), reinterpret_cast<int64_t>(&end));
  MeetingIdEdit edit = reformatMeetingIdEdit(formatted_, now, static_cast<int32_t>(end));
  // The box holds at most the full form: a longer text is refused as typed.
  if (edit.text.length() > kMeetingIdLength) edit = {formatted_, std::min<int32_t>(static_cast<int32_t>(end) - 1, formatted_.length())};
  formatted_ = edit.text;
  pal::setWindowText(box, formatted_.c_str());
  pal::sendMessage(box, w::EM_SETSEL_, static_cast<uint64_t>(edit.caret), edit.caret);
}

void UIGetMeetingID::accept() {
  name_ = itemText(kNameControl, 514);
  int64_t id = -1;
  if (!meetingIdFromText(itemText(kMeetingIdControl, 64), id)) {
    pal::setFocus(item(kMeetingIdControl));
    return;
  }
  meetingId_ = id;
  if (callback_) callback_(*this);
}

// ---- UILogin ----

ZTString resourceText(uint32_t id) {
  ZTString text;
  text.fromRes(id, u"");
  return text;
}

namespace {

class LoginWork : public uilib::IWaitWork {
 public:
  LoginWork(UILogin::Callback callback, ZTContainer payload)
      : callback_(std::move(callback)), payload_(std::move(payload)) {}
  ZTResult run() override {
    if (callback_) callback_(payload_);
    return ZTError::eNoError;
  }

 private:
  UILogin::Callback callback_;
  ZTContainer payload_;
};

}  // namespace

UILogin::UILogin(bool captionOption, const ZTContainer& payload, Callback callback)
    : ForegroundDialog(kTemplate, captionOption, 0), payload_(payload), callback_(std::move(callback)) {
  showMessage_ = [](pal::WindowHandle owner, uint32_t textId, uint32_t headingId) {
    uilib::showMessageEx(owner, kMessageTemplate, resourceText(headingId), resourceText(textId), 0, true, 0);
  };
}

UILogin::~UILogin() { closeWaitBox(); }

void UILogin::closeWaitBox() {
  if (wait_) wait_->closeWithResult(1);
}

bool UILogin::onInitialize() {
  pal::sendMessage(item(kEmail), w::EM_LIMITTEXT_, 80, 0);
  pal::sendMessage(item(kPassword), w::EM_LIMITTEXT_, 80, 0);
  ZTString heading;
  heading.format(resourceText(36600).c_str(), resourceText(kTitleSuffixString).c_str());
  pal::setWindowText(item(kHeading), heading.c_str());
  formatItemText(kTitleText);
  // The link clicks come back to onCommand as the control's command.
  const ZTResult link = uilib::createDialogItemLink(getHandle(), kForgotLink, getHandle());
  if (link.isError()) ztLogResultAt(ZTLogLevel::eWarning, link, ZT_HERE);
  ZTString email;
  bool focusDefault = true;
  if (!payload_.getString(u"Email", email).isError() && !email.empty()) {
    pal::setWindowText(item(kEmail), email.c_str());
    pal::sendMessage(item(kEmail), w::EM_SETREADONLY_, 1, 0);
    const pal::WindowHandle tab = item(kTabStop);
    pal::setWindowLongPtr(tab, w::GWL_STYLE_, pal::getWindowLongPtr(tab, w::GWL_STYLE_) & ~intptr_t(w::WS_TABSTOP_));
    pal::setFocus(item(kPassword));
    focusDefault = false;
  }
  // An automation agent's account fills the entries and presses OK once the dialog is up; the
  // password is never logged.
  customerui::UnattendedSetupPresets presets;
  if (customerui::unattendedSetupPresets(presets)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Retrieved QBN Configuration for %s", u"UILogin::onInitialize()",
          presets.expertEmail.c_str());
    pal::setWindowText(item(kEmail), presets.expertEmail.c_str());
    pal::setWindowText(item(kPassword), presets.expertPassword.c_str());
    pressOkWhenShown();
  }
  return focusDefault;
}

bool UILogin::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::BN_CLICKED_ && id == kForgotLink) {
    ZTString url;
    const ZTResult r = Preferences::getForgotPasswordUrl(url);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
    else openPage(url);
    return true;
  }
  if (code == w::BN_CLICKED_ && id == w::IDOK_) {
    accept();
    return true;
  }
  if (code == w::BN_CLICKED_ && id == w::IDCANCEL_) {
    closeWaitBox();
    closeWithResult(1);
    return true;
  }
  return CDialog::onCommand(code, id, control);
}

void UILogin::accept() {
  const ZTString email = itemText(kEmail, 128);
  if (email.empty() || ZTURLCoder::isValidEmailAddress(email).getCode() != ZTStatus::eYes) {
    showMessage_(getHandle(), 38051, 38052);
    pal::setFocus(item(kEmail));
    return;
  }
  ZTString password(true);
  password = itemText(kPassword, 128);
  if (password.empty()) {
    showMessage_(getHandle(), 38053, 38052);
    pal::setFocus(item(kPassword));
    return;
  }
  payload_.setString(u"Email", email);
  payload_.setString(u"Password", password);
  ZTString text = resourceText(16035);
  text.append(u"\n");
  text.append(resourceText(33000));
  wait_ = std::make_unique<uilib::WaitDialog>();
  wait_->run(getHandle(), std::make_shared<LoginWork>(callback_, payload_), resourceText(16034), text, 0);
  wait_.reset();
}

// ---- TimedDialog ----

TimedDialog::TimedDialog(int32_t templateId, int32_t creationFlags)
    : CDialog(templateId, false, 0), creationFlags_(creationFlags) {}

TimedDialog::~TimedDialog() {
  if (secondsSet_ && timing_ && getHandle()) pal::killTimer(getHandle(), kTimer);
}

ZTString TimedDialog::text() const {
  ZTString text;
  text.format(format_.c_str(), seconds_);
  return text;
}

bool TimedDialog::onInitialize() {
  secondsSet_ = true;
  pal::setWindowText(pal::getDlgItem(getHandle(), kTextControl), text().c_str());
  timing_ = pal::setTimer(getHandle(), kTimer, 1000) != 0;
  if (!timing_) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - SetTimer failed", u"TimedDialog::onInitialize()");
  ZTWin32Utils::forceForegroundWindow(getHandle(), false);
  return true;
}

bool TimedDialog::onTimer(uint64_t timerId) {
  if (timerId != kTimer) return CDialog::onTimer(timerId);
  if (seconds_ > 0) {
    --seconds_;
    const pal::WindowHandle control = pal::getDlgItem(getHandle(), kTextControl);
    pal::setWindowText(control, text().c_str());
    pal::updateWindow(control);
    return true;
  }
  pal::killTimer(getHandle(), kTimer);
  timing_ = false;
  closeWithResult(kTimedOut);
  return true;
}

bool TimedDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::BN_CLICKED_ && id > 0) {
    closeWithResult(id);
    return true;
  }
  return CDialog::onCommand(code, id, control);
}

// ---- DownloadProgressDialog ----

DownloadProgressDialog::DownloadProgressDialog() : CDialog(kTemplate, true, 0) {
  // The bar's class exists only once asked for, as with the common controls.
  pal::initCommonControlsEx(w::ICC_PROGRESS_CLASS_);
}

void DownloadProgressDialog::setProgress(int32_t percent) {
  percent_ = std::clamp(percent, 0, 100);
  if (getHandle())
    pal::postWindowMessage(pal::getDlgItem(getHandle(), kBar), w::PBM_SETPOS_, static_cast<uint64_t>(percent_), 0);
}

bool DownloadProgressDialog::onInitialize() {
  formatItemText(kTitleControl);
  setProgress(0);
  show(true);
  return true;
}

bool DownloadProgressDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::BN_CLICKED_ && (id == w::IDOK_ || id == w::IDCANCEL_)) {
    closeWithResult(id);
    return true;
  }
  return CDialog::onCommand(code, id, control);
}

}  // namespace UICustomerLauncher
