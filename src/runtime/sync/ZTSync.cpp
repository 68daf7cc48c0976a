/*
 * Runs waits over one or several kernel objects and turns the raw outcome into a result, an index
 * and updated owner records. Both public multi-object waits go through waitImpl, which checks the
 * objects, collects their handles, then waits plainly or through pumpingWait; mapOutcome
 * translates the answer. The pumping form alternates between emptying the thread's message queue
 * and waiting, and uses the object count as its outcome for a quit. The message dispatcher and the
 * deadlock settings are process-wide and read atomically, so they can be changed while other
 * threads use them.
 */
#include "runtime/sync/ZTSync.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "pal/base/PalLastError.h"
#include "pal/window/PalMessageQueue.h"
#include "pal/window/PalWindow.h"
#include "pal/wait/PalWait.h"
#include "runtime/core/ZTLog.h"
#include "runtime/sync/ZTTimeout.h"

namespace {

std::atomic<bool> gDeadlockDetectionDisabled{false};
std::atomic<int32_t> gDeadlockReportDelay{120000};
std::shared_ptr<const ZTMessageDispatcher> gDispatcher;

// The returned shared_ptr keeps the function alive during a call even if another thread installs a
// new dispatcher meanwhile.
std::shared_ptr<const ZTMessageDispatcher> dispatcher() { return std::atomic_load(&gDispatcher); }

// A wait-all cannot be combined with the queue wake-up, so a pumping wait-all looks at the
// queue at least this often.
constexpr uint32_t kPumpingWaitAllSliceMs = 10;

// Fills handles in the order of objects, so a position in the wait answer is also a position in
// the caller's array.
ZTResult checkObjects(ZTSync* const* objects, int32_t count, int32_t limit, std::vector<pal::Handle>& handles) {
  if (!objects) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  if (count < 1 || count > limit) return ztErrorAt(ZTError::ePreconditionFailed, ZT_HERE);
  handles.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (!objects[i] || !objects[i]->handle()) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
    handles.push_back(objects[i]->handle());
  }
  return ZTError::eNoError;
}

ZTResult mapOutcome(uint32_t outcome, ZTSync* const* objects, int32_t count, bool waitAll, int32_t* index) {
  if (outcome == pal::win32::WAIT_FAILED_)
    return ztResultFromWin32(u"WaitForMultipleObjects", static_cast<int32_t>(pal::lastError()));
  if (outcome == pal::win32::WAIT_TIMEOUT_) return ZTError::eTimeout;
  // With three objects, outcomes 0 to 2 name an object and 3 means that the pumping wait saw a
  // quit. This fits no index range below, so it is tested by itself.
  if (outcome == static_cast<uint32_t>(count)) return ZTThreadError::eCanceled;
  if (ztMapWaitResult(outcome, pal::win32::WAIT_OBJECT_0_, objects, count, waitAll, index))
    return ZTError::eNoError;
  if (ztMapWaitResult(outcome, pal::win32::WAIT_ABANDONED_0_, objects, count, waitAll, index))
    return ZTThreadError::eWaitAbandoned;
  return ZTError::eSomeError;
}

// True when a WM_QUIT waits in the queue; other messages are taken out and dispatched. The quit
// is left for the thread's own loop.
bool drainUntilQuit() {
  pal::Message m;
  // Looks without removing first, since taking a WM_QUIT out would hide it from the thread's own
  // loop. Messages ahead of the quit are still dispatched, and their handlers run inside the wait,
  // while the caller holds whatever locks it came with.
  while (pal::peekMessage(m, {}, pal::win32::PM_NOREMOVE_)) {
    if (m.message == pal::win32::WM_QUIT_) return true;
    if (!pal::peekMessage(m, {}, pal::win32::PM_REMOVE_)) break;
    // Without a dispatcher of its own the thread's windows get their messages as in any loop.
    if (const auto d = dispatcher(); d && *d)
      (*d)(m);
    else
      pal::dispatchMessage(m);
  }
  return false;
}

uint32_t pumpingWait(const std::vector<pal::Handle>& handles, int32_t ms, bool waitAll) {
  const uint32_t quit = static_cast<uint32_t>(handles.size());
  ZTTimeout timeout(ms);
  for (;;) {
    // The queue is checked before the handles, so a pending quit wins even over an object that is
    // already signalled. As the quit stays queued, the next pumping wait on this thread is
    // cancelled at once too.
    if (drainUntilQuit()) return quit;
    const uint32_t left = ztPalWaitTime(timeout.waitTime());
    uint32_t outcome;
    if (waitAll) {
      // With 25 ms left the slices are about 10, 10 and 5 ms, with the queue emptied between them.
      // A slice that runs out is not the caller's time-out until the whole timeout has expired.
      const uint32_t slice = left < kPumpingWaitAllSliceMs ? left : kPumpingWaitAllSliceMs;
      outcome = pal::waitAll(handles, slice);
      if (outcome == pal::win32::WAIT_TIMEOUT_ && !timeout.isExpired()) continue;
    } else {
      // MWMO_INPUTAVAILABLE_ also wakes for input that a peek has already seen but left in the
      // queue; without it such input could sit there until something new arrived.
      outcome = pal::waitAnyOrMessage(handles, left, pal::win32::QS_ALLINPUT_, pal::win32::MWMO_INPUTAVAILABLE_);
      // Here the value means only that some input arrived; drainUntilQuit decides whether it is a
      // quit.
      if (outcome == quit) {
        if (timeout.isExpired()) {
          // Input arrived at the deadline: the quit still counts, anything else is a time-out.
          if (drainUntilQuit()) return quit;
          return pal::win32::WAIT_TIMEOUT_;
        }
        continue;
      }
    }
    return outcome;
  }
}

// The index is written only when an object ended the wait, so after a time-out, cancel or error
// the caller's variable keeps its earlier value.
ZTResult waitImpl(ZTSync* const* objects, int32_t count, int32_t ms, bool waitAll, bool pump, int32_t* index) {
  std::vector<pal::Handle> handles;
  // A full set of kZTMaxWaitObjects cannot be waited on, with or without pumping.
  ZTResult checked = checkObjects(objects, count, kZTMaxPumpingWaitObjects, handles);
  if (checked.isError()) return checked;
  uint32_t outcome;
  if (pump) {
    outcome = pumpingWait(handles, ms, waitAll);
  } else {
    outcome = waitAll ? pal::waitAll(handles, ztPalWaitTime(ms)) : pal::waitAny(handles, ztPalWaitTime(ms));
    // Only a pumping wait may answer "count" as its cancel outcome.
    if (outcome == static_cast<uint32_t>(count)) return ZTError::eSomeError;
  }
  return mapOutcome(outcome, objects, count, waitAll, index);
}

}  // namespace

ZTString ZTSync::makeEventName(const ZTString& name, int32_t scope) {
  ZTString out(name);
  if (scope == ZTSyncScope::eUnnamed) return out;
  // Upper-casing makes names that differ only in case meet in one object. The prefix is added
  // afterwards to keep its own case: "abc" becomes "Local\ABC" for eLocal and plain "ABC" for
  // eNamed.
  out.toUpper();
  const char16_t* prefix = scope == ZTSyncScope::eLocal ? u"Local\\" : scope == ZTSyncScope::eGlobal ? u"Global\\" : nullptr;
  if (prefix) {
    ZTResult r = out.prepend(prefix);
    if (r.isError()) r.log(ZTLogLevel::eError, u"Unexpected error in ZTSync::makeEventName()");
  }
  return out;
}

ZTResult ZTSync::waitForObjects(ZTSync* const* objects, int32_t count, int32_t ms, bool waitAll, int32_t* index) {
  return waitImpl(objects, count, ms, waitAll, false, index);
}

ZTResult ZTSync::waitForObjectsPumping(ZTSync* const* objects, int32_t count, int32_t ms, bool waitAll,
                                       int32_t* index) {
  return waitImpl(objects, count, ms, waitAll, true, index);
}

// Since it pumps, even this single wait can answer eCanceled and run message handlers. A null
// object is turned down by checkObjects.
ZTResult ZTSync::waitForHandle(ZTSync* object, int32_t ms) {
  ZTSync* objects[1] = {object};
  return waitForObjectsPumping(objects, 1, ms, false, nullptr);
}

ZTResult ZTSyncSet::add(ZTSync* object, int32_t* index) {
  if (!object) return ztErrorAt(ZTError::eNullPointer, ZT_HERE);
  if (count_ >= kZTMaxWaitObjects) return ZTError::eTooMany;
  // Only the pointer is kept, so the object must outlive its use in the set. Duplicates are not
  // looked for, and the index given out is the one a later wait reports.
  objects_[count_] = object;
  if (index) *index = count_;
  ++count_;
  return ZTError::eNoError;
}

ZTResult ZTSyncSet::wait(int32_t ms, bool waitAll, int32_t* index) {
  if (count_ == 0) return ZTThreadError::eNotInitialized;
  return ZTSync::waitForObjects(objects_, count_, ms, waitAll, index);
}

ZTResult ZTSyncSet::waitPumping(int32_t ms, bool waitAll, int32_t* index) {
  if (count_ == 0) return ZTThreadError::eNotInitialized;
  return ZTSync::waitForObjectsPumping(objects_, count_, ms, waitAll, index);
}

// For base 0x80 (WAIT_ABANDONED_0_) and three objects, 0x81 gives index 1 and 0x83 is refused.
// recordOwner is needed because these waits take a ZTMutex without its lock method, and its unlock
// relies on that record; it must therefore run on the thread that waited.
bool ztMapWaitResult(uint32_t result, uint32_t base, ZTSync* const* objects, int32_t count, bool waitAll,
                     int32_t* index) {
  if (count <= 0 || result < base || result >= base + static_cast<uint32_t>(count)) return false;
  const int32_t i = static_cast<int32_t>(result - base);
  if (index) *index = i;
  if (objects) {
    if (waitAll) {
      for (int32_t k = 0; k < count; ++k)
        if (objects[k]) objects[k]->recordOwner();
    } else if (objects[i]) {
      objects[i]->recordOwner();
    }
  }
  return true;
}

// An empty function restores the default, because drainUntilQuit tests the function as well as the
// pointer. A wait already pumping uses the new one from its next message on.
void ztSetMessageDispatcher(ZTMessageDispatcher dispatcher) {
  std::atomic_store(&gDispatcher, std::make_shared<const ZTMessageDispatcher>(std::move(dispatcher)));
}

void ztSetDeadlockDetectionDisabled(bool disabled) { gDeadlockDetectionDisabled.store(disabled); }
bool ztIsDeadlockDetectionDisabled() { return gDeadlockDetectionDisabled.load(); }
// ZTMutex::lock casts the delay to unsigned, where -1 would become 0xFFFFFFFF, the infinite wait,
// and no report would ever come. With 0, a lock that finds the mutex taken reports at once.
void ztSetDeadlockReportDelay(int32_t ms) { gDeadlockReportDelay.store(ms < 0 ? 0 : ms); }
int32_t ztDeadlockReportDelay() { return gDeadlockReportDelay.load(); }
