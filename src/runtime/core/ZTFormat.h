// The runtime's bounded printf-style formatter.
//
// Format strings throughout the system use the Windows C library's dialect, which glibc reads
// differently, so the runtime formats them itself:
//   wide output:   %s %ls %ws = 16-bit text, %S %hs = 8-bit text, %c %lc = 16-bit unit, %C %hc = byte
//   narrow output: %s %hs = 8-bit text, %S %ls %ws = 16-bit text, %c = byte, %C %lc = 16-bit unit
//   integers:      %d %i %u %x %X %o with h, hh, l (32-bit), ll, L, I64 (64-bit), I32, I (pointer
//                  size), z, j, t
//   %p pointer as upper-case hex digits of pointer width; %e %E %f %F %g %G %a %A doubles (l, L
//   ignored)
//   flags - + blank # 0, width and precision (also *), %% a percent sign.
// 8-bit text in wide output and 16-bit text in narrow output are converted through the ANSI code
// page (ztUtf8.h). %n is refused: it writes through an argument pointer.
//
// Details callers can rely on:
//   - h always means 8-bit and l/w 16-bit for %c %C %s %S; without them %c/%s take the output's
//     own width and %C/%S the other one. A null string prints "(null)".
//   - Precision on a string limits the units written; a converted character is never split.
//   - A byte (%C in wide output) is a one-byte ANSI text: 0x80 and above print as U+FFFD.
//   - %#x / %#X prefix 0x / 0X to non-zero values; %p prints 16 digits, no prefix.
//   - Doubles print in the "C" locale whatever the process locale is; infinities and NaN print
//     as inf/nan (INF/NAN for the upper-case conversions), with a sign like finite values.
//   - Only "%%" exactly prints a percent sign. A length modifier the conversion does not take
//     (%hf, %llc, %lp), anything between the two % signs, %n and unknown conversions make the
//     format invalid; flags a conversion has no use for are ignored.
//   - Narrow output that is cut short never ends inside a UTF-8 sequence: an incomplete trailing
//     sequence is dropped, so the buffer may hold fewer than size - 1 units.
//
// The va_list forms consume `args` as vsnprintf does: afterwards it is indeterminate, and a
// caller that formats the same arguments twice va_copies them first.
//
// No heap allocation; numbers are built in small stack buffers.
#pragma once

#include <cstdarg>
#include <cstdint>

enum class ZTFormatStatus : int32_t {
  eOk = 0,
  eTruncated = 1,  // the output did not fit; the buffer holds the first size - 1 units
  eInvalid = 2,    // a bad conversion directive; the buffer holds an empty text
};

struct ZTFormatOutcome {
  uint32_t length;  // units written, terminator excluded
  ZTFormatStatus status;
  uint64_t needed;  // units the whole output needs, terminator excluded (0 when eInvalid)
};

// Formats into out[0 .. size-1], writing at most size - 1 units and always a terminator when size
// is above 0. A null format is eInvalid. Size 0 (or a null out) writes nothing and answers
// eTruncated unless the output would be empty.
ZTFormatOutcome ztVFormat(char16_t* out, uint32_t size, const char16_t* format, va_list args);
ZTFormatOutcome ztVFormat(char* out, uint32_t size, const char* format, va_list args);
ZTFormatOutcome ztFormat(char16_t* out, uint32_t size, const char16_t* format, ...);
ZTFormatOutcome ztFormat(char* out, uint32_t size, const char* format, ...);

// Units the whole output needs (terminator excluded), or -1 for an invalid format.
int64_t ztVFormatLength(const char16_t* format, va_list args);
int64_t ztVFormatLength(const char* format, va_list args);
int64_t ztFormatLength(const char16_t* format, ...);
int64_t ztFormatLength(const char* format, ...);
