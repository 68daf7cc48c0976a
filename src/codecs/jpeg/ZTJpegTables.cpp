/*
 * Scales two constant base tables to a quality and fills in the marker bytes for a picture size
 * and sampling. Both functions depend only on their arguments and constants, so two ends passing
 * the same values get identical bytes.
 */
#include "codecs/jpeg/ZTJpegTables.h"

namespace {

// The JPEG standard's example tables (Annex K), natural order.
constexpr uint16_t kLuma[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};
constexpr uint16_t kChroma[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// Percentage with rounding, held to 1..255 so that an entry fits one byte and never becomes a zero
// divisor: 16 at scale 50 gives 850 / 100 = 8.
uint16_t scaled(uint16_t entry, int32_t scale) {
  int32_t value = (entry * scale + 50) / 100;
  if (value < 1) value = 1;
  if (value > 255) value = 255;
  return static_cast<uint16_t>(value);
}

}  // namespace

void ztJpegQualityTables(int32_t quality, uint16_t luma[64], uint16_t chroma[64]) {
  // Clamped before the division below, which a quality of 0 would break.
  if (quality <= 0) quality = 1;
  if (quality > 100) quality = 100;
  // Quality 25 gives 200, 50 gives 100 (base tables unchanged), and 100 gives 0, where every entry
  // ends up as 1.
  const int32_t scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  for (int i = 0; i < 64; ++i) {
    luma[i] = scaled(kLuma[i], scale);
    chroma[i] = scaled(kChroma[i], scale);
  }
}

void ztJpegHeaderless(uint32_t width, uint32_t height, bool fullChroma, uint8_t out[kZTJpegHeaderSize]) {
  const uint8_t lumaSampling = fullChroma ? 0x11 : 0x22;
  // Sizes go high byte first in 16 bits, so neither may exceed 65535. The list must total exactly
  // 35 bytes: a shorter one would compile, padded with zeros.
  const uint8_t header[kZTJpegHeaderSize] = {
      0xFF, 0xD8,                                     // SOI
      0xFF, 0xC0, 0x00, 0x11, 0x08,                   // SOF0, length 17, 8-bit samples
      static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
      static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
      0x03,                                           // three components: id, sampling, table
      0x01, lumaSampling, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01,
      0xFF, 0xDA, 0x00, 0x0C, 0x03,                   // SOS, length 12, three components
      0x01, 0x00, 0x02, 0x11, 0x03, 0x11,             // component: DC table << 4 | AC table
      0x00, 0x3F, 0x00,                               // spectral 0..63, no approximation
  };
  for (uint32_t i = 0; i < kZTJpegHeaderSize; ++i) out[i] = header[i];
}
