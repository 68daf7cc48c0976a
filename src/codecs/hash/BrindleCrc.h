// BrindleCrc: the 64-bit content hash of an image rectangle that keys the capture thread's tile
// cache. Rows are cut into pieces of at most 384 bytes, each piece gets a 32-bit hash that skips
// runs of repeated pixels (recording them in a run mask), and the piece hashes are folded into a
// forward and a backward 32-bit word. The values are pinned: peers of one host compare them only
// with themselves, but the test vectors fix every step.
#pragma once

#include <cstdint>

#include "capture/image/ZTImage.h"
#include "runtime/core/ZTResult.h"

class BrindleCrc {
 public:
  // Hashes the rectangle into out[0] (forward) and out[1] (backward). 2005 (eBadParameter), out
  // unchanged, when the image has no pixel at (left, top) or the rectangle leaves the image.
  static ZTResult tileHash(const ZTImage& image, const ZTRect& rect, uint32_t out[2]);

  // Piece hashes of `length` >= 12 bytes: repeats are three 4-byte pixels equal to the word before
  // them (32), or a 12-byte group equal to the one before it (24).
  static uint32_t pieceHash32(const uint8_t* data, uint32_t length, uint32_t unused, uint32_t initial);
  static uint32_t pieceHash24(const uint8_t* data, uint32_t length, uint32_t unused, uint32_t initial);

  static void hash64(uint32_t length, const uint8_t* data, uint32_t out[2]);
};
