// The runtime's bounded printf-style formatter.
//
// Format strings throughout the system use the Windows C library's dialect, which glibc reads
// differently, so the runtime formats them itself:
//   wide output:   %s %ls %ws = 16-bit text, %S %hs = 8-bit text, %c %lc = 16-bit unit, %C %hc = byte
//   narrow output: %s %hs = 8-bit text, %S %ls %ws = 16-bit text, %c = byte, %C %lc = 16-bit unit
//   integers:      %d %i %u %x %X %o with h, hh, l (32-bit), ll, I64, I32, I (pointer size), z, j, t
//   %p pointer as upper-case hex digits of pointer width; %e %E %f %F %g %G %a %A doubles (L ignored)
//   flags - + blank # 0, width and precision (also *), %% a percent sign.
// 8-bit text in wide output and 16-bit text in narrow output are converted through the ANSI code
// page (ztUtf8.h). %n is refused: it writes through an argument pointer.
#pragma once

#include <cstdarg>
#include <cstdint>

enum class ZTFormatStatus : int32_t {
  eOk = 0,
  eTruncated = 1,  // the output did not fit; the buffer holds the first size - 1 units
  eInvalid = 2,    // a bad conversion specification; the buffer holds an empty text
};

struct ZTFormatOutcome {
  uint32_t length;  // units written, terminator excluded
  ZTFormatStatus status;
};

// Formats into out[0 .. size-1], writing at most size - 1 units and always a terminator when size
// is above 0. A null format is eInvalid.
ZTFormatOutcome ztVFormat(char16_t* out, uint32_t size, const char16_t* format, va_list args);
ZTFormatOutcome ztVFormat(char* out, uint32_t size, const char* format, va_list args);
ZTFormatOutcome ztFormat(char16_t* out, uint32_t size, const char16_t* format, ...);
ZTFormatOutcome ztFormat(char* out, uint32_t size, const char* format, ...);

// Units the whole output needs (terminator excluded), or -1 for an invalid format.
int64_t ztVFormatLength(const char16_t* format, va_list args);
int64_t ztVFormatLength(const char* format, va_list args);
