#include "pal/thread/PalThread.h"

#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "pal/exception/PalException.h"
#include "pal/base/PalLastError.h"
#include "pal/wait/PalWait.h"
#include "pal/wait/PalWaitHub.h"

namespace pal {
namespace {

// What the creator hands the new thread; the creator waits until the thread has bound its handle.
struct Start {
  ThreadRoutine routine = nullptr;
  void* argument = nullptr;
  Handle handle;
  Handle gate;  // null for a thread that runs at once
  std::mutex mutex;
  std::condition_variable bound;
  bool ready = false;
  uint32_t tid = 0;
};

// Gates of threads held at their start, by the thread handle createThread answered.
std::mutex gGatesLock;
std::unordered_map<uintptr_t, Handle>& gates() {
  static auto* table = new std::unordered_map<uintptr_t, Handle>;
  return *table;
}

void* threadMain(void* p) {
  prepareThreadForFaults();
  auto* start = static_cast<Start*>(p);
  const ThreadRoutine routine = start->routine;
  void* const argument = start->argument;
  const Handle handle = start->handle;
  const Handle gate = start->gate;
  detail::ThreadState& self = detail::currentThreadState();
  {
    std::lock_guard lock(detail::Hub::instance().mutex);
    self.acceptsTermination = true;
  }
  attachThreadHandle(handle);
  {
    // Notified under the lock: once the creator sees `ready` it may destroy `start`.
    std::lock_guard lock(start->mutex);
    start->tid = self.tid;
    start->ready = true;
    start->bound.notify_one();
  }

  uint32_t exitCode = 0;
  try {
    if (gate) {
      // Passed or not (a termination ends the wait too), the gate is done with.
      struct Passed {
        Handle handle, gate;
        ~Passed() {
          std::lock_guard lock(gGatesLock);
          gates().erase(handle.value());
          closeHandle(gate);
        }
      } passed{handle, gate};
      waitOne(gate, win32::INFINITE_);
    }
    exitCode = routine(argument);
  } catch (const ThreadTermination& t) {
    exitCode = t.exitCode;
  }
  setThreadExitCode(exitCode);
  return nullptr;
}

}  // namespace

Handle createThread(ThreadRoutine routine, void* argument, bool suspended, uint32_t& threadId, int& error) {
  threadId = 0;
  error = 0;
  if (!routine) {
    error = EINVAL;
    setLastError(win32::ERROR_INVALID_PARAMETER_);
    return Handle();
  }
  Start start;
  start.routine = routine;
  start.argument = argument;
  start.handle = makeThreadHandle();
  if (suspended) start.gate = makeEvent(EventReset::Manual, false);
  if (!start.handle || (suspended && !start.gate)) {
    if (start.handle) closeHandle(start.handle);
    if (start.gate) closeHandle(start.gate);
    error = ENOMEM;
    setLastError(win32::ERROR_NOT_ENOUGH_MEMORY_);
    return Handle();
  }
  if (suspended) {
    std::lock_guard lock(gGatesLock);
    gates()[start.handle.value()] = start.gate;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &threadMain, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    if (suspended) {
      std::lock_guard lock(gGatesLock);
      gates().erase(start.handle.value());
      closeHandle(start.gate);
    }
    closeHandle(start.handle);
    error = rc;
    setLastError(rc == EAGAIN ? win32::ERROR_NOT_ENOUGH_MEMORY_ : win32::ERROR_INVALID_PARAMETER_);
    return Handle();
  }
  std::unique_lock lock(start.mutex);
  start.bound.wait(lock, [&] { return start.ready; });
  threadId = start.tid;
  return start.handle;
}

int32_t resumeThread(Handle thread) {
  uint32_t tid = 0;
  if (!threadIdOf(thread, tid)) return -1;
  Handle gate;
  {
    std::lock_guard lock(gGatesLock);
    auto it = gates().find(thread.value());
    if (it == gates().end()) return 0;
    gate = it->second;
    gates().erase(it);
  }
  // The thread closes the gate once it has passed it; opening it a second time is not possible
  // because the table no longer has it.
  setEvent(gate);
  return 1;
}

void setCurrentThreadName(std::string_view utf8) {
  char name[16] = {};
  size_t n = utf8.size() < 15 ? utf8.size() : 15;
  // Do not leave half a character at the cut.
  if (n < utf8.size())
    while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
  std::memcpy(name, utf8.data(), n);
  pthread_setname_np(pthread_self(), name);
}

ThreadTerminationDeferral::ThreadTerminationDeferral() { ++detail::currentThreadState().terminationDeferrals; }
ThreadTerminationDeferral::~ThreadTerminationDeferral() { --detail::currentThreadState().terminationDeferrals; }

// ---- thread-local slots ----

}  // namespace pal
