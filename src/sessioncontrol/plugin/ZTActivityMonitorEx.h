// ZTActivityMonitorEx: detects an idle support session. At each evaluation it takes the shortest
// idle time its subjects report (negative answers and failures left out), checks it against its
// own activity clock, and tells its listeners: eInactivityWarning (the seconds left) once less
// than the warning period is left, eCancelWarning when activity ends a warning, and eInactive
// (again at every evaluation, every 15 s) once the time-out is reached.
//
// Threads: one timer thread runs the evaluations; listeners are called on it (or on the thread of
// setTimeoutLength) while the monitor lock is held, so a listener must not wait for another
// thread that calls into the monitor, nor start or stop it (that joins the timer thread). The
// timer thread is stopped and joined outside that lock, and never terminated. The time-outs come from the clock given at construction.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "runtime/core/ZTString.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/threads/ZTThread.h"
#include "sessioncontrol/core/CoreEnvironment.h"
#include "sessioncontrol/plugin/IActivitySubjectEx.h"

struct ActivityMonitorEvent {
  enum Code : int32_t { eInactive = 0, eInactivityWarning = 1, eCancelWarning = 2 };
  int32_t code = eInactive;
  ZTString text;
};

class IActivityMonitorListener {
 public:
  virtual ~IActivityMonitorListener() = default;
  virtual void handleEvent(const ActivityMonitorEvent& event) = 0;
};

class ZTActivityMonitorEx {
 public:
  // The system clock when `clock` is empty.
  explicit ZTActivityMonitorEx(std::shared_ptr<ICoreClock> clock = nullptr);
  ~ZTActivityMonitorEx();
  ZTActivityMonitorEx(const ZTActivityMonitorEx&) = delete;
  ZTActivityMonitorEx& operator=(const ZTActivityMonitorEx&) = delete;

  // Listeners are not kept alive by the monitor: its owner is usually one of them.
  void addListener(const std::shared_ptr<IActivityMonitorListener>& listener);
  // 2005 for a null subject.
  ZTResult addSubject(const std::shared_ptr<IActivitySubjectEx>& subject, const ZTString& name);
  // 2005 for a null subject; a subject not in the list is success.
  ZTResult removeSubject(const std::shared_ptr<IActivitySubjectEx>& subject);
  // A shorter time-out stops the timer and evaluates at once; the owner restarts monitoring.
  ZTResult setTimeoutLength(int32_t minutes);
  ZTResult setWarningPeriod(int32_t seconds);
  ZTResult startMonitoring();
  ZTResult stopMonitoring();
  void resetActivity();

  // One evaluation; `nextWaitMs` is the wait before the next one. Always true.
  bool handleTimerEvent(int32_t& nextWaitMs);

  int32_t timeoutLength();
  int32_t warningPeriod();

 private:
  class TimerThread;
  friend class TimerThread;

  ZTResult startThread_(int32_t firstWaitMs);
  ZTResult stopThread_();
  ZTResult timerLoop(int32_t firstWaitMs);
  // The warning period as used: shorter than the time-out, so that the time-out still fires.
  int32_t effectiveWarning() const;
  uint32_t tick();
  void raise(int32_t code, const ZTString& text);

  struct Subject {
    std::shared_ptr<IActivitySubjectEx> subject;
    ZTString name;
  };

  std::shared_ptr<ICoreClock> clock_;
  std::vector<std::weak_ptr<IActivityMonitorListener>> listeners_;
  std::list<Subject> subjects_;
  int32_t timeoutLength_ = 120;
  int32_t warningPeriod_ = 60;
  uint32_t lastActivity_ = 0;
  bool monitoring_ = false;
  bool warningActive_ = false;
  ZTMutex lock_{u"ZTActivityMonitorEx"};

  // Serialises starting and stopping the timer thread; taken before lock_, never by the thread.
  ZTMutex threadLock_{u"ZTActivityMonitorEx::thread"};
  std::unique_ptr<TimerThread> thread_;
  ZTEvent stop_{nullptr, 1};
};
