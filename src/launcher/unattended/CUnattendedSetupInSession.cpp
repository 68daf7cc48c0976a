#include "launcher/unattended/CUnattendedSetupInSession.h"

#include "launcher/storage/Preferences.h"
#include "runtime/core/ZTLog.h"

CUnattendedSetupInSession::CUnattendedSetupInSession(const ZTContainer& expert, IUnattendedSetupListener* listener,
                                                     std::shared_ptr<IUserAuthenticator> authenticator,
                                                     UnattendedSetupServices services)
    : CUnattendedSetupStateMachine(listener, std::move(authenticator), std::move(services)) {
  ZTString first;
  ZTString last;
  expert.getString(u"Email", expertEmail_);
  expert.getString(u"FirstName", first);
  expert.getString(u"LastName", last);
  ZTString format;
  if (format.fromRes(38119, u"%s %s").isError() || format.empty()) format = u"%s %s";
  expertName_ = ZTString::formatFromString(format.c_str(), first.c_str(), last.c_str());
  inSession_ = true;
}

ZTResult CUnattendedSetupInSession::sendRemote_(int32_t command, const ZTContainer& payload) {
  if (!listener_) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  ZTContainer record;
  record.setBool(u"IsCmd", true);
  record.setInt32(u"CmdId", command);
  record.setContainer(u"Info", payload);
  return listener_->sendRemoteUIEvent(record);
}

void CUnattendedSetupInSession::progressOff_() {
  if (listener_) listener_->setupInProgressEvent(false, false);
}

ZTResult CUnattendedSetupInSession::doSetupUnattendedSupport() {
  const ZTResult r = CUnattendedSetupStateMachine::doSetupUnattendedSupport();
  passwordUpdateMode_ = false;
  return r;
}

ZTResult CUnattendedSetupInSession::customerApprovalResponse(const ZTContainer& answer) {
  const ZTResult r = CUnattendedSetupStateMachine::customerApprovalResponse(answer);
  progressOff_();
  return r;
}

ZTResult CUnattendedSetupInSession::replaceExpertResponse(bool approved) {
  const ZTResult r = CUnattendedSetupStateMachine::replaceExpertResponse(approved);
  if (!approved) progressOff_();
  return r;
}

ZTResult CUnattendedSetupInSession::startStoredPasswordUpdate_(const ZTString& expertName) {
  const ZTResult r = CUnattendedSetupStateMachine::startStoredPasswordUpdate_(expertName);
  passwordUpdateMode_ = true;
  if (listener_) listener_->setupInProgressEvent(true, false);
  return r;
}

ZTResult CUnattendedSetupInSession::storedPasswordResponse(const ZTContainer& answer) {
  const ZTResult r = CUnattendedSetupStateMachine::storedPasswordResponse(answer);
  progressOff_();
  return r;
}

ZTResult CUnattendedSetupInSession::continueInSession_(bool flag) {
  if (!flag) return ZTError::eSomeError;
  if (passwordUpdateMode_) {
    ZTString user;
    if (Preferences::getUserName(user).isError() || user.empty()) user = services_.consoleUser();
    ZTContainer payload;
    payload.setString(u"CustomerCurrentUserName", user);
    payload.setString(u"ExpertName", expertName_);
    return showStoredPasswordPrompt_(payload);
  }
  replaceExpert_ = isDifferentExpert_();
  return replaceExpert_ ? doGetReplaceExpertApproval_() : doGetCustomerApproval_();
}

ZTResult CUnattendedSetupInSession::expertEvent(int32_t eventId, const ZTContainer& info) {
  switch (eventId) {
    case 12: return verifyLogin(info);
    case 13: return verifyRegisterResponse(info);
    case 14: return takeAccessCode(info);
    case 15: return setCompanyUIResponse(info);
    case 16: return ZTError::eNoError;
    case 17: return cancel();
    default:
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unhandled event %d", u"CUnattendedSetupInSession::expertEvent()",
            eventId);
      return ZTError::eNoError;
  }
}

ZTResult CUnattendedSetupInSession::reportAuthenticationResult_(const ZTContainer& payload) {
  int32_t status = 0;
  payload.getInt32(u"LoginStatus", status);
  if (status == 0) return ZTError::eNoError;
  ZTContainer again = loginAnswer_;
  again.removeMember(u"Password");  // the expert's password does not travel back
  again.setContainer(u"StatusInfo", payload);
  return sendRemote_(23, again);
}

ZTResult CUnattendedSetupInSession::showSetupCancelled_() {
  ZTContainer payload;
  payload.setString(u"ExpertEmail", expertEmail_);
  payload.setString(u"ExpertName", expertName_);
  return sendUI_(58, payload);
}

ZTResult CUnattendedSetupInSession::askNickname_() {
  ZTString name;
  const ZTResult r = services_.computerName(name);
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  uiAnswer_.setBool(u"ReplaceNickName", false);
  uiAnswer_.setString(u"NickName", name);
  return sendRemote_(24, uiAnswer_);
}

ZTResult CUnattendedSetupInSession::showNicknameExists_() {
  ZTContainer payload;
  payload.setInt32(u"Status", 1);
  payload.setString(u"NickName", nickName_);
  return sendRemote_(24, payload);
}

ZTResult CUnattendedSetupInSession::askAccessCode_() {
  if (isKdrn_) {
    uiAnswer_.setString(u"AccessCode", kKdrnAccessCode);
    return takeAccessCode(uiAnswer_);
  }
  if (!accessCode_.empty() || srpSalt_.size() != 0) {
    uiAnswer_.setString(u"AccessCode", accessCode_);
    uiAnswer_.setMemBlock(u"SrpSalt", srpSalt_);
    uiAnswer_.setMemBlock(u"SrpVerifier", srpVerifier_);
    return takeAccessCode(uiAnswer_);
  }
  return sendRemote_(25, uiAnswer_);
}

ZTResult CUnattendedSetupInSession::useKdrnAccessCode_() {
  if (!currentCompanyKey_.empty()) {
    ZTContainer company;
    company.setString(u"CompanyName", currentCompanyName_);
    company.setString(u"CompanyKey", currentCompanyKey_);
    uiAnswer_.setContainer(u"CurrentCompany", company);
    return setCompanyUIResponse(uiAnswer_);
  }
  ZTContainer payload;
  payload.setContainerArray(u"CompanyList", companies_);
  return sendRemote_(26, payload);
}

ZTResult CUnattendedSetupInSession::handleAuthenticateUserResponse_(const ZTContainer& reply) {
  const ZTResult r = CUnattendedSetupStateMachine::handleAuthenticateUserResponse_(reply);
  return endIfNotEntitled_() ? ZTResult(ZTError::eNoError) : r;
}

ZTResult CUnattendedSetupInSession::handleGetCompaniesResponse_(const ZTContainer& reply) {
  CUnattendedSetupStateMachine::handleGetCompaniesResponse_(reply);
  if (listener_) listener_->setupInProgressEvent(true, true);
  return ZTError::eNoError;
}
