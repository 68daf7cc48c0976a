/*
 * Turns assertion failures and exceptions into lines of the log. Assertions format a location and
 * message, and some then raise a call-stack exception whose filter writes the calling thread's
 * context and resumes it. Crashes go through ZTDebugExceptionHandler, which writes the exception
 * record, a dump, the context and the modules in that order, behind a flag that detects a crash
 * inside the handler. When a separate fault reporter runs the handler for another thread, that
 * thread's log number and flag reach it packed in one 64-bit value. If the reporter stalls, the
 * same writers send the report to standard error instead.
 */
#include "runtime/crash/ZTDebug.h"

#include <cstdarg>
#include <memory>
#include <new>

#include "pal/exception/PalException.h"
#include "pal/modules/PalModules.h"
#include "runtime/crash/ZTCrashLines.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"

namespace {

// Builds the ", file:line" part: "C:\src\Foo.cpp" and 42 give ", foo.cpp:42". Both kinds of slash
// count as separators, and a null file leaves the name empty.
ZTString locationTail(const char16_t* file, int32_t line) {
  const char16_t* base = file ? file : u"";
  for (const char16_t* p = base; *p; ++p)
    if (*p == u'\\' || *p == u'/') base = p + 1;
  char16_t tail[256];
  ztFormat(tail, 256, u", %s:%d", base, line);
  ZTString out(tail);
  // Lowered before it is joined to the function name, whose case is therefore kept.
  out.toLower();
  return out;
}

}  // namespace

ZTString ztMakeLocation(const char16_t* function, const char16_t* file, int32_t line) {
  ZTString out(function ? function : u"");
  out += locationTail(file, line);
  return out;
}

ZTString ztMakeLocation(const char* function, const char16_t* file, int32_t line) {
  ZTString out;
  if (function) out.fromUTF8(function);
  out += locationTail(file, line);
  return out;
}

void ztAssertFailed(const char16_t* location) {
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Assertion failure at %s", location ? location : u"");
}

void ztAssertFailed(const char16_t* format, const char16_t* location, ...) {
  char16_t message[512] = {0};
  if (format) {
    va_list args;
    // The variable arguments follow `location`, the last named parameter, and not the format.
    va_start(args, location);
    ztVFormat(message, 512, format, args);
    va_end(args);
  }
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Assertion failure at %s. %s", location ? location : u"", message);
  // Comes after the message, so the assertion text is in the log before the dump and the
  // registers.
  ZTDebug::reportCurrentContext(true);
}

void ZTDebug::reportDeadlockedWaiter(uintptr_t returnAddress) {
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Current thread context:");
  reportCurrentContext(true);
  logLoadedModules();
  // Addresses are 64 bits here.
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Current thread return address: 0x%I64X: ",
        static_cast<uint64_t>(returnAddress));
}

void ZTDebug::reportCurrentContext(bool withDump) {
  // Raising an exception is how the thread gets exception pointers for its own state. The filter
  // accepts this code and answers continue execution, so control comes back here and the caller
  // carries on.
  pal::guardedCall([] { pal::raiseException(ztex::kReportCallStack, 0, 0, nullptr); },
                   [withDump](pal::ExceptionPointers* pointers) { return ZTDebug::reportCallStack(pointers, withDump); });
}

void ztAssertFailedInto(char16_t* buffer, int32_t capacity, const char16_t* format, const char16_t* location, ...) {
  // Owns the fallback buffer until the function returns, past the last use of `buffer` in the log
  // call. A caller's own buffer is not freed and still holds the message afterwards.
  std::unique_ptr<char16_t[]> own;
  if (!buffer || capacity <= 0) {
    // The form that does not throw, so that running out of memory still leaves a line with the
    // location, though without the message.
    own.reset(new (std::nothrow) char16_t[512]);
    if (!own) {
      ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Allocation failure for var arg parsing of assertion failure at %s",
            location ? location : u"");
      return;
    }
    buffer = own.get();
    capacity = 512;
  }
  // Keeps the text a valid empty string when there is no format.
  buffer[0] = 0;
  if (format) {
    va_list args;
    va_start(args, location);
    ztVFormat(buffer, capacity, format, args);
    va_end(args);
  }
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Assertion failure at %s. %s", location ? location : u"", buffer);
}

namespace {

struct ExceptionName {
  uint32_t code;
  const char16_t* name;
};

// Searched from the top by exceptionName, so the order has no meaning. Codes without a row, such
// as kProgrammingError or the two delay-load codes, read "Unknown exception".
constexpr ExceptionName kExceptionNames[] = {
    {0x406D1388, u"EX_MSVS_NET_DEBUGGER_THREAD_NAME"},
    {0x80000001, u"EXCEPTION_GUARD_PAGE"},
    {0x80000002, u"EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, u"STATUS_BREAKPOINT"},
    {0x80000004, u"EXCEPTION_SINGLE_STEP"},
    {0xC0000005, u"EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, u"EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, u"EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, u"EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, u"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, u"EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, u"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, u"EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, u"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, u"EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, u"EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, u"EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, u"EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, u"EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, u"EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, u"EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, u"EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, u"EXCEPTION_STACK_OVERFLOW"},
    {ztex::kReportCallStack, u"EX_REPORT_CALLSTACK"},
    {ztex::kPreconditionFailed, u"EX_PRECONDITION_FAILED"},
    {ztex::kVerifyFailed, u"EX_VERIFY_FAILED"},
    {ztex::kAllocFailed, u"EX_ALLOC_FAILED"},
    {ztex::kUnexpectedError, u"EX_UNEXPECTED_ERR"},
    {ztex::kNullPointer, u"EX_NULL_PTR"},
    {ztex::kBufferOverrun, u"EX_BUFFER_OVERRUN"},
    {ztex::kPureVirtualCall, u"EX_PURE_VIRT_CALL"},
    {0xE06D7363, u"EXCEPTION_MS_CPP"},
};

constexpr uint32_t kPathUnits = 261;   // 260 and the terminator
// Serves for the UTF-8 bytes and for the UTF-16 units alike, since converting UTF-8 never yields
// more units than it had bytes.
constexpr uint32_t kNameBytes = 261;

// Marks the faulting thread's captured state: it was inside the crash handler itself.
constexpr uint64_t kStateInCrashHandler = uint64_t{1} << 32;

// A text of the delay-load information, read without trusting it; empty when unreadable.
void readName(const char* from, char16_t* out) {
  char bytes[kNameBytes];
  uint32_t n = 0;
  for (; from && n + 1 < kNameBytes; ++n) {
    // Read one byte at a time because the length is unknown: a larger read could run past the
    // terminator into an unmapped page and fail for a valid name. If a later byte cannot be read,
    // the part before it is kept.
    if (!ztSafeRead(from + n, &bytes[n], 1) || bytes[n] == 0) break;
  }
  bytes[n] = 0;
  ztUtf8ToWide(out, bytes, kNameBytes, true);
}

// The delay-load line of 0xC06D007E and 0xC06D007F; false when the information cannot be read.
bool writeDelayLoadLine(ZTCrashLines& out, const pal::ExceptionRecord& record) {
  ZTDelayLoadInfo info;
  // The first parameter is only an address taken from the record, so the structure is copied
  // through ztSafeRead before a field is used. On false the caller falls back to the plain name
  // line.
  if (record.numberParameters < 1 || !ztSafeRead(reinterpret_cast<const void*>(record.information[0]), &info, sizeof(info)))
    return false;
  char16_t library[kNameBytes];
  readName(info.library, library);
  if (record.code == ztex::kDelayLoadModuleNotFound) {
    out.critical(u"Dll not found: %s", library);
  } else if (info.importByName) {
    char16_t function[kNameBytes];
    readName(info.function.name, function);
    out.critical(u"Function %s was not found in %s", function, library);
  } else {
    out.critical(u"Function ordinal %d was not found in %s", static_cast<int32_t>(info.function.ordinal), library);
  }
  return true;
}

}  // namespace

const char16_t* ZTDebug::exceptionName(uint32_t code) {
  for (const ExceptionName& n : kExceptionNames)
    if (n.code == code) return n.name;
  return u"Unknown exception";
}

// Writes the heading, the code with its address and module, then one line of detail. The detail is
// the access line, the delay-load line or, when neither applies, the name from the table.
void ztWriteExceptionRecord(ZTCrashLines& out, const pal::ExceptionRecord& record) {
  out.critical(u"*** Crash ***");
  char16_t path[kPathUnits] = {0};
  // An address outside the known modules, as after a jump through a bad pointer, leaves the path
  // empty.
  if (const char* file = pal::modulePathOf(record.address)) ztUtf8ToWide(path, file, kPathUnits, true);
  out.critical(u"Exception: %08X at %p in %s", record.code, record.address, path);
  // The first parameter tells the kind of access, with 0 for a read, and the second is the address
  // touched. A record without exactly these two parameters gets its name line instead.
  if (record.code == pal::kStatusAccessViolation && record.numberParameters == 2) {
    out.critical(u"ACCESS_VIOLATION while %s %p", record.information[0] != 0 ? u"writing" : u"reading",
                 reinterpret_cast<void*>(record.information[1]));
    return;
  }
  if ((record.code == ztex::kDelayLoadModuleNotFound || record.code == ztex::kDelayLoadProcNotFound) &&
      writeDelayLoadLine(out, record))
    return;
  out.critical(u"%s", ZTDebug::exceptionName(record.code));
}

void ZTDebug::logExceptionRecord(const pal::ExceptionRecord& record) {
  ZTCrashLogLines out;
  ztWriteExceptionRecord(out, record);
}

namespace {

// The faulting thread's half of a report the fault reporter runs: its log number and whether it
// was inside the crash handler. Runs in the faulting thread's signal handler.
uint64_t captureFaultingThread() {
  // The number fills the low 32 bits and the flag is bit 32: thread 7 inside the handler gives
  // 0x100000007. The cast to unsigned keeps a negative number from spreading its sign into the
  // flag bit.
  return static_cast<uint32_t>(ztLogThreadNumber()) | (ztIsInCrashHandler() ? kStateInCrashHandler : 0);
}

// The fault reporter stalled (the faulting thread holds a lock or the heap it needs): the report
// without its dump goes to standard error from the faulting thread's signal handler.
void reportStalledFault(const pal::ExceptionPointers* pointers) {
  ZTCrashDirectLines out;
  // Uses the writers that take a ZTCrashLines and not the ZTDebug methods, because those go
  // through the log, which may need the very lock that caused the stall.
  ztWriteExceptionRecord(out, *pointers->record);
  if (pointers->context && pointers->context->valid) ztWriteContext(out, *pointers->context);
  ztWriteLoadedModules(out);
}

bool crashHandlerReentered() {
  // Two cases count as a second crash: the running thread is in the handler itself, or it serves a
  // fault of a thread that was. The second needs the captured state, because the flag of the
  // running thread says nothing about the other one.
  if (ztIsInCrashHandler()) return true;
  if (!pal::servingFault()) return false;
  return (pal::faultingThreadState() & kStateInCrashHandler) != 0;
}

}  // namespace

bool ztAdoptFaultingThreadLog() {
  if (!pal::servingFault()) return false;
  // The lines carry the faulting thread's number, as when it wrote them itself.
  char16_t number[16];
  // Takes back the low half packed by captureFaultingThread; the cast restores a negative number.
  ztFormat(number, 16, u"%d", static_cast<int32_t>(pal::faultingThreadState() & 0xFFFFFFFFu));
  ztSetThreadLogContext(number, false);
  return true;
}

void ZTDebug::prepareFaultReports() {
  // Both callbacks must be in place before a fault is served: the capture supplies the state that
  // crashHandlerReentered and ztAdoptFaultingThreadLog unpack.
  pal::setFaultStateCapture(captureFaultingThread);
  pal::setFaultStallHandler(reportStalledFault);
}

int32_t ZTDebugExceptionHandler(pal::ExceptionPointers* pointers) {
  // Must come before the flag is set below, or each first crash would look like a second one. A
  // crash in the handler gets this single line, since a full report would likely fail the same way
  // again.
  if (crashHandlerReentered()) {
    ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"ZTDebugExceptionHandler crashed !");
    return pal::kExceptionExecuteHandler;
  }
  ztSetInCrashHandler(true);
  // Done ahead of the first report line, so the whole report carries the faulting thread's number.
  const bool forOther = ztAdoptFaultingThreadLog();
  // The record goes out before the dump, so the log already names the exception if a later step
  // crashes.
  ZTDebug::logExceptionRecord(*pointers->record);
  if (pointers->record->code == pal::kStatusBreakpoint) {
    // The search for a handler goes on and the process may live, so the flag is cleared; otherwise
    // a later real crash would be taken for one inside the handler.
    ztSetInCrashHandler(false);
    return pal::kExceptionContinueSearch;
  }
  ZTDebug::writeCrashDump(0, pointers);
  if (pointers->context && pointers->context->valid) ZTDebug::logContext(*pointers->context);
  ZTDebug::logLoadedModules();
  // The reporter goes on to serve other threads (a guarded region may have taken this fault).
  if (forOther) ztSetInCrashHandler(false);
  // When the thread reports its own crash, the flag stays set, so a further fault on the way out
  // gets the short line and not a second report.
  return pal::kExceptionExecuteHandler;
}
