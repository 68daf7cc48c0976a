// The runtime's own UTF-8 coder and the ANSI code page conversions.
//
// The runtime's UTF-8 form codes each 16-bit unit on its own (1 to 3 bytes), so a surrogate pair
// becomes two 3-byte sequences and round-trips through the system's own streams unchanged.
// Four- to six-byte sequences from elsewhere decode to one "?" each. No function here allocates.
//
// The "ANSI code page" on this platform is standard UTF-8 (surrogate pairs as 4-byte sequences,
// lone surrogates as "?", malformed input as U+FFFD), the character set of Linux file names,
// command lines and locales.
//
// Conventions shared by every converter below:
//   - `size` is the capacity of `out` in its own units, terminator included; `terminator` asks
//     for a zero unit after the text. Answers count the terminator when it is asked for.
//   - A null `out`, size 0 or size 0xFFFFFFFF writes nothing and answers the size needed.
//   - A null source is an empty text: length queries answer 0, converters with a buffer write
//     just the terminator (when asked) and answer its count.
//   - Output never ends inside a character: what does not fit is dropped from the end whole.
#pragma once

#include <cstdint>

// Bytes the zero-terminated text needs in the runtime's UTF-8 form, plus 1 for a terminator when
// asked; 0 for null.
uint32_t ztUtf8Length(const char16_t* text, bool terminator);
// Encodes into a buffer of `size` bytes without ever cutting a sequence; answers the bytes written
// (terminator included). A null buffer, size 0 or 0xFFFFFFFF answers ztUtf8Length().
uint32_t ztWideToUtf8(char* out, const char16_t* text, uint32_t size, bool terminator);
// Units that decoding `count` bytes gives (0xFFFFFFFF: up to the zero byte), plus 1 for a
// terminator when asked. Matches the decoders below exactly, so a buffer sized by it is enough.
uint32_t ztUtf8CharCount(const char* data, uint32_t count, bool terminator);
// Decodes the zero-terminated bytes into a buffer of `size` units; answers the units written
// (terminator included). A null buffer, size 0 or 0xFFFFFFFF answers ztUtf8CharCount() of the
// whole text. A zero byte ends the text; a sequence cut short by it or by the end of counted data
// decodes to one "?" and ends the text there. Nothing past the zero byte (or `count`) is read.
uint32_t ztUtf8ToWide(char16_t* out, const char* data, uint32_t size, bool terminator);
// As above, never reading more than `count` bytes (0xFFFFFFFF: up to the zero byte).
uint32_t ztUtf8ToWideN(char16_t* out, const char* data, uint32_t count, uint32_t size, bool terminator);
// Length of the well-formed sequence starting at `p` (1 to 6), 0 for anything else.
uint32_t ztUtf8SequenceLength(const uint8_t* p);
// Byte index just past the character at `index`, within `bound` bytes (the last of which is the
// terminator's place: an index at or past bound - 1 answers bound - 1). Answers `index` itself
// when no step is possible. Null data or bound 0 answers 0.
uint32_t ztUtf8Next(const char* data, uint32_t index, uint32_t bound);
// Byte index after `count` characters from byte 0 within `bound`; `complete` (may be null) tells
// whether all of them were found.
uint32_t ztUtf8Advance(const char* data, uint32_t count, uint32_t bound, bool* complete);

// ANSI code page forms. When the buffer is too small, whole units are dropped from the end of the
// source until the conversion fits (a surrogate pair counts as one).
uint32_t ztAnsiLength(const char16_t* text, bool terminator);
uint32_t ztWideToAnsi(char* out, const char16_t* text, uint32_t size, bool terminator);
uint32_t ztAnsiToWideLength(const char* data, bool terminator);
uint32_t ztAnsiToWide(char16_t* out, const char* data, uint32_t size, bool terminator);
// Counted source forms (`units`/`bytes` of input, no terminator needed in the input). Zero units
// inside the counted input are converted like any other; a count of 0xFFFFFFFF means
// zero-terminated input. A null buffer, size 0 or 0xFFFFFFFF answers the size needed.
uint32_t ztWideToAnsiN(char* out, const char16_t* text, uint32_t units, uint32_t size, bool terminator);
uint32_t ztAnsiToWideN(char16_t* out, const char* data, uint32_t bytes, uint32_t size, bool terminator);

// Single-character steps of the ANSI code page, for converters that stream (the formatter).
// Encodes the character at text[0 .. units) into 1 to 4 bytes (a lone surrogate as "?"); answers
// the units it took (2 for a surrogate pair), 0 when units is 0. Reads text[1] only after a high
// surrogate.
uint32_t ztAnsiEncodeChar(const char16_t* text, uint32_t units, char bytes[4], uint32_t* byteCount);
// Decodes the character at data[0 .. bytes) into 1 or 2 units (U+FFFD for each maximal bad
// subpart, a zero byte as the zero unit); answers the bytes it took, 0 when bytes is 0. Never
// reads past a byte that cannot continue the sequence, so a zero byte bounds it.
uint32_t ztAnsiDecodeChar(const char* data, uint32_t bytes, char16_t units[2], uint32_t* unitCount);

// Length in units of a zero-terminated 16-bit text (0 for null).
uint32_t ztWideLength(const char16_t* text);
