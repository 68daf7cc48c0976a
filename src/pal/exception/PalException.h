// Structured exceptions: raised codes and processor faults go through one dispatch, the way the
// rest of the system expects: vectored handlers first, then the guarded regions of the thread
// (innermost first), then the process's unhandled-exception filter. Nothing accepting the
// exception, or the filter answering "execute handler", ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pal {

constexpr uint32_t kExceptionNoncontinuable = 0x1;
constexpr uint32_t kExceptionMaximumParameters = 15;

constexpr int32_t kExceptionExecuteHandler = 1;
constexpr int32_t kExceptionContinueSearch = 0;
constexpr int32_t kExceptionContinueExecution = -1;

// Codes the fault bridge produces (processor faults arrive as signals here).
constexpr uint32_t kStatusDatatypeMisalignment = 0x80000002;
constexpr uint32_t kStatusBreakpoint = 0x80000003;
constexpr uint32_t kStatusAccessViolation = 0xC0000005;
constexpr uint32_t kStatusInPageError = 0xC0000006;
constexpr uint32_t kStatusIllegalInstruction = 0xC000001D;
constexpr uint32_t kStatusNoncontinuableException = 0xC0000025;
constexpr uint32_t kStatusArrayBoundsExceeded = 0xC000008C;
constexpr uint32_t kStatusFloatDivideByZero = 0xC000008E;
constexpr uint32_t kStatusFloatInexactResult = 0xC000008F;
constexpr uint32_t kStatusFloatInvalidOperation = 0xC0000090;
constexpr uint32_t kStatusFloatOverflow = 0xC0000091;
constexpr uint32_t kStatusFloatUnderflow = 0xC0000093;
constexpr uint32_t kStatusIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kStatusIntegerOverflow = 0xC0000095;
constexpr uint32_t kStatusPrivilegedInstruction = 0xC0000096;

struct ExceptionRecord {
  uint32_t code = 0;
  uint32_t flags = 0;
  const void* address = nullptr;  // the faulting instruction, or where the code was raised
  uint32_t numberParameters = 0;
  uintptr_t information[kExceptionMaximumParameters] = {};
};

// The thread's registers at the exception (x86-64 names; on other processors only the
// instruction, stack and frame pointers are filled). `valid` is false when none could be taken.
struct ExceptionContext {
  bool valid = false;
  uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0, rip = 0;
  uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  uint64_t flags = 0;
  uint16_t cs = 0, fs = 0, gs = 0, ss = 0;
};

struct ExceptionPointers {
  ExceptionRecord* record = nullptr;
  ExceptionContext* context = nullptr;
};

using ExceptionFilter = int32_t (*)(ExceptionPointers*);

// The calling thread's registers here.
ExceptionContext currentContext();

// Installs the process's filter for exceptions nothing else accepted; answers the one it replaces.
ExceptionFilter setUnhandledExceptionFilter(ExceptionFilter filter);

// Adds a handler called for every exception before any guarded region; `first` puts it ahead of
// the handlers already installed. A handler answering continue execution resumes the thread.
// Answers a handle for removeVectoredExceptionHandler.
void* addVectoredExceptionHandler(bool first, ExceptionFilter handler);
bool removeVectoredExceptionHandler(void* handle);

// Raises `code` with up to 15 parameters on the calling thread. Returns only when a handler or
// filter resumes a continuable exception.
void raiseException(uint32_t code, uint32_t flags, uint32_t count, const uintptr_t* arguments);

using GuardFilter = std::function<int32_t(ExceptionPointers*)>;

// Runs `body`. An exception in it that `filter` accepts with execute-handler abandons the body
// and answers false (with the code in `code`); continue execution resumes at the exception;
// continue search asks the next region out. A raised exception unwinds the body's frames; a
// processor fault leaves them by a jump, so such a body must not own resources.
bool guardedCall(const std::function<void()>& body, const GuardFilter& filter, uint32_t* code = nullptr);

// Gives the calling thread its own signal stack, so a fault from a stack overflow can still be
// reported. Threads of the runtime call it when they start; idempotent.
void prepareThreadForFaults();

// Called in place of a pure virtual function; null restores the default (abort).
void setPureCallHandler(void (*handler)());

// Processor faults are handled off the faulting thread as far as the order of handlers allows: the
// signal handler hands the vectored handlers and the unhandled-exception filter to the fault
// reporter, a thread started with the fault bridge, and waits for their answer (guarded regions
// still run on the faulting thread). A handler there may take locks and heap memory the faulting
// thread holds; when the reporter then shows no progress for kFaultStallMs, the stall handler runs
// on the faulting thread, inside its signal handler, and the process ends.
constexpr uint32_t kFaultStallMs = 3000;
// True on a thread inside the handlers of its own processor fault (a guarded region's filter, say).
bool inFaultHandler();
// Runs `filter` the way the unhandled-exception filter runs: inside a processor fault's handlers
// on the fault reporter while this thread waits (a stall ends the process, after the stall
// handler), elsewhere directly. For filters a guarded region calls that need more than a signal
// handler may do, such as a crash report.
int32_t callFaultFilter(ExceptionFilter filter, ExceptionPointers* pointers);
// Tells a waiting faulting thread that its handler is getting on; any thread may call it.
void reportFaultProgress();
// True on the fault reporter while it runs the handlers of another thread's fault.
bool servingFault();
// The faulting thread's id and the word setFaultStateCapture took on it, while servingFault().
uint32_t faultingThreadId();
uint64_t faultingThreadState();
// Takes one word of the faulting thread's own state inside its signal handler (so the function
// must be async-signal-safe); the reporter's handlers read it through faultingThreadState.
void setFaultStateCapture(uint64_t (*capture)());
// Runs on the faulting thread, inside its signal handler, when the reporter stalled; must be
// async-signal-safe.
void setFaultStallHandler(void (*handler)(const ExceptionPointers* pointers));
// Writes the bytes to standard error at once: no buffer, no lock, safe in a signal handler.
void writeStandardError(const char* bytes, size_t count);

// True when any of the `bytes` bytes at `p` cannot be read. Never faults.
bool isBadReadPtr(const void* p, size_t bytes);
// Copies memory of this process that may be unmapped or in use by another thread (a stack being
// reported); answers false, with `to` undefined, when some of it cannot be read. Never faults.
bool readOwnMemory(const void* from, void* to, size_t bytes);

}  // namespace pal
