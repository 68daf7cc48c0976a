#include "launcher/unattended/CUnattendedSetupStateMachine.h"

#include "ipc/customer/UICustomerLauncherIpc.h"
#include "launcher/auth/UserAuthenticator.h"
#include "launcher/broker/BrokerInterface.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "pal/base/PalGuid.h"
#include "pal/base/PalLastError.h"
#include "pal/security/PalSecurity.h"
#include "processes/plugins/CPluginApplication.h"
#include "runtime/core/ZTLog.h"
#include "runtime/platform/ZTPlatform.h"

namespace {

// The expert's login as a broker task: the authenticator makes the call.
class AuthenticateUserTask : public BrokerTask {
 public:
  AuthenticateUserTask(IBrokerTaskListener* listener, const ZTString& email, const ZTString& password,
                       std::shared_ptr<IUserAuthenticator> authenticator)
      : BrokerTask(listener, u"authenticateUser", u"Authentication.1"),
        email_(email),
        password_(password),
        authenticator_(std::move(authenticator)) {
    password_.setSecure(true);
  }
  ZTResult doCall(ZTContainer& reply, ZTThread*) override {
    if (!authenticator_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    ZTResult r = authenticator_->authenticateUser(email_, password_, false, 0, reply);
    if (r.isError()) r.appendMessage(u"IUserAuthenticator::authenticateUser() failed [%d]", r.getCode());
    return r;
  }

 private:
  ZTString email_;
  ZTString password_;
  std::shared_ptr<IUserAuthenticator> authenticator_;
};

}  // namespace

UnattendedSetupServices UnattendedSetupServices::defaults() {
  UnattendedSetupServices s;
  s.queueTask = [](const std::shared_ptr<BrokerTask>& task) {
    BrokerInterface* broker = BrokerInterface::instance();
    return broker ? broker->addTask(task) : ztErrorAt(ZTError::eNotInitialized, ZT_HERE);
  };
  s.findUI = [] { return std::shared_ptr<IUICustomerLauncher>(); };
  s.checkLogon = [](const ZTString& domain, const ZTString& user, const ZTString& password) -> ZTResult {
    if (pal::logonUser(std::u16string(user.c_str()), std::u16string(password.c_str()))) return ZTError::eNoError;
    if (pal::lastError() == pal::win32::ERROR_LOGON_FAILURE_) return ZTStatus::eNo;
    return ztResultFromWin32(u"LogonUser", static_cast<int32_t>(pal::lastError()));
  };
  s.consoleUser = [] {
    uint32_t session = 0;
    uint32_t uid = 0;
    pal::Token token;
    std::u16string name;
    std::u16string domain;
    bool isUser = false;
    auto provider = pal::sessionProvider();
    if (!provider->activeConsoleSession(session) || !provider->sessionUser(session, uid) ||
        !pal::userToken(uid, session, token) || !pal::tokenAccount(token, name, domain, isUser))
      return ZTString();
    return ZTString(name.c_str());
  };
  s.computerName = [](ZTString& name) { return ZTPlatform::getComputerName(name); };
  s.wrapCredentials = PasswordPrivacyManager::wrapCredentials;
  s.startedByService = [] {
    const CPluginApplication* application = CPluginApplication::instance();
    return application != nullptr && application->isRunningAsService();
  };
  return s;
}

CUnattendedSetupStateMachine::CUnattendedSetupStateMachine(IUnattendedSetupListener* listener,
                                                           std::shared_ptr<IUserAuthenticator> authenticator,
                                                           UnattendedSetupServices services)
    : services_(std::move(services)), listener_(listener), authenticator_(std::move(authenticator)) {
  password_.setSecure(true);
  accessCode_.setSecure(true);
  credentialsKey1_.setSecure(true);
  customerKey_.setSecure(true);
  encryptedCredentials_.setSecure(true);
  customerUserName_.setSecure(true);
}

CUnattendedSetupStateMachine::~CUnattendedSetupStateMachine() {
  // A late result must not reach a machine that is gone.
  if (currentTask_) currentTask_->clearListener();
}

ZTResult CUnattendedSetupStateMachine::startTask_(const std::shared_ptr<BrokerTask>& task) {
  if (currentTask_) currentTask_->clearListener();
  const std::weak_ptr<IBrokerTaskListener> self = weak_from_this();
  if (!self.expired()) task->setListener(self);
  currentTask_ = task;
  const ZTResult r = services_.queueTask(task);
  if (r.isError()) r.logWarning(u"%s - the task could not be queued", u"CUnattendedSetupStateMachine::startTask_()");
  return r;
}

ZTResult CUnattendedSetupStateMachine::findUI_() {
  if (!ui_ && services_.findUI) ui_ = services_.findUI();
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupStateMachine::sendUI_(int32_t command, const ZTContainer& payload) {
  if (!ui_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return ui_->dispatchCommand(command, payload);
}

ZTResult CUnattendedSetupStateMachine::endSetup_(int32_t state) {
  if (!listener_) return ZTError::eNoError;
  UnattendedSetupInfo record;
  record.setSetupState(state);
  record.setInitialSetup(true);
  listener_->unattendedSetupDoneEvent(record, true);
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupStateMachine::doSetupUnattendedSupport() {
  started_ = true;
  findUI_();
  ZTContainer payload;
  if (!expertEmail_.empty()) payload.setString(u"Email", expertEmail_);
  return showLogin_(payload);
}

ZTResult CUnattendedSetupStateMachine::verifyLogin(const ZTContainer& answer) {
  answer.getString(u"Email", expertEmail_);
  answer.getString(u"Password", password_);
  password_.setSecure(true);
  loginAnswer_ = answer;
  return startTask_(std::make_shared<AuthenticateUserTask>(this, expertEmail_, password_, authenticator_));
}

ZTResult CUnattendedSetupStateMachine::handleAuthenticateUserResponse_(const ZTContainer& reply) {
  ZTString text;
  if (!reply.getString(u"BAT", text).isError()) bat_ = text;
  if (!reply.getString(u"Email", text).isError()) expertEmail_ = text;
  reply.getInt32(u"UnattendedSupportCapability", unattendedSupportCapability_);
  if (reply.getBool(u"AccountActive", accountActive_).isError()) accountActive_ = true;
  if (reply.getBool(u"KDRN", isKdrn_).isError()) isKdrn_ = false;
  ZTContainer report;
  report.setInt32(u"LoginStatus", 0);
  report.setInt32(u"UnattendedSupportCapability", unattendedSupportCapability_);
  report.setBool(u"IsKdrn", isKdrn_);
  report.setBool(u"AccountActive", accountActive_);
  report.setInt32(u"LockOutMinutes", 0);
  if (!accountActive_) {
    reply.getString(u"AccountUrl", accountUrl_);
    report.setString(u"AccountUrl", accountUrl_);
  }
  reportAuthenticationResult_(report);
  return sendGetCompanies_();
}

bool CUnattendedSetupStateMachine::endIfNotEntitled_() {
  if (unattendedSupportCapability_ == 0 && accountActive_) return false;
  // The companies asked for meanwhile are of no use any more.
  if (currentTask_) currentTask_->clearListener();
  endSetup_(accountActive_ ? eSetupNotEntitled : eSetupAccountInactive);
  return true;
}

ZTResult CUnattendedSetupStateMachine::sendGetCompanies_() { return startTask_(BrokerMethods::getCompanies(bat_, this)); }

ZTResult CUnattendedSetupStateMachine::handleGetCompaniesResponse_(const ZTContainer& reply) {
  std::vector<ZTContainer> companies;
  if (!reply.getContainerArray(u"Companies", companies).isError()) companies_ = companies;
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupStateMachine::handleGetCompaniesFailed_() {
  ZTContainer report;
  report.setInt32(u"Status", 2);
  reportUSSetupResult_(report);
  return endSetup_(eSetupFailed);
}

ZTResult CUnattendedSetupStateMachine::doGetCustomerApproval_() {
  if (expertEmail_.empty())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - expert email not initialized",
          u"CUnattendedSetupStateMachine::doGetCustomerApproval_()");
  UnattendedSetupApproval record;
  record.setExpertEmail(expertEmail_);
  record.setExpertName(expertName_);
  ZTString user = services_.consoleUser ? services_.consoleUser() : ZTString();
  user.setSecure(true);
  record.setCustomerCurrentUserName(user);
  record.setVerifyCredentialsStatus(0);
  return showCustomerApproval_(record);
}

ZTResult CUnattendedSetupStateMachine::doGetReplaceExpertApproval_() {
  if (expertEmail_.empty())
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - expert email not initialized",
          u"CUnattendedSetupStateMachine::doGetReplaceExpertApproval_()");
  UnattendedReplaceExpertApproval record;
  ZTString text;
  Preferences::getExpertEmail(text);
  record.setOldExpertEmail(text);
  text.clear();
  Preferences::getExpertName(text);
  record.setOldExpertName(text);
  record.setNewExpertEmail(expertEmail_);
  record.setNewExpertName(expertName_);
  return showReplaceExpertApproval_(record);
}

// Whether an expert is stored, and whether it is this one (e-mail without regard to case).
bool CUnattendedSetupStateMachine::storedExpert_(bool& same) {
  ZTString stored;
  if (Preferences::getExpertEmail(stored).isError() || stored.empty()) return false;
  same = stored.compareNoCase(expertEmail_).getCode() == ZTStatus::eEqualTo;
  return true;
}

bool CUnattendedSetupStateMachine::isSameExpert_() {
  bool same = false;
  return storedExpert_(same) && same;
}

bool CUnattendedSetupStateMachine::isDifferentExpert_() {
  bool same = true;
  return storedExpert_(same) && !same;
}

ZTResult CUnattendedSetupStateMachine::customerApprovalResponse(const ZTContainer& answer) {
  if (!listener_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  UnattendedSetupApproval record;
  static_cast<ZTContainer&>(record) = answer;
  if (!record.getAuthorized()) return endSetup_(eSetupDeclined);
  ZTString user;
  record.getUserName(user);
  if (user.empty()) return askNickname_();
  if (verifyAndStoreCredentials_(record).isError()) {
    showCustomerApproval_(record);
    return ZTError::eSomeError;
  }
  return askNickname_();
}

ZTResult CUnattendedSetupStateMachine::replaceExpertResponse(bool approved) {
  if (approved || !listener_) return doGetCustomerApproval_();
  return endSetup_(eSetupDeclined);
}

ZTResult CUnattendedSetupStateMachine::verifyAndStoreCredentials_(ZTContainer& answer) {
  UnattendedSetupApproval& record = static_cast<UnattendedSetupApproval&>(answer);
  ZTString domain;
  ZTString user;
  ZTString password;
  password.setSecure(true);
  record.getDomainName(domain);
  record.getUserName(user);
  record.getPassword(password);
  const ZTResult logon = services_.checkLogon(domain, user, password);
  if (logon.getCode() == ZTStatus::eNo) {
    record.setVerifyCredentialsStatus(1);
    return ZTError::eSomeError;
  }
  if (logon.getCode() == ZTError::eNotInitialized && record.getVerifyCredentialsStatus() != 2) {
    record.setVerifyCredentialsStatus(2);  // a second identical answer passes
    return ZTError::eSomeError;
  }
  if (logon.isError() && logon.getCode() != ZTError::eNotInitialized) record.setVerifyCredentialsStatus(3);
  customerUserName_ = domain.empty() ? user : domain + u"\\" + user;
  customerUserName_.setSecure(true);
  const ZTResult wrapped =
      services_.wrapCredentials(domain, user, password, encryptedCredentials_, credentialsKey1_, customerKey_);
  if (wrapped.isError()) {
    // Credentials the customer handed over that cannot be kept must not pass as kept.
    wrapped.log(ZTLogLevel::eError, u"%s - wrapping the credentials failed",
                u"CUnattendedSetupStateMachine::verifyAndStoreCredentials_()");
    encryptedCredentials_.clear();
    credentialsKey1_.clear();
    customerKey_.clear();
    record.setVerifyCredentialsStatus(3);
    return ztResultAt(wrapped, ZT_HERE);
  }
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupStateMachine::verifyRegisterResponse(const ZTContainer& answer) {
  answer.getString(u"NickName", nickName_);
  answer.getBool(u"ReplaceNickName", replaceNickname_);
  uiAnswer_ = answer;
  return isKdrn_ ? useKdrnAccessCode_() : askAccessCode_();
}

ZTResult CUnattendedSetupStateMachine::setCompanyUIResponse(const ZTContainer& answer) {
  ZTContainer company;
  answer.getContainer(u"CurrentCompany", company);
  uiAnswer_.setContainer(u"CurrentCompany", company);
  company.getString(u"CompanyName", currentCompanyName_);
  company.getString(u"CompanyKey", currentCompanyKey_);
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - _currentCompanyName = %s",
        u"CUnattendedSetupStateMachine::setCompanyUIResponse()", currentCompanyName_.c_str());
  if (isKdrn_) accessCode_ = kKdrnAccessCode;
  return sendSetup_();
}

ZTResult CUnattendedSetupStateMachine::takeAccessCode(const ZTContainer& answer) {
  answer.getString(u"AccessCode", accessCode_);
  accessCode_.setSecure(true);
  if (answer.isMember(u"SrpSalt") == ZTStatus::eYes) {
    answer.getMemBlock(u"SrpSalt", srpSalt_);
    answer.getMemBlock(u"SrpVerifier", srpVerifier_);
  }
  return sendSetup_();
}

ZTResult CUnattendedSetupStateMachine::ensureUuid_() {
  ZTString stored;
  if (!Preferences::getSharedUuid(stored).isError() && !stored.empty()) {
    uuid_ = stored;
    return ZTError::eNoError;
  }
  pal::GUID guid{};
  const uint32_t status = pal::createGuid(guid);
  if (status != 0) return ztResultFromWin32(u"CoCreateGuid()", static_cast<int32_t>(status));
  uuid_.format(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2, guid.Data3, guid.Data4[0],
               guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  Preferences::setSharedUuid(uuid_);
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupStateMachine::sendSetup_() {
  const ZTResult r = ensureUuid_();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTContainer company;
  ZTString companyKey;
  if (!uiAnswer_.getContainer(u"CurrentCompany", company).isError()) company.getString(u"CompanyKey", companyKey);
  BrokerMethods::SetupRequest request = setupRequest_();
  request.bat = bat_;
  request.companyContext = companyKey;
  return startTask_(BrokerMethods::setup(request, this));
}

BrokerMethods::SetupRequest CUnattendedSetupStateMachine::setupRequest_() const {
  BrokerMethods::SetupRequest request;
  request.nickname = nickName_;
  request.replaceNickname = replaceNickname_;
  request.customerKey = customerKey_;
  request.uuid = uuid_;
  request.inSession = inSession_;
  return request;
}

ZTResult CUnattendedSetupStateMachine::handleSetupResponse_(const ZTContainer& reply) {
  if (!listener_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  static_cast<ZTContainer&>(setupResult_) = reply;
  int64_t machineKey = -1;
  ZTString secret;
  ZTString name;
  ZTString email;
  ZTString hat;
  reply.getInt64(u"MachineKey", machineKey);
  reply.getString(u"MachineSecret", secret);
  reply.getString(u"ExpertName", name);
  reply.getString(u"ExpertEmail", email);
  reply.getString(u"HAT", hat);
  const bool complete = machineKey >= 0 && !secret.empty() && !name.empty() && !email.empty() && !hat.empty();
  setupResult_.setSetupState(complete ? eSetupDone : eSetupFailed);
  setupResult_.setInitialSetup(true);
  setupResult_.setUnattendedBlocked(false);
  setupResult_.setAccessCode(accessCode_);
  setupResult_.setSalt(srpSalt_);
  setupResult_.setVerifier(srpVerifier_);
  setupResult_.setKey1(credentialsKey1_);
  setupResult_.setEncryptedCredentials(encryptedCredentials_);
  setupResult_.setUserName(customerUserName_);
  setupResult_.setReplaceExpert(replaceExpert_);
  setupResult_.setKDRN(isKdrn_);
  if (!complete || !replaceExpert_) return finish_(complete);
  BrokerMethods::UnentitleRequest request;
  request.hat = oldHat_;
  ZTResult r = Preferences::getExpertKey(request.expertKey);
  if (!r.isError()) r = Preferences::getMachineKey(request.machineKey);
  if (!r.isError()) r = Preferences::getMachineSecret(request.machineSecret);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  request.unregister = false;
  request.unentitleReason = 1;
  return startTask_(BrokerMethods::unentitleExpert(request, this));
}

ZTResult CUnattendedSetupStateMachine::finish_(bool success) {
  if (!listener_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTContainer report;
  report.setInt32(u"Status", success ? 0 : 2);
  reportUSSetupResult_(report);
  listener_->unattendedSetupDoneEvent(setupResult_, true);
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupStateMachine::reportCredentialsUpdateResult_(bool success) {
  if (!ui_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  return ui_->dispatchCommand(67, success);
}

ZTResult CUnattendedSetupStateMachine::startStoredPasswordUpdate_(const ZTString& expertName) {
  findUI_();
  expertName_ = expertName;
  return ZTError::eNoError;
}

ZTResult CUnattendedSetupStateMachine::storedPasswordResponse(const ZTContainer& answer) {
  ZTString user;
  answer.getString(u"UserName", user);
  if (user.empty()) return ZTError::eNoError;
  ZTContainer record = answer;
  if (verifyAndStoreCredentials_(record).isError()) {
    showStoredPasswordPrompt_(record);
    return ZTError::eSomeError;
  }
  return sendUpdateCustomerKey_();
}

ZTResult CUnattendedSetupStateMachine::sendUpdateCustomerKey_() {
  ZTString secret;
  int64_t key = -1;
  ZTResult r = Preferences::getMachineSecret(secret);
  if (!r.isError()) r = Preferences::getMachineKey(key);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  return startTask_(BrokerMethods::updateCustomerKey(secret, key, customerKey_, this));
}

ZTResult CUnattendedSetupStateMachine::cancel() {
  if (!listener_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  showSetupCancelled_();
  listener_->setupInProgressEvent(false, false);
  return endSetup_(eSetupCancelled);
}

ZTResult CUnattendedSetupStateMachine::cancelStoredPasswordUpdate() {
  if (!listener_ || !ui_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTContainer payload;
  payload.setString(u"ExpertEmail", expertEmail_);
  payload.setString(u"ExpertName", expertName_);
  ui_->dispatchCommand(66, payload);
  listener_->setupInProgressEvent(false, false);
  return ZTError::eNoError;
}
