// Source locations and the assertion path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/crash/ZTExceptionCodes.h"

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

// Like the form above, formatting into the caller's buffer (a heap buffer of 512 units when
// there is none); reports no call stack.
void ztAssertFailedInto(char16_t* buffer, int32_t capacity, const char16_t* format, const char16_t* location, ...);

#define ZT_ASSERT_FAILED(...) ztAssertFailed(__VA_ARGS__)
// The location text of the line it stands on, for the assertion path.
#define ZT_LOC ztMakeLocation(__func__, u"" __FILE__, __LINE__).c_str()

namespace pal {
struct ExceptionContext;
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
  // Readies the fault reporter's side of crash reports (installing the crash handler does it).
  static void prepareFaultReports();
  // "*** Crash ***", the code, address and module, and what the code means.
  static void logExceptionRecord(const pal::ExceptionRecord& record);
  // The name of an exception code, "Unknown exception" for codes without one.
  static const char16_t* exceptionName(uint32_t code);
  // Registers, the stack from the stack pointer up, the code bytes and the frame-pointer walk.
  static void logContext(const pal::ExceptionContext& context);
  // One line per loaded module (at most 250) between the dump markers.
  static void logLoadedModules();
  // The filter of call-stack reports: for 0xE0000002 only, writes the context (after a crash
  // dump when asked) and continues execution.
  static int32_t reportCallStack(pal::ExceptionPointers* pointers, bool withDump);
  // The calling thread's context through the call-stack report (0xE0000002), after a crash dump
  // when asked; execution goes on.
  static void reportCurrentContext(bool withDump);
  // The waiting thread's half of a deadlock report: "Current thread context:", its context with a
  // dump, the modules and the return address of the waiting routine.
  static void reportDeadlockedWaiter(uintptr_t returnAddress);
  // Writes a minidump of the process into the log as an MDUMP block; true on success.
  static bool writeCrashDump(int32_t kind, pal::ExceptionPointers* pointers);
  // The minidump itself ("MDMP"), built in memory: system, crashing thread with its context and
  // stack, exception and module list.
  static std::vector<uint8_t> buildMinidump(uint32_t threadId, const pal::ExceptionPointers* pointers);
  // The zlib-compressed dump as "MDUMP BEGIN", "MDUMP=" pieces and "MDUMP END" lines.
  static bool logCompressedDump(const std::vector<uint8_t>& dump);
  // Whether a log text is one of those lines: they hold process memory, which must not leave
  // the machine.
  static bool isCrashDumpLine(const char16_t* text);

  struct ModuleEntry {
    const void* base;
    uint64_t size;
    std::u16string path;
  };
  // The process's loaded modules, the executable among them.
  static std::vector<ModuleEntry> loadedModules();
  // The module lines for a given list (logLoadedModules lists the process's own).
  static void logModules(const std::vector<ModuleEntry>& modules);
};

// A thread's state copied now and logged later: registers, up to 4 KiB of stack from the stack
// pointer upward and the code bytes at the instruction pointer.
class ZTContextSnapshot {
 public:
  explicit ZTContextSnapshot(const pal::ExceptionContext& context);
  ~ZTContextSnapshot();
  ZTContextSnapshot(const ZTContextSnapshot&) = delete;
  ZTContextSnapshot& operator=(const ZTContextSnapshot&) = delete;
  void log() const;
  // The calling thread's state here.
  static pal::ExceptionContext current();

 private:
  std::vector<uint64_t> stack_;
  pal::ExceptionContext* context_;
  uint8_t code_[8] = {};
  bool codeCaptured_ = false;
};

// Whether `bytes` bytes at `address` can be read; the probe's own faults are not first-chance
// lines.
bool ztSafeToRead(const void* address, size_t bytes);
// Copies memory that may be unreadable or changing; false when some of it cannot be read.
bool ztSafeRead(const void* address, void* out, size_t bytes);

// The crash handler: reports the exception and ends the process (a breakpoint passes on).
int32_t ZTDebugExceptionHandler(pal::ExceptionPointers* pointers);
// On the fault reporter running another thread's handlers: gives the calling thread that thread's
// log number as its context and answers true.
bool ztAdoptFaultingThreadLog();
// Calls the installed crash filter; continue search when there is none.
int32_t ztCallCrashFilter(pal::ExceptionPointers* pointers);
