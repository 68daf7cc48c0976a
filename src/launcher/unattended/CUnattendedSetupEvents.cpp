// The broker's answers to the setup's tasks, and their failures.
#include "launcher/storage/PasswordPrivacyManager.h"
#include "launcher/storage/Preferences.h"
#include "launcher/storage/UnattendedSetupInfo.h"
#include "launcher/unattended/CUnattendedSetupStateMachine.h"
#include "runtime/core/ZTLog.h"
#include "sessioncontrol/plugin/AuthenticationManager.h"

namespace {

constexpr const char16_t* kEventsOp = u"CUnattendedSetupStateMachine::brokerTaskFailedEvent()";

bool isMethod(const ZTString& method, const char16_t* name) { return method.equals(name) == ZTStatus::eYes; }

}  // namespace

void CUnattendedSetupStateMachine::brokerTaskResponseEvent(const ZTString& method, const ZTContainer& reply) {
  if (isMethod(method, u"authenticateUser")) {
    handleAuthenticateUserResponse_(reply);
  } else if (isMethod(method, u"getCompanies")) {
    handleGetCompaniesResponse_(reply);
  } else if (isMethod(method, u"setup")) {
    handleSetupResponse_(reply);
  } else if (isMethod(method, u"updateCustomerKey")) {
    reportCredentialsUpdateResult_(true);
    UnattendedCredentialsUpdate record;
    record.setCredentialsKey1(credentialsKey1_);
    record.setEncryptedCredentials(encryptedCredentials_);
    record.setCustomerUserName(customerUserName_);
    if (listener_) listener_->credentialsUpdateDoneEvent(record);
  } else if (isMethod(method, u"unentitleExpert")) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"Unattended support for old expert unentitled successfully");
    finish_(setupResult_.getSetupState() == eSetupDone);
  }
}

ZTResult CUnattendedSetupStateMachine::doHandleBrokerAuthenticationFailedResponse_(const ZTResult& result,
                                                                                   const ZTContainer& reply) {
  ZTContainer report;
  int32_t minutes = 0;
  const int32_t code = result.getCode();
  retryLogin_ = false;
  if (!reply.getInt32(u"MinutesLockedOutFor", minutes).isError()) {
    report.setInt32(u"LoginStatus", 1);
    report.setInt32(u"LockOutMinutes", minutes);
  } else if (code == 7400 || code == 7401 || code == 7404) {
    report.setInt32(u"LoginStatus", 3);
    retryLogin_ = true;
  } else {
    report.setInt32(u"LoginStatus", code == 7405 ? 4 : 2);
  }
  reportAuthenticationResult_(report);
  return retryLogin_ ? ZTResult(ZTError::eNoError) : endSetup_(eSetupFailed);
}

void CUnattendedSetupStateMachine::handleSetupFailed_(const ZTResult& result) {
  const int32_t code = result.getCode();
  if (code == 7704) {
    showNicknameExists_();
    return;
  }
  ZTContainer report;
  if (code == 7709) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s machine not found ", kEventsOp, u"setup");
    AuthenticationManager::removeSaltAndVerifier();
    PasswordPrivacyManager::clearPasswordPrivacy();
    Preferences::clearUnattendedSettings();
    report.setInt32(u"Status", 2);
    reportUSSetupResult_(report);
    endSetup_(eSetupFailed);
    return;
  }
  struct Row {
    int32_t code;
    int32_t status;
    const char16_t* text;
  };
  static const Row kRows[] = {
      {7710, 4, u"%s - %s already entitled "},
      {7404, 2, u"%s - Unable to set up unattended support: invalid BAT or setup token"},
      {7713, 8, u"%s - Unable to set up unattended support: setup token limit exceeded"},
      {7716, 9, u"%s - Unable to set up unattended support: acount limit exceeded"},
      {7712, 6, u"%s - Unable to set up unattended support: setup not allowed"},
      {7503, 5, u"%s - Unable to set up unattended support: account expired"},
  };
  int32_t status = 2;
  bool known = false;
  for (const Row& row : kRows) {
    if (row.code != code) continue;
    status = row.status;
    known = true;
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, row.text, kEventsOp, u"setup");
  }
  if (!known) ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s unexpected error %d", kEventsOp, u"setup", code);
  report.setInt32(u"Status", status);
  reportUSSetupResult_(report);
  endSetup_(code == 7716 ? eSetupAccountLimit : eSetupFailed);
}

void CUnattendedSetupStateMachine::brokerTaskFailedEvent(const ZTString& method, const ZTResult& result,
                                                         const ZTContainer& reply) {
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s - %d", kEventsOp, method.c_str(),
        static_cast<int32_t>(result.getCode()));
  if (isMethod(method, u"authenticateUser")) {
    doHandleBrokerAuthenticationFailedResponse_(result, reply);
  } else if (isMethod(method, u"getCompanies")) {
    handleGetCompaniesFailed_();
  } else if (isMethod(method, u"setup")) {
    handleSetupFailed_(result);
  } else if (isMethod(method, u"updateCustomerKey")) {
    reportCredentialsUpdateResult_(false);
  } else if (isMethod(method, u"unentitleExpert")) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - Unable to unentitle unattended support for old expert", kEventsOp);
    finish_(setupResult_.getSetupState() == eSetupDone);
  }
}
