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

namespace jpegdct {
// A quantisation table with what the vector quantiser takes for its rounded division by
// quant * 8: (|t| + correction) * reciprocal >> 16, then * scale >> 16, gives the exact quotient.
struct Quantiser {
  uint16_t quant[64];
  uint16_t correction[64];
  uint16_t reciprocal[64];
  uint16_t scale[64];
};
}  // namespace jpegdct

struct ZTJpegScanSpec {
  uint32_t width = 0;
  uint32_t height = 0;
  bool fullChroma = false;  // every component 1 x 1; else luminance 2 x 2
  int32_t quality = 75;
  const uint8_t* blockMap = nullptr;  // null: every block coded
  uint32_t mapStride = 0;             // bytes per block row of the map
  // Decoding: the rows of block rows without a coded block may be left unwritten (the caller
  // takes no pixel from skipped blocks).
  bool codedRowsOnly = false;
};

// Where a pixel's bytes are: three or four bytes a pixel, red, green and blue at these indices.
struct ZTJpegPixelLayout {
  uint32_t bytesPerPixel = 3;
  int red = 0, green = 1, blue = 2;
};

// A layer of the tile that the decoded pixels merge with: a layer pixel other than `key` is
// written as it is, a key pixel takes the scan's. Four bytes a pixel, `stride` pixels a row.
struct ZTJpegMerge {
  const uint32_t* layer = nullptr;
  uint32_t stride = 0;
  uint32_t key = 0;
};

class ZTJpegSkipEncoder {
 public:
  // `rgb`: three bytes a pixel, red first, `stride` bytes a row. The scan goes to the sink in
  // pieces of up to 4,096 bytes. False when the sink refused bytes.
  bool encode(const ZTJpegScanSpec& spec, const uint8_t* rgb, uint32_t stride, ZTMPCSink sink, void* user) {
    return encode(spec, rgb, stride, ZTJpegPixelLayout{}, sink, user);
  }
  bool encode(const ZTJpegScanSpec& spec, const uint8_t* pixels, uint32_t stride, const ZTJpegPixelLayout& layout,
              ZTMPCSink sink, void* user);

 private:
  std::vector<uint8_t> planes_[3];
  std::vector<uint32_t> row_;
  // The quantisers of the last quality coded.
  jpegdct::Quantiser quant_[2];
  int32_t quality_ = 0;
  bool quantReady_ = false;
};

class ZTJpegSkipDecoder {
 public:
  // Fills `rgb` (three bytes a pixel) from the scan the source delivers; a scan that ends early
  // reads as zero bits, damaged codes end their block. False when the scan ended early or held a
  // code no table has; the pixels are then partly wrong, never written outside `rgb`.
  bool decode(const ZTJpegScanSpec& spec, ZTMPCSource source, void* user, uint8_t* rgb, uint32_t stride) {
    return decode(spec, source, user, rgb, stride, ZTJpegPixelLayout{});
  }
  // With four bytes a pixel the byte the layout leaves out is written as 0; with three, the
  // indices are 0 to 2. With `merge` (four bytes a pixel only) every pixel of the image is
  // written, from the layer or the scan.
  bool decode(const ZTJpegScanSpec& spec, ZTMPCSource source, void* user, uint8_t* pixels, uint32_t stride,
              const ZTJpegPixelLayout& layout, const ZTJpegMerge* merge = nullptr);

 private:
  std::vector<uint8_t> planes_[3];
  std::vector<uint32_t> row_;
  std::vector<uint8_t> up_;
  std::vector<int16_t> columns_;
  // The quantisation tables of the last quality decoded, and the inverse pair's limits for them.
  uint16_t quant_[2][64];
  uint16_t limits_[2][64];
  int32_t quality_ = 0;
  bool quantReady_ = false;
};
