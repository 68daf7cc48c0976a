// Where the lines of a crash report go. A report is formatted without heap memory or locks, line
// by line into the caller's stack, so that the same code can write it from a signal handler when
// the logger cannot take it.
#pragma once

#include <cstdint>

namespace pal {
struct ExceptionContext;
struct ExceptionRecord;
}  // namespace pal

class ZTCrashLines {
 public:
  // Room for the longest line: the frame walk of 63 addresses.
  static constexpr uint32_t kLineUnits = 1280;

  virtual void line(int32_t level, const char16_t* text) = 0;
  // Formats into kLineUnits units and writes the line at the critical level.
  void critical(const char16_t* format, ...);
  void atLevel(int32_t level, const char16_t* format, ...);

 protected:
  ~ZTCrashLines() = default;
};

// Into the log through ztLog, telling a waiting faulting thread of the progress.
class ZTCrashLogLines final : public ZTCrashLines {
 public:
  void line(int32_t level, const char16_t* text) override;
};

// Straight to standard error as UTF-8 lines; safe in a signal handler.
class ZTCrashDirectLines final : public ZTCrashLines {
 public:
  void line(int32_t level, const char16_t* text) override;
};

void ztWriteExceptionRecord(ZTCrashLines& out, const pal::ExceptionRecord& record);
void ztWriteContext(ZTCrashLines& out, const pal::ExceptionContext& context);
void ztWriteLoadedModules(ZTCrashLines& out);
