// The runtime's thread: a named operating-system thread, created held at its start gate, that
// enters its component-object mode itself, carries its own log context, and is stopped through
// its stop event, woken through its interrupt event, joined, or terminated.
//
// Termination is cooperative (see pal/PalThread.h): the thread ends at the first runtime wait it
// is blocked in or reaches (the ZTSync waits, its own waits, sleeping, message loops), its frames
// unwinding on the way. One that reaches none within the wait after the request is logged and
// left running detached; destroying the object then waits until that thread has ended, so the
// thread never runs on in a destroyed object (a derived class must still stop it in its own
// destructor, before its own members go).
//
// start, join's checks, termination and destruction are serialised by the thread mutex; any
// thread may call stop, interrupt and the state queries.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/sync/ZTCriticalSection.h"
#include "runtime/sync/ZTEvent.h"
#include "runtime/sync/ZTMutex.h"
#include "runtime/sync/ZTSync.h"

// Component-object modes a thread enters.
namespace ZTComMode {
inline constexpr int32_t eNone = 1;
inline constexpr int32_t eApartmentThreaded = 2;
inline constexpr int32_t eMultiThreaded = 3;
inline constexpr int32_t eOle = 4;
}  // namespace ZTComMode

// Thread states as getState reports them.
namespace ZTThreadState {
inline constexpr int32_t eUnknown = 0;
inline constexpr int32_t eCreated = 1;
inline constexpr int32_t eRunning = 2;
inline constexpr int32_t eFinished = 3;
}  // namespace ZTThreadState

// The exit codes of terminated threads.
inline constexpr int32_t kZTThreadExitTerminated = -91;
inline constexpr int32_t kZTThreadExitJoinTimedOut = -90;

class ZTThread : public ZTSync {
 public:
  ZTThread(const char16_t* name, int32_t comMode);
  // Named by its number when it starts.
  explicit ZTThread(int32_t comMode);
  ~ZTThread() override;

  // The thread name; the kernel's copy of it may be shorter.
  void setName(const ZTString& name) override;
  ZTString threadName() const;

  virtual ZTResult stop();
  virtual bool isStopping();
  virtual ZTResult waitForStop(int32_t ms);
  virtual ZTResult run() = 0;
  // Last call on the thread; a derived thread may delete itself here.
  virtual void onExit() {}
  virtual void annotateStatus(ZTResult& result, const ZTString& text);
  virtual void logTerminationContexts();

  ZTResultCode isValid() const;
  ZTResult start();
  int32_t getState();
  ZTResult isRunning();
  uint32_t threadId() const { return threadId_; }
  int32_t comMode() const { return comMode_; }

  void interrupt();
  void waitForInterrupt(int32_t ms);
  void waitForInterrupt(int32_t ms, bool& interrupted);

  ZTResult join(int32_t ms, bool failIfNotStarted, bool detectDeadlock);
  void joinElseTerminate(int32_t ms, bool failIfNotStarted, int32_t exitCode);
  ZTResult joinElseTerminate2(int32_t ms, bool failIfNotStarted, int32_t terminateWaitMs);
  // Requests the thread's end and waits up to 30,000 ms for it; `guard` (may be null) holds the
  // thread mutex and is released while waiting.
  void terminate(ZTGuard<ZTMutex>* guard, int32_t exitCode);
  ZTResult terminateAndWait(ZTGuard<ZTMutex>* guard, int32_t waitMs);

  ZTResult getResult() const;
  void _setResult(const ZTResult& result);

  // The calling thread's log context; an empty text clears it.
  static void setLogContext(const ZTString& text);
  // The component-object mode the calling thread has entered (ZTComMode::eNone outside).
  static int32_t currentComMode();

 protected:
  ZTMutex& threadMutex() { return mutex_; }

 private:
  static uint32_t threadRoutine(void* argument);
  uint32_t routine();
  void create();
  // Waits on the thread handle; a wait answer.
  uint32_t waitHandle(int32_t ms);
  void reportJoinDeadlock(uintptr_t returnAddress);
  ZTResult requestTermination(uint32_t exitCode);
  uint32_t waitTerminated(ZTGuard<ZTMutex>* guard, int32_t ms);

  uint32_t threadId_ = 0;
  const int32_t comMode_;
  std::atomic<int32_t> state_{ZTThreadState::eCreated};
  ZTEvent stopEvent_;
  ZTEvent interruptEvent_;
  ZTMutex mutex_;
  mutable ZTCriticalSection dataLock_;  // the name and the result
  ZTResult result_;
};
