#include "runtime/crash/ZTDebug.h"

#include <dlfcn.h>

#include <cstdarg>
#include <memory>
#include <new>

#include "pal/exception/PalException.h"

#include "pal/text/PalText.h"
#include "runtime/core/ZTFormat.h"
#include "runtime/core/ZTLog.h"
#include "runtime/startup/ZTRuntimeGlobals.h"
#include "runtime/core/ZTString.h"
#include "runtime/core/ZTUtf8.h"

namespace {

constexpr uint32_t kReportCallStackCode = 0xE0000002;

ZTString locationTail(const char16_t* file, int32_t line) {
  const char16_t* base = file ? file : u"";
  for (const char16_t* p = base; *p; ++p)
    if (*p == u'\\' || *p == u'/') base = p + 1;
  char16_t tail[256];
  ztFormat(tail, 256, u", %s:%d", base, line);
  ZTString out(tail);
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
    va_start(args, location);
    ztVFormat(message, 512, format, args);
    va_end(args);
  }
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Assertion failure at %s. %s", location ? location : u"", message);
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
  pal::guardedCall([] { pal::raiseException(kReportCallStackCode, 0, 0, nullptr); },
                   [withDump](pal::ExceptionPointers* pointers) { return ZTDebug::reportCallStack(pointers, withDump); });
}

void ztAssertFailedInto(char16_t* buffer, int32_t capacity, const char16_t* format, const char16_t* location, ...) {
  std::unique_ptr<char16_t[]> own;
  if (!buffer || capacity <= 0) {
    own.reset(new (std::nothrow) char16_t[512]);
    if (!own) {
      ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Allocation failure for var arg parsing of assertion failure at %s",
            location ? location : u"");
      return;
    }
    buffer = own.get();
    capacity = 512;
  }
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
    {0xE0000002, u"EX_REPORT_CALLSTACK"},
    {0xE0000003, u"EX_PRECONDITION_FAILED"},
    {0xE0000004, u"EX_VERIFY_FAILED"},
    {0xE0000005, u"EX_ALLOC_FAILED"},
    {0xE0000006, u"EX_UNEXPECTED_ERR"},
    {0xE0000007, u"EX_NULL_PTR"},
    {0xE0000008, u"EX_BUFFER_OVERRUN"},
    {0xE0000009, u"EX_PURE_VIRT_CALL"},
    {0xE06D7363, u"EXCEPTION_MS_CPP"},
};

// The file of the module holding `address`, empty when unknown.
ZTString modulePathOf(const void* address) {
  Dl_info info;
  ZTString path;
  if (address && dladdr(address, &info) != 0 && info.dli_fname) path.fromUTF8(info.dli_fname);
  if (path.length() > 260) path.truncate(260);
  return path;
}

}  // namespace

const char16_t* ZTDebug::exceptionName(uint32_t code) {
  for (const ExceptionName& n : kExceptionNames)
    if (n.code == code) return n.name;
  return u"Unknown exception";
}

void ZTDebug::logExceptionRecord(const pal::ExceptionRecord& record) {
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"*** Crash ***");
  ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"Exception: %08X at %p in %s", record.code, record.address,
        modulePathOf(record.address).c_str());
  if (record.code == pal::kStatusAccessViolation && record.numberParameters == 2) {
    ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"ACCESS_VIOLATION while %s %p",
          record.information[0] != 0 ? u"writing" : u"reading", reinterpret_cast<void*>(record.information[1]));
  } else {
    ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"%s", exceptionName(record.code));
  }
}

int32_t ZTDebugExceptionHandler(pal::ExceptionPointers* pointers) {
  if (ztIsInCrashHandler()) {
    ztLog(ZTLogLevel::eCritical, nullptr, nullptr, u"ZTDebugExceptionHandler crashed !");
    return pal::kExceptionExecuteHandler;
  }
  ztSetInCrashHandler(true);
  ZTDebug::logExceptionRecord(*pointers->record);
  if (pointers->record->code == pal::kStatusBreakpoint) {
    ztSetInCrashHandler(false);
    return pal::kExceptionContinueSearch;
  }
  ZTDebug::writeCrashDump(0, pointers);
  if (pointers->context && pointers->context->valid) ZTDebug::logContext(*pointers->context);
  ZTDebug::logLoadedModules();
  return pal::kExceptionExecuteHandler;
}
