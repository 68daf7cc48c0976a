// Pieces of the own baseline scan coder (ZTJpegSkipCoder.h): zigzag order, libjpeg's islow
// forward and inverse DCT, its colour conversion tables, and canonical Huffman tables.
#pragma once

#include <cstdint>

#include "codecs/jpeg/ZTJpegLibInternal.h"
#include "codecs/jpeg/ZTJpegSkipCoder.h"

namespace jpegdct {

// Natural index of the k-th coefficient in zigzag order (17 extra entries stop runaway runs).
extern const int kNatural[64 + 16];

// Samples (0..255, row-major 8x8) to coefficients scaled by 8, libjpeg's jfdctint.
void forwardDct(const uint8_t* samples, uint32_t stride, int32_t out[64]);
// Dequantised coefficients to samples, libjpeg's jidctint with its range limit.
void inverseDct(const int16_t coefficients[64], const uint16_t quant[64], uint8_t* out, uint32_t stride);

// RGB to YCbCr and back, libjpeg's fixed-point tables.
void rgbToYcc(uint8_t r, uint8_t g, uint8_t b, uint8_t& y, uint8_t& cb, uint8_t& cr);
void yccToRgb(int y, int cb, int cr, uint8_t out[3]);

struct EncodeTable {
  uint16_t code[256];
  uint8_t size[256];
};
struct DecodeTable {
  int32_t maxcode[18];
  int32_t valoffset[18];
  uint8_t values[256];
};
void deriveEncode(const ZTJpegHuffman& table, EncodeTable& out);
void deriveDecode(const ZTJpegHuffman& table, DecodeTable& out);

// Whether the map codes the 8x8 image block (bx, by); without a map every block is coded.
inline bool blockCoded(const ZTJpegScanSpec& spec, uint32_t bx, uint32_t by) {
  return !spec.blockMap || spec.blockMap[static_cast<size_t>(by) * spec.mapStride + bx] == 0;
}

}  // namespace jpegdct
