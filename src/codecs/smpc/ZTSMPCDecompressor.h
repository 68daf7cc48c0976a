// ZTSMPCDecompressor: reads one SMPC image (see ZTSMPCCompressor.h for the format) into the
// caller's 32-bit image. The tile size comes from that image; tiles whose sides are not multiples
// of 16 decode through a padded working image that is copied out last, so a failure leaves them
// untouched. Damaged input answers 2017 (eBadFormat) with a fixed text and never makes it read
// outside the colour map, the indexed image or the natural strip.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/base/ZTImageCodec.h"
#include "runtime/core/ZTMemBlock.h"

class ZTImageDecompressorJPEG;
class ZTSMPCZLibDecompressor;

class ZTSMPCDecompressor : public ZTImageDecompressor {
 public:
  ZTSMPCDecompressor(std::shared_ptr<ZTImageDecompressorJPEG> jpeg, std::shared_ptr<ZTSMPCZLibDecompressor> inflater);
  ~ZTSMPCDecompressor() override;

  ZTResult decompress(ZTMemReader& in, const std::shared_ptr<ZTImage>& image) override;

 private:
  ZTResult readSyntheticLayer(ZTMemReader& in, const ZTImage& working);
  ZTResult expand(const ZTImage& working);
  void storeRow(uint8_t* out, uint32_t width);
  // Makes the shuffle map of a colour map of `count` entries, where vectors may be used; in a
  // merge `marked` is the transparency index (else -1).
  void useShuffles(uint32_t count, int32_t marked);
  ZTResult readNaturalLayer(ZTMemReader& in, const ZTImage& working, std::shared_ptr<ZTImage>& strip);
  ZTResult merge(const ZTImage& working, const ZTImage& strip, uint32_t transparency);
  // The rows of one block row of the working image and of the natural strip.
  struct MergeRows {
    uint8_t* out[16];
    const uint8_t* strip[16];
  };
  ZTResult mergeBlock(const MergeRows& rows, uint32_t width, uint32_t bx, uint32_t stripX, uint32_t clear, bool usedUp,
                      bool& natural);
  ZTResult mergeFaultyBlock(const MergeRows& rows, uint32_t width, uint32_t bx, uint32_t stripX, uint32_t clear,
                            bool usedUp);

  std::shared_ptr<ZTImageDecompressorJPEG> jpeg_;
  std::shared_ptr<ZTSMPCZLibDecompressor> inflater_;
  ZTMemBlock stripBlock_;
  std::shared_ptr<ZTMemBlock> indexedBlock_;
  ZTMemBlock workingBlock_;
  std::vector<uint32_t> colourMap_;
  std::vector<uint8_t> indices_;  // unpacked colour-map indices of a row or a block row, kept between tiles
  uint32_t indexedSize_ = 0;
  // The bits of a strip pixel that are colour: the JPEG layer writes its own value into the rest.
  uint32_t stripMask_ = 0x00ffffff;
  // The colour map as four byte planes for vector lookups, when it has at most 16 entries.
  bool shuffles_ = false;
  uint8_t shufflePlanes_[64] = {};
};
