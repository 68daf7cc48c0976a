// The MPC tile coders: the lossless bitstream of 8-bit tiles (palette indices) and of the 32-bit
// synthetic layer of lossy tiles. Rows are coded left to right; at each position the neighbourhood
// is plain (the pixel value is coded, predicted from its neighbours) or interesting (a run along
// the row, a run along the row above, an upper-left or upper-right neighbour, the colour cache,
// and only then the value). Every decision is one binary event of the ELS coder with its own
// adaptive context; the decoder replays the same steps with the decoded decisions.
//
// Contexts, trees and the cache live as long as the coder object and carry over between the
// images coded between setting the sink (source) and ending, so a lossy tile's key image and its
// synthetic layer share them. One object, one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/els/ZTElsCoder.h"
#include "codecs/jpeg/ZTJpegSkipCoder.h"
#include "codecs/synth/ZTSyntheticScan.h"

class ZTMPCTileModel;

// Options word of the lossy tile, set by ZTCompressor24.
namespace ZTMPCTileOption {
inline constexpr uint32_t byteOrderFromMasks = 1;
inline constexpr uint32_t noSubsampling = 2;
}  // namespace ZTMPCTileOption

// The pixel format: depth 8 (one byte a pixel, no masks) or 32 (channels at masks and shifts).
struct ZTMPCPixelFormat {
  uint32_t depth = 8;
  uint32_t redMask = 0, greenMask = 0, blueMask = 0;
  uint32_t redShift = 0, greenShift = 0, blueShift = 0;

  static ZTMPCPixelFormat eightBit() { return {}; }
  static ZTMPCPixelFormat thirtyTwo(uint32_t r, uint32_t g, uint32_t b, uint32_t rs, uint32_t gs, uint32_t bs) {
    return {32, r, g, b, rs, gs, bs};
  }
  uint32_t allMasks() const { return redMask | greenMask | blueMask; }
  bool operator==(const ZTMPCPixelFormat&) const = default;
};

// Where the channels of a 32-bit pixel sit: a channel's byte is the lowest byte its mask touches;
// the unused byte is 0 unless the masks fill the lowest byte, then the lowest byte they leave free.
struct ZTMPCBytePositions {
  int red = 2, green = 1, blue = 0, unused = 3;
  static ZTMPCBytePositions of(const ZTMPCPixelFormat& format);
};

// The lossy tile: the length prefix of the lossless part; the lossless part (one ELS stream: a 1 x 1
// image of the key colour, then the synthetic layer, every non-synthetic pixel replaced by the
// key); the natural part, the headerless JPEG scan of the other pixels, with every 8 x 8 block
// that holds none of them skipped. The decoder rebuilds the block map from the synthetic layer.
// The key is the smallest value, counting over the mask bits, that is not a synthetic colour.
uint32_t ztMPCKeyColour(const ZTSyntheticColourSet& synthetic, uint32_t allMasks);

class ZTMPCTileEncoder {
 public:
  explicit ZTMPCTileEncoder(const ZTMPCPixelFormat& format);
  ~ZTMPCTileEncoder();

  // Back to the state of a new encoder of the same format, its work memory kept: a compressor
  // codes every tile with one encoder rather than building one a tile.
  void reset();
  const ZTMPCPixelFormat& format() const { return format_; }

  void setSink(ZTMPCSink sink, void* user);
  // Starts the entropy coder on the first call after setSink; later calls continue its stream.
  void encode(uint32_t width, uint32_t height, const uint8_t* firstRow, uint32_t stride);
  // Flushes a started stream: 0, or -1 when the sink took less than offered.
  int32_t end();

  void setQuality(int32_t quality) { quality_ = quality; }
  void setOptions(uint32_t options) { options_ = options; }
  // Work memory of the caller for the two layers of lossy tiles, `pixels` 32-bit pixels each,
  // used while a tile fits them (else the encoder's own); null pointers take the encoder's own.
  // Nothing in them is carried from one tile to the next.
  void lendLayers(uint32_t* synthetic, uint32_t* natural, size_t pixels) {
    lentLayer_ = synthetic;
    lentNatural_ = natural;
    lentPixels_ = pixels;
  }
  // One lossy tile of 32-bit pixels to the sink; false when a work buffer could not be had.
  bool encodeLossyTile(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t stride,
                       const ZTSyntheticColourSet& synthetic);
  // The same with the set flattened and its key colour found once for many tiles.
  bool encodeLossyTile(uint32_t width, uint32_t height, const uint8_t* pixels, uint32_t stride,
                       const ZTSyntheticColourTable& synthetic, uint32_t key);

 private:
  ZTMPCPixelFormat format_;
  std::unique_ptr<ZTMPCTileModel> model_;
  ZTElsEncoder els_;
  int32_t quality_ = 75;
  uint32_t options_ = 0;
  std::vector<uint32_t> layer_;
  std::vector<uint8_t> map_;
  std::vector<uint32_t> natural_;
  std::vector<uint64_t> averages_;
  uint32_t* lentLayer_ = nullptr;
  uint32_t* lentNatural_ = nullptr;
  size_t lentPixels_ = 0;
  ZTJpegSkipEncoder jpeg_;
  ZTMPCSink sink_ = nullptr;
  void* user_ = nullptr;
  int state_ = 0;  // 0 idle, 1 sink set, 2 started
};

class ZTMPCTileDecoder {
 public:
  explicit ZTMPCTileDecoder(const ZTMPCPixelFormat& format);
  ~ZTMPCTileDecoder();

  // Back to the state of a new decoder of the same format, its work memory kept.
  void reset();
  const ZTMPCPixelFormat& format() const { return format_; }

  void setSource(ZTMPCSource source, void* user);
  // Fills width x height pixels. False when the stream ended or failed before the image was
  // complete; the rows not reached are left as they were, and nothing outside the rows is written.
  bool decode(uint32_t width, uint32_t height, uint8_t* firstRow, uint32_t stride);

  void setQuality(int32_t quality) { quality_ = quality; }
  void setOptions(uint32_t options) { options_ = options; }
  // One lossy tile from the source into 32-bit pixels (the format's), or with `threeBytes` into
  // three bytes a pixel, lowest first. False when the tile was cut short or damaged; only the
  // tile's pixels are written.
  bool decodeLossyTile(uint32_t width, uint32_t height, uint8_t* pixels, uint32_t stride, bool threeBytes);

 private:
  ZTMPCPixelFormat format_;
  std::unique_ptr<ZTMPCTileModel> model_;
  int32_t quality_ = 75;
  uint32_t options_ = 0;
  std::vector<uint32_t> layer_;
  std::vector<uint8_t> map_;
  std::vector<uint32_t> natural_;
  ZTJpegSkipDecoder jpeg_;
  ZTElsDecoder els_;
  ZTMPCSource source_ = nullptr;
  void* user_ = nullptr;
  int state_ = 0;  // 0 idle or started, 1 source set
  bool failed_ = false;
};
