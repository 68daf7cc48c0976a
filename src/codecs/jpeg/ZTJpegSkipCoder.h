// The headerless baseline JPEG scan of the lossy MPC tile, with a per-8x8-block skip map honoured
// by both ends. No library offers the map, so the scan is coded here: libjpeg's islow integer DCT
// and fixed-point colour conversion, its 2x2 box downsampling and triangle ("fancy") upsampling,
// the standard Huffman tables and the quality-scaled tables of ZTJpegTables.h. With no block
// skipped the scan is the one libjpeg writes for the same settings.
//
// The map holds one byte per 8x8 block of the image, 0 = coded, 1 = skipped. A luminance block
// follows its own byte; a subsampled chrominance block is coded when any image block it covers is;
// blocks beyond the image (padding of an MCU) are never coded. A skipped block is neither
// transformed nor written; the next coded block of its component predicts its DC from the last
// coded one.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/els/ZTElsCoder.h"

struct ZTJpegScanSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  bool fullChroma = false;  // every component 1 x 1; else luminance 2 x 2
  int32_t quality = 75;
  const uint8_t* blockMap = nullptr;  // null: every block coded
  uint32_t mapStride = 0;             // bytes per block row of the map
};

class ZTJpegSkipEncoder {
 public:
  // `rgb`: three bytes a pixel, red first, `stride` bytes a row. The scan goes to the sink in
  // pieces of up to 4,096 bytes. False when the sink refused bytes.
  bool encode(const ZTJpegScanSpec& spec, const uint8_t* rgb, uint32_t stride, ZTMPCSink sink, void* user);

 private:
  std::vector<uint8_t> planes_[3];
};

class ZTJpegSkipDecoder {
 public:
  // Fills `rgb` (three bytes a pixel) from the scan the source delivers; a scan that ends early
  // reads as zero bits, damaged codes end their block. False when the scan ended early or held a
  // code no table has; the pixels are then partly wrong, never written outside `rgb`.
  bool decode(const ZTJpegScanSpec& spec, ZTMPCSource source, void* user, uint8_t* rgb, uint32_t stride);

 private:
  std::vector<uint8_t> planes_[3];
};
