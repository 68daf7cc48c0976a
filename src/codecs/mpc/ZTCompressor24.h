// ZTCompressor24: the engine of the MPC codec. It keeps the codec settings (quality, subsampling,
// byte order), the persistent work memory of the lossy coder, the synthetic-colour set, the
// statistics and the timers, and codes 8-bit tiles on the lossless path:
//   N (32-bit, big-endian), then N bytes of the 8-bit tile bitstream (ZTMPCTileCoder.h).
// The coded bytes carry no mark of the path: the reader is chosen by the destination's depth.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "capture/image/ZTImage.h"
#include "codecs/synth/ZTSyntheticScan.h"
#include "runtime/core/ZTResult.h"
#include "uilib/stats/ZTElapsedTimeAvg.h"

class ZTByteBuffer;
class ZTMemReader;
class ZTMemWriter;
class ZTMPCTileDecoder;
class ZTMPCTileEncoder;

namespace ZTCompressor24Option {
inline constexpr uint32_t byteOrderRGB = 1;
inline constexpr uint32_t noSubsampling = 2;
}  // namespace ZTCompressor24Option

class ZTCompressor24 {
 public:
  ZTCompressor24();
  ~ZTCompressor24();

  void setByteOrderRGB(bool on);
  void setUseSubsampling(bool on);
  void setCompressionQuality(int32_t quality);
  // Allocates both work buffers of `size` bytes when turned on; 2004 leaves the setting as it was.
  ZTResult setUsePersistentMemory(bool on, int32_t size);

  int32_t compressionQuality() const { return quality_; }
  uint32_t options() const { return options_; }
  bool usePersistentMemory() const { return persistent_; }
  int32_t persistentMemorySize() const { return persistentSize_; }

  // 8-bit images, into a writer or appended to a buffer.
  ZTResult compressLossless(const ZTImage& image, uint32_t width, uint32_t height, ZTMemWriter& out);
  ZTResult compressLossless(const ZTImage& image, uint32_t width, uint32_t height, ZTByteBuffer& out);
  // Decodes the destination's width x height from the next tile; never reads past its N bytes.
  ZTResult decompressLossless(ZTMemReader& in, ZTImage& image);

  // Deeper images take the lossy path (ZTMPCTileCoder.h): 15-, 16- and 24-bit images are coded
  // from a 32-bit copy. The reader fills 24- and 32-bit destinations; any other depth answers 2018.
  ZTResult compressLossy(const ZTImage& image, uint32_t width, uint32_t height, ZTMemWriter& out);
  ZTResult compressLossy(const ZTImage& image, uint32_t width, uint32_t height, ZTByteBuffer& out);
  ZTResult decompressLossy(ZTMemReader& in, ZTImage& image);

  // Adds the synthetic colours of a frame's image to the set, in the 32-bit form the lossy coder
  // sees (15- and 16-bit colours through the format's channel tables; 2007 without them).
  ZTResult calculateSyntheticColors(const ZTImage& image);
  ZTResult resetSyntheticColors();
  const ZTSyntheticColourSet& syntheticColours() const { return syntheticColours_; }

  uint64_t bytesIn() const { return bytesIn_; }
  uint64_t bytesOut() const { return bytesOut_; }
  int32_t imagesProcessed() const { return images_; }

 private:
  template <class Sink>
  ZTResult writeLossless(const ZTImage& image, uint32_t width, uint32_t height, Sink& sink);
  template <class Sink>
  ZTResult writeLossy(const ZTImage& image, uint32_t width, uint32_t height, Sink& sink);
  // The 32-bit scratch tile, at least as large as the image.
  ZTResult prepareScratch(const ZTImage& image);
  // The image's pixels into the scratch tile; 2018 for a depth other than 15, 16 and 24.
  ZTResult convertToScratch(const ZTImage& image);

  ZTSyntheticColourSet syntheticColours_;
  // The set as the tile coder looks it up, and its key colour, rebuilt after the set changes.
  ZTSyntheticColourTable syntheticTable_;
  bool syntheticTableStale_ = false;
  uint32_t keyMask_ = 0;
  uint32_t key_ = 0;
  bool keyStale_ = true;
  int32_t quality_ = 75;
  uint32_t options_ = ZTCompressor24Option::byteOrderRGB;
  bool persistent_ = false;
  int32_t persistentSize_ = 0;
  std::vector<uint32_t> bufferA_;
  std::vector<uint32_t> bufferB_;
  std::shared_ptr<ZTImage> scratch_;
  // The tile coders, kept and reset between tiles: building one costs more than a small tile.
  std::unique_ptr<ZTMPCTileEncoder> losslessEncoder_;
  std::unique_ptr<ZTMPCTileDecoder> losslessDecoder_;
  std::unique_ptr<ZTMPCTileEncoder> lossyEncoder_;
  std::unique_ptr<ZTMPCTileDecoder> lossyDecoder_;
  uint64_t bytesIn_ = 0;
  uint64_t bytesOut_ = 0;
  uint64_t pixels_ = 0;
  int32_t images_ = 0;
  uilib::ZTElapsedTimeAvg losslessTimer_;
  uilib::ZTElapsedTimeAvg lossyTimer_;
  uilib::ZTElapsedTimeAvg syntheticTimer_;
};
