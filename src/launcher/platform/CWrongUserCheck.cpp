#include "launcher/platform/CWrongUserCheck.h"

#include <string>

#include "launcher/storage/Preferences.h"
#include "pal/security/PalLockSession.h"
#include "pal/security/PalSecurity.h"
#include "runtime/core/ZTClock.h"
#include "runtime/core/ZTLog.h"

WrongUserServices WrongUserServices::defaults() {
  WrongUserServices s;
  s.tickCount = [] { return ZTClock::microseconds() / 1000; };
  s.sleep = [](uint32_t ms) { ZTSleep(static_cast<int32_t>(ms)); };
  s.consoleUser = [](uint32_t& sessionId, ZTString& user) {
    const std::shared_ptr<pal::SessionProvider> sessions = pal::sessionProvider();
    uint32_t uid = 0;
    pal::Token token;
    std::u16string name, domain;
    bool isUser = false;
    if (!sessions || !sessions->activeConsoleSession(sessionId) || !sessions->sessionUser(sessionId, uid) ||
        !pal::userToken(uid, sessionId, token) || !pal::tokenAccount(token, name, domain, isUser))
      return false;
    user = name.c_str();
    return true;
  };
  s.storedUser = [](ZTString& user) { return !Preferences::getUserName(user).isError(); };
  s.logoff = [](uint32_t sessionId) { return pal::terminateSession(sessionId); };
  return s;
}

CWrongUserCheck::CWrongUserCheck(WrongUserServices services) : services_(std::move(services)) {}

void CWrongUserCheck::arm(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  pending_ = on;
  deadline_ = on ? services_.tickCount() + kWindowMs : 0;
}

bool CWrongUserCheck::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_ && services_.tickCount() > deadline_) pending_ = false;
  return pending_;
}

bool CWrongUserCheck::onSessionLogon(bool unattendedSession) {
  // An armed check may still be on its way from session control: give it a moment once.
  if (pending()) services_.sleep(kSettleMs);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_) return false;
    pending_ = false;
  }
  if (!unattendedSession) return false;
  return checkUser_();
}

bool CWrongUserCheck::checkUser_() {
  ZTString expected;
  if (!services_.storedUser(expected) || expected.empty()) return false;
  uint32_t session = 0;
  ZTString user;
  // Nobody to be found on the console is nobody to log off.
  if (!services_.consoleUser(session, user)) return false;
  if (user.compareNoCase(expected).getCode() == ZTStatus::eEqualTo) return false;
  ztLog(ZTLogLevel::ePrivate, nullptr, nullptr, u"Security alert! expected user = %s; logged on user = %s",
        expected.c_str(), user.c_str());
  if (services_.logoff(session)) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Wrong user logged on with the same password");
    return true;
  }
  ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"Failed to log off wrong user using saved password");
  return false;
}
