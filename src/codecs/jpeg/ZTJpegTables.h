// The fixed parameters of the headerless JPEG form: the quantisation tables scaled for a quality
// (as libjpeg's jpeg_set_quality does with force-baseline), and the frame and scan markers that
// both ends derive instead of sending (SOI, SOF0 and SOS: 35 bytes).
#pragma once

#include <cstdint>

// Quality <= 0 counts as 1 and above 100 as 100. Tables in natural (row-major) order.
void ztJpegQualityTables(int32_t quality, uint16_t luma[64], uint16_t chroma[64]);

inline constexpr uint32_t kZTJpegHeaderSize = 35;

// SOI, SOF0 (8-bit, three components 1, 2, 3; component 1 sampled 2 x 2 unless `fullChroma`,
// quantisation tables 0, 1, 1) and SOS (Huffman tables 0/0, 1/1, 1/1, spectral 0..63).
void ztJpegHeaderless(uint32_t width, uint32_t height, bool fullChroma, uint8_t out[kZTJpegHeaderSize]);
