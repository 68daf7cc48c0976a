#include "customerui/launcher/UnattendedDialogs.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "customerui/session/CustomerPresets.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiControls.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiEditCommands.h"
#include "pal/gui/PalGuiMenu.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiPopupMenu.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTLog.h"
#include "uilib/frame/FrameWindow.h"
#include "uilib/html/CDrawHtml.h"
#include "uilib/validate/ValidationUtil.h"

namespace UICustomerLauncher {

namespace w = pal::win32;

namespace {

constexpr pal::Color kInvalidFrame = pal::rgb(154, 0, 0);
constexpr int32_t kMaxAccountChars = 64;
constexpr uint32_t kChooseCompany = 38192;

void toolkitTip(pal::WindowHandle dialog, pal::WindowHandle control, const ZTString& title, const ZTString& text) {
  uilib::ValidationUtil::showEditTip(dialog, control, text, title, 4);
}

EditTipShower& tipShower() {
  static EditTipShower shower = toolkitTip;
  return shower;
}

bool same(const ZTString& a, const ZTString& b) { return std::u16string_view(a.c_str()) == b.c_str(); }

ZTString textOf(pal::WindowHandle control, int32_t maxChars, bool secure) {
  std::vector<char16_t> buffer(static_cast<size_t>(maxChars) + 1, u'\0');
  const int32_t n = std::max(pal::getWindowText(control, buffer.data(), maxChars + 1), 0);
  ZTString text(secure);
  text.assign(buffer.data(), n);
  std::fill(buffer.begin(), buffer.end(), u'\0');
  return text;
}

// The wait box runs nothing itself: the callback raises the event and the box stays until the
// main UI closes it with the launcher's answer.
class CallbackWork : public uilib::IWaitWork {
 public:
  explicit CallbackWork(std::function<void()> work) : work_(std::move(work)) {}
  ZTResult run() override {
    if (work_) work_();
    return ZTError::eNoError;
  }

 private:
  std::function<void()> work_;
};

void runWaitBox(std::unique_ptr<uilib::WaitDialog>& holder, pal::WindowHandle owner, const ZTString& title,
                const ZTString& message, std::function<void()> work) {
  ZTString text = message;
  text.append(u"\n");
  text.append(resourceText(33000));
  holder = std::make_unique<uilib::WaitDialog>();
  holder->run(owner, std::make_shared<CallbackWork>(std::move(work)), title, text, 0);
  holder.reset();
}

// The code box is subclassed: after its own painting it draws the red frame over its border
// while the dialog's code is not valid.
struct CodeBox {
  pal::WindowProc previous = nullptr;
  const bool* valid = nullptr;            // the code box: framed while the code is not valid
  CBaseAccessCodeDialog* left = nullptr;  // the confirmation box: told when it loses the focus
};

std::map<pal::WindowHandle, CodeBox>& codeBoxes() {
  static std::map<pal::WindowHandle, CodeBox> boxes;  // UI thread only
  return boxes;
}

void drawInvalidFrame(pal::WindowHandle box) {
  pal::Rect r;
  if (!pal::getClientRect(box, r)) return;
  const pal::DcHandle dc = pal::getDC(box);
  if (!dc) return;
  const pal::GdiObject brush = pal::createSolidBrush(kInvalidFrame);
  pal::frameRect(dc, r, brush);
  pal::frameRect(dc, pal::Rect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, brush);
  pal::deleteObject(brush);
  pal::releaseDC(box, dc);
}

void unsubclassCodeBox(pal::WindowHandle box) {
  const auto it = codeBoxes().find(box);
  if (it == codeBoxes().end()) return;
  pal::setWindowLongPtr(box, w::GWLP_WNDPROC_, reinterpret_cast<intptr_t>(it->second.previous));
  codeBoxes().erase(it);
}

int64_t codeBoxProc(pal::WindowHandle box, uint32_t message, uint64_t wParam, int64_t lParam) {
  const auto it = codeBoxes().find(box);
  if (it == codeBoxes().end()) return 0;
  const CodeBox entry = it->second;
  if (message == w::WM_DESTROY_) unsubclassCodeBox(box);
  const int64_t result = pal::callWindowProc(entry.previous, box, message, wParam, lParam);
  if (message == w::WM_PAINT_ && entry.valid && !*entry.valid) drawInvalidFrame(box);
  if (message == w::WM_KILLFOCUS_ && entry.left) entry.left->onConfirmationLeft();
  return result;
}

}  // namespace

void setEditTipShower(EditTipShower shower) { tipShower() = shower ? std::move(shower) : EditTipShower(toolkitTip); }

void showEditTip(pal::WindowHandle dialog, int32_t controlId, uint32_t titleId, const ZTString& text) {
  if (tipShower()) tipShower()(dialog, pal::getDlgItem(dialog, controlId), resourceText(titleId), text);
}

ZTString trimmedNickname(const ZTString& text) {
  ZTString trimmed = text;
  trimmed.trim(u" \t\r\n");
  return trimmed;
}

bool checkNickname(ForegroundDialog& dialog, pal::WindowHandle box, ZTString& nickname, bool final) {
  const ZTString name = trimmedNickname(textOf(box, 512, false));
  const int32_t limit = CRegisterDialog::kMaxNickname;
  if (name.length() > limit || (final && name.empty())) {
    ZTString text;
    if (name.empty()) {
      text = resourceText(16031);
    } else {
      text.format(resourceText(33004).c_str(), limit);
      text.append(u" ");
      text.append(resourceText(33005));
    }
    pal::setFocus(box);
    if (tipShower()) tipShower()(dialog.getHandle(), box, resourceText(name.empty() ? 16030 : 33004), text);
    return false;
  }
  nickname = name;
  return true;
}

// ---- CBaseAccessCodeDialog ----

CBaseAccessCodeDialog::CBaseAccessCodeDialog(int32_t templateId, Callback callback)
    : ForegroundDialog(templateId, true, 0), callback_(std::move(callback)) {}

CBaseAccessCodeDialog::~CBaseAccessCodeDialog() {
  closeWaitBox();
  if (!getHandle()) return;
  unsubclassCodeBox(item(kCode));
  unsubclassCodeBox(item(kConfirmation));
}

void CBaseAccessCodeDialog::closeWaitBox() {
  if (wait_) wait_->closeWithResult(1);
}

bool CBaseAccessCodeDialog::isValidAccessCode(const ZTString& text) {
  if (text.length() < 6) return false;
  bool letter = false, digit = false;
  for (const char16_t c : std::u16string_view(text.c_str())) {
    letter = letter || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    digit = digit || (c >= u'0' && c <= u'9');
  }
  return letter && digit;
}

bool CBaseAccessCodeDialog::onInitialize() {
  pal::enableWindow(item(kConfirmation), false);
  valid_ = false;
  subclassCodeBox();
  return true;
}

bool CBaseAccessCodeDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::EN_CHANGE_ && (id == kCode || id == kConfirmation)) {
    onEditChange(id);
    return true;
  }
  if (code == w::BN_CLICKED_ && id == w::IDOK_) {
    onOK();
    return true;
  }
  if (code == w::BN_CLICKED_ && id == w::IDCANCEL_) {
    closeWaitBox();
    closeWithResult(2);
    return true;
  }
  return ForegroundDialog::onCommand(code, id, control);
}

void CBaseAccessCodeDialog::onEditChange(int32_t id) {
  if (id == kCode) code_ = textOf(item(kCode), 512, true);
  const bool valid = isValidAccessCode(code_);
  if (valid == valid_) return;
  valid_ = valid;
  const pal::WindowHandle confirmation = item(kConfirmation);
  if (!valid_) pal::setWindowText(confirmation, u"");
  pal::enableWindow(confirmation, valid_);
  pal::invalidateRect(item(kCode), nullptr, true);
}

bool CBaseAccessCodeDialog::validate(bool final) {
  // The focus moves while refusing: the confirmation's leaving is no second check.
  if (validating_) return false;
  validating_ = true;
  const bool valid = checkCodes(final);
  validating_ = false;
  return valid;
}

bool CBaseAccessCodeDialog::checkCodes(bool final) {
  const ZTString confirmation = textOf(item(kConfirmation), 512, true);
  const auto refuse = [&](int32_t focus, bool clear, uint32_t titleId, uint32_t textId) {
    pal::setFocus(item(focus));
    if (clear) {
      pal::setWindowText(item(kCode), u"");
      pal::setWindowText(item(kConfirmation), u"");
      onEditChange(kCode);
    }
    showEditTip(getHandle(), focus, titleId, resourceText(textId));
    return false;
  };
  if (final && code_.empty()) return refuse(kCode, false, 16022, 16023);
  if (!isValidAccessCode(code_)) return refuse(kCode, true, 16022, 16025);
  if (final && confirmation.empty()) return refuse(kConfirmation, false, 16029, 16024);
  if (!same(code_, confirmation)) return refuse(kCode, true, 16028, 16027);
  return true;
}

void CBaseAccessCodeDialog::takeAutomatedCode(const ZTString& code) {
  pal::setWindowText(item(kCode), code.c_str());
  onEditChange(kCode);
  pal::setWindowText(item(kConfirmation), code.c_str());
  pressOkWhenShown();
}

void CBaseAccessCodeDialog::onOK() {
  if (validate(true)) runUnderWaitBox();
}

void CBaseAccessCodeDialog::runUnderWaitBox() {
  runWaitBox(wait_, getHandle(), waitTitle(), waitText(), [this] {
    if (callback_) callback_(*this);
  });
}

void CBaseAccessCodeDialog::subclassCodeBox() {
  for (const int32_t id : {kCode, kConfirmation}) {
    const pal::WindowHandle box = item(id);
    if (!box || codeBoxes().count(box)) continue;
    CodeBox entry;
    if (id == kCode) entry.valid = &valid_;
    else entry.left = this;
    entry.previous = reinterpret_cast<pal::WindowProc>(
        pal::setWindowLongPtr(box, w::GWLP_WNDPROC_, reinterpret_cast<intptr_t>(&codeBoxProc)));
    codeBoxes()[box] = entry;
  }
}

// Leaving the confirmation checks the pair as typed so far, unless a tip's message box took the
// focus.
void CBaseAccessCodeDialog::onConfirmationLeft() {
  if (!getHandle() || wait_ || uilib::ValidationUtil::isShowingTipDialog()) return;
  validate(false);
}

// ---- CRegisterDialog ----

bool CRegisterDialog::onInitialize() {
  CBaseAccessCodeDialog::onInitialize();
  pal::setWindowText(item(kNickname), nickname_.c_str());
  customerui::UnattendedSetupPresets presets;
  if (customerui::unattendedSetupPresets(presets)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s",
          u"CBaseAccessCodeDialog::onInitialize(): Retrieved QBN Configuration for TVQ Customer");
    pal::setWindowText(item(kNickname), presets.nickname.c_str());
    takeAutomatedCode(presets.accessCode);
  }
  return true;
}

bool CRegisterDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::EN_CHANGE_ && id == kNickname) {
    ZTString kept;
    if (checkNickname(*this, item(kNickname), kept, false)) nickname_ = kept;
    return true;
  }
  return CBaseAccessCodeDialog::onCommand(code, id, control);
}

bool CRegisterDialog::onDrawItem(int32_t id, const pal::DrawItemStruct* drawn) {
  if (id != kHint || !drawn) return ForegroundDialog::onDrawItem(id, drawn);
  uilib::FrameWindow::drawDialogFace(drawn->itemRect, drawn->dc, getHandle(), u"CRegisterDialog::onDrawItem()");
  pal::Rect box = drawn->itemRect;
  const ZTString hint = resourceText(16070);
  uilib::CDrawHtml::drawHtml(hint.c_str(), hint.length(), &box, w::DT_WORDBREAK_ | w::DT_NOPREFIX_, drawn->dc);
  return true;
}

void CRegisterDialog::onEditChange(int32_t id) {
  CBaseAccessCodeDialog::onEditChange(id);
  const ZTString typed = textOf(item(id), 512, true);
  if (typed.length() > kMaxCodeChars) {
    ZTString title;
    title.format(resourceText(38024).c_str(), kMaxCodeChars);
    if (tipShower()) tipShower()(getHandle(), item(id), title, resourceText(16057));
  }
}

void CRegisterDialog::onOK() {
  if (!checkNickname(*this, item(kNickname), nickname_, true)) return;
  CBaseAccessCodeDialog::onOK();
}

// ---- CRegisterNoAccessCodeDialog ----

CRegisterNoAccessCodeDialog::CRegisterNoAccessCodeDialog(Callback callback)
    : ForegroundDialog(kTemplate, true, 0), callback_(std::move(callback)) {}

CRegisterNoAccessCodeDialog::~CRegisterNoAccessCodeDialog() { closeWaitBox(); }

void CRegisterNoAccessCodeDialog::closeWaitBox() {
  if (wait_) wait_->closeWithResult(1);
}

bool CRegisterNoAccessCodeDialog::onInitialize() {
  pal::setWindowText(item(kNickname), nickname_.c_str());
  entries_.clear();
  if (companies_.size() >= 2) entries_.push_back(resourceText(kChooseCompany));
  for (const ZTContainer& company : companies_) {
    ZTString name;
    company.getString(u"CompanyName", name);
    entries_.push_back(name);
  }
  select(entries_.empty() ? -1 : 0);
  customerui::UnattendedSetupPresets presets;
  if (customerui::unattendedSetupPresets(presets)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Retrieved QBN Configuration for TVQ Customer",
          u"CRegisterNoAccessCodeDialog::onInitialize()");
    pal::setWindowText(item(kNickname), presets.nickname.c_str());
    const ZTString& wanted = presets.companyName;
    for (size_t i = 0; i < entries_.size() && !wanted.empty(); ++i) {
      const ZTString& entry = entries_[i];
      if (entry.length() < wanted.length() ||
          entry.compareNoCase(wanted, wanted.length()).getCode() != ZTStatus::eEqualTo)
        continue;
      select(static_cast<int32_t>(i));
      break;
    }
    pressOkWhenShown();
  }
  return true;
}

void CRegisterNoAccessCodeDialog::select(int32_t index) {
  selection_ = index >= 0 && index < int32_t(entries_.size()) ? index : -1;
  if (const pal::WindowHandle list = item(kCompanies)) pal::invalidateRect(list, nullptr, true);
}

bool CRegisterNoAccessCodeDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::EN_CHANGE_ && id == kNickname) {
    ZTString kept;
    if (checkNickname(*this, item(kNickname), kept, false)) nickname_ = kept;
    return true;
  }
  if (code != w::BN_CLICKED_) return ForegroundDialog::onCommand(code, id, control);
  switch (id) {
    case kCompanies:
      chooseFromMenu();
      return true;
    case w::IDOK_:
      onOK();
      return true;
    case w::IDCANCEL_:
      closeWaitBox();
      closeWithResult(2);
      return true;
    default:
      return ForegroundDialog::onCommand(code, id, control);
  }
}

// The toolkit has no drop-down list: the company box is a button that opens the names as a menu.
void CRegisterNoAccessCodeDialog::chooseFromMenu() {
  const pal::MenuHandle menu = pal::createPopupMenu();
  if (!menu) return;
  for (size_t i = 0; i < entries_.size(); ++i) pal::appendMenu(menu, w::MF_STRING_, i + 1, entries_[i].c_str());
  pal::Rect r;
  pal::getWindowRect(item(kCompanies), r);
  const int32_t chosen =
      pal::trackPopupMenu(menu, w::TPM_LEFTALIGN_ | w::TPM_RETURNCMD_, r.left, r.bottom, 0, getHandle(), nullptr);
  pal::destroyMenu(menu);
  if (chosen > 0) select(chosen - 1);
}

bool CRegisterNoAccessCodeDialog::onDrawItem(int32_t id, const pal::DrawItemStruct* drawn) {
  if (id != kCompanies || !drawn) return ForegroundDialog::onDrawItem(id, drawn);
  const pal::Rect& r = drawn->itemRect;
  pal::fillRect(drawn->dc, r, pal::getStockObject(w::WHITE_BRUSH_));
  pal::frameRect(drawn->dc, r, pal::getStockObject(w::BLACK_BRUSH_));
  pal::setBkMode(drawn->dc, w::TRANSPARENT_);
  pal::setTextColor(drawn->dc, pal::getSysColor(w::COLOR_BTNTEXT_));
  if (selection_ >= 0) {
    const ZTString& text = entries_[static_cast<size_t>(selection_)];
    pal::Rect label{r.left + 6, r.top, r.right - 22, r.bottom};
    pal::drawText(drawn->dc, text.c_str(), text.length(), label, w::DT_LEFT_ | w::DT_VCENTER_ | w::DT_SINGLELINE_);
  }
  pal::Rect arrow{r.right - 20, r.top, r.right - 4, r.bottom};
  pal::drawText(drawn->dc, u"\u25BE", 1, arrow, w::DT_CENTER_ | w::DT_VCENTER_ | w::DT_SINGLELINE_);
  return true;
}

void CRegisterNoAccessCodeDialog::onOK() {
  if (!checkNickname(*this, item(kNickname), nickname_, true)) return;
  const ZTString chosen = selection_ >= 0 ? entries_[static_cast<size_t>(selection_)] : ZTString();
  if (same(chosen, resourceText(kChooseCompany))) {
    pal::setFocus(item(kCompanies));
    showEditTip(getHandle(), kCompanyTip, 38193, resourceText(38194));
    return;
  }
  current_ = ZTContainer();
  for (const ZTContainer& company : companies_) {
    ZTString name;
    company.getString(u"CompanyName", name);
    if (!same(name, chosen)) continue;
    current_ = company;
    break;
  }
  runWaitBox(wait_, getHandle(), resourceText(16036), resourceText(16048), [this] {
    if (callback_) callback_(*this);
  });
}

// ---- ChangeAccessCodeDialog ----

bool ChangeAccessCodeDialog::onInitialize() {
  CBaseAccessCodeDialog::onInitialize();
  ZTString hint = itemText(kHint, 512);
  hint.append(resourceText(16032));
  pal::setWindowText(item(kHint), hint.c_str());
  pal::showWindow(item(kHiddenButton), pal::win32::SW_HIDE_);
  customerui::UnattendedSetupPresets presets;
  if (customerui::unattendedSetupPresets(presets)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Retrieved QBN Configuration for TVQ Customer",
          u"ChangeAccessCodeDialog::onInitialize()");
    takeAutomatedCode(presets.newAccessCode);
  }
  return true;
}

bool ChangeAccessCodeDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::BN_CLICKED_ && id == kHiddenButton) {
    closeWithResult(kHiddenButton);
    return true;
  }
  return CBaseAccessCodeDialog::onCommand(code, id, control);
}

void ChangeAccessCodeDialog::showCodeRejected() {
  pal::setFocus(item(kCode));
  showEditTip(getHandle(), kCode, 16056, resourceText(16057));
}

// ---- the account dialogs ----

void splitAccount(const ZTString& text, ZTString& domain, ZTString& user) {
  ZTString account(text, kMaxAccountChars);
  account.trim();
  const int32_t slash = account.find(u"\\");
  if (slash < 0) {
    user = account;
    return;
  }
  domain = account.left(slash);
  user = account.substr(slash + 1);
}

CSetupUSCredDialog::CSetupUSCredDialog(const ZTString& account)
    : CMessageDialogEx(kTemplate, true, 0), account_(account) {}

bool CSetupUSCredDialog::onInitialize() {
  CMessageDialogEx::onInitialize();
  pal::setWindowText(pal::getDlgItem(getHandle(), kAccount), account_.c_str());
  setUseAccount(true);
  pal::setFocus(pal::getDlgItem(getHandle(), kPassword));
  // An automation agent's setup allows without handing over the account.
  customerui::UnattendedSetupPresets presets;
  if (customerui::unattendedSetupPresets(presets)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Retrieved QBN Configuration: IDC_CRED_CHECK_ALLOW",
          u"CSetupUSCredDialog::onInitialize()");
    setUseAccount(false);
    pal::postWindowMessage(getHandle(), w::WM_COMMAND_, static_cast<uint64_t>(w::IDYES_), 0);
  }
  return false;
}

void CSetupUSCredDialog::take(const ZTString& account, const ZTString& password) {
  splitAccount(account, domain_, user_);
  password_ = password;
}

int32_t CSetupUSCredDialog::answerFor(int32_t answer, const ZTString& password) {
  if (answer != int32_t(w::IDYES_) && answer != int32_t(w::IDOK_)) return int32_t(w::IDCANCEL_);
  if (useAccount_) take(account_, password);
  return int32_t(w::IDYES_);
}

void CSetupUSCredDialog::setUseAccount(bool on) {
  useAccount_ = on;
  for (const int32_t id : {kAccountLabel, kAccount, kPasswordLabel, kPassword})
    pal::enableWindow(pal::getDlgItem(getHandle(), id), on);
  pal::invalidateRect(pal::getDlgItem(getHandle(), kUseAccount), nullptr, true);
}

bool CSetupUSCredDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code != w::BN_CLICKED_) return CMessageDialogEx::onCommand(code, id, control);
  if (id == kUseAccount) {
    setUseAccount(!useAccount_);
    return true;
  }
  if (id == w::IDOK_ || id == w::IDYES_) {
    if (useAccount_)
      take(textOf(pal::getDlgItem(getHandle(), kAccount), kMaxAccountChars, true),
           textOf(pal::getDlgItem(getHandle(), kPassword), kMaxAccountChars, true));
    closeWithResult(int32_t(w::IDYES_));
    return true;
  }
  if (id == w::IDCANCEL_ || id == w::IDNO_) {
    closeWithResult(int32_t(w::IDCANCEL_));
    return true;
  }
  return CMessageDialogEx::onCommand(code, id, control);
}

bool CSetupUSCredDialog::onDrawItem(int32_t id, const pal::DrawItemStruct* drawn) {
  if (id == kUseAccount && drawn) {
    drawCheckBox(*drawn, useAccount_);
    return true;
  }
  return CMessageDialogEx::onDrawItem(id, drawn);
}

UpdateStoredPasswordDialog::UpdateStoredPasswordDialog(const ZTString& account)
    : CMessageDialogEx(kTemplate, true, 0), account_(account) {}

bool UpdateStoredPasswordDialog::onInitialize() {
  CMessageDialogEx::onInitialize();
  pal::setWindowText(pal::getDlgItem(getHandle(), kAccount), account_.c_str());
  pal::setFocus(pal::getDlgItem(getHandle(), kPassword));
  return false;
}

bool UpdateStoredPasswordDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::BN_CLICKED_ && (id == w::IDOK_ || id == w::IDYES_)) {
    splitAccount(textOf(pal::getDlgItem(getHandle(), kAccount), kMaxAccountChars, true), domain_, user_);
    password_ = textOf(pal::getDlgItem(getHandle(), kPassword), kMaxAccountChars, true);
    closeWithResult(int32_t(w::IDYES_));
    return true;
  }
  return CMessageDialogEx::onCommand(code, id, control);
}

// ---- RepresentativeInfoDialog ----

bool RepresentativeInfoDialog::onInitialize() {
  const pal::WindowHandle window = getHandle();
  if (!name_.empty()) {
    pal::setWindowText(pal::getDlgItem(window, kName), name_.c_str());
    ZTString text;
    text.format(resourceText(38153).c_str(), resourceText(38028).c_str());
    pal::setWindowText(pal::getDlgItem(window, kText), text.c_str());
  }
  if (!email_.empty()) pal::setWindowText(pal::getDlgItem(window, kEmail), email_.c_str());
  return true;
}

bool RepresentativeInfoDialog::onCommand(uint32_t code, int32_t id, pal::WindowHandle control) {
  if (code == w::BN_CLICKED_) {
    closeWithResult(id);
    return true;
  }
  return CDialog::onCommand(code, id, control);
}

}  // namespace UICustomerLauncher
