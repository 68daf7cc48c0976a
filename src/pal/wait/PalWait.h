// Waitable objects and waits: events, recursive mutexes, counting semaphores, thread handles and
// process handles, and the waits on one or several of them.
//
// Contracts:
// - Every function may be called from any thread. A wait returns with its acquisitions done:
//   an auto-reset event reset, a semaphore count taken, a mutex owned by the waiting thread.
// - Everything a thread did before it set an event, released a mutex or a semaphore, or ended
//   (thread handle) happens before whatever a thread does after a wait satisfied by that change.
// - Wait answers keep the Windows numbers: WAIT_OBJECT_0_ + i, WAIT_ABANDONED_0_ + i (a mutex
//   whose owner thread ended while holding it; the waiter owns it now), WAIT_TIMEOUT_,
//   WAIT_FAILED_ with the reason in lastError() (ERROR_INVALID_HANDLE_ for a handle that is not
//   open, ERROR_INVALID_PARAMETER_ for a bad count or a duplicate object in a wait-all).
// - A time-out of 0 tests and takes without blocking; INFINITE_ never times out.
// - waitAny: the lowest index among the signalled objects wins; duplicates are allowed.
//   waitAll: all objects are taken at once or none is; the waiter never holds some of them
//   while waiting for the rest. When the answer is WAIT_ABANDONED_0_ + i, i is the lowest index of
//   an abandoned mutex among them. (Named objects can only be tested by taking them: for the
//   instant of an attempt that fails, another process may see one of them taken and given back.)
// - At most MAXIMUM_WAIT_OBJECTS_ (64) handles per multiple wait.
// - An auto-reset event that is set completes exactly one waiter; if none waits it stays set
//   until one wait consumes it.
// - Every wait sleeps until one of its objects changes and wakes at once, whether the change is
//   made in this process or another one (a process's end included; see PalWaitHub.h).
// - Lifetime traps: a thread's end is observed (mutexes abandoned, thread handles signalled) only
//   for threads other than the main thread; a child made with fork() must exec() before it uses
//   the layer (locks and thread records are copied mid-use).
#pragma once

#include <cstdint>
#include <span>

#include "pal/wait/PalHandle.h"
#include "pal/base/PalTypes.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t WAIT_OBJECT_0_ = 0;
inline constexpr uint32_t WAIT_ABANDONED_0_ = 0x80;
inline constexpr uint32_t WAIT_FAILED_ = 0xFFFFFFFFu;
inline constexpr uint32_t INFINITE_ = 0xFFFFFFFFu;
inline constexpr uint32_t MAXIMUM_WAIT_OBJECTS_ = 64;
inline constexpr uint32_t STILL_ACTIVE_ = 259;
}  // namespace win32

// The calling thread's kernel thread id (gettid); stable for the thread's life and what message
// posting addresses. Ids of ended threads may be reused by the system.
uint32_t currentThreadId();
uint32_t currentProcessId();

enum class EventReset : uint8_t { Manual, Auto };

// Events. A manual-reset event stays set until reset; an auto-reset one is reset by the wait it
// satisfies.
Handle makeEvent(EventReset reset, bool initiallySet);
bool setEvent(Handle event);
bool resetEvent(Handle event);

// Recursive mutexes owned by a thread. initiallyOwned: the calling thread owns it once.
Handle makeMutex(bool initiallyOwned);
// Undoes one acquisition; false with ERROR_NOT_OWNER_ unless the calling thread owns the mutex.
// A mutex whose owner thread ends while holding it is abandoned: the next wait that takes it
// answers WAIT_ABANDONED_0_ + index once, later ones answer normally.
bool releaseMutex(Handle mutex);

// Counting semaphores: 0 <= initial <= maximum, maximum >= 1, else ERROR_INVALID_PARAMETER_.
Handle makeSemaphore(int32_t initialCount, int32_t maximumCount);
// Adds `count` (>= 1); fails with ERROR_TOO_MANY_POSTS_ and leaves the count as it was when the
// result would exceed the maximum. `previous` receives the count before the call.
bool releaseSemaphore(Handle semaphore, int32_t count, int32_t* previous = nullptr);

uint32_t waitOne(Handle handle, uint32_t timeoutMs);
uint32_t waitAny(std::span<const Handle> handles, uint32_t timeoutMs);
uint32_t waitAll(std::span<const Handle> handles, uint32_t timeoutMs);

// Thread handles, for the thread layer. A thread handle is signalled when its thread has ended;
// once signalled it stays signalled.
Handle makeThreadHandle();
// Binds an unbound thread handle to the calling thread: it is signalled when the calling thread
// ends, after that thread's local mutexes are abandoned, its named mutexes given up as abandoned
// and its message queue removed. ERROR_INVALID_PARAMETER_ if already bound or signalled.
// (The main thread's end is not observed: its process ends with it.)
bool attachThreadHandle(Handle thread);
// The exit code the calling thread's attached handles report when it ends (default 0).
void setThreadExitCode(uint32_t exitCode);
// Signals a thread handle now with the given exit code (for threads the layer does not see end).
// Signalling an already signalled handle changes nothing and succeeds.
bool signalThreadHandle(Handle thread, uint32_t exitCode);
// STILL_ACTIVE_ until the handle is signalled, then the exit code.
bool threadExitCode(Handle thread, uint32_t& exitCode);
// The bound thread's id, 0 while unbound.
bool threadIdOf(Handle thread, uint32_t& threadId);

// Process handles: signalled when the process has exited (a pidfd becoming readable).
// ERROR_INVALID_PARAMETER_ when no such process exists.
Handle openProcess(int32_t pid);
// The process that started this one, as long as it runs: a handle that is signalled when it ends.
// Null with ERROR_INVALID_PARAMETER_ when it has ended already, even if its pid was taken since
// (this process then has another parent than at its start).
Handle openParentProcess();
// Takes ownership of a pidfd (closed with the object, also on failure).
Handle adoptProcessDescriptor(int pidfd);
// STILL_ACTIVE_ while the process runs. For an exited child of this process its exit status, or
// 128 + signal number when a signal ended it; for a child started by createProcess (PalProcess.h)
// the full 32-bit code from its exit-code channel, or the code a terminateProcess asked for. Such a
// child is reaped when its last handle closes; others are not reaped. For an exited process that
// is not a child the code is unknown: false with ERROR_ACCESS_DENIED_.
bool processExitCode(Handle process, uint32_t& exitCode);
bool processIdOf(Handle process, int32_t& pid);

}  // namespace pal
