#include "launcher/unattended/UnattendedSetupVariants.h"

#include "launcher/broker/BrokerMethods.h"
#include "launcher/storage/Preferences.h"
#include "runtime/core/ZTLog.h"

// ---- out of session ----

ZTResult CUnattendedSetupOutOfSession::askNickname_() {
  if (!ui_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTString name;
  const ZTResult r = services_.computerName(name);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTContainer payload;
  payload.setBool(u"ReplaceNickName", false);
  payload.setString(u"NickName", name);
  payload.setContainerArray(u"CompanyList", companies_);
  payload.setBool(u"Keldrun", isKdrn_);
  return sendUI_(52, payload);
}

ZTResult CUnattendedSetupOutOfSession::showNicknameExists_() {
  ZTContainer payload;
  payload.setContainerArray(u"CompanyList", companies_);
  payload.setBool(u"Keldrun", isKdrn_);
  payload.setBool(u"ReplaceNickName", replaceNickname_);
  payload.setInt32(u"Status", 1);
  return sendUI_(53, payload);
}

ZTResult CUnattendedSetupOutOfSession::useKdrnAccessCode_() {
  uiAnswer_.setString(u"AccessCode", kKdrnAccessCode);
  return setCompanyUIResponse(uiAnswer_);
}

ZTResult CUnattendedSetupOutOfSession::replaceNicknameResponse(const ZTContainer& answer) {
  bool replace = false;
  answer.getBool(u"ReplaceNickName", replace);
  if (!replace) return askNickname_();
  replaceNickname_ = true;
  uiAnswer_.setBool(u"ReplaceNickName", true);
  return sendSetup_();
}

ZTResult CUnattendedSetupOutOfSession::startStoredPasswordUpdate_(const ZTString& expertName) {
  CUnattendedSetupStateMachine::startStoredPasswordUpdate_(expertName);
  ZTString user;
  if (Preferences::getUserName(user).isError() || user.empty()) user = services_.consoleUser();
  ZTContainer payload;
  payload.setString(u"CustomerCurrentUserName", user);
  payload.setString(u"ExpertName", expertName_);
  return showStoredPasswordPrompt_(payload);
}

ZTResult CUnattendedSetupOutOfSession::handleAuthenticateUserResponse_(const ZTContainer& reply) {
  const ZTResult r = CUnattendedSetupStateMachine::handleAuthenticateUserResponse_(reply);
  return endIfNotEntitled_() ? ZTResult(ZTError::eNoError) : r;
}

ZTResult CUnattendedSetupOutOfSession::doHandleBrokerAuthenticationFailedResponse_(const ZTResult& result,
                                                                                  const ZTContainer& reply) {
  const ZTResult r = CUnattendedSetupStateMachine::doHandleBrokerAuthenticationFailedResponse_(result, reply);
  if (!retryLogin_) return r;
  ZTContainer payload;
  if (!expertEmail_.empty()) payload.setString(u"Email", expertEmail_);
  return showLogin_(payload);
}

ZTResult CUnattendedSetupOutOfSession::handleGetCompaniesResponse_(const ZTContainer& reply) {
  CUnattendedSetupStateMachine::handleGetCompaniesResponse_(reply);
  if (isSameExpert_()) {
    ZTContainer payload;
    payload.setInt32(u"Status", 7);
    sendUI_(53, payload);
    return endSetup_(eSetupFailed);
  }
  replaceExpert_ = isDifferentExpert_();
  return replaceExpert_ ? doGetReplaceExpertApproval_() : doGetCustomerApproval_();
}

// ---- silent and terse ----

CUnattendedSetupSilent::CUnattendedSetupSilent(int64_t setupToken, IUnattendedSetupListener* listener,
                                               std::shared_ptr<IUserAuthenticator> authenticator,
                                               UnattendedSetupServices services)
    : CUnattendedSetupStateMachine(listener, std::move(authenticator), std::move(services)), setupToken_(setupToken) {}

ZTResult CUnattendedSetupSilent::doSetupUnattendedSupport() {
  static const char16_t kOp[] = u"CUnattendedSetupSilent::doSetupUnattendedSupport()";
  started_ = true;
  if (setupToken_ == -1) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - silent unattended support setup doesn't work w/o a SetupToken", kOp);
    return ZTError::eNoError;
  }
  replaceExpert_ = isDifferentExpert_();
  if (replaceExpert_)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - silently replacing previous expert with KDRN expert", kOp);
  return doGetCustomerApproval_();
}

ZTResult CUnattendedSetupSilent::showCustomerApproval_(const ZTContainer& payload) {
  UnattendedSetupApproval answer;
  static_cast<ZTContainer&>(answer) = payload;
  // Nobody is asked: only the service's own launcher may give the approval itself.
  const bool byService = services_.startedByService && services_.startedByService();
  if (!byService)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - a setup without prompts is refused outside the service",
          u"CUnattendedSetupSilent::showCustomerApproval_()");
  answer.setAuthorized(byService);
  return customerApprovalResponse(answer);
}

ZTResult CUnattendedSetupSilent::askNickname_() {
  ZTString name;
  const ZTResult r = services_.computerName(name);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  ZTContainer answer;
  answer.setString(u"NickName", name);
  answer.setBool(u"ReplaceNickName", true);
  answer.setString(u"AccessCode", kKdrnAccessCode);
  return verifyRegisterResponse(answer);
}

ZTResult CUnattendedSetupSilent::sendSetup_() {
  const ZTResult r = ensureUuid_();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  isKdrn_ = true;
  BrokerMethods::SetupRequest request = setupRequest_();
  request.unattendedSetupToken = setupToken_;
  return startTask_(BrokerMethods::setup(request, this));
}

ZTResult CUnattendedSetupTerse::doSetupUnattendedSupport() {
  findUI_();
  return CUnattendedSetupSilent::doSetupUnattendedSupport();
}

namespace UnattendedSetupChoice {

std::unique_ptr<CUnattendedSetupStateMachine> make(int32_t mode, int64_t setupToken, bool setupRunning,
                                                   bool runningAsService, IUnattendedSetupListener* listener,
                                                   std::shared_ptr<IUserAuthenticator> authenticator,
                                                   UnattendedSetupServices services, ZTResult& refusal) {
  static const char16_t kOp[] = u"CLauncherCustomerPluginBase::doSetupUnattended()";
  refusal = ZTError::eNoError;
  if (setupRunning) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - we are already in the unattended setup flow", kOp);
    refusal = ztErrorAt(ZTError::eBadStatus, ZT_HERE);
    return nullptr;
  }
  const bool withoutPrompts = mode == kSilentMode || mode == kTerseMode;
  if (withoutPrompts && !runningAsService) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - a setup without prompts runs only in the service", kOp);
    refusal = ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    return nullptr;
  }
  if (mode == kSilentMode)
    return std::make_unique<CUnattendedSetupSilent>(setupToken, listener, std::move(authenticator), std::move(services));
  if (mode == kTerseMode)
    return std::make_unique<CUnattendedSetupTerse>(setupToken, listener, std::move(authenticator), std::move(services));
  return std::make_unique<CUnattendedSetupOutOfSession>(listener, std::move(authenticator), std::move(services));
}

}  // namespace UnattendedSetupChoice
