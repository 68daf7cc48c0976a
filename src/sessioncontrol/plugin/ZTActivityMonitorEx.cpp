#include "sessioncontrol/plugin/ZTActivityMonitorEx.h"

#include <algorithm>

#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTMutex.h"

namespace {
constexpr int32_t kNoInformation = 99999999;
constexpr int32_t kIdleWaitMs = 10000;
constexpr int32_t kWarningWaitMs = 5000;
constexpr int32_t kInactiveWaitMs = 15000;
constexpr int32_t kJoinStepMs = 1000;
}  // namespace

class ZTActivityMonitorEx::TimerThread : public ZTThread {
 public:
  TimerThread(ZTActivityMonitorEx* monitor, int32_t firstWaitMs)
      : ZTThread(u"ZTActivityMonitorEx", ZTComMode::eNone), monitor_(monitor), firstWaitMs_(firstWaitMs) {}
  ~TimerThread() override { join(kJoinStepMs, false, false); }
  ZTResult run() override { return monitor_->timerLoop(firstWaitMs_); }

 private:
  ZTActivityMonitorEx* monitor_;
  int32_t firstWaitMs_;
};

ZTActivityMonitorEx::ZTActivityMonitorEx(std::shared_ptr<ICoreClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<CSystemCoreClock>()) {}

ZTActivityMonitorEx::~ZTActivityMonitorEx() {
  ZTGuard<ZTMutex> threads(&threadLock_);
  stopThread_();
}

uint32_t ZTActivityMonitorEx::tick() { return static_cast<uint32_t>(clock_->tickMs()); }

int32_t ZTActivityMonitorEx::effectiveWarning() const {
  return std::clamp(warningPeriod_, 0, std::max(timeoutLength_ - 1, 0));
}

int32_t ZTActivityMonitorEx::timeoutLength() {
  ZTGuard<ZTMutex> guard(&lock_);
  return timeoutLength_;
}

int32_t ZTActivityMonitorEx::warningPeriod() {
  ZTGuard<ZTMutex> guard(&lock_);
  return warningPeriod_;
}

void ZTActivityMonitorEx::addListener(const std::shared_ptr<IActivityMonitorListener>& listener) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (listener) listeners_.push_back(listener);
}

ZTResult ZTActivityMonitorEx::addSubject(const std::shared_ptr<IActivitySubjectEx>& subject, const ZTString& name) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!subject) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  subjects_.push_back({subject, name});
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- subject[0x%x] name[%s] listSize[%d]",
        u"ZTActivityMonitorEx::addSubject", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(subject.get())),
        name.c_str(), static_cast<int32_t>(subjects_.size()));
  return ZTError::eNoError;
}

ZTResult ZTActivityMonitorEx::removeSubject(const std::shared_ptr<IActivitySubjectEx>& subject) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!subject) return ztErrorAt(ZTError::eBadParameter, ZT_HERE);
  auto found = std::find_if(subjects_.begin(), subjects_.end(), [&](const Subject& s) { return s.subject == subject; });
  uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(subject.get()));
  if (found == subjects_.end()) {
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- subject[0x%x] NOT FOUND in list",
          u"ZTActivityMonitorEx::removeSubject", address);
    return ZTError::eNoError;
  }
  subjects_.erase(found);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- subject[0x%x] removed from list",
        u"ZTActivityMonitorEx::removeSubject", address);
  return ZTError::eNoError;
}

ZTResult ZTActivityMonitorEx::setWarningPeriod(int32_t seconds) {
  ZTGuard<ZTMutex> guard(&lock_);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- [%d] was[%d]", u"ZTActivityMonitorEx::setWarningPeriod", seconds,
        warningPeriod_);
  warningPeriod_ = seconds;
  return ZTError::eNoError;
}

ZTResult ZTActivityMonitorEx::setTimeoutLength(int32_t minutes) {
  ZTGuard<ZTMutex> threads(&threadLock_);
  bool shorter = false;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    int32_t length = minutes * 60;
    shorter = length < timeoutLength_;
    timeoutLength_ = length;
  }
  if (!shorter) return ZTError::eNoError;
  ZTResult r = stopThread_();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  int32_t next = 0;
  handleTimerEvent(next);
  return ZTError::eNoError;
}

ZTResult ZTActivityMonitorEx::startMonitoring() {
  ZTGuard<ZTMutex> threads(&threadLock_);
  int32_t firstWaitMs = 0;
  {
    ZTGuard<ZTMutex> guard(&lock_);
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- currently[%s]", u"ZTActivityMonitorEx::startMonitoring",
          monitoring_ ? u"true" : u"false");
    monitoring_ = true;
    // At least one second, so that even a zero time-out is evaluated.
    firstWaitMs = std::max(timeoutLength_ - effectiveWarning(), 1) * 1000;
  }
  return startThread_(firstWaitMs);
}

ZTResult ZTActivityMonitorEx::stopMonitoring() {
  ZTGuard<ZTMutex> threads(&threadLock_);
  {
    ZTGuard<ZTMutex> guard(&lock_);
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s -- currently[%s]", u"ZTActivityMonitorEx::stopMonitoring",
          monitoring_ ? u"true" : u"false");
    monitoring_ = false;
  }
  return stopThread_();
}

void ZTActivityMonitorEx::resetActivity() {
  ZTGuard<ZTMutex> guard(&lock_);
  lastActivity_ = tick();
}

ZTResult ZTActivityMonitorEx::startThread_(int32_t firstWaitMs) {
  ZTResult r = stopThread_();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  {
    ZTGuard<ZTMutex> guard(&lock_);
    lastActivity_ = tick();
  }
  auto thread = std::make_unique<TimerThread>(this, std::max(firstWaitMs, 0));
  r = thread->start();
  if (r.isError()) return ztResultAt(r, ZT_HERE);
  thread_ = std::move(thread);
  return ZTError::eNoError;
}

// Called with threadLock_ held and lock_ free: the timer thread may need lock_ to finish the
// evaluation it is in, so joining under it would stall both.
ZTResult ZTActivityMonitorEx::stopThread_() {
  if (!thread_) return ZTError::eNoError;
  stop_.set();
  while (thread_->join(kJoinStepMs, false, false).getCode() == ZTError::eTimeout)
    ztLog(ZTLogLevel::eWarning, nullptr, nullptr, u"%s -- the timer thread is still finishing",
          u"ZTActivityMonitorEx::stopThread_");
  thread_.reset();
  stop_.reset();
  return ZTError::eNoError;
}

ZTResult ZTActivityMonitorEx::timerLoop(int32_t firstWaitMs) {
  int32_t waitMs = firstWaitMs;
  for (;;) {
    if (waitMs <= 0) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
    ZTResult r = clock_->wait(stop_, waitMs);
    if (!r.isError()) return ZTError::eNoError;
    if (r.getCode() != ZTError::eTimeout) return r;
    handleTimerEvent(waitMs);
  }
}

void ZTActivityMonitorEx::raise(int32_t code, const ZTString& text) {
  ActivityMonitorEvent event{code, text};
  for (const auto& weak : listeners_)
    if (const auto listener = weak.lock()) listener->handleEvent(event);
}

bool ZTActivityMonitorEx::handleTimerEvent(int32_t& nextWaitMs) {
  ZTGuard<ZTMutex> guard(&lock_);
  if (!monitoring_) {
    nextWaitMs = kIdleWaitMs;
    return true;
  }
  int32_t idle = kNoInformation;
  for (const Subject& entry : subjects_) {
    if (!entry.subject) continue;
    int32_t seconds = -1;
    if (entry.subject->getTimeSinceActivity(seconds).isError()) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"   >>> [%s] <<< FAILED", entry.name.c_str());
      continue;
    }
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"   >>> [%s] <<< time since activity [%d]", entry.name.c_str(),
          seconds);
    if (seconds >= 0) idle = std::min(idle, seconds);
  }
  uint32_t now = tick();
  int32_t own = static_cast<int32_t>((now - lastActivity_) / 1000u);
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"### tSinceActivity[%d] tSanityCheck[%d]", idle, own);
  if (own < idle)
    idle = own;
  else
    lastActivity_ = now - static_cast<uint32_t>(idle) * 1000u;
  int32_t left = timeoutLength_ - idle;
  int32_t warning = effectiveWarning();
  const char16_t* where = u"ZTActivityMonitorEx::handleTimerEvent";
  ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s #### most recent[%d] seconds ago... ito[%d] time remaining[%d]", where,
        idle, timeoutLength_, left);
  if (left <= 0) {
    ztLog(ZTLogLevel::eInfo, nullptr, nullptr, u"%s: inactivity timeout", where);
    raise(ActivityMonitorEvent::eInactive, ZTString());
    nextWaitMs = kInactiveWaitMs;
  } else if (left < warning) {
    warningActive_ = true;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: inactivity warning: time left[%d] setting timer for [5] seconds",
          where, left);
    raise(ActivityMonitorEvent::eInactivityWarning, ZTString::formatFromString(u"%d", left));
    nextWaitMs = kWarningWaitMs;
  } else {
    if (warningActive_) {
      raise(ActivityMonitorEvent::eCancelWarning, ZTString());
      warningActive_ = false;
    }
    int32_t next = std::max(left - warning, 2);
    nextWaitMs = next * 1000;
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"%s: activity detected... resetting timer for [%d] seconds", where,
          next);
  }
  return true;
}
