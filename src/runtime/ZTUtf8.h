// The runtime's own UTF-8 coder and the ANSI code page conversions.
//
// The runtime's UTF-8 form codes each 16-bit unit on its own (1 to 3 bytes), so a surrogate pair
// becomes two 3-byte sequences and round-trips through the system's own streams unchanged.
// Four- to six-byte sequences from elsewhere decode to one "?" each. No function here allocates.
//
// The "ANSI code page" on this platform is standard UTF-8 (surrogate pairs as 4-byte sequences,
// lone surrogates as "?", malformed input as U+FFFD), the character set of Linux file names,
// command lines and locales.
#pragma once

#include <cstdint>

// Bytes the zero-terminated text needs in the runtime's UTF-8 form, plus 1 for a terminator when
// asked; 0 for null.
uint32_t ztUtf8Length(const char16_t* text, bool terminator);
// Encodes into a buffer of `size` bytes without ever cutting a sequence; answers the bytes written
// (terminator included). A null buffer, size 0 or 0xFFFFFFFF answers ztUtf8Length().
uint32_t ztWideToUtf8(char* out, const char16_t* text, uint32_t size, bool terminator);
// Units that decoding `count` bytes gives (0xFFFFFFFF: up to the zero byte), plus 1 for a
// terminator when asked.
uint32_t ztUtf8CharCount(const char* data, uint32_t count, bool terminator);
// Decodes the zero-terminated bytes into a buffer of `size` units; answers the units written
// (terminator included). A null buffer, size 0 or 0xFFFFFFFF answers ztUtf8CharCount() of the
// whole text.
uint32_t ztUtf8ToWide(char16_t* out, const char* data, uint32_t size, bool terminator);
// As above, never reading more than `count` bytes (0xFFFFFFFF: up to the zero byte).
uint32_t ztUtf8ToWideN(char16_t* out, const char* data, uint32_t count, uint32_t size, bool terminator);
// Length of the well-formed sequence starting at `p` (1 to 6), 0 for anything else.
uint32_t ztUtf8SequenceLength(const uint8_t* p);
// Byte index just past the character at `index`, within `bound` bytes.
uint32_t ztUtf8Next(const char* data, uint32_t index, uint32_t bound);
// Byte index after `count` characters from byte 0 within `bound`; `complete` tells whether all
// of them were found.
uint32_t ztUtf8Advance(const char* data, uint32_t count, uint32_t bound, bool* complete);

// ANSI code page forms. When the buffer is too small, whole units are dropped from the end of the
// source until the conversion fits.
uint32_t ztAnsiLength(const char16_t* text, bool terminator);
uint32_t ztWideToAnsi(char* out, const char16_t* text, uint32_t size, bool terminator);
uint32_t ztAnsiToWideLength(const char* data, bool terminator);
uint32_t ztAnsiToWide(char16_t* out, const char* data, uint32_t size, bool terminator);
// Counted source forms (`units`/`bytes` of input, no terminator needed in the input).
uint32_t ztWideToAnsiN(char* out, const char16_t* text, uint32_t units, uint32_t size, bool terminator);
uint32_t ztAnsiToWideN(char16_t* out, const char* data, uint32_t bytes, uint32_t size, bool terminator);

// Length in units of a zero-terminated 16-bit text (0 for null).
uint32_t ztWideLength(const char16_t* text);
