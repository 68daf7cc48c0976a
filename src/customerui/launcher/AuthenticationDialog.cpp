#include "customerui/launcher/AuthenticationDialog.h"

#include "customerui/launcher/LauncherDialogs.h"
#include "ipc/core/INetIpc.h"
#include "pal/gui/PalGuiCodes.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiKeyboard.h"
#include "pal/gui/PalGuiPaint.h"
#include "pal/gui/PalGuiSystem.h"
#include "pal/gui/PalGuiText.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/system/PalSystemInfo.h"
#include "pal/wait/PalWait.h"
#include "pal/window/PalMessageQueue.h"
#include "pal/window/PalWindow.h"
#include "processes/plugins/PluginProvider.h"
#include "runtime/core/ZTLog.h"

namespace UICustomerLauncher {

namespace w = pal::win32;

namespace {

constexpr uint32_t kNcLeftButtonDown = 0x00A1;  // WM_NCLBUTTONDOWN

// The effective user as "<computer>\<login>": the login is the name, the computer its domain.
CAuthenticationDialog::Account loggedOnAccount() {
  std::u16string name;
  if (!pal::userName(pal::name_format::kSamCompatible, name)) return {};
  const size_t slash = name.find(u'\\');
  if (slash == std::u16string::npos) return {ZTString(name.c_str()), ZTString()};
  return {ZTString(name.substr(slash + 1).c_str()), ZTString(name.substr(0, slash).c_str())};
}

}  // namespace

// The open form of one request, over the dialog that keeps the values.
class AuthenticationPrompt : public ForegroundDialog {
 public:
  AuthenticationPrompt(CAuthenticationDialog& owner, int32_t templateId)
      : ForegroundDialog(templateId, false, 0), owner_(owner) {}

  bool onInitialize() override {
    const pal::WindowHandle window = getHandle();
    owner_.window_ = window;
    setText(CAuthenticationDialog::kUserName, owner_.user_);
    setText(CAuthenticationDialog::kPassword, owner_.password_);
    setText(CAuthenticationDialog::kDomain, owner_.domain_);
    if (owner_.ntlm_) setText(CAuthenticationDialog::kNtlmTarget, owner_.ntlmTarget_);
    else setText(CAuthenticationDialog::kBasicTarget, owner_.basicTarget_);
    if (!owner_.message_.empty()) setText(CAuthenticationDialog::kMessage, owner_.message_);
    save_ = owner_.save_;
    second_ = !owner_.secondOption_;
    updateSecondBox();
    if (!owner_.titleSuffix_.empty()) {
      char16_t caption[256] = {};
      const int32_t n = pal::getWindowText(window, caption, 256);
      ZTString title(std::u16string(caption, static_cast<size_t>(n > 0 ? n : 0)).c_str());
      title.append(u" - ");
      title.append(owner_.titleSuffix_);
      setTitle(title);
    }
    restartTimer();
    show(true);
    return true;
  }

  bool onMessage(pal::WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                 int64_t& result) override {
    if (message == w::WM_KEYDOWN_ || message == w::WM_LBUTTONDOWN_ || message == kNcLeftButtonDown) restartTimer();
    return ForegroundDialog::onMessage(window, message, wParam, lParam, result);
  }

  bool onTimer(uint64_t timerId) override {
    if (timerId != CAuthenticationDialog::kIdleTimer) return ForegroundDialog::onTimer(timerId);
    stopTimer();
    closeWithResult(w::IDCANCEL_);
    return true;
  }

  bool onDrawItem(int32_t id, const pal::DrawItemStruct* item) override {
    if (id != 0 && id == owner_.ids_[CAuthenticationDialog::kSave]) drawCheckBox(*item, save_);
    else if (id != 0 && id == owner_.ids_[CAuthenticationDialog::kSecond]) drawCheckBox(*item, second_);
    else return ForegroundDialog::onDrawItem(id, item);
    return true;
  }

  // Any command counts as input, a character typed into a box (its change notice) included.
  bool onCommand(uint32_t code, int32_t id, pal::WindowHandle control) override {
    restartTimer();
    if (code == w::BN_CLICKED_ && id == w::IDOK_) {
      owner_.user_ = itemText(owner_.ids_[CAuthenticationDialog::kUserName], 512);
      owner_.password_ = itemText(owner_.ids_[CAuthenticationDialog::kPassword], 512);
      owner_.domain_ = itemText(owner_.ids_[CAuthenticationDialog::kDomain], 512);
      owner_.save_ = save_;
      owner_.secondOption_ = !second_;
      finishWith(w::IDOK_);
      return true;
    }
    if (code == w::BN_CLICKED_ && id == w::IDCANCEL_) {
      finishWith(w::IDCANCEL_);
      return true;
    }
    if (code == w::BN_CLICKED_ && id != 0 && id == owner_.ids_[CAuthenticationDialog::kSave]) {
      toggle(save_, control);
      updateSecondBox();
      return true;
    }
    if (code == w::BN_CLICKED_ && id != 0 && id == owner_.ids_[CAuthenticationDialog::kSecond]) {
      toggle(second_, control);
      return true;
    }
    return ForegroundDialog::onCommand(code, id, control);
  }

 private:
  void finishWith(int32_t result) {
    stopTimer();
    closeWithResult(result);
  }
  pal::WindowHandle control(CAuthenticationDialog::Id which) const {
    const int32_t id = owner_.ids_[which];
    return id == 0 ? 0 : item(id);
  }
  void setText(CAuthenticationDialog::Id which, const ZTString& text) {
    if (const pal::WindowHandle box = control(which)) pal::setWindowText(box, text.c_str());
  }
  void toggle(bool& state, pal::WindowHandle box) {
    state = !state;
    if (box) pal::invalidateRect(box, nullptr, true);
  }
  void updateSecondBox() {
    if (const pal::WindowHandle box = control(CAuthenticationDialog::kSecond)) pal::enableWindow(box, save_);
  }
  void restartTimer() {
    if (const pal::WindowHandle window = getHandle())
      owner_.startTimer_(window, CAuthenticationDialog::kIdleTimer, CAuthenticationDialog::kIdleMs);
  }
  void stopTimer() {
    if (const pal::WindowHandle window = getHandle()) owner_.stopTimer_(window, CAuthenticationDialog::kIdleTimer);
  }

  CAuthenticationDialog& owner_;
  bool save_ = true;
  bool second_ = false;  // shown: the inverse of the second option
};

CAuthenticationDialog::CAuthenticationDialog()
    : readAccount_(&loggedOnAccount),
      startTimer_([](pal::WindowHandle window, uint64_t id, uint32_t ms) { pal::setTimer(window, id, ms); }),
      stopTimer_([](pal::WindowHandle window, uint64_t id) { pal::killTimer(window, id); }),
      run_([](uilib::CDialog& dialog, pal::WindowHandle parent) { return dialog.runModal(parent); }) {
  ids_[kBasicTemplate] = 300;
  ids_[kNtlmTemplate] = 301;
}

CAuthenticationDialog::~CAuthenticationDialog() = default;

bool CAuthenticationDialog::getUserInfo(const ZTString& scheme, const ZTString& target, const ZTString& message,
                                        ZTString& user, ZTString& password, ZTString& domain, bool& save,
                                        bool& secondOption) {
  if (!user.empty()) user_ = user;
  if (!domain.empty()) domain_ = domain;
  password_ = password;
  save_ = save;
  secondOption_ = secondOption;
  message_ = message;
  int32_t templateId = 0;
  if (scheme.compareNoCase(u"Basic").getCode() == ZTStatus::eEqualTo) {
    basicTarget_ = target;
    templateId = ids_[kBasicTemplate];
    ntlm_ = false;
  } else if (scheme.compareNoCase(u"NTLM").getCode() == ZTStatus::eEqualTo) {
    ntlmTarget_ = target;
    templateId = ids_[kNtlmTemplate];
    ntlm_ = true;
  } else {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"CAuthenticationDialog::getUserInfo - unknown scheme specified");
    return false;
  }
  if (user_.empty() || (ntlm_ && domain_.empty())) {
    const Account account = readAccount_ ? readAccount_() : Account{};
    if (user_.empty()) user_ = account.user;
    if (ntlm_ && domain_.empty()) domain_ = account.domain;
  }
  if (templateId == 0) return false;
  pal::postThreadMessage(pal::currentThreadId(), kOpening, 0, 0);
  AuthenticationPrompt prompt(*this, templateId);
  const int32_t result = run_(prompt, parent_);
  window_ = 0;
  pal::postThreadMessage(pal::currentThreadId(), kClosed, 0, 0);
  if (result != w::IDOK_) return false;
  user = user_;
  password = password_;
  domain = domain_;
  save = save_;
  secondOption = secondOption_;
  return true;
}

void CAuthenticationDialog::cancel() {
  const pal::WindowHandle window = window_.load();
  // The prompt's own Cancel stops the timer on the dialog's thread.
  if (window) pal::postWindowMessage(window, w::WM_COMMAND_, static_cast<uint64_t>(w::IDCANCEL_), 0);
}

// ---- CAuthenticationServiceAdapter ----

CAuthenticationServiceAdapter::CAuthenticationServiceAdapter() = default;

ZTResult CAuthenticationServiceAdapter::getUserInfoEvent(const ZTString& scheme, const ZTString& proxy, ZTString& user,
                                                         ZTString& password, ZTString& domain, bool& save) {
  ZTString message(u"Authentication required for internet access.");
  if (!proxy.empty()) {
    message.append(u"\n(Proxy ");
    message.append(proxy);
    message.append(u")");
  }
  save = true;
  bool secondOption = true;
  const bool ok = dialog_.getUserInfo(scheme, proxy, message, user, password, domain, save, secondOption);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"CAuthenticationServiceAdapter::getUserInfoEvent - dialog returned %s",
        ok ? u"ok" : u"cancel");
  return ok ? ZTResult(ZTError::eNoError) : ZTResult(ZTError::eUserCanceled);
}

void CAuthenticationServiceAdapter::prepare(pal::WindowHandle parent, const ZTString& titleSuffix) {
  using D = CAuthenticationDialog;
  const std::pair<D::Id, int32_t> ids[] = {{D::kBasicTemplate, 230}, {D::kNtlmTemplate, 231}, {D::kUserName, 2002},
                                           {D::kPassword, 2001},      {D::kDomain, 2005},       {D::kSave, 2003},
                                           {D::kSecond, 2004},        {D::kMessage, 2000},      {D::kIcon, 101}};
  for (const auto& [which, value] : ids) dialog_.setId(which, value);
  dialog_.setParent(parent);
  dialog_.setTitleSuffix(titleSuffix);
}

ZTResult CAuthenticationServiceAdapter::registerWithNetwork(const std::shared_ptr<CAuthenticationServiceAdapter>& adapter) {
  std::shared_ptr<IINet> inet;
  ZTResult r = ServicesManagerProvider::getService(INetIpc::kInterfaceId, inet);
  if (!r.isError() && !inet) r = ZTResult(ZTError::eNotFound);
  if (!r.isError()) r = inet->registerAuthenticationService(adapter);
  return r;
}

void CAuthenticationServiceAdapter::unregisterFromNetwork() {
  std::shared_ptr<IINet> inet;
  if (ServicesManagerProvider::getService(INetIpc::kInterfaceId, inet).isError() || !inet) return;
  inet->unregisterAuthenticationService();
}

ZTResult CAuthenticationServiceAdapter::cancel() {
  dialog_.cancel();
  return ZTError::eNoError;
}

}  // namespace UICustomerLauncher
