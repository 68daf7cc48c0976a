// Threads: starting them (optionally held at a start gate until resumed), their kernel names, and
// cooperative termination.
//
// There is no safe way to kill one thread of a process, so termination is a request that the
// thread carries out itself: the first layer wait it is blocked in, or enters afterwards (waitOne,
// waitAny, waitAll, waitAnyOrMessage, getMessage, also with a time-out of 0), throws
// ThreadTermination instead of answering. Unwinding releases what the thread's frames hold; the
// thread routine of createThread catches it and the thread ends with the requested exit code. A
// thread that never reaches such a wait (it computes, or blocks in a system call) is not ended.
// Every layer wait is one, whatever it waits for (named objects and process handles included).
//
// Code that must not be left half-way (a lock's own bookkeeping, a destructor) holds a
// ThreadTerminationDeferral; the request is then delivered at the first wait after it ends. A
// frame that catches everything must rethrow ThreadTermination.
#pragma once

#include <cstdint>
#include <string_view>

#include "pal/wait/PalHandle.h"

namespace pal {

// Not derived from std::exception, so handlers for those let it pass.
struct ThreadTermination {
  uint32_t exitCode;
};

using ThreadRoutine = uint32_t (*)(void* argument);

// Starts a thread that prepares itself for faults (prepareThreadForFaults), then, when
// `suspended`, waits at its start gate until resumeThread, then runs routine(argument); its exit
// code is the routine's answer, or the code of a termination request. Answers the thread handle
// (signalled when the thread has ended and its slot clean-ups ran) and the thread's id; on
// failure a null handle and the C library's error number in `error` (EAGAIN: no more threads).
Handle createThread(ThreadRoutine routine, void* argument, bool suspended, uint32_t& threadId, int& error);

// Opens the start gate: answers the previous suspend count, 1 for a thread held at its gate and
// 0 for one that runs already; -1 with ERROR_INVALID_HANDLE_ for a handle that is not a thread.
int32_t resumeThread(Handle thread);

// The calling thread's kernel name (what ps and debuggers show); the kernel keeps 15 bytes, so
// the name is cut there at a character boundary.
void setCurrentThreadName(std::string_view utf8);

// Asks the thread of `thread` to end with `exitCode` (see above); a later request keeps the first
// code. True when the request is placed or the thread has ended already; false with
// ERROR_ACCESS_DENIED_ for a thread that was not started by createThread.
bool requestThreadTermination(Handle thread, uint32_t exitCode);

// Holds termination requests back on the calling thread while it lives. Nests.
class ThreadTerminationDeferral {
 public:
  ThreadTerminationDeferral();
  ~ThreadTerminationDeferral();
  ThreadTerminationDeferral(const ThreadTerminationDeferral&) = delete;
  ThreadTerminationDeferral& operator=(const ThreadTerminationDeferral&) = delete;
};

}  // namespace pal
