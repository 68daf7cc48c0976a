#include "launcher/access/CAccessPolicy.h"

#include <algorithm>

#include "launcher/storage/Preferences.h"
#include "pal/clock/PalClock.h"
#include "runtime/core/ZTLog.h"
#include "runtime/threads/ZTTask.h"
#include "runtime/threads/ZTWorkerThread.h"

namespace {

// The timer task waits in slices of at most this long and checks the wall clock between them, so
// a change of the clock (or a test's clock) is seen within one slice.
constexpr int32_t kTimerSliceMs = 1000;

}  // namespace

// Waits until the lockout it was armed for ends (by the clock), is replaced, or the policy stops.
class CAccessPolicyTimerTask : public ZTTask {
 public:
  CAccessPolicyTimerTask(CAccessPolicy* policy, int32_t id) : ZTTask(u"ZTMethodTask", id), policy_(policy) {}
  ZTResult run(ZTThread*) override {
    policy_->lockoutTimer_(id());
    return ZTError::eNoError;
  }

 private:
  CAccessPolicy* policy_;
};

CAccessPolicy::CAccessPolicy() : _timerEvent(nullptr, 0) {
  _timerThread = std::make_unique<ZTWorkerThread>(u"AccessPolicyThread", 3);
  if (_timerThread->start().isError()) {
    ztLog(ZTLogLevel::eError, nullptr, nullptr, u"%s - timerThread memory allocation failure",
          u"CAccessPolicy::CAccessPolicy()");
    _timerThread.reset();
  }
  loadSettings_();
}

CAccessPolicy::~CAccessPolicy() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    save_();
    _stopping = true;
    _listener = nullptr;
  }
  _timerEvent.set();
  if (_timerThread) {
    _timerThread->stop();
    _timerThread->join(-1, false, false);
  }
}

int64_t CAccessPolicy::now() {
  return static_cast<int64_t>((pal::systemFileTime() - pal::kFileTimeUnixEpoch) / 10000000ull);
}

void CAccessPolicy::setListener(ISoftLockoutListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  _listener = listener;
}

void CAccessPolicy::loadSettings_() {
  static const char16_t kOp[] = u"CAccessPolicy::loadSettings_()";
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t count = 0, type = 0;
  _softCount = Preferences::getSoftLockout(count).isError() || static_cast<int32_t>(count) < 0
                   ? 0 : static_cast<int32_t>(count);
  _lockoutType = Preferences::getLockoutType(type).isError() || type > 1 ? eNoLockout : static_cast<int32_t>(type);
  _endTime = 0;
  if (_lockoutType == eSoftLockout && Preferences::getLockoutTime(_endTime).isError()) _endTime = 0;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s soft[%d] type[%d] endTime[%I64d]", kOp, _softCount, _lockoutType,
        _endTime);
  if (_lockoutType != eSoftLockout) return;
  const int64_t left = _endTime - now();
  if (left < 0) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s host was soft locked... but is no longer", kOp);
    _softCount = 0;
    _lockoutType = eNoLockout;
    _endTime = 0;
    return;
  }
  if (!_timerThread) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s timer thread is null", kOp);
    return;
  }
  scheduleTimer_();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s *** still soft locked *** [%d] minutes left", kOp,
        static_cast<int32_t>((left + 59) / 60));
}

void CAccessPolicy::reportBad() {
  static const char16_t kOp[] = u"CAccessPolicy::reportBad()";
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", kOp);
  std::lock_guard<std::mutex> lock(mutex_);
  if (_lockoutType != eNoLockout) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s already locked out: should not get here.", kOp);
    return;
  }
  ++_totalBad;
  ++_softCount;
  if (_softCount >= _maxAttempts) startLockout_(eSoftLockout);
  // Saved at every failure: a restart between failures must not give the guesser a fresh count.
  save_();
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s (soft[%d])", kOp, _softCount);
}

void CAccessPolicy::startLockout_(int32_t type) {
  static const char16_t kOp[] = u"CAccessPolicy::startLockout_()";
  _lockoutType = type;
  if (type != eSoftLockout) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s ### SOFT LOCKOUT ###", kOp);
  _endTime = now() + static_cast<int64_t>(_lockoutMinutes) * 60;
  if (!_timerThread) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s timer thread is null", kOp);
    return;
  }
  scheduleTimer_();
  if (_listener) _listener->softLockoutEvent(true, _lockoutMinutes);
}

void CAccessPolicy::reportGood() {
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s", u"CAccessPolicy::reportGood()");
  std::lock_guard<std::mutex> lock(mutex_);
  _totalBad = 0;
  _lockoutType = eNoLockout;
  _softCount = 0;
  _endTime = 0;
  cancelTimer_();
  save_();
}

bool CAccessPolicy::isNotLockedOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  return _lockoutType == eNoLockout;
}

int32_t CAccessPolicy::remainingAttempts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::max(1, _maxAttempts - _softCount);
}

void CAccessPolicy::clearLockout() {
  std::lock_guard<std::mutex> lock(mutex_);
  _lockoutType = eNoLockout;
  _softCount = 0;
  _endTime = 0;
  cancelTimer_();
  for (const char16_t* name : {u"SoftLockout", u"LockoutType", u"LockoutTime"}) {
    Preferences::deleteValue(name, ePrefMachine, Preferences::productKey());
  }
}

void CAccessPolicy::save_() {
  Preferences::setSoftLockout(static_cast<uint32_t>(_softCount));
  Preferences::setLockoutType(static_cast<uint32_t>(_lockoutType));
  Preferences::setLockoutTime(_endTime);
}

// The task follows _endTime by the clock rather than a fixed wait.
void CAccessPolicy::scheduleTimer_() {
  auto task = std::make_shared<CAccessPolicyTimerTask>(this, ++_taskCounter);
  _timerThread->addTask(task);
}

void CAccessPolicy::cancelTimer_() {
  ++_taskCounter;
  _timerEvent.set();
}

void CAccessPolicy::lockoutTimer_(int32_t taskId) {
  for (;;) {
    int64_t leftMs = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (_stopping || taskId != _taskCounter) return;
      leftMs = (_endTime - now()) * 1000;
    }
    if (leftMs <= 0) break;
    _timerEvent.wait(static_cast<int32_t>(std::min<int64_t>(leftMs, kTimerSliceMs)));
  }
  endSoftLockout(taskId);
}

void CAccessPolicy::endSoftLockout(int32_t taskId) {
  static const char16_t kOp[] = u"CAccessPolicy::endSoftLockout()";
  std::lock_guard<std::mutex> lock(mutex_);
  if (_stopping || taskId != _taskCounter) return;
  ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s ### SOFT LOCKOUT OVER ###", kOp);
  if (_lockoutType != eSoftLockout) {
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s lockoutType != eSoftLockout [%d]", kOp, _lockoutType);
    return;
  }
  _softCount = 0;
  _lockoutType = eNoLockout;
  _endTime = 0;
  save_();
  if (_listener) _listener->softLockoutEvent(false, 0);
}
