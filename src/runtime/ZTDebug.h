// Source locations and the assertion path.
#pragma once

#include <cstdint>

class ZTString;

// "function, file.cpp:123": the function name (empty when null), the file's base name in lower
// case and the line.
ZTString ztMakeLocation(const char* function, const char16_t* file, int32_t line);
ZTString ztMakeLocation(const char16_t* function, const char16_t* file, int32_t line);

// Logs "Assertion failure at <location>" at the critical level.
void ztAssertFailed(const char16_t* location);
// Logs "Assertion failure at <location>. <message>" at the critical level and reports the call
// stack; execution continues.
void ztAssertFailed(const char16_t* format, const char16_t* location, ...);

#define ZT_ASSERT_FAILED(...) ztAssertFailed(__VA_ARGS__)

namespace pal {
struct ExceptionPointers;
struct ExceptionRecord;
using ExceptionFilter = int32_t (*)(ExceptionPointers*);
}  // namespace pal

class ZTDebug {
 public:
  // Makes `filter` the process's unhandled-exception filter and the crash filter; installing
  // the crash handler also starts the first-chance tracker unless "DisableFirstChanceExTracking"
  // is set. Answers the filter it replaces.
  static pal::ExceptionFilter installExceptionHandler(pal::ExceptionFilter filter);
  // "*** Crash ***", the code, address and module, and what the code means.
  static void logExceptionRecord(const pal::ExceptionRecord& record);
  // The name of an exception code, "Unknown exception" for codes without one.
  static const char16_t* exceptionName(uint32_t code);
};

// The crash handler: reports the exception and ends the process (a breakpoint passes on).
int32_t ZTDebugExceptionHandler(pal::ExceptionPointers* pointers);
// Calls the installed crash filter; continue search when there is none.
int32_t ztCallCrashFilter(pal::ExceptionPointers* pointers);
