// ZTBase64: bytes to base64 text (RFC 4648 alphabet, "=" padding) and back. Optional line breaks
// are CR LF.
#pragma once

#include <cstdint>

#include "runtime/core/ZTResult.h"

class ZTMemBlock;
class ZTString;

class ZTBase64 {
 public:
  // Encodes the bytes from `begin` up to `end` into `text`. A line length above 0, rounded up to a
  // multiple of 4, breaks the text after that many characters whenever input remains; 0 = one
  // line. eNullPointer for a null start, ePreconditionFailed for an end before it.
  static ZTResult encode(ZTString& text, const uint8_t* begin, const uint8_t* end, uint32_t lineLength = 0);
  // The same for `count` bytes (-1: up to a zero byte; a line length of 0 or below: one line).
  static ZTResult encode(ZTString& text, const char* data, int32_t count, int32_t lineLength = 0);

  // Decodes the whole text into the block. Units outside the alphabet (line breaks, blanks, ...)
  // are skipped and everything from the first "=" on is ignored. One value left over answers
  // eBadParameter; the bytes decoded before it stay in the block.
  static ZTResult decode(ZTMemBlock& block, const ZTString& text);
  // The same for `count` units (-1: up to the terminator); eNullPointer for null text,
  // ePreconditionFailed for a count below -1.
  static ZTResult decode(ZTMemBlock& block, const char16_t* text, int32_t count);

 private:
  static ZTResult decodeUnits(ZTMemBlock& block, const char16_t* text, uint32_t count);
};
