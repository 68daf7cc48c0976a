/*
 * Raises exceptions in software and through real processor faults, and checks who handles them, in
 * what order and on which thread. Vectored handlers come first, then the guarded regions from the
 * inside out, and each answers whether to resume, search on or accept. Handlers that are plain
 * functions report through globals, while region filters capture locals. Vectored handlers and the
 * fault state capture outlast the call that installs them, so tests in this process take them out
 * again, and cases that end the process run in a death test's child.
 */
#include "pal/exception/PalException.h"
#include "pal/wait/PalWait.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Outside the anonymous namespace: a closed class hierarchy lets the compiler skip the pure slot.
struct PureBase;
// Kept out of line so that the call goes through the object's table; inlined into the constructor,
// the compiler could settle its target itself.
__attribute__((noinline)) void callPure(PureBase* b);
struct PureBase {
  PureBase() { callPure(this); }  // during construction the slot is still the pure one
  virtual ~PureBase() = default;
  virtual void pure() = 0;
};
void callPure(PureBase* b) { b->pure(); }
// PureBase is abstract, so an object needs this class. Its override is not yet in place while the
// base constructor runs, and callPure therefore lands in the pure slot.
struct PureDerived : PureBase {
  void pure() override {}
};

namespace {

using pal::ExceptionPointers;

// What the last handler saw; handlers are plain functions, so they report through globals.
std::atomic<uint32_t> gSeenCode{0};
std::atomic<int> gVectoredCalls{0};
// Points at the running test's local list; null at other times, when recordA and recordB only pass
// the exception on.
std::vector<std::string>* gOrder = nullptr;

// Resumes just the one code 0xE0001234; any other exception goes on to the next handler.
int32_t resumeHandler(ExceptionPointers* ep) {
  gSeenCode = ep->record->code;
  ++gVectoredCalls;
  return ep->record->code == 0xE0001234 ? pal::kExceptionContinueExecution : pal::kExceptionContinueSearch;
}
int32_t recordA(ExceptionPointers*) {
  if (gOrder) gOrder->push_back("A");
  return pal::kExceptionContinueSearch;
}
int32_t recordB(ExceptionPointers*) {
  if (gOrder) gOrder->push_back("B");
  return pal::kExceptionContinueSearch;
}

int32_t acceptAll(ExceptionPointers*) { return pal::kExceptionExecuteHandler; }

// Sets the flag when its scope is left, which shows whether unwinding ran the destructors of the
// guarded body.
struct DestructorFlag {
  bool* flag;
  ~DestructorFlag() { *flag = true; }
};

TEST(PalException, VectoredHandlerResumesAContinuableRaise) {
  void* h = pal::addVectoredExceptionHandler(true, resumeHandler);
  ASSERT_NE(h, nullptr);
  const uintptr_t args[] = {7, 8, 9};
  gVectoredCalls = 0;
  pal::raiseException(0xE0001234, 0, 3, args);  // returns: the handler resumed it
  EXPECT_EQ(gSeenCode.load(), 0xE0001234u);
  EXPECT_EQ(gVectoredCalls.load(), 1);
  EXPECT_TRUE(pal::removeVectoredExceptionHandler(h));
  // The handle is used up by the first removal, so a second one reports failure.
  EXPECT_FALSE(pal::removeVectoredExceptionHandler(h));
}

TEST(PalException, VectoredHandlersRunFirstToLastAheadOfRegions) {
  std::vector<std::string> order;
  gOrder = &order;
  // B is added first, but A is added with true, which puts it at the front; the order is then A,
  // B, region.
  void* b = pal::addVectoredExceptionHandler(false, recordB);
  void* a = pal::addVectoredExceptionHandler(true, recordA);
  const bool completed = pal::guardedCall([] { pal::raiseException(0xE0000042, 0, 0, nullptr); },
                                          [&](ExceptionPointers*) {
                                            order.push_back("region");
                                            return pal::kExceptionExecuteHandler;
                                          });
  EXPECT_FALSE(completed);
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "region"}));
  pal::removeVectoredExceptionHandler(a);
  pal::removeVectoredExceptionHandler(b);
  // The list is a local, so the pointer must not outlive this test.
  gOrder = nullptr;
}

TEST(PalException, GuardedRegionUnwindsRaisedExceptionAndReportsTheCode) {
  bool destroyed = false;
  uint32_t code = 0;
  pal::ExceptionRecord seen;
  const bool completed = pal::guardedCall(
      [&] {
        DestructorFlag d{&destroyed};
        const uintptr_t args[] = {1, 2};
        pal::raiseException(0xE0000002, pal::kExceptionNoncontinuable, 2, args);
        // Reached only if the raise returned, which an accepted exception must not do.
        ADD_FAILURE() << "the body went on after an accepted exception";
      },
      [&](ExceptionPointers* ep) {
        // Copied here because the checks come after the handler has returned.
        seen = *ep->record;
        return pal::kExceptionExecuteHandler;
      },
      &code);
  EXPECT_FALSE(completed);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(code, 0xE0000002u);
  EXPECT_EQ(seen.flags, pal::kExceptionNoncontinuable);
  EXPECT_EQ(seen.numberParameters, 2u);
  EXPECT_EQ(seen.information[1], 2u);
  EXPECT_NE(seen.address, nullptr);
  // A body that raises nothing completes.
  EXPECT_TRUE(pal::guardedCall([] {}, acceptAll));
}

TEST(PalException, ContinueSearchReachesTheOuterRegionAndContinueExecutionResumes) {
  std::vector<std::string> order;
  const bool outer = pal::guardedCall(
      [&] {
        pal::guardedCall([&] { pal::raiseException(0xE0000007, 0, 0, nullptr); },
                         [&](ExceptionPointers*) {
                           order.push_back("inner");
                           return pal::kExceptionContinueSearch;
                         });
        // Would be recorded if the inner region returned. It passes the exception on, and the
        // outer region's acceptance leaves both bodies.
        order.push_back("not reached");
      },
      [&](ExceptionPointers*) {
        order.push_back("outer");
        return pal::kExceptionExecuteHandler;
      });
  EXPECT_FALSE(outer);
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));

  int after = 0;
  // The raise returns once the filter resumes it, so the body runs to its end and the region
  // counts as completed.
  EXPECT_TRUE(pal::guardedCall(
      [&] {
        pal::raiseException(0xE0000003, 0, 0, nullptr);
        after = 1;
      },
      [](ExceptionPointers*) { return pal::kExceptionContinueExecution; }));
  EXPECT_EQ(after, 1);
}

TEST(PalException, ResumingANoncontinuableExceptionRaisesAnother) {
  std::vector<uint32_t> codes;
  uint32_t code = 0;
  pal::guardedCall([] { pal::raiseException(0xE0000009, pal::kExceptionNoncontinuable, 0, nullptr); },
                   [&](ExceptionPointers* ep) {
                     codes.push_back(ep->record->code);
                     // The first exception, 0xE0000009, is answered with "resume", which its flag
                     // forbids. That raises the noncontinuable status as a second exception, and
                     // with two codes in the list the filter accepts it.
                     return codes.size() == 1 ? pal::kExceptionContinueExecution : pal::kExceptionExecuteHandler;
                   },
                   &code);
  EXPECT_EQ(codes, (std::vector<uint32_t>{0xE0000009u, pal::kStatusNoncontinuableException}));
  EXPECT_EQ(code, pal::kStatusNoncontinuableException);
}

// Both the pointer and the int are volatile: the compiler can neither foresee the null nor drop a
// read whose value goes unused.
volatile int* volatile gNullPointer = nullptr;
volatile int gZero = 0;

TEST(PalException, ProcessorFaultsArriveAsExceptions) {
  struct Case {
    const char* name;
    void (*fault)();
    uint32_t code;
    // Compared with the record's first parameter, 0 for a read and 1 for a write; the divide case
    // leaves it unchecked.
    uintptr_t writing;  // for access violations
  };
  const Case cases[] = {
      {"read", [] { (void)*gNullPointer; }, pal::kStatusAccessViolation, 0},
      {"write", [] { *gNullPointer = 1; }, pal::kStatusAccessViolation, 1},
      {"divide", [] { gZero = 10 / gZero; }, pal::kStatusIntegerDivideByZero, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pal::ExceptionRecord seen;
    pal::ExceptionContext ctx;
    uint32_t code = 0;
    EXPECT_FALSE(pal::guardedCall(c.fault,
                                  [&](ExceptionPointers* ep) {
                                    seen = *ep->record;
                                    ctx = *ep->context;
                                    return pal::kExceptionExecuteHandler;
                                  },
                                  &code));
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(ctx.valid);
    // The recorded address is that of the faulting instruction, while the address it tried to
    // reach is the second parameter, 0 here for the null pointer.
    EXPECT_EQ(reinterpret_cast<uint64_t>(seen.address), ctx.rip);
    if (c.code == pal::kStatusAccessViolation) {
      ASSERT_EQ(seen.numberParameters, 2u);
      EXPECT_EQ(seen.information[0], c.writing);
      EXPECT_EQ(seen.information[1], 0u);
    }
  }
  // A thread of its own gets its signal stack and the same dispatch.
  std::thread t([] {
    pal::prepareThreadForFaults();
    EXPECT_FALSE(pal::guardedCall([] { (void)*gNullPointer; }, acceptAll));
  });
  t.join();
}

// What a vectored handler saw of the thread it ran on and the fault it handled.
struct HandlerView {
  // The fields are atomic because a fault's handlers write them on another thread than the test
  // that reads them.
  std::atomic<bool> serving{false};
  std::atomic<uint32_t> handlerThread{0};
  std::atomic<uint32_t> faultingThread{0};
  std::atomic<uint64_t> state{0};
};
HandlerView gView;

// Passes the exception on after looking, so the region behind it still decides the outcome.
int32_t observeHandler(ExceptionPointers*) {
  gView.serving = pal::servingFault();
  gView.handlerThread = pal::currentThreadId();
  gView.faultingThread = pal::faultingThreadId();
  gView.state = pal::faultingThreadState();
  return pal::kExceptionContinueSearch;
}

TEST(PalException, FaultHandlersRunOnTheReporterForTheFaultingThread) {
  // The captured value comes back from faultingThreadState() inside the handler, which is how the
  // 42 reaches gView.
  pal::setFaultStateCapture([]() -> uint64_t { return 42; });
  void* h = pal::addVectoredExceptionHandler(true, observeHandler);
  EXPECT_FALSE(pal::guardedCall([] { *gNullPointer = 1; }, acceptAll));
  EXPECT_TRUE(gView.serving);
  // The handler ran on another thread, yet faultingThreadId() still names the one that faulted.
  EXPECT_NE(gView.handlerThread.load(), pal::currentThreadId());
  EXPECT_EQ(gView.faultingThread.load(), pal::currentThreadId());
  EXPECT_EQ(gView.state.load(), 42u);
  // A raised exception is no fault: its handlers run on the raising thread.
  EXPECT_FALSE(pal::guardedCall([] { pal::raiseException(0xE0000042, 0, 0, nullptr); }, acceptAll));
  EXPECT_FALSE(gView.serving);
  EXPECT_EQ(gView.handlerThread.load(), pal::currentThreadId());
  // Left in place, the handler would also see the exceptions of later tests.
  pal::removeVectoredExceptionHandler(h);
  pal::setFaultStateCapture(nullptr);
}

// A region's filter runs inside the signal handler on the faulting thread, and callFaultFilter
// moves the work to the reporter from there. observeHandler's answer is not used; the region
// accepts by itself.
TEST(PalException, ARegionsFilterCanHandItsWorkToTheReporter) {
  bool inside = false;
  EXPECT_FALSE(pal::guardedCall([] { *gNullPointer = 1; },
                                [&](ExceptionPointers* ep) {
                                  inside = pal::inFaultHandler();
                                  pal::callFaultFilter(observeHandler, ep);
                                  return pal::kExceptionExecuteHandler;
                                }));
  EXPECT_TRUE(inside);
  EXPECT_FALSE(pal::inFaultHandler()) << "left with the jump out of the signal handler";
  EXPECT_TRUE(gView.serving);
  EXPECT_EQ(gView.faultingThread.load(), pal::currentThreadId());
  // Outside a fault's handlers the filter runs right here.
  ExceptionPointers none;
  // observeHandler never looks at its argument, so an empty one will do.
  pal::callFaultFilter(observeHandler, &none);
  EXPECT_FALSE(gView.serving);
  EXPECT_EQ(gView.handlerThread.load(), pal::currentThreadId());
}

// Slower than the stall limit, but telling of its progress all along.
int32_t slowHandler(ExceptionPointers*) {
  // Sleeps in steps of 100 ms for a second more than the stall limit, with a report after each
  // step, so only the total exceeds the limit and not the gap between two reports.
  for (uint32_t waited = 0; waited < pal::kFaultStallMs + 1000; waited += 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pal::reportFaultProgress();
  }
  return pal::kExceptionContinueSearch;
}

TEST(PalException, AHandlerReportingProgressIsWaitedFor) {
  void* h = pal::addVectoredExceptionHandler(true, slowHandler);
  uint32_t code = 0;
  EXPECT_FALSE(pal::guardedCall([] { (void)*gNullPointer; }, acceptAll, &code));
  // The region still gets the original fault, so the long handler was not taken for a stalled one.
  EXPECT_EQ(code, pal::kStatusAccessViolation);
  pal::removeVectoredExceptionHandler(h);
}

// Neither returns nor reports progress, which is what makes the reporter count as stalled.
int32_t stuckHandler(ExceptionPointers*) {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// The stall handler only writes its line; the process must still die of the fault's own signal, so
// both the text and SIGSEGV are checked.
TEST(PalExceptionDeathTest, AStalledReporterLeavesTheFaultToTheStallHandler) {
  // This style starts the test program afresh for the child instead of only forking, which matters
  // once other threads may be running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pal::setFaultStallHandler([](const ExceptionPointers* ep) {
          char text[32];
          // The line takes 20 characters and the closing zero, which fits the 32 bytes.
          const int n = snprintf(text, sizeof(text), "stalled on %08X\n", ep->record->code);
          pal::writeStandardError(text, static_cast<size_t>(n));
        });
        pal::addVectoredExceptionHandler(true, stuckHandler);
        (void)*gNullPointer;
      },
      testing::KilledBySignal(SIGSEGV), "stalled on C0000005");
}

int32_t terminateFilter(ExceptionPointers* ep) {
  fprintf(stderr, "filter saw %08X\n", ep->record->code);
  return pal::kExceptionExecuteHandler;
}

// Checks the filter for a raised exception and for a processor fault. The filter is set inside
// each statement, so it exists only in the child and not in this process.
TEST(PalExceptionDeathTest, UnhandledExceptionsEndTheProcessAfterTheFilter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        pal::setUnhandledExceptionFilter(terminateFilter);
        pal::raiseException(0xE000000A, pal::kExceptionNoncontinuable, 0, nullptr);
      },
      "filter saw E000000A");
  EXPECT_DEATH(
      {
        pal::setUnhandledExceptionFilter(terminateFilter);
        (void)*gNullPointer;
      },
      "filter saw C0000005");
}

// The handler leaves with 7, so the exit code shows that it was the handler that ended the
// process.
TEST(PalExceptionDeathTest, PureCallsGoToTheInstalledHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        pal::setPureCallHandler([] {
          fprintf(stderr, "pure call handler\n");
          _exit(7);
        });
        PureDerived d;
      },
      testing::ExitedWithCode(7), "pure call handler");
}

TEST(PalException, BadReadPointers) {
  const long page = sysconf(_SC_PAGESIZE);
  char* mem = static_cast<char*>(mmap(nullptr, page * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(mem, MAP_FAILED);
  // Closes the second of the two pages, which gives a border between readable and unreadable
  // memory at a known place.
  ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);
  EXPECT_FALSE(pal::isBadReadPtr(mem, page));
  // Starts 8 bytes before the border: the first 8 of the 16 bytes can be read and the rest cannot,
  // so checking only the start would miss it.
  EXPECT_TRUE(pal::isBadReadPtr(mem + page - 8, 16));  // runs into the closed page
  EXPECT_TRUE(pal::isBadReadPtr(mem + page, 1));
  EXPECT_TRUE(pal::isBadReadPtr(nullptr, 1));
  // A length of zero touches no byte, so even a null pointer is not bad.
  EXPECT_FALSE(pal::isBadReadPtr(nullptr, 0));
  munmap(mem, page * 2);
}

}  // namespace
