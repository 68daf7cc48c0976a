#include "customerui/launcher/UnattendedFlows.h"

#include <new>

#include "customerui/session/CustomerPresets.h"
#include "pal/gui/PalGuiDialog.h"
#include "pal/gui/PalGuiWindow.h"
#include "pal/window/PalWindow.h"
#include "runtime/core/ZTLog.h"
#include "runtime/desktop/ZTWin32Utils.h"

namespace UICustomerLauncher {

namespace {

constexpr const char16_t* kFlowsFn = u"UICustomerLauncher::MainUI";
constexpr int32_t kFlowCancelledEvent = 22;
constexpr int32_t kUSVerifyRegisterEvent = 30;
constexpr int32_t kUSReplaceNicknameEvent = 31;
constexpr int32_t kUSRepRequestToInstallEvent = 36;
constexpr int32_t kUSReplaceRepresentativeEvent = 37;
constexpr int32_t kUSVerifyChangeAccessCodeEvent = 39;
constexpr int32_t kUSUpdateStoredPasswordResponseEvent = 43;
constexpr int32_t kUSShowConnectionPromptEvent = 45;
constexpr int32_t kRegisterCommand = 52;
constexpr int32_t kChangeAccessCodeCommand = 60;
constexpr int32_t kStoredPasswordCommand = 62;
constexpr int32_t kChangeNicknameCommand = 63;
constexpr int32_t kUSVerifyChangeNicknameEvent = 44;
constexpr int32_t kWithdrawn = 3;
constexpr int32_t kYes = 6;
constexpr int32_t kPromptTemplate = 17100;
constexpr int32_t kReplaceTemplate = 13219;
constexpr int32_t kDuplicateTemplate = 2203;
constexpr int32_t kNoButton = 7;

// The error kind of each register status that ends with a message.
int32_t registerErrorKind(int32_t status) {
  switch (status) {
    case 2: return 0;
    case 4: return 1;
    case 6: return 13;
    case 7: return 11;
    case 8: return 14;
    case 9: return 15;
    default: return -1;
  }
}

ZTString nameOr(const ZTContainer& payload, const char16_t* key, uint32_t fallbackId) {
  ZTString name;
  payload.getString(key, name);
  return name.empty() ? resourceText(fallbackId) : name;
}

// A name that is put into a text formatted again later keeps its percent signs.
ZTString literal(const ZTString& text) {
  ZTString escaped = text;
  escaped.replaceAll(u"%", u"%%");
  return escaped;
}

// The replace-representative question: its focus starts on No.
class ReplaceQuestion : public uilib::CMessageDialogEx {
 public:
  ReplaceQuestion() : CMessageDialogEx(kReplaceTemplate, true, 5) {}
  bool onInitialize() override {
    CMessageDialogEx::onInitialize();
    pal::setFocus(pal::getDlgItem(getHandle(), kNoButton));
    return false;
  }
};

}  // namespace

UnattendedFlows::UnattendedFlows(IUICustomerLauncherEventSink& events, pal::WindowHandle tray,
                                 uilib::IDialogClosedListener* closed)
    : events_(events), tray_(tray), closed_(closed) {
  run_ = [](uilib::CDialog& dialog, pal::WindowHandle owner) { return dialog.runModal(owner); };
  ask_ = [](pal::WindowHandle owner, int32_t templateId, const ZTString& title, const ZTString& text, int32_t icon) {
    if (text.empty()) return uilib::CMessageDialog::show(owner, templateId, 0, true, icon);
    return uilib::showMessageEx(owner, templateId, title, text, 0, true, icon);
  };
}

UnattendedFlows::~UnattendedFlows() {
  for (uilib::CDialog* dialog : {static_cast<uilib::CDialog*>(register_.get()),
                                 static_cast<uilib::CDialog*>(registerNoCode_.get()),
                                 static_cast<uilib::CDialog*>(repInfo_.get())}) {
    if (dialog) dialog->setClosedListener(nullptr);
  }
}

void UnattendedFlows::frontTray() {
  if (tray_) ZTWin32Utils::forceForegroundWindow(tray_, false);
}

bool UnattendedFlows::bringToFront(uilib::CDialog* dialog) {
  if (!dialog || !dialog->getHandle()) return false;
  dialog->show(true);
  dialog->setForegroundWindow();
  return true;
}

void UnattendedFlows::retire(std::unique_ptr<uilib::CDialog> dialog) {
  if (dialog) gone_.push_back(std::move(dialog));
}

// ---- registration ----

ZTResult UnattendedFlows::registerComputer(const ZTContainer& payload) {
  gone_.clear();
  registration_ = payload;
  bool withoutCode = false;
  payload.getBool(u"Keldrun", withoutCode);
  if (bringToFront(withoutCode ? static_cast<uilib::CDialog*>(registerNoCode_.get()) : register_.get()))
    return ZTError::eNoError;
  ZTString nickname;
  payload.getString(u"NickName", nickname);
  uilib::CDialog* made = nullptr;
  if (withoutCode) {
    std::vector<ZTContainer> companies;
    payload.getContainerArray(u"CompanyList", companies);
    registerNoCode_.reset(new (std::nothrow) CRegisterNoAccessCodeDialog([this](auto&) { onRegisterConfirmed(); }));
    if (!registerNoCode_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    registerNoCode_->setNickname(nickname);
    registerNoCode_->setCompanies(companies);
    made = registerNoCode_.get();
  } else {
    register_.reset(new (std::nothrow) CRegisterDialog([this](auto&) { onRegisterConfirmed(); }));
    if (!register_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
    register_->setNickname(nickname);
    made = register_.get();
  }
  frontTray();
  made->setClosedListener(closed_);
  if (!made->createModeless(tray_, 0)) {
    made->setClosedListener(nullptr);
    if (withoutCode) registerNoCode_.reset();
    else register_.reset();
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  return ZTError::eNoError;
}

void UnattendedFlows::onRegisterConfirmed() {
  if (register_ && register_->getHandle()) {
    registration_.setString(u"NickName", register_->nickname());
    registration_.setString(u"AccessCode", register_->accessCode());
  } else if (registerNoCode_ && registerNoCode_->getHandle()) {
    registration_.setString(u"NickName", registerNoCode_->nickname());
    registration_.setContainer(u"CurrentCompany", registerNoCode_->currentCompany());
  }
  events_.dispatchEvent(kUSVerifyRegisterEvent, registration_);
}

ZTResult UnattendedFlows::verifyRegisterStatus(const ZTContainer& payload) {
  registration_ = payload;
  int32_t status = -1;
  payload.getInt32(u"Status", status);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - status: %d", kFlowsFn, status);
  uilib::CDialog* open = register_ && register_->getHandle() ? static_cast<uilib::CDialog*>(register_.get())
                         : registerNoCode_ && registerNoCode_->getHandle() ? registerNoCode_.get()
                                                                             : nullptr;
  bool close = false;
  if (status == 1) {
    if (!open) return ZTError::eNoError;
    open->setForegroundWindow();
    registration_.setInt32(u"Status", 0);
    bool replace = false;
    customerui::UnattendedSetupPresets presets;
    if (customerui::unattendedSetupPresets(presets)) {
      ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s",
            u"eusRegisterStatusDuplicateNickname: Retrieved QBN Configuration for TVQ Customer");
      replace = presets.dupNicknameResponse == kYes;
    } else {
      replace = ask_(open->getHandle(), kDuplicateTemplate, ZTString(), resourceText(16072), 3) == kYes;
    }
    registration_.setBool(u"ReplaceNickName", replace);
    events_.dispatchEvent(kUSReplaceNicknameEvent, registration_);
    close = replace;
  } else if (ZTContainer info; status == 5 && !payload.getContainer(u"AdditionalInfo", info).isError()) {
    if (showAccount_) showAccount_(info);
  } else {
    const int32_t kind = registerErrorKind(status == 5 ? 2 : status);
    if (kind >= 0 && showError_) showError_(kind);
    close = true;
  }
  if (register_) register_->closeWaitBox();
  if (registerNoCode_) registerNoCode_->closeWaitBox();
  if (close && register_ && register_->getHandle()) register_->closeWithResult(0);
  if (close && registerNoCode_ && registerNoCode_->getHandle()) registerNoCode_->closeWithResult(0);
  return ZTError::eNoError;
}

// ---- access code ----

ZTResult UnattendedFlows::changeAccessCode(const ZTContainer& payload) {
  accessCode_ = payload;
  if (bringToFront(change_.get())) return ZTError::eNoError;
  change_.reset(new (std::nothrow) ChangeAccessCodeDialog([this](CBaseAccessCodeDialog& dialog) {
    accessCode_.setString(u"AccessCode", dialog.accessCode());
    events_.dispatchEvent(kUSVerifyChangeAccessCodeEvent, accessCode_);
  }));
  if (!change_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  const int32_t result = run_(*change_, tray_);
  change_.reset();
  if (result != 0) events_.dispatchEvent(kFlowCancelledEvent, kChangeAccessCodeCommand);
  return ZTError::eNoError;
}

ZTResult UnattendedFlows::verifyChangeAccessCodeStatus(const ZTContainer& payload) {
  if (!change_ || !change_->getHandle()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  accessCode_ = payload;
  int32_t status = -1;
  payload.getInt32(u"Status", status);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - status: %d", kFlowsFn, status);
  bool close = true;
  uint32_t messageId = 0;
  if (status == 0) {
    if (balloon_) balloon_(0, kBalloonMs, resourceText(16060), resourceText(38100));
  } else if (status == 2) {
    messageId = 16058;
  } else if (status == 3) {
    change_->setForegroundWindow();
    accessCode_.setInt32(u"Status", 0);
    change_->showCodeRejected();
    close = false;
  }
  change_->closeWaitBox();
  if (messageId) {
    char16_t title[256] = {};
    pal::getWindowText(change_->getHandle(), title, 256);
    ask_(change_->getHandle(), 16071, ZTString(title), resourceText(messageId), 4);
  }
  if (close) change_->closeWithResult(0);
  return ZTError::eNoError;
}

// ---- a representative's requests ----

// The launcher's check of the account given last time: false when the handling ends here.
bool UnattendedFlows::askCredentialsStatus(ZTContainer& payload, int32_t yesEvent) {
  int32_t verified = 0;
  payload.getInt32(u"VerifyCredentialsStatus", verified);
  if (verified == 2) {
    if (ask_(tray_, 13217, ZTString(), ZTString(), 5) == kYes) {
      events_.dispatchEvent(yesEvent, payload);
      return false;
    }
    payload.setInt32(u"VerifyCredentialsStatus", 0);
  } else if (verified == 1 || verified == 3) {
    ask_(tray_, verified == 1 ? 13218 : 13220, ZTString(), ZTString(), 4);
  }
  return true;
}

ZTResult UnattendedFlows::repRequestToInstall(const ZTContainer& payload) {
  if (bringToFront(install_.get())) return ztErrorAt(ZTError::eExists, ZT_HERE);
  ZTContainer answer = payload;
  frontTray();
  if (!askCredentialsStatus(answer, kUSRepRequestToInstallEvent)) return ZTError::eNoError;
  ZTString account;
  answer.getString(u"CustomerCurrentUserName", account);
  install_.reset(new (std::nothrow) CSetupUSCredDialog(account));
  if (!install_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  install_->setTitle(resourceText(16036));
  ZTString expert, text;
  answer.getString(u"ExpertName", expert);
  if (expert.empty()) text = resourceText(36795);
  else text.format(resourceText(36796).c_str(), expert.c_str(), expert.c_str());
  install_->setMessage(text);
  int32_t result = 0;
  customerui::CustomerPresets presets;
  if (customerui::customerPresets(presets)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: Retrieved QBN Configuration", kFlowsFn);
    result = install_->answerFor(customerui::unattendedSupportAnswer(presets), presets.nickname);
  } else {
    result = run_(*install_, tray_);
  }
  if (result == kWithdrawn) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - dialog was cancelled or aborted by the application.", kFlowsFn);
  } else {
    answer.setInt32(u"Authorized", result);
    if (result == kYes) {
      const bool given = install_->useAccount();
      answer.setString(u"DomainName", given ? install_->domain() : ZTString(true));
      answer.setString(u"UserName", given ? install_->user() : ZTString(true));
      answer.setString(u"Password", given ? install_->password() : ZTString(true));
    }
    events_.dispatchEvent(kUSRepRequestToInstallEvent, answer);
  }
  install_.reset();
  return ZTError::eNoError;
}

ZTResult UnattendedFlows::cancelRepRequestToInstall(const ZTContainer& payload) {
  if (install_ && install_->getHandle()) install_->closeWithResult(kWithdrawn);
  if (replace_ && replace_->getHandle()) replace_->closeWithResult(kWithdrawn);
  if (!tray_ || !balloon_) return ZTError::eNoError;
  ZTString text;
  text.format(resourceText(38120).c_str(), nameOr(payload, u"ExpertName", 38028).c_str());
  balloon_(0, kBalloonMs, resourceText(38113), text);
  return ZTError::eNoError;
}

ZTResult UnattendedFlows::replaceRepresentative(const ZTContainer& payload) {
  if (bringToFront(replace_.get())) return ztErrorAt(ZTError::eExists, ZT_HERE);
  frontTray();
  replace_.reset(new (std::nothrow) ReplaceQuestion());
  if (!replace_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  replace_->setTitle(resourceText(16036));
  ZTString text, part;
  text.format(resourceText(38114).c_str(), nameOr(payload, u"NewExpertName", 38030).c_str());
  ZTString oldName;
  payload.getString(u"OldExpertName", oldName);
  part.format(resourceText(38115).c_str(), oldName.c_str());
  text.append(part);
  text.append(resourceText(38116));
  replace_->setMessage(text);
  const int32_t result = run_(*replace_, tray_);
  replace_.reset();
  events_.dispatchEvent(kUSReplaceRepresentativeEvent, result == kYes || result == 1);
  return ZTError::eNoError;
}

ZTResult UnattendedFlows::remoteRepInfo(const ZTContainer& payload) {
  gone_.clear();
  if (!tray_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (bringToFront(repInfo_.get())) return ztErrorAt(ZTError::eExists, ZT_HERE);
  ZTString name, email;
  if (payload.getString(u"ExpertName", name).isError())
    ztLogResultAt(ZTLogLevel::eWarning, ztErrorAt(ZTError::eNotFound, ZT_HERE), ZT_HERE);
  if (payload.getString(u"ExpertEmail", email).isError())
    ztLogResultAt(ZTLogLevel::eWarning, ztErrorAt(ZTError::eNotFound, ZT_HERE), ZT_HERE);
  repInfo_.reset(new (std::nothrow) RepresentativeInfoDialog(name, email));
  if (!repInfo_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  repInfo_->setClosedListener(closed_);
  if (!repInfo_->createModeless(tray_, 0)) {
    repInfo_->setClosedListener(nullptr);
    repInfo_.reset();
    return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult UnattendedFlows::showUpdateStoredPassword(const ZTContainer& payload) {
  if (!tray_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (bringToFront(storedPassword_.get())) return ztErrorAt(ZTError::eExists, ZT_HERE);
  ZTContainer answer = payload;
  frontTray();
  if (!askCredentialsStatus(answer, kUSUpdateStoredPasswordResponseEvent)) return ZTError::eNoError;
  ZTString account;
  answer.getString(u"CustomerCurrentUserName", account);
  storedPassword_.reset(new (std::nothrow) UpdateStoredPasswordDialog(account));
  if (!storedPassword_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  storedPassword_->setTitle(resourceText(16036));
  ZTString text;
  text.format(resourceText(36797).c_str(), nameOr(answer, u"ExpertName", 38028).c_str());
  storedPassword_->setMessage(text);
  const int32_t result = run_(*storedPassword_, tray_);
  if (result == kYes) {
    answer.setString(u"DomainName", storedPassword_->domain());
    answer.setString(u"UserName", storedPassword_->user());
    answer.setString(u"Password", storedPassword_->password());
    events_.dispatchEvent(kUSUpdateStoredPasswordResponseEvent, answer);
  } else {
    events_.dispatchEvent(kFlowCancelledEvent, kStoredPasswordCommand);
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - dialog was cancelled or aborted by the application.", kFlowsFn);
  }
  storedPassword_.reset();
  return ZTError::eNoError;
}

void UnattendedFlows::cancelStoredPassword() {
  if (storedPassword_ && storedPassword_->getHandle()) storedPassword_->closeWithResult(kWithdrawn);
}

// ---- the unattended session ----

ZTResult UnattendedFlows::showConnectionPrompt(const ZTContainer& payload) {
  frontTray();
  if (bringToFront(prompt_.get())) return ztErrorAt(ZTError::eExists, ZT_HERE);
  ZTString text;
  text.format(resourceText(38152).c_str(), literal(nameOr(payload, u"Name", 38028)).c_str());
  text.append(resourceText(36951));
  prompt_.reset(new (std::nothrow) TimedDialog(kPromptTemplate, 0));
  if (!prompt_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  prompt_->setFormat(text);
  prompt_->setSeconds(kPromptSeconds);
  int32_t result = 0;
  bool approve = false;
  if (customerui::sessionRequestPreset(approve)) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - received UnattendedSessionRequest configuration", kFlowsFn);
    result = approve ? kYes : 7;
  } else {
    result = run_(*prompt_, tray_);
  }
  prompt_.reset();
  int32_t answer = 2;
  if (result == kYes) answer = 0;
  else if (result == 2 || result == 7 || result == 8 || result == 37699) answer = 1;
  events_.dispatchEvent(kUSShowConnectionPromptEvent, answer);
  return ZTError::eNoError;
}

ZTResult UnattendedFlows::removed() {
  if (!tray_) {
    ztLogResultAt(ZTLogLevel::eError, ztErrorAt(ZTError::eNotInitialized, ZT_HERE), ZT_HERE);
    return ZTError::eNoError;
  }
  if (prompt_ && prompt_->getHandle()) prompt_->closeWithResult(kWithdrawn);
  if (balloon_) balloon_(0, kBalloonMs, resourceText(38113), resourceText(38112));
  return ZTError::eNoError;
}

// ---- renaming ----

ZTResult UnattendedFlows::changeNickname(const ZTContainer& payload) {
  if (bringToFront(rename_.get())) return ZTError::eNoError;
  ZTString name;
  if (payload.getString(u"Nickname", name).isError())
    ztLogResultAt(ZTLogLevel::eWarning, ztErrorAt(ZTError::eNotFound, ZT_HERE), ZT_HERE);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u" %s - renaming computer: %s", kFlowsFn, name.c_str());
  rename_.reset(new (std::nothrow) RenameComputerDialog([this](const ZTContainer& sent) {
    const ZTResult r = renameComputer(sent);
    if (r.isError()) ztLogResultAt(ZTLogLevel::eWarning, r, ZT_HERE);
  }));
  if (!rename_) return ztErrorAt(ZTError::eNoMemory, ZT_HERE);
  rename_->setPayload(payload);
  const int32_t result = run_(*rename_, tray_);
  rename_.reset();
  if (result != 1) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u" %s - dialog cancelled or closed", kFlowsFn);
    events_.dispatchEvent(kFlowCancelledEvent, kChangeNicknameCommand);
  }
  return ZTError::eNoError;
}

ZTResult UnattendedFlows::renameComputer(const ZTContainer& payload) {
  if (!rename_ || !rename_->getHandle()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  bool replace = false;
  payload.getBool(u"ReplaceNickname", replace);
  if (replace) ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - user requested to replace nickname", kFlowsFn);
  events_.dispatchEvent(replace ? kUSReplaceNicknameEvent : kUSVerifyChangeNicknameEvent, payload);
  return ZTError::eNoError;
}

ZTResult UnattendedFlows::verifyChangeNicknameStatus(const ZTContainer& payload) {
  if (!rename_ || !rename_->getHandle()) return ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  rename_->computerRenamed(payload);
  return ZTError::eNoError;
}

bool UnattendedFlows::onDialogClosed(int32_t templateId) {
  if (register_ && templateId == CRegisterDialog::kTemplate && !register_->getHandle()) {
    if (register_->getResult() != 0) events_.dispatchEvent(kFlowCancelledEvent, kRegisterCommand);
    retire(std::move(register_));
    return true;
  }
  if (registerNoCode_ && templateId == CRegisterNoAccessCodeDialog::kTemplate && !registerNoCode_->getHandle()) {
    if (registerNoCode_->getResult() != 0) events_.dispatchEvent(kFlowCancelledEvent, kRegisterCommand);
    retire(std::move(registerNoCode_));
    return true;
  }
  if (repInfo_ && templateId == RepresentativeInfoDialog::kTemplate && !repInfo_->getHandle()) {
    retire(std::move(repInfo_));
    return true;
  }
  return false;
}

}  // namespace UICustomerLauncher
