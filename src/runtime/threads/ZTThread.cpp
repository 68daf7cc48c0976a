/*
 * Runs a derived class's run() on an operating-system thread and controls that thread from
 * outside. The constructor creates it held; start lets it go, and routine then sets up its mode,
 * name and log context, calls run, stores the result and undoes the setup. The reported state
 * comes from two sources, a zero wait on the handle and the stored state_. A join that does not
 * see the end can turn into a termination, which is a request followed by a wait. The mutex orders
 * starting, termination and destruction, while dataLock_ covers just the name and the result.
 */
#include "runtime/threads/ZTThread.h"

#include <string_view>

#include "pal/base/PalLastError.h"
#include "pal/text/PalErrorText.h"
#include "pal/thread/PalThread.h"
#include "pal/wait/PalWait.h"
#include "runtime/platform/ZTCom.h"
#include "runtime/crash/ZTDebug.h"
#include "runtime/core/ZTLog.h"
#include "runtime/core/ZTNarrowString.h"
#include "runtime/sync/ZTTimeout.h"


namespace {

constexpr int32_t kTerminateWaitMs = 30000;

// Kept per thread, so currentComMode needs no thread object and answers eNone on a thread that
// routine did not set up.
thread_local int32_t tComMode = ZTComMode::eNone;

uint32_t codeAddress(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

const void* handleText(pal::Handle h) { return reinterpret_cast<const void*>(h.value()); }

}  // namespace

ZTThread::ZTThread(const char16_t* name, int32_t comMode) : ZTThread(comMode) {
  // The new thread reads its name only once started.
  setName(ZTString(name ? name : u""));
}

ZTThread::ZTThread(int32_t comMode)
    : comMode_(comMode),
      stopEvent_(u"ZTThread::_evStopThread", 1),
      interruptEvent_(u"ZTThread::_evInterrupt", 0),
      mutex_(nullptr, ZTSyncScope::eUnnamed, 0, true),
      result_(ZTError::eNoError) {
  // Comes last, once the events and the mutex exist, because the new thread is handed this object.
  create();
}

void ZTThread::create() {
  int error = 0;
  // On failure handle_ is empty and the object lives on: isValid answers eNo, getState eUnknown
  // and join eBadHandle.
  handle_ = pal::createThread(&ZTThread::threadRoutine, this, true, threadId_, error);
  if (!handle_)
    ztAssertFailed(u"Thread was not created, errno = %d%s.", ZT_LOC, error,
                   error == pal::crt::EAGAIN_ ? u" (too many threads)"
                   : error == pal::crt::EINVAL_ ? u" (invalid parameter)"
                                     : u"");
}

// A thread still held is let go so that it can finish by itself; one running elsewhere is
// terminated. A finished thread, or one deleting its own object from onExit, just has its handle
// closed, since a thread waiting for itself would never end.
ZTThread::~ZTThread() {
  // Whatever the destroying thread was asked, the handle and the thread must be dealt with.
  pal::ThreadTerminationDeferral defer;
  if (!handle_) return;
  ZTGuard<ZTMutex> guard(&mutex_);
  const int32_t state = getState();
  if (state == ZTThreadState::eCreated) {
    // The routine sees the stop request and ends without calling run.
    stopEvent_.set();
    start();
    join(kZTInfinite, false, true);
  } else if (state == ZTThreadState::eRunning && pal::currentThreadId() != threadId_) {
    ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Thread \"%s\" is destroyed while still running. Return address = 0x%X",
          threadName().c_str(), codeAddress(__builtin_return_address(0)));
    // terminate stops waiting after 30,000 ms, so the handle is tested once more before it may be
    // closed.
    terminate(&guard, kZTThreadExitTerminated);
    if (waitHandle(0) != pal::win32::WAIT_OBJECT_0_) {
      // Its code and data belong to this object: it must not run on once the object is gone.
      ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Thread \"%s\" is still running; its destruction waits until it ends.",
            threadName().c_str());
      waitTerminated(&guard, kZTInfinite);
    }
  }
  pal::closeHandle(handle_);
  handle_ = pal::Handle();
}

void ZTThread::setName(const ZTString& name) {
  {
    ZTGuard<ZTCriticalSection> g(&dataLock_);
    name_ = name;
  }
  ZTString mutexName(name);
  mutexName.append(u"::_mutex");
  mutex_.setName(mutexName);
}

ZTString ZTThread::threadName() const {
  ZTGuard<ZTCriticalSection> g(&dataLock_);
  return name_;
}

// Sets the event and returns at once: run has to look at isStopping or waitForStop for the request
// to take effect.
ZTResult ZTThread::stop() { return stopEvent_.set(); }

bool ZTThread::isStopping() { return stopEvent_.isSet() == ZTStatus::eYes; }

ZTResult ZTThread::waitForStop(int32_t ms) { return stopEvent_.wait(ms); }

void ZTThread::annotateStatus(ZTResult& result, const ZTString& text) {
  const ZTResultCode code = result.getCode();
  if (code == ZTError::eTimeout)
    ztLogText(ZTLogLevel::eCritical, text.c_str());
  else if (code == ZTThreadError::eNotRunning)
    result.log(ZTLogLevel::eDebug, u"%s", text.c_str());
  else
    result.log(ZTLogLevel::eCritical, u"%s", text.c_str());
}

void ZTThread::logTerminationContexts() {
  // Threads cannot be suspended here, so the target's context is out of reach and, as for a
  // context that cannot be read, nothing is said about it.
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Calling thread context:");
  ztAssertFailed(u"Thread \"%s\" is being terminated", ZT_LOC, threadName().c_str());
}

ZTResultCode ZTThread::isValid() const {
  return handle_ && !interruptEvent_.status().isError() ? ZTStatus::eYes : ZTStatus::eNo;
}

ZTResult ZTThread::start() {
  const auto guard = ZTGuard<ZTMutex>::newShared(&mutex_);
  const int32_t state = getState();
  // The check and the change to eRunning happen under the mutex, so of two callers the second gets
  // eNotInitialized instead of resuming the thread again.
  if (state != ZTThreadState::eCreated) {
    ztAssertFailed(u"Thread \"%s\" was not ready to run, state=%d", ZT_LOC, threadName().c_str(), state);
    return ZTThreadError::eNotInitialized;
  }
  if (!handle_) {
    ztAssertFailed(u"Thread \"%s\" handle is NULL", ZT_LOC, threadName().c_str());
    return ztErrorAt(ZTError::eBadHandle, ZT_HERE);
  }
  // The answer is the earlier hold count: a positive one means the thread was held, 0 that it was
  // not, and a negative value that the call failed.
  const int32_t previous = pal::resumeThread(handle_);
  if (previous == 0) return ztErrorAt(ZTError::eBadStatus, ZT_HERE);
  if (previous < 0)
    return ztResultAt(ztResultFromWin32(u"ResumeThread", static_cast<int32_t>(pal::lastError())), ZT_HERE);
  // Stored after the resume succeeds, so a failed attempt leaves eCreated. A thread that has ended
  // in the meantime still reports eFinished, because getState asks the handle first.
  state_.store(ZTThreadState::eRunning);
  return ZTError::eNoError;
}

int32_t ZTThread::getState() {
  if (handle_) {
    // A zero wait asks without blocking. A signalled handle means the thread has ended, whatever
    // state_ says; on a timeout it has not, and state_ tells held from let go. After a short run,
    // for example, state_ still holds eRunning, yet the answer is eFinished.
    const uint32_t outcome = pal::waitOne(handle_, 0);
    if (outcome == pal::win32::WAIT_OBJECT_0_) return ZTThreadState::eFinished;
    if (outcome == pal::win32::WAIT_TIMEOUT_)
      return state_.load() == ZTThreadState::eCreated ? ZTThreadState::eCreated : ZTThreadState::eRunning;
  }
  ztLog(ZTLogLevel::eError, nullptr, nullptr, u"Can't determine thread \"%s\" running state", threadName().c_str());
  return ZTThreadState::eUnknown;
}

ZTResult ZTThread::isRunning() {
  switch (getState()) {
    case ZTThreadState::eRunning: return ZTStatus::eYes;
    case ZTThreadState::eCreated:
    case ZTThreadState::eFinished: return ZTStatus::eNo;
    default: return ztErrorAt(ZTError::eSomeError, ZT_HERE);
  }
}

void ZTThread::interrupt() { interruptEvent_.set(); }

void ZTThread::waitForInterrupt(int32_t ms) { (void)interruptEvent_.wait(ms); }

void ZTThread::waitForInterrupt(int32_t ms, bool& interrupted) {
  interrupted = interruptEvent_.wait(ms).getCode() == ZTError::eNoError;
}

uint32_t ZTThread::waitHandle(int32_t ms) { return pal::waitOne(handle_, ztPalWaitTime(ms)); }

void ZTThread::reportJoinDeadlock(uintptr_t returnAddress) {
  const ZTString name = threadName();
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Deadlock detected while waiting on thread \"%s\" with handle 0x%p",
        name.c_str(), handleText(handle_));
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Target thread context not available");
  ZTDebug::reportDeadlockedWaiter(returnAddress);
}

ZTResult ZTThread::join(int32_t ms, bool failIfNotStarted, bool detectDeadlock) {
  if (!handle_) {
    ztAssertFailed(u"Join to thread \"%s\" called on NULL thread.", ZT_LOC, threadName().c_str());
    return ztErrorAt(ZTError::eBadHandle, ZT_HERE);
  }
  {
    // The mutex covers just the checks. Holding it through the wait below would keep other threads
    // from starting or terminating the target.
    const auto guard = ZTGuard<ZTMutex>::newShared(&mutex_);
    const int32_t state = getState();
    if (state == ZTThreadState::eCreated) {
      ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"join_() called on thread \"%s\" before it has been started.",
            threadName().c_str());
      // Without failIfNotStarted the call goes on to wait for a held thread, which ends only if
      // something else starts or terminates it.
      if (failIfNotStarted) return ZTThreadError::eNotRunning;
    } else if (state == ZTThreadState::eRunning && pal::currentThreadId() == threadId_) {
      return ZTThreadError::eCantJoinCurrent;
    }
  }
  uint32_t outcome = pal::win32::WAIT_TIMEOUT_;
  bool final = false;
  // An endless wait is split in two when detection is on. The first part lasts
  // ztDeadlockReportDelay(); if the thread ends within it, that outcome is final. If it times out,
  // the suspicion is reported once and the endless wait follows, so a slow thread is still joined.
  // A bounded wait, such as ms = 5000, skips this and waits once.
  if (ms < 0 && detectDeadlock && !ztIsDeadlockDetectionDisabled()) {
    outcome = waitHandle(ztDeadlockReportDelay());
    if (outcome == pal::win32::WAIT_TIMEOUT_)
      reportJoinDeadlock(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    else
      final = true;
  }
  if (!final) outcome = waitHandle(ms);
  if (outcome == pal::win32::WAIT_OBJECT_0_) return ZTError::eNoError;
  if (outcome == pal::win32::WAIT_TIMEOUT_) return ZTError::eTimeout;
  ztAssertFailed(u"Waiting on thread \"%s\" failed", ZT_LOC, threadName().c_str());
  if (outcome == pal::win32::WAIT_FAILED_)
    return ztResultAt(ztResultFromWin32(u"WaitForSingleObject", static_cast<int32_t>(pal::lastError())), ZT_HERE);
  return ztErrorAt(ZTError::eSomeError, ZT_HERE);
}

void ZTThread::joinElseTerminate(int32_t ms, bool failIfNotStarted, int32_t exitCode) {
  ZTResult r = join(ms, failIfNotStarted, true);
  if (r.getCode() == ZTError::eNoError) return;
  ZTGuard<ZTMutex> guard(&mutex_);
  const ZTString name = threadName();
  const uint32_t returnAddress = codeAddress(__builtin_return_address(0));
  ZTString text;
  if (r.getCode() == ZTError::eTimeout) {
    text.format(u"Waiting on thread \"%s\" with handle 0x%p timed out (timeout = %d, return address = 0x%X). The "
                u"thread will be terminated.",
                name.c_str(), handleText(handle_), ms, returnAddress);
    annotateStatus(r, text);
    terminate(&guard, exitCode);
  } else if (r.getCode() == ZTThreadError::eNotRunning) {
    text.format(u"Waiting on thread \"%s\" with handle 0x%p failed (return address = 0x%X). The thread will be "
                u"terminated.",
                name.c_str(), handleText(handle_), returnAddress);
    annotateStatus(r, text);
    terminate(&guard, exitCode);
  } else {
    // Other failures, such as a thread joining itself, are logged and the thread is left alone.
    text.format(u"Waiting on thread \"%s\" with handle 0x%p failed (return address = 0x%X).", name.c_str(),
                handleText(handle_), returnAddress);
    annotateStatus(r, text);
  }
}

// Unlike joinElseTerminate, this reports back. When the join times out and the termination then
// succeeds, the answer is eNoError: the caller learns that the thread has ended, not how.
ZTResult ZTThread::joinElseTerminate2(int32_t ms, bool failIfNotStarted, int32_t terminateWaitMs) {
  ZTResult r = join(ms, failIfNotStarted, true);
  if (!r.isError()) return r;
  r = ztResultAt(r, ZT_HERE);
  ZTGuard<ZTMutex> guard(&mutex_);
  const ZTResultCode code = r.getCode();
  if (code == ZTError::eTimeout)
    ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"%s join_() timed out for thread \"%s\".",
          u"ZTThread::joinElseTerminate2()", threadName().c_str());
  if (code == ZTError::eTimeout || code == ZTThreadError::eNotRunning) {
    ZTResult t = terminateAndWait(&guard, terminateWaitMs);
    return t.isError() ? ztResultAt(t, ZT_HERE) : t;
  }
  return r;
}

// Asks without waiting: success means the request was accepted, not that the thread has ended.
ZTResult ZTThread::requestTermination(uint32_t exitCode) {
  if (!pal::requestThreadTermination(handle_, exitCode))
    return ztResultFromWin32(u"TerminateThread", static_cast<int32_t>(pal::lastError()));
  return ZTError::eNoError;
}

uint32_t ZTThread::waitTerminated(ZTGuard<ZTMutex>* guard, int32_t ms) {
  // Other callers must not be blocked behind this wait.
  const bool released = guard && guard->unlock() == ZTError::eNoError;
  const uint32_t outcome = waitHandle(ms);
  if (released) guard->lock();
  if (outcome == pal::win32::WAIT_TIMEOUT_)
    ztLog(ZTLogLevel::eCritical, nullptr, nullptr,
          u"Thread \"%s\" did not reach a wait where it could end within %d ms; it is left running, detached.",
          threadName().c_str(), ms);
  return outcome;
}

void ZTThread::terminate(ZTGuard<ZTMutex>* guard, int32_t exitCode) {
  if (getState() == ZTThreadState::eRunning)
    logTerminationContexts();
  else
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Thread \"%s\" is being terminated, but has not been started.",
          threadName().c_str());
  if (requestTermination(static_cast<uint32_t>(exitCode)).isError()) return;
  if (waitTerminated(guard, kTerminateWaitMs) != pal::win32::WAIT_OBJECT_0_)
    ztAssertFailed(u"Waiting on terminated thread failed", ZT_LOC);
}

// Takes the same steps as terminate, but the caller chooses the wait, the exit code is fixed at
// kZTThreadExitTerminated (-91) and the outcome is returned: eNoError once the thread has ended,
// eTimeout when it has not yet.
ZTResult ZTThread::terminateAndWait(ZTGuard<ZTMutex>* guard, int32_t waitMs) {
  if (getState() == ZTThreadState::eRunning)
    logTerminationContexts();
  else
    ztLog(ZTLogLevel::eDebug, nullptr, nullptr, u"Thread \"%s\" being terminated was not started.",
          threadName().c_str());
  ZTResult requested = requestTermination(static_cast<uint32_t>(kZTThreadExitTerminated));
  if (requested.isError()) return ztResultAt(requested, ZT_HERE);
  const uint32_t outcome = waitTerminated(guard, waitMs);
  if (outcome == pal::win32::WAIT_OBJECT_0_) return ZTError::eNoError;
  if (outcome == pal::win32::WAIT_TIMEOUT_) return ztErrorAt(ZTError::eTimeout, ZT_HERE);
  if (outcome == pal::win32::WAIT_FAILED_)
    return ztResultAt(ztResultFromWin32(u"WaitForSingleObject", static_cast<int32_t>(pal::lastError())), ZT_HERE);
  return ztErrorAt(ZTError::eSomeError, ZT_HERE);
}

// Answers the initial eNoError until a result is stored, so it speaks for the run only after run
// has returned.
ZTResult ZTThread::getResult() const {
  ZTGuard<ZTCriticalSection> g(&dataLock_);
  return result_;
}

void ZTThread::_setResult(const ZTResult& result) {
  ZTGuard<ZTCriticalSection> g(&dataLock_);
  result_ = result;
}

void ZTThread::setLogContext(const ZTString& text) {
  if (text.empty())
    ztClearThreadLogContext();
  else
    ztSetThreadLogContext(text.c_str(), false);
}

int32_t ZTThread::currentComMode() { return tComMode; }

uint32_t ZTThread::threadRoutine(void* argument) {
  auto* self = static_cast<ZTThread*>(argument);
  if (!self) {
    ztAssertFailed(u"NULL thread pointer", ZT_LOC);
    return static_cast<uint32_t>(-1);
  }
  return self->routine();
}

uint32_t ZTThread::routine() {
  // A stop before the start ends the thread here, before the setup and without run or onExit. The
  // destructor relies on this for a thread that was never started.
  if (isStopping()) return static_cast<uint32_t>(ZTThreadError::eCanceled);
  if (comMode_ != ZTComMode::eNone) tComMode = comMode_;
  ZTCom::initialize(comMode_);
  if (threadName().empty()) setName(ZTString(ztLogThreadNumber(), 10));
  const ZTString name = threadName();
  {
    const ZTUTF8String kernelName(name);
    pal::setCurrentThreadName(std::string_view(kernelName.data(), static_cast<size_t>(kernelName.byteLength())));
  }
  setLogContext(name);
  ZTResult result;
  try {
    result = run();
  } catch (const pal::ThreadTermination&) {
    // Only the thread's own state is undone here: the result stays as the termination left it.
    ztClearThreadLogContext();
    ZTCom::uninitialize(tComMode);
    tComMode = ZTComMode::eNone;
    // Passed on so that the termination continues above routine; _setResult and onExit are skipped
    // on this path.
    throw;
  }
  // run has returned, so the closing steps are kept whole: a termination request arriving now is
  // put off instead of cutting them short.
  pal::ThreadTerminationDeferral defer;
  // Stored before the thread ends, so whoever joins it successfully finds the final result.
  _setResult(result);
  ztClearThreadLogContext();
  ZTCom::uninitialize(comMode_);
  tComMode = ZTComMode::eNone;
  // Taken from the local result before onExit, which may delete this object; after that call
  // nothing here touches a member.
  const uint32_t exitCode = static_cast<uint32_t>(result.getCode());
  onExit();
  return exitCode;
}
