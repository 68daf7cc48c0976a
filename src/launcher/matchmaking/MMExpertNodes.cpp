// The expert-information flow's nodes: the stored expert's information, the expert's login with
// its token refresh, and the new unattended access code.
#include <mutex>

#include "launcher/auth/UserAuthenticator.h"
#include "launcher/broker/BrokerMethods.h"
#include "launcher/matchmaking/MMNodes.h"
#include "launcher/storage/Preferences.h"
#include "runtime/core/ZTLog.h"

namespace {

std::mutex gStoreMutex;
AccessCodeStore gStore;

// The login exchange as a task on the broker worker.
class AuthenticateUserTask final : public BrokerTask {
 public:
  AuthenticateUserTask(IBrokerTaskListener* listener, const ZTString& email, const ZTString& password)
      : BrokerTask(listener, u"authenticateUser", u""), email_(email), password_(password) {}
  ZTResult doCall(ZTContainer& reply, ZTThread*) override {
    UserAuthenticator authenticator;
    return authenticator.authenticateUser(email_, password_, false, 0, reply);
  }

 private:
  ZTString email_;
  ZTString password_;
};

}  // namespace

void setAccessCodeStore(AccessCodeStore store) {
  std::lock_guard<std::mutex> lock(gStoreMutex);
  gStore = std::move(store);
}

ZTResult storeAccessCode(const ZTString& accessCode) {
  AccessCodeStore store;
  {
    std::lock_guard<std::mutex> lock(gStoreMutex);
    store = gStore;
  }
  if (!store) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - no store for the access code", u"MMChangeAccessCode::onUIEvent()");
    return ZTError::eNotInitialized;
  }
  return store(accessCode);
}

int32_t MMGetExpertInfo::enter() {
  if (!loadStoredUnattendedValues(data())) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unable to retrieve unattended info from the registry", op());
    return MMResult::eError;
  }
  if (submitTask(BrokerMethods::getExpertInfo(data().machineKey, data().machineSecret, this)).isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Couldn't call getExpertInfo", op());
    return MMResult::eError;
  }
  const int32_t result = waitForLeave(200);
  if (result != MMResult::eGoOn) return result;
  setNext(std::make_shared<MMLogin>(4));
  return MMResult::eGoOn;
}

void MMGetExpertInfo::onBrokerReply(const ZTContainer& reply) {
  std::vector<ZTContainer> experts;
  if (reply.getContainerArray(u"ExpertList", experts).isError()) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s not included in response", op(), u"ExpertList");
    leave(MMResult::eError);
    return;
  }
  for (const ZTContainer& expert : experts) {
    if (expert.getString(u"ExpertEmail", data().expertEmail).isError() ||
        expert.getString(u"ExpertName", data().expertName).isError()) {
      ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - %s not included in response", op(), u"ExpertEmail");
      leave(MMResult::eError);
      return;
    }
    Preferences::setExpertEmail(data().expertEmail);
    Preferences::setExpertName(data().expertName);
  }
  leave(MMResult::eGoOn);
}

int32_t MMLogin::enter() {
  ZTString email;
  if (Preferences::getExpertEmail(email).isError())
    ztLog(2, nullptr, nullptr, u"%s - no stored expert e-mail", op());
  ZTContainer payload;
  payload.setString(u"Email", email);
  if (sendUICommand(30, payload) != MMResult::eGoOn) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - ui error", op());
    return MMResult::eUiError;
  }
  return MMResult::eWaitLogin;
}

int32_t MMLogin::onUIEvent(int32_t code, const ZTContainer& reply) {
  if (code == MMUIEvent::eCancelled) {
    if (callback()) callback()->actionCancelled(12);
    return MMResult::eEnd;
  }
  if (reply.getString(u"Email", data().expertEmail).isError()) ztLog(2, nullptr, nullptr, u"%s - no Email", op());
  if (reply.getString(u"Password", data().password).isError()) ztLog(2, nullptr, nullptr, u"%s - no Password", op());
  setNext(std::make_shared<MMAuthenticate>(mode_));
  return MMResult::eGoOn;
}

int32_t MMAuthenticate::enter() {
  const int32_t result = runSubFlow(std::make_shared<MMRefreshAuthenticationToken>());
  if (result == MMResult::eLoginOk) {
    if (mode_ == 4) setNext(std::make_shared<MMChangeAccessCode>());
    return MMResult::eLoginOk;
  }
  if (result == MMResult::eLoginFailed) {
    const ZTResult login = data().loginResult;
    runSubFlow(std::make_shared<MMServerError>(kInvalidLoginTitle, login, data().lockoutMinutes));
    const int32_t code = login.getCode();
    if (code == 7400 || code == 7401 || code == 7404) setNext(std::make_shared<MMLogin>(mode_));
    return MMResult::eLoginFailed;
  }
  return result;
}

int32_t MMRefreshAuthenticationToken::enter() {
  data().lockoutMinutes = 0;
  int32_t result = MMResult::eLoginFailed;
  if (submitTask(std::make_shared<AuthenticateUserTask>(this, data().expertEmail, data().password)).isError()) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - Failed to issue authentication request", op());
    data().loginResult = ZTResult(ZTError::eUnexpected);
  } else {
    result = waitForLeave(200);
  }
  ZTContainer status;
  if (result == MMResult::eLoginFailed && data().lockoutMinutes > 0) {
    status.setInt32(u"LoginStatus", 1);
    status.setInt32(u"LockOutMinutes", data().lockoutMinutes);
  } else if (result == MMResult::eLoginFailed) {
    status.setInt32(u"LoginStatus", 3);
  } else if (result == MMResult::eLoginOk) {
    status.setInt32(u"LoginStatus", 0);
  } else {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s - unexpected response %d", op(), result);
  }
  sendUICommand(31, status);
  return result;
}

void MMRefreshAuthenticationToken::onBrokerReply(const ZTContainer& reply) {
  reply.getString(u"BAT", data().bat);
  reply.getString(u"WebsiteUrl", data().websiteUrl);
  reply.getString(u"Email", data().expertEmail);
  leave(MMResult::eLoginOk);
}

void MMRefreshAuthenticationToken::onBrokerFailure(const ZTResult& result, const ZTContainer& reply) {
  data().loginResult = result;
  reply.getInt32(u"MinutesLockedOutFor", data().lockoutMinutes);
  leave(MMResult::eLoginFailed);
}

int32_t MMChangeAccessCode::enter() {
  ZTString stored;
  Preferences::getExpertEmail(stored);
  if (stored.compare(data().expertEmail).getCode() != ZTStatus::eEqualTo) {
    sendUICommand(70);
    return MMResult::eGoOn;
  }
  if (sendUICommand(60, ZTContainer()) != MMResult::eGoOn) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s - ui error", op());
    return MMResult::eUiError;
  }
  return MMResult::eWaitNewAccessCode;
}

int32_t MMChangeAccessCode::onUIEvent(int32_t code, const ZTContainer& reply) {
  if (code == MMUIEvent::eCancelled) {
    if (callback()) callback()->actionCancelled(12);
    return MMResult::eEnd;
  }
  ZTContainer answer = reply;
  answer.setInt32(u"Status", 0);
  ZTString accessCode(true);
  if (!answer.getString(u"AccessCode", accessCode).isError()) storeAccessCode(accessCode);
  sendUICommand(61, answer);
  return MMResult::eGoOn;
}
