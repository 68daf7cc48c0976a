// CAccessPolicy: the soft lockout against guessing the unattended access code. Five failed
// attempts in a row lock unattended access for five minutes; the count and the lockout survive a
// restart through three protected preferences, written at every change so that a restart neither
// resets the count nor loses the lockout.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/sync/ZTEvent.h"

class ZTWorkerThread;

// Told when a lockout starts (true, minutes) and when it ends (false, 0).
class ISoftLockoutListener {
 public:
  virtual ~ISoftLockoutListener() = default;
  virtual void softLockoutEvent(bool locked, int32_t minutes) = 0;
};

class CAccessPolicy {
 public:
  enum LockoutType : int32_t { eNoLockout = 0, eSoftLockout = 1 };

  CAccessPolicy();
  ~CAccessPolicy();
  CAccessPolicy(const CAccessPolicy&) = delete;
  CAccessPolicy& operator=(const CAccessPolicy&) = delete;

  void setListener(ISoftLockoutListener* listener);
  void reportBad();
  void reportGood();
  bool isNotLockedOut();
  int32_t remainingAttempts();
  void clearLockout();

  // Ends the lockout the timer task `taskId` was armed for; a later good report or lockout makes
  // that task stale and it ends nothing.
  void endSoftLockout(int32_t taskId);

 private:
  static int64_t now();
  void loadSettings_();
  void startLockout_(int32_t type);
  void save_();
  void scheduleTimer_();
  void lockoutTimer_(int32_t taskId);
  void cancelTimer_();

  std::mutex mutex_;
  int32_t _maxAttempts = 5;
  int32_t _softCount = 0;
  int32_t _lockoutMinutes = 5;
  int32_t _lockoutType = eNoLockout;
  int32_t _totalBad = 0;
  int64_t _endTime = 0;  // seconds since 1970
  int32_t _taskCounter = 0;
  bool _stopping = false;
  std::unique_ptr<ZTWorkerThread> _timerThread;
  ZTEvent _timerEvent;
  ISoftLockoutListener* _listener = nullptr;

  friend class CAccessPolicyTimerTask;
};
