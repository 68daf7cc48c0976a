// The check that follows an unattended session's log-on with the stored credentials: the user who
// then logs on to the console must be the one whose credentials are stored. Session control arms
// it; the next console log-on within 5 s is checked, and a different user is logged off at once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "runtime/core/ZTString.h"

// What the check asks of the platform; tests replace any of it.
struct WrongUserServices {
  std::function<uint64_t()> tickCount;
  std::function<void(uint32_t ms)> sleep;
  // The console session and its user's login name; false when none is logged on there.
  std::function<bool(uint32_t& sessionId, ZTString& user)> consoleUser;
  // The stored "UserName"; false when none is stored.
  std::function<bool(ZTString& user)> storedUser;
  // Logs the session off and waits for it; false when that failed.
  std::function<bool(uint32_t sessionId)> logoff;
  static WrongUserServices defaults();
};

class CWrongUserCheck {
 public:
  static constexpr uint64_t kWindowMs = 5000;
  static constexpr uint32_t kSettleMs = 500;

  explicit CWrongUserCheck(WrongUserServices services = WrongUserServices::defaults());

  // Armed (5 s from now) or dropped.
  void arm(bool on);
  bool pending();
  // A console log-on: true when the wrong user was logged off, which ends the log-on's work.
  bool onSessionLogon(bool unattendedSession);

 private:
  bool checkUser_();

  WrongUserServices services_;
  std::mutex mutex_;
  bool pending_ = false;
  uint64_t deadline_ = 0;
};
