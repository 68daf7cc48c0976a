#include "pal/exception/PalException.h"
#include "pal/process/PalProcessInfo.h"

#include <linux/futex.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

namespace pal {
namespace {

struct VectoredEntry {
  ExceptionFilter handler;
  void* handle;
};

// Readers (dispatch, possibly inside a signal handler) take no lock: writers publish a new list
// and keep the old ones, of which there are only as many as handlers were ever added or removed.
std::atomic<const std::vector<VectoredEntry>*> gVectored{nullptr};
// Never destroyed: handlers are still removed while the process's statics go away.
std::mutex& vectoredLock() {
  static auto* m = new std::mutex();
  return *m;
}
std::vector<const std::vector<VectoredEntry>*>& retiredLists() {
  static auto* lists = new std::vector<const std::vector<VectoredEntry>*>();
  return *lists;
}
std::atomic<uintptr_t> gNextHandle{1};

std::atomic<ExceptionFilter> gUnhandledFilter{nullptr};
std::atomic<void (*)()> gPureCallHandler{nullptr};

// A guarded region on this thread's stack.
struct Guard {
  const GuardFilter* filter;
  Guard* outer;
  sigjmp_buf jump;
  uint32_t code = 0;
  int faultSignal = 0;  // the thread's tFaultSignal where the region began
};
thread_local Guard* tInnermost = nullptr;
// The signal of the processor fault whose handlers run on this thread's signal stack; 0 outside.
thread_local int tFaultSignal = 0;

// Thrown from raiseException to the region that accepted it.
struct GuardUnwind {
  Guard* target;
};

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction gPrevious[sizeof(kFaultSignals) / sizeof(kFaultSignals[0])];

void fillContext(const ucontext_t* uc, ExceptionContext& ctx) {
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  ctx.rax = g[REG_RAX]; ctx.rbx = g[REG_RBX]; ctx.rcx = g[REG_RCX]; ctx.rdx = g[REG_RDX];
  ctx.rsi = g[REG_RSI]; ctx.rdi = g[REG_RDI]; ctx.rbp = g[REG_RBP]; ctx.rsp = g[REG_RSP];
  ctx.rip = g[REG_RIP]; ctx.r8 = g[REG_R8]; ctx.r9 = g[REG_R9]; ctx.r10 = g[REG_R10];
  ctx.r11 = g[REG_R11]; ctx.r12 = g[REG_R12]; ctx.r13 = g[REG_R13]; ctx.r14 = g[REG_R14];
  ctx.r15 = g[REG_R15]; ctx.flags = g[REG_EFL];
  const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
  ctx.cs = static_cast<uint16_t>(csgsfs);
  ctx.gs = static_cast<uint16_t>(csgsfs >> 16);
  ctx.fs = static_cast<uint16_t>(csgsfs >> 32);
  ctx.ss = static_cast<uint16_t>(csgsfs >> 48);
  ctx.valid = true;
#elif defined(__aarch64__)
  ctx.rip = uc->uc_mcontext.pc;
  ctx.rsp = uc->uc_mcontext.sp;
  ctx.rbp = uc->uc_mcontext.regs[29];
  ctx.valid = true;
#else
  (void)uc;
#endif
}

enum class Outcome { kResume, kTerminate };

// ---- the fault reporter ----------------------------------------------------------------------------
//
// One request at a time, in storage made at load: the faulting thread claims the channel, posts
// the phase and its pointers, wakes the reporter through the futex word and waits on it; the
// reporter answers there. Only futex calls, atomics and the clock are used on the faulting side.

enum class Phase : uint32_t { kVectored, kUnhandled, kFilter };
enum : uint32_t { kIdle = 0, kClaimed = 1, kPosted = 2, kAnswered = 3 };

struct FaultChannel {
  std::atomic<uint32_t> state{kIdle};  // the futex word
  std::atomic<uint32_t> progress{0};
  Phase phase = Phase::kVectored;
  ExceptionFilter filter = nullptr;  // for kFilter
  ExceptionPointers* pointers = nullptr;
  uint32_t threadId = 0;
  uint64_t threadState = 0;
  int32_t answer = kExceptionContinueSearch;
};
FaultChannel gChannel;
std::atomic<pid_t> gReporterProcess{0};
std::atomic<pid_t> gReporterThread{0};
std::atomic<uint32_t> gReporterReady{0};  // a futex word: 1 once it takes requests
std::atomic<bool> gServing{false};
std::atomic<uint64_t (*)()> gStateCapture{nullptr};
std::atomic<void (*)(const ExceptionPointers*)> gStallHandler{nullptr};
thread_local bool tInStallHandler = false;
constexpr uint64_t kReporterStartMs = kFaultStallMs;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the atomic itself");

void futexWait(std::atomic<uint32_t>& word, uint32_t value, const timespec* timeout) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, timeout, nullptr, 0);
}
void futexWakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
uint64_t monotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}
pid_t ownThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

int32_t runVectored(ExceptionPointers* ep) {
  if (const auto* list = gVectored.load(std::memory_order_acquire)) {
    for (const VectoredEntry& e : *list)
      if (e.handler(ep) == kExceptionContinueExecution) return kExceptionContinueExecution;
  }
  return kExceptionContinueSearch;
}

int32_t runHere(Phase phase, ExceptionFilter filter, ExceptionPointers* ep) {
  if (phase == Phase::kVectored) return runVectored(ep);
  if (phase == Phase::kUnhandled) filter = gUnhandledFilter.load();
  return filter ? filter(ep) : kExceptionContinueSearch;
}

// The reporter's signal stack. Nothing on its way to taking requests uses the heap: the faulting
// thread may hold the heap's lock while the reporter is still starting.
alignas(16) char gReporterSignalStack[64 * 1024];

void reporterMain() {
  gReporterThread.store(ownThreadId());
  stack_t ss;
  ss.ss_sp = gReporterSignalStack;
  ss.ss_size = sizeof(gReporterSignalStack);
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);
  // Signals meant for the process go to the threads that expect them.
  sigset_t all;
  sigfillset(&all);
  for (int sig : kFaultSignals) sigdelset(&all, sig);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  gReporterReady.store(1);
  futexWakeAll(gReporterReady);
  for (;;) {
    const uint32_t state = gChannel.state.load(std::memory_order_acquire);
    if (state != kPosted) {
      futexWait(gChannel.state, state, nullptr);
      continue;
    }
    gServing.store(true);
    const int32_t answer = runHere(gChannel.phase, gChannel.filter, gChannel.pointers);
    gServing.store(false);
    gChannel.answer = answer;
    gChannel.state.store(kAnswered, std::memory_order_release);
    futexWakeAll(gChannel.state);
  }
}

// No waiting for the reporter here: this may run inside a library's initialisers, under the
// loader's lock the new thread may need. Without a reporter faults are handled where they occur.
void startReporter() {
  try {
    std::thread(reporterMain).detach();
  } catch (const std::exception&) {
    return;
  }
  gReporterProcess.store(getpid());
}

// Whether this fault can go to the reporter: one runs in this process (a forked child has none)
// and it is not the reporter's own. A reporter still starting is waited for, a while.
bool reporterAvailable() {
  if (gReporterProcess.load() != getpid()) return false;
  const uint64_t start = monotonicMs();
  while (gReporterReady.load() == 0) {
    if (monotonicMs() - start >= kReporterStartMs) return false;
    const timespec slice{0, 10 * 1000 * 1000};
    futexWait(gReporterReady, 0, &slice);
  }
  return ownThreadId() != gReporterThread.load();
}

// The phase's answer from the reporter; false when it stalled.
bool handOff(Phase phase, ExceptionFilter filter, ExceptionPointers* ep, int32_t& answer) {
  for (;;) {
    uint32_t expected = kIdle;
    if (gChannel.state.compare_exchange_strong(expected, kClaimed)) break;
    futexWait(gChannel.state, expected, nullptr);  // another thread's fault is being handled
  }
  gChannel.phase = phase;
  gChannel.filter = filter;
  gChannel.pointers = ep;
  gChannel.threadId = static_cast<uint32_t>(ownThreadId());
  const auto capture = gStateCapture.load();
  gChannel.threadState = capture ? capture() : 0;
  gChannel.state.store(kPosted, std::memory_order_release);
  futexWakeAll(gChannel.state);
  uint32_t seen = gChannel.progress.load();
  uint64_t since = monotonicMs();
  while (gChannel.state.load(std::memory_order_acquire) != kAnswered) {
    const timespec slice{0, 100 * 1000 * 1000};
    futexWait(gChannel.state, kPosted, &slice);
    const uint32_t now = gChannel.progress.load();
    if (now != seen) {
      seen = now;
      since = monotonicMs();
    } else if (monotonicMs() - since >= kFaultStallMs) {
      return false;  // the channel stays claimed: the process ends
    }
  }
  answer = gChannel.answer;
  gChannel.state.store(kIdle, std::memory_order_release);
  futexWakeAll(gChannel.state);
  return true;
}

// A phase of the dispatch, on the reporter for processor faults; false when the reporter stalled.
bool runPhase(Phase phase, ExceptionPointers* ep, bool fromFault, int32_t& answer) {
  if (fromFault && reporterAvailable()) return handOff(phase, nullptr, ep, answer);
  answer = runHere(phase, nullptr, ep);
  return true;
}

Outcome stalled(ExceptionPointers* ep) {
  tInStallHandler = true;
  if (const auto handler = gStallHandler.load()) handler(ep);
  return Outcome::kTerminate;
}

Outcome dispatch(ExceptionPointers* ep, bool fromFault, int depth);

// A resumed non-continuable exception is itself an exception; a second one ends the process.
Outcome resume(ExceptionPointers* ep, bool fromFault, int depth) {
  if (!(ep->record->flags & kExceptionNoncontinuable)) return Outcome::kResume;
  if (depth > 0) return Outcome::kTerminate;
  ExceptionRecord nested;
  nested.code = kStatusNoncontinuableException;
  nested.flags = kExceptionNoncontinuable;
  nested.address = ep->record->address;
  ExceptionPointers nestedPointers{&nested, ep->context};
  return dispatch(&nestedPointers, fromFault, depth + 1);
}

Outcome dispatch(ExceptionPointers* ep, bool fromFault, int depth) {
  // A fault inside the stall handler: nothing more can be reported.
  if (fromFault && tInStallHandler) return Outcome::kTerminate;
  int32_t answer = kExceptionContinueSearch;
  if (gVectored.load(std::memory_order_acquire)) {
    if (!runPhase(Phase::kVectored, ep, fromFault, answer)) return stalled(ep);
    if (answer == kExceptionContinueExecution) return resume(ep, fromFault, depth);
  }
  for (Guard* g = tInnermost; g; g = g->outer) {
    // An exception inside the filter belongs to the regions further out.
    Guard* const saved = tInnermost;
    tInnermost = g->outer;
    answer = (*g->filter)(ep);
    tInnermost = saved;
    if (answer == kExceptionContinueExecution) return resume(ep, fromFault, depth);
    if (answer == kExceptionExecuteHandler) {
      g->code = ep->record->code;
      tInnermost = g->outer;
      tFaultSignal = g->faultSignal;
      if (fromFault) siglongjmp(g->jump, 1);
      throw GuardUnwind{g};
    }
  }
  if (gUnhandledFilter.load()) {
    if (!runPhase(Phase::kUnhandled, ep, fromFault, answer)) return stalled(ep);
    if (answer == kExceptionContinueExecution) return resume(ep, fromFault, depth);
  }
  return Outcome::kTerminate;
}

uint32_t codeForSignal(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV:
      return kStatusAccessViolation;
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? kStatusDatatypeMisalignment : kStatusInPageError;
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? kStatusPrivilegedInstruction
                                                                         : kStatusIllegalInstruction;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: return kStatusIntegerDivideByZero;
        case FPE_INTOVF: return kStatusIntegerOverflow;
        case FPE_FLTDIV: return kStatusFloatDivideByZero;
        case FPE_FLTOVF: return kStatusFloatOverflow;
        case FPE_FLTUND: return kStatusFloatUnderflow;
        case FPE_FLTRES: return kStatusFloatInexactResult;
        case FPE_FLTSUB: return kStatusArrayBoundsExceeded;
        default: return kStatusFloatInvalidOperation;
      }
  }
  return kStatusIllegalInstruction;
}

size_t signalIndex(int sig) {
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i)
    if (kFaultSignals[i] == sig) return i;
  return 0;
}

void onFault(int sig, siginfo_t* info, void* raw) {
  const int savedErrno = errno;
  const auto* uc = static_cast<const ucontext_t*>(raw);
  ExceptionContext ctx;
  fillContext(uc, ctx);
  ExceptionRecord record;
  record.code = codeForSignal(sig, info);
  record.address = ctx.valid ? reinterpret_cast<const void*>(ctx.rip) : info->si_addr;
  if (sig == SIGSEGV) {
    uintptr_t writing = 0;
#if defined(__x86_64__)
    writing = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;  // page-fault error code: write access
#endif
    record.numberParameters = 2;
    record.information[0] = writing;
    record.information[1] = reinterpret_cast<uintptr_t>(info->si_addr);
  }
  ExceptionPointers ep{&record, &ctx};
  const int outerSignal = tFaultSignal;
  tFaultSignal = sig;
  const Outcome outcome = dispatch(&ep, true, 0);
  tFaultSignal = outerSignal;
  if (outcome == Outcome::kResume) {
    errno = savedErrno;
    return;
  }
  // Hand the fault to whoever had the signal before us (the default action, or a sanitizer).
  sigaction(sig, &gPrevious[signalIndex(sig)], nullptr);
  if (info->si_code <= 0) raise(sig);  // sent, not a fault: it does not repeat on return
  errno = savedErrno;
}

void installFaultBridge() {
  static std::once_flag once;
  std::call_once(once, [] {
    prepareThreadForFaults();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = onFault;
    sigemptyset(&sa.sa_mask);
    // NODEFER: a fault inside a handler must reach the dispatch again, not kill the process.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i)
      sigaction(kFaultSignals[i], &sa, &gPrevious[i]);
    // Made now: the path of the executable is what crash reports name, and is read only once.
    (void)executablePath();
    startReporter();
  });
}

[[noreturn]] void terminateForException() {
  std::fflush(nullptr);
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
  _exit(134);
}

}  // namespace

ExceptionContext currentContext() {
  ExceptionContext ctx;
  ucontext_t uc;
  if (getcontext(&uc) == 0) fillContext(&uc, ctx);
  return ctx;
}

ExceptionFilter setUnhandledExceptionFilter(ExceptionFilter filter) {
  installFaultBridge();
  return gUnhandledFilter.exchange(filter);
}

void* addVectoredExceptionHandler(bool first, ExceptionFilter handler) {
  if (!handler) return nullptr;
  installFaultBridge();
  std::lock_guard<std::mutex> lock(vectoredLock());
  const auto* old = gVectored.load();
  auto* list = old ? new std::vector<VectoredEntry>(*old) : new std::vector<VectoredEntry>();
  void* handle = reinterpret_cast<void*>(gNextHandle.fetch_add(1));
  if (first)
    list->insert(list->begin(), VectoredEntry{handler, handle});
  else
    list->push_back(VectoredEntry{handler, handle});
  gVectored.store(list, std::memory_order_release);
  if (old) retiredLists().push_back(old);
  return handle;
}

bool removeVectoredExceptionHandler(void* handle) {
  std::lock_guard<std::mutex> lock(vectoredLock());
  const auto* old = gVectored.load();
  if (!old || !handle) return false;
  auto* list = new std::vector<VectoredEntry>();
  for (const VectoredEntry& e : *old)
    if (e.handle != handle) list->push_back(e);
  if (list->size() == old->size()) {
    delete list;
    return false;
  }
  gVectored.store(list, std::memory_order_release);
  retiredLists().push_back(old);
  return true;
}

__attribute__((noinline)) void raiseException(uint32_t code, uint32_t flags, uint32_t count,
                                              const uintptr_t* arguments) {
  ExceptionRecord record;
  record.code = code;
  record.flags = flags & kExceptionNoncontinuable;
  record.address = __builtin_extract_return_addr(__builtin_return_address(0));
  record.numberParameters = count > kExceptionMaximumParameters ? kExceptionMaximumParameters : count;
  for (uint32_t i = 0; i < record.numberParameters && arguments; ++i) record.information[i] = arguments[i];
  ExceptionContext ctx = currentContext();
  ExceptionPointers ep{&record, &ctx};
  if (dispatch(&ep, false, 0) == Outcome::kTerminate) terminateForException();
}

bool guardedCall(const std::function<void()>& body, const GuardFilter& filter, uint32_t* code) {
  installFaultBridge();
  Guard guard;
  guard.filter = &filter;
  guard.outer = tInnermost;
  guard.faultSignal = tFaultSignal;
  tInnermost = &guard;
  volatile bool completed = false;
  if (sigsetjmp(guard.jump, 1) == 0) {
    try {
      body();
      completed = true;
    } catch (const GuardUnwind& unwind) {
      if (unwind.target != &guard) {
        tInnermost = guard.outer;
        throw;
      }
    } catch (...) {
      tInnermost = guard.outer;
      throw;
    }
  }
  // On an accepted exception the dispatch has already left this region.
  tInnermost = guard.outer;
  if (!completed && code) *code = guard.code;
  return completed;
}

void prepareThreadForFaults() {
  thread_local bool prepared = false;
  if (prepared) return;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
    prepared = true;  // someone (a sanitizer, say) gave this thread one already
    return;
  }
  // Owned by the thread; switched off before it is freed at thread exit.
  struct AltStack {
    std::vector<char> memory = std::vector<char>(64 * 1024);
    ~AltStack() {
      stack_t off;
      std::memset(&off, 0, sizeof(off));
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
  };
  static thread_local AltStack stack;
  stack_t ss;
  ss.ss_sp = stack.memory.data();
  ss.ss_size = stack.memory.size();
  ss.ss_flags = 0;
  if (sigaltstack(&ss, nullptr) == 0) prepared = true;
}

bool inFaultHandler() { return tFaultSignal != 0; }

int32_t callFaultFilter(ExceptionFilter filter, ExceptionPointers* pointers) {
  if (!filter) return kExceptionContinueSearch;
  if (!inFaultHandler() || !reporterAvailable()) return filter(pointers);
  int32_t answer = kExceptionContinueSearch;
  if (handOff(Phase::kFilter, filter, pointers, answer)) return answer;
  stalled(pointers);
  // The reporter is lost for good: the process ends by the fault, as an unhandled one does.
  const int sig = tFaultSignal;
  signal(sig, SIG_DFL);
  raise(sig);
  _exit(128 + sig);
}

void reportFaultProgress() { gChannel.progress.fetch_add(1, std::memory_order_relaxed); }

bool servingFault() { return gServing.load() && ownThreadId() == gReporterThread.load(); }

uint32_t faultingThreadId() { return servingFault() ? gChannel.threadId : 0; }

uint64_t faultingThreadState() { return servingFault() ? gChannel.threadState : 0; }

void setFaultStateCapture(uint64_t (*capture)()) { gStateCapture.store(capture); }

void setFaultStallHandler(void (*handler)(const ExceptionPointers* pointers)) { gStallHandler.store(handler); }

void writeStandardError(const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(2, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void setPureCallHandler(void (*handler)()) { gPureCallHandler.store(handler); }

bool readOwnMemory(const void* from, void* to, size_t bytes) {
  if (bytes == 0) return true;
  if (!from || !to) return false;
  // The kernel copies for us: an unreadable page fails the call instead of faulting.
  const char* at = static_cast<const char*>(from);
  char* out = static_cast<char*>(to);
  while (bytes > 0) {
    iovec local{out, bytes};
    iovec remote{const_cast<char*>(at), bytes};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (n <= 0) return false;
    at += n;
    out += n;
    bytes -= static_cast<size_t>(n);
  }
  return true;
}

bool isBadReadPtr(const void* p, size_t bytes) {
  if (bytes == 0) return false;
  if (!p) return true;
  char buffer[4096];
  const char* at = static_cast<const char*>(p);
  while (bytes > 0) {
    const size_t n = bytes < sizeof(buffer) ? bytes : sizeof(buffer);
    if (!readOwnMemory(at, buffer, n)) return true;
    at += n;
    bytes -= n;
  }
  return false;
}

}  // namespace pal

// Called through the vtable slot of a pure virtual function.
extern "C" void __cxa_pure_virtual() {
  if (auto handler = pal::gPureCallHandler.load()) handler();
  static const char kText[] = "pure virtual method called\n";
  if (write(2, kText, sizeof(kText) - 1) < 0) {
  }
  std::abort();
}
