// The logging entry that every subsystem writes its diagnostics through, and the hooks through
// which lines leave the logger.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>

#include "runtime/ZTResultCodes.h"

class ZTString;

// Receives finished text lines (without line end). Implementations serialise their own writes.
class ZTLogLineSink {
 public:
  virtual ~ZTLogLineSink() = default;
  virtual int32_t writeLine(const char16_t* line) = 0;
};

void ztLog(int32_t level, const char16_t* tag, const char16_t* category, const char16_t* format, ...);
void ztLogV(int32_t level, const char16_t* tag, const char16_t* category, const char16_t* format, va_list args);
// Logs a finished text: percent signs in it are not read as a format.
void ztLogText(int32_t level, const char16_t* text);

// replay: 1 hands the held records over and keeps them, 2 hands them over and clears them.
ZTResultCode ztInstallLogLineSink(std::shared_ptr<ZTLogLineSink> sink, int32_t replay);
ZTResultCode ztUninstallLogLineSink();

void ztEnableDebugLines(bool enabled);
void ztShowLogContext(bool show);
const char16_t* ztGetLogExecutableName();
void ztSetLogExecutableName(const char16_t* name);

// "yyyy-mm-dd hh:mm:ss PST": UTC minus eight hours all year.
ZTString ztLogTimestamp(uint64_t fileTime);
